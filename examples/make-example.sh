#!/usr/bin/env bash
# Makes examples/voice.wav: a short spoken phrase, mono 16-bit 44100 Hz, silence trimmed and a
# short pause left at the end so the reverb has room to ring out.
# Needs espeak-ng and sox.
set -euo pipefail
cd "$(dirname "$0")"
phrase=${1:-"Hello from inside the reverb."}
raw=$(mktemp --suffix=.wav)
trap 'rm -f "$raw"' EXIT
espeak-ng -v en-gb -s 165 -w "$raw" "$phrase"
sox "$raw" -r 44100 -c 1 -b 16 voice.wav silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse \
    pad 0 0.25 norm -3
soxi voice.wav

#!/usr/bin/env bash
# How well `qvhost fit --match-recording` estimates T30 blind: speech made with espeak-ng (a
# voice and phrases the estimator was not tuned on, with pauses as in dialogue), reverberated
# by the TAP Reverberator and sox's reverb; the true T30 is measured on each one's impulse
# response. Writes its Markdown table into docs/presets-and-fit.md, printing it too. Needs a build in build/ and Debian's
# espeak-ng, tap-plugins, ladspa-sdk and sox.
set -euo pipefail
cd "$(dirname "$0")/.."

qvhost=build/bin/qvhost
effect=build/effects/Aud_Reverb.qvx
tap=/usr/lib/ladspa/tap_reverb.so
for tool in espeak-ng applyplugin sox; do
    command -v "$tool" >/dev/null || { echo "blind-accuracy.sh: needs $tool" >&2; exit 2; }
done
[ -x "$qvhost" ] && [ -f "$effect" ] || { echo "blind-accuracy.sh: build first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
k=0
for phrase in "The train leaves at seven." "Do you have the tickets?" \
    "They are in my coat, I think." "Check again, please." "Yes. Both of them." \
    "Then let us go."; do
    espeak-ng -v en+m3 -s 160 -w "$work/p$k.wav" "$phrase"
    sox "$work/p$k.wav" -r 48000 -b 32 -e float "$work/part$k.wav" vol 0.4 pad 0 1.5
    k=$((k + 1))
done
sox "$work"/part*.wav "$work/speech.wav" pad 0.5 3
sox "$work/speech.wav" "$work/speech2.wav" remix 1 1
printf '\x00\x00\x00\x3f' >"$work/impulse.raw"
sox -t raw -r 48000 -e float -b 32 -c 1 "$work/impulse.raw" -e float -b 32 "$work/ir.wav" pad 0 10
sox "$work/ir.wav" "$work/ir2.wav" remix 1 1

names=()
for controls in "700 0 0 1 1 1 1 2" "1800 0 -3 1 1 1 1 6" "3000 0 0 1 1 1 1 15" "7000 -3 0 1 1 1 1 1"; do
    i=${#names[@]}
    # shellcheck disable=SC2086
    applyplugin "$work/ir2.wav" "$work/ir$i-out.wav" "$tap" tap_reverb $controls >/dev/null
    # shellcheck disable=SC2086
    applyplugin "$work/speech2.wav" "$work/rec$i.wav" "$tap" tap_reverb $controls >/dev/null
    names+=("TAP ${controls// /,}")
done
for args in "25 40 80" "45 20 100" "60 70 100" "75 50 60"; do
    i=${#names[@]}
    # shellcheck disable=SC2086
    sox -q "$work/ir.wav" "$work/ir$i-out.wav" reverb $args
    # shellcheck disable=SC2086
    sox -q "$work/speech.wav" "$work/rec$i.wav" reverb $args
    names+=("sox reverb ${args// /,}")
done

# The dry speech itself: no room at all, which the estimate must refuse.
i=${#names[@]}
cp "$work/speech.wav" "$work/rec$i.wav"
cp "$work/ir.wav" "$work/ir$i-out.wav"
names+=("none (the dry speech)")

{
echo "| reverberation | T30 of its impulse response (s) | blind estimate (s) | error | free decays | warned: may be off by |"
echo "|---|---|---|---|---|---|"
for i in "${!names[@]}"; do
    truth=$("$qvhost" fit "$effect" --match "$work/ir$i-out.wav" --json -q 2>/dev/null |
        /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["measures"][0]["target"])') ||
        truth=None
    if "$qvhost" fit "$effect" --match-recording "$work/rec$i.wav" --json -q >"$work/blind.json" 2>"$work/blind.err"; then
        /usr/bin/python3 - "${names[$i]}" "$truth" "$work/blind.json" <<'PY'
import json, sys
name, truth, path = sys.argv[1], sys.argv[2], sys.argv[3]
estimate = json.load(open(path))["estimate"]
t = None if truth == "None" else float(truth)
error = "n/a" if t is None else "%+.0f %%" % (100 * (estimate["t30_s"] / t - 1))
warned = "%.0f %%" % (100 * (estimate["spread"] - 1)) if estimate["uncertain"] else "no"
print("| %s | %s | %.2f | %s | %d | %s |" % (name, "n/a" if t is None else "%.2f" % t,
                                              estimate["t30_s"], error, estimate["decays"],
                                              warned))
PY
    else
        [ "$truth" = None ] && truth=n/a
        echo "| ${names[$i]} | $truth | refused: $(sed 's/^qvhost: [^:]*: //' "$work/blind.err" | head -c 90) | | | |"
    fi
done
} | /usr/bin/python3 docs/fill-page.py docs/presets-and-fit.md blind-accuracy

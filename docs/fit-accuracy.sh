#!/usr/bin/env bash
# How well `qvhost fit --match` meets stereo impulse responses nobody here tuned to: the TAP
# Reverberator (LADSPA, through applyplugin) and sox's reverb at several settings, the effect's
# own at random settings, and the other reverbs kept in tests/fixtures/peer-responses/. Writes
# two Markdown tables into docs/presets-and-fit.md, printing them too (errors per measure, of both channels' energy; the other
# reverbs' broadband T30 and what the effect cannot follow) and draws docs/fit-tap.png. Needs a
# build in build/ and Debian's tap-plugins, ladspa-sdk and sox.
set -euo pipefail
cd "$(dirname "$0")/.."

qvhost=build/bin/qvhost
effect=build/effects/Aud_Reverb.qvx
tap=/usr/lib/ladspa/tap_reverb.so
for tool in applyplugin sox; do
    command -v "$tool" >/dev/null || { echo "fit-accuracy.sh: needs $tool (tap-plugins, ladspa-sdk, sox)" >&2; exit 2; }
done
[ -x "$qvhost" ] && [ -f "$effect" ] || { echo "fit-accuracy.sh: build first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A unit impulse at half scale (the peers add their reverberation to it), then 10 s of silence.
printf '\x00\x00\x00\x3f' >"$work/impulse.raw"
sox -t raw -r 48000 -e float -b 32 -c 1 "$work/impulse.raw" -e float -b 32 "$work/mono.wav" pad 0 10
sox "$work/mono.wav" "$work/stereo.wav" remix 1 1

responses=()
# TAP: decay (ms), dry and wet level (dB), comb, all-pass and band-pass filters, enhanced
# stereo, reverb type.
for controls in "1000 0 0 1 1 1 1 0" "2500 0 0 1 1 1 1 0" "2500 0 -6 1 1 1 1 8" "5000 -6 0 1 1 1 1 20"; do
    name="TAP ${controls// /,}"
    # shellcheck disable=SC2086
    applyplugin "$work/stereo.wav" "$work/r${#responses[@]}.wav" "$tap" tap_reverb $controls >/dev/null
    responses+=("$name")
done
# sox reverb: reverberance, HF damping, room scale (%), stereo depth, pre-delay (ms); each
# channel on its own.
for args in "50 50 100" "80 20 100" "30 70 50" "100 50 100 100 20"; do
    # shellcheck disable=SC2086
    sox -q "$work/stereo.wav" "$work/r${#responses[@]}.wav" reverb $args
    responses+=("sox reverb ${args// /,}")
done
# The effect's own stereo response, at settings drawn with a fixed seed.
while read -r settings; do
    set_args=()
    for s in $settings; do set_args+=(--set "$s"); done
    "$qvhost" render -q "$effect" "$work/stereo.wav" "$work/r${#responses[@]}.wav" "${set_args[@]}"
    responses+=("own ${settings// /, }")
done < <(/usr/bin/python3 -c '
import random
random.seed(23)
for _ in range(8):
    print("reverb-time=%d diffusion=%d decay=%d brightness=%d dry-out=%d wet-out=%d" % (
        random.uniform(20, 300), random.uniform(20, 90), random.uniform(0, 70),
        random.uniform(5, 100), random.uniform(0, 100), random.uniform(5, 100)))')

first_peer=${#responses[@]}
for peer in tests/fixtures/peer-responses/*.flac; do
    cp "$peer" "$work/r${#responses[@]}.flac"
    responses+=("$(basename "$peer" .flac)")
done

for i in "${!responses[@]}"; do
    file=$work/r$i.wav
    [ -f "$file" ] || file=$work/r$i.flac
    picture=()
    [ "$i" = 1 ] && picture=(--png docs/fit-tap.png)
    start=$(date +%s.%N)
    "$qvhost" fit "$effect" --match "$file" --json -q "${picture[@]}" >"$work/fit$i.json" || true
    end=$(date +%s.%N)
    echo "${responses[$i]}|$(echo "$end - $start" | bc)" >>"$work/names"
done

page=(docs/presets-and-fit.md fit-accuracy-match fit-accuracy-peers)
/usr/bin/python3 - "$work" "$first_peer" <<'PY' | /usr/bin/python3 docs/fill-page.py "${page[@]}"
import json, sys
work, first_peer = sys.argv[1], int(sys.argv[2])
names = [line.rstrip("\n").split("|") for line in open(f"{work}/names")]
header = None
peers = []
for i, (name, seconds) in enumerate(names):
    fit = json.load(open(f"{work}/fit{i}.json"))
    rows = [r for r in fit["measures"] if r["measure"] != "T30 above the bands"]
    if i >= first_peer:
        peers.append((name, fit, rows))
        continue
    if header is None:
        header = [r["measure"].replace("T30 broadband", "T30").replace(" broadband", "")
                  .replace("direct/reverberant", "direct") for r in rows]
        print("| response | " + " | ".join(header) + " | time (s) |")
        print("|---|" + "---|" * (len(header) + 1))
    def cell(r):
        if r["error"] is None:
            return "n/a"
        text = ("%+.1f %%" if r["unit"] == "s" else "%+.1f dB") % r["error"]
        return text if r["fitted"] else text + " (not followed)"
    print("| %s | %s | %.1f |" % (name, " | ".join(cell(r) for r in rows), float(seconds)))

print()
print("| response | T30 target (s) | reached (s) | error | left | right | bands out of reach | "
      "bands fitted within 10 % |")
print("|---|---|---|---|---|---|---|---|")
for name, fit, rows in peers:
    broadband = rows[0]
    sides = ["%+.1f %%" % r["error"] if r["error"] is not None else "n/a"
             for c in fit["channels"] for r in c["measures"] if r["measure"] == "T30 broadband"]
    out = [r["measure"][4:] for r in rows[1:] if r["unit"] == "s" and r["measure"].startswith("T30")
           and not r["fitted"]]
    fitted = [r for r in rows[1:] if r["measure"].startswith("T30") and r["fitted"]]
    near = sum(1 for r in fitted if r["error"] is not None and abs(r["error"]) <= 10)
    print("| %s | %.2f | %.2f | %+.1f %% | %s | %s | %s | %d of %d |" % (
        name, broadband["target"], broadband["reached"], broadband["error"], sides[0], sides[1],
        ", ".join(out) or "none", near, len(fitted)))
PY

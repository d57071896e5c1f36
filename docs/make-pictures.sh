#!/usr/bin/env bash
# Makes the pictures and the table the README shows, from a build in build/:
#   docs/ir-default.png       the impulse response at the default sliders
#   docs/reverb-time-t30.png  T30 and EDT against Reverb Time
#   docs/presets-decay.png    the decay curves of every built-in preset
# and prints the Reverb Time sweep and the presets as the README's Markdown tables.
set -euo pipefail
cd "$(dirname "$0")/.."

qvhost=build/bin/qvhost
effect=build/effects/Aud_Reverb.qvx
if [ ! -x "$qvhost" ] || [ ! -f "$effect" ]; then
    echo "make-pictures.sh: build first (./dev.sh demo, or cmake --build build)" >&2
    exit 2
fi

"$qvhost" ir "$effect" --png docs/ir-default.png >/dev/null
"$qvhost" ir "$effect" --sweep "reverb-time=0,50,100,300,1000,3000" --png docs/reverb-time-t30.png \
    --json | /usr/bin/python3 -c '
import json, sys
sweep = json.load(sys.stdin)
def cell(value, form):
    return "n/a" if value is None else form % value
print("| Reverb Time (ms) | T30 (s) | T30 125 Hz | T30 1 kHz | T30 8 kHz | C80 (dB) |")
print("|---|---|---|---|---|---|")
for run in sweep["runs"]:
    bands = {b["band"]: b for b in run["bands"]}
    print("| %g | %s | %s | %s | %s | %s |" % (
        run["value"], *(cell(bands[name]["t30_s"], "%.2f")
                        for name in ("broadband", "125 Hz", "1 kHz", "8 kHz")),
        cell(bands["broadband"]["c80_db"], "%.1f")))
'
echo
"$qvhost" presets "$effect" --png docs/presets-decay.png --json | /usr/bin/python3 -c '
import json, sys
listed = json.load(sys.stdin)
def cell(value, form):
    return "n/a" if value is None else form % value
sliders = list(listed["presets"][0]["sliders"])
print("| Preset | " + " | ".join(sliders) + " | EDT | T30 | T30 125 Hz | T30 8 kHz | C80 |")
print("|---" * (len(sliders) + 6) + "|")
for preset in listed["presets"]:
    bands = {b["band"]: b for b in preset["bands"]}
    broadband = bands["broadband"]
    print("| %s | %s | %s | %s | %s | %s | %s |" % (
        preset["name"], " | ".join("%g" % v for v in preset["sliders"].values()),
        cell(broadband["edt_s"], "%.2f"), cell(broadband["t30_s"], "%.2f"),
        cell(bands["125 Hz"]["t30_s"], "%.2f"), cell(bands["8 kHz"]["t30_s"], "%.2f"),
        cell(broadband["c80_db"], "%.1f")))
'

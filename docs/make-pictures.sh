#!/usr/bin/env bash
# Makes the pictures and the tables of docs/ir.md and docs/presets-and-fit.md, from a build in
# build/:
#   docs/ir-default.png       the impulse response at the default sliders
#   docs/reverb-time-t30.png  T30 and EDT against Reverb Time
#   docs/presets-decay.png    the decay curves of every built-in preset
# and writes the Reverb Time sweep (into docs/ir.md), the presets and the presets beside other
# reverbs' responses (tests/fixtures/peer-responses/, or $PEER_RESPONSES; into
# docs/presets-and-fit.md) as Markdown tables, printing them too. Every
# measure is stereo, as a listener hears it: both channels' energy, and each channel alone.
set -euo pipefail
cd "$(dirname "$0")/.."

qvhost=build/bin/qvhost
effect=build/effects/Aud_Reverb.qvx
peers=${PEER_RESPONSES:-tests/fixtures/peer-responses}
if [ ! -x "$qvhost" ] || [ ! -f "$effect" ]; then
    echo "make-pictures.sh: build first (./dev.sh demo, or cmake --build build)" >&2
    exit 2
fi
fill="/usr/bin/python3 docs/fill-page.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$qvhost" ir "$effect" --png docs/ir-default.png >/dev/null
"$qvhost" ir "$effect" --sweep "reverb-time=0,50,100,300,1000,3000" --png docs/reverb-time-t30.png \
    --json | /usr/bin/python3 -c '
import json, sys
sweep = json.load(sys.stdin)
def cell(value, form):
    return "n/a" if value is None else form % value
print("| Reverb Time (ms) | T30 (s) | T30 left | T30 right | T30 125 Hz | T30 1 kHz | T30 8 kHz | C80 (dB) |")
print("|---|---|---|---|---|---|---|---|")
for run in sweep["runs"]:
    bands = {b["band"]: b for b in run["bands"]}
    channels = [c["bands"][0]["t30_s"] for c in run["per_channel"]]
    print("| %g | %s | %s | %s | %s | %s | %s | %s |" % (
        run["value"], cell(bands["broadband"]["t30_s"], "%.2f"),
        *(cell(t, "%.2f") for t in channels),
        *(cell(bands[name]["t30_s"], "%.2f") for name in ("125 Hz", "1 kHz", "8 kHz")),
        cell(bands["broadband"]["c80_db"], "%.1f")))
' | $fill docs/ir.md reverb-time-sweep
echo
"$qvhost" presets "$effect" --png docs/presets-decay.png --json >"$work/presets.json"
"$qvhost" presets "$effect" --channels 1 --json >"$work/mono.json"
/usr/bin/python3 - "$work/presets.json" "$work/mono.json" <<'PY' | $fill docs/presets-and-fit.md presets
import json, sys
listed = json.load(open(sys.argv[1]))
mono = {p["name"]: p for p in json.load(open(sys.argv[2]))["presets"]}
def cell(value, form):
    return "n/a" if value is None else form % value
sliders = list(listed["presets"][0]["sliders"])
print("| Preset | " + " | ".join(sliders) +
      " | EDT | T30 | T30 left | T30 right | T30 mono | T30 125 Hz | T30 8 kHz | C80 |")
print("|---" * (len(sliders) + 9) + "|")
for preset in listed["presets"]:
    bands = {b["band"]: b for b in preset["bands"]}
    broadband = bands["broadband"]
    left, right = (c["bands"][0]["t30_s"] for c in preset["per_channel"])
    print("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
        preset["name"], " | ".join("%g" % v for v in preset["sliders"].values()),
        cell(broadband["edt_s"], "%.2f"), cell(broadband["t30_s"], "%.2f"),
        cell(left, "%.2f"), cell(right, "%.2f"),
        cell(mono[preset["name"]]["bands"][0]["t30_s"], "%.2f"),
        cell(bands["125 Hz"]["t30_s"], "%.2f"), cell(bands["8 kHz"]["t30_s"], "%.2f"),
        cell(broadband["c80_db"], "%.1f")))
PY
echo
if ! compgen -G "$peers/*.flac" >/dev/null; then
    echo "make-pictures.sh: no other reverbs' responses in $peers; their table is left out" >&2
    exit 0
fi
for f in "$peers"/*.flac; do
    "$qvhost" ir "$f" --json >"$work/peer-$(basename "$f" .flac).json"
done
/usr/bin/python3 - "$work/presets.json" "$work"/peer-*.json <<'PY' | $fill docs/presets-and-fit.md peers
import json, os, sys
def cell(value, form):
    return "n/a" if value is None else form % value
def row(name, m):
    broadband = m["bands"][0]
    left, right = (c["bands"][0]["t30_s"] for c in m["per_channel"])
    c, e = m["correlation"], m["echo_density"]
    part = lambda p: c[p] and c[p]["value"]
    mixing = e["mixing_time_s"]
    print("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
        name, cell(broadband["edt_s"], "%.2f"), cell(broadband["t30_s"], "%.2f"),
        cell(left, "%.2f"), cell(right, "%.2f"), cell(broadband["c80_db"], "%.1f"),
        cell(part("early"), "%.2f"), cell(part("late"), "%.2f"),
        cell(mixing and mixing * 1000, "%.0f"), cell(e["late_mean"], "%.2f")))
print("| Response | EDT | T30 | T30 left | T30 right | C80 | corr. early | corr. late "
      "| mixing (ms) | density late |")
print("|---" * 10 + "|")
for preset in json.load(open(sys.argv[1]))["presets"]:
    row("preset " + preset["name"], preset)
for path in sys.argv[2:]:
    row(os.path.basename(path)[len("peer-"):-len(".json")], json.load(open(path)))
PY

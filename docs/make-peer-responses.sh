#!/usr/bin/env bash
# Renders stereo impulse responses of other reverbs from Debian's packages (LV2 through
# /work/shared/tools/lv2run or $LV2RUN, LADSPA through sox's ladspa effect), three settings each,
# into tests/fixtures/peer-responses/ as 24-bit FLAC. Each is cut where both channels have
# fallen 100 dB below the response's peak, so a file holds its whole decay and little else; the
# list with each one's settings goes to tests/fixtures/peer-responses/README.md. Run once: the
# files are kept, and nothing at build or test time renders them again.
#   docs/make-peer-responses.sh
set -euo pipefail
cd "$(dirname "$0")/.."

PEERS=(sox libsox-fmt-all tap-plugins rev-plugins swh-lv2 dragonfly-reverb-lv2 ardour-lv2-plugins liblilv-dev
       libsndfile1-dev lv2-dev python3-numpy python3-soundfile)
out=tests/fixtures/peer-responses
lv2run_source=${LV2RUN_SOURCE:-/work/shared/tools/lv2run/lv2run.c}

# shellcheck source=../tools/install-missing.sh
source tools/install-missing.sh
install_missing make-peer-responses "${PEERS[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lv2run=${LV2RUN:-$work/lv2run}
if [ ! -x "$lv2run" ]; then
    # shellcheck disable=SC2046
    cc -O2 -std=c11 -o "$lv2run" "$lv2run_source" $(pkg-config --cflags --libs lilv-0 sndfile) -lm
fi
export LADSPA_PATH=/usr/lib/ladspa

# A unit impulse at half scale, then 12 s of noise at about -186 dBFS: some plug-ins stop
# working on an input of exact zeros, and this floor lies far below the 100 dB kept.
/usr/bin/python3 - "$work" <<'PY'
import sys
import numpy as np
import soundfile as sf
rate, seconds = 48000, 12
x = np.random.default_rng(29).standard_normal(rate * seconds) * 1e-9
x[0] = 0.5
sf.write(sys.argv[1] + "/mono.wav", x.astype(np.float32), rate, subtype="FLOAT")
sf.write(sys.argv[1] + "/stereo.wav", np.stack([x, x], 1).astype(np.float32), rate,
         subtype="FLOAT")
PY

rm -rf "$out"
mkdir -p "$out"
list=$work/list
# name  how  settings...
add() { echo "$*" >>"$list"; }
lv2() { # name uri input symbol=value...
    local name=$1 uri=$2 input=$3
    shift 3
    "$lv2run" "$uri" "$work/$input.wav" "$work/$name.wav" "$@" >/dev/null 2>&1
    add "$name|LV2 $uri|$*"
}
ladspa() { # name library label control values...
    local name=$1 library=$2 label=$3
    shift 3
    sox -q "$work/stereo.wav" -e floating-point -b 32 "$work/$name.wav" ladspa "$library" "$label" "$@"
    add "$name|LADSPA $library $label|$*"
}

# TAP Reverberator: decay (ms), dry and wet level (dB), comb, all-pass and band-pass filters,
# enhanced stereo, reverb type.
ladspa tap-1 tap_reverb tap_reverb 1200 -70 0 1 1 1 1 0
ladspa tap-2 tap_reverb tap_reverb 2500 0 0 1 1 1 1 8
ladspa tap-3 tap_reverb tap_reverb 6000 -6 0 1 1 1 1 20
# zita-reverb: delay (s), crossover (Hz), RT low and mid (s), damping (Hz), two EQ sections
# (frequency, gain), output mix.
ladspa zita-1 zita-reverbs zita-reverb 0.02 200 1.2 1 9000 160 0 2500 0 1
ladspa zita-2 zita-reverbs zita-reverb 0.04 220 3 2.5 6000 160 0 2500 0 0.5
ladspa zita-3 zita-reverbs zita-reverb 0.06 300 6 5 3000 160 0 2500 0 0.8
# gverb: mono in, stereo out.
lv2 gverb-1 http://plugin.org.uk/swh-plugins/gverb mono roomsize=20 revtime=1 damping=0.3 drylevel=-70
lv2 gverb-2 http://plugin.org.uk/swh-plugins/gverb mono roomsize=75 revtime=3 damping=0.5 drylevel=-10
lv2 gverb-3 http://plugin.org.uk/swh-plugins/gverb mono roomsize=150 revtime=8 damping=0.8 drylevel=-70
# Ardour's reverb: wet/dry blend and room size.
lv2 areverb-1 urn:ardour:a-reverb stereo roomsz=0.5 blend=0.5
lv2 areverb-2 urn:ardour:a-reverb stereo roomsz=0.6 blend=0.8
lv2 areverb-3 urn:ardour:a-reverb stereo roomsz=0.7 blend=1
# Dragonfly Hall and Room.
lv2 dfhall-1 https://github.com/michaelwillis/dragonfly-reverb stereo decay=1 size=15 dry_level=0
lv2 dfhall-2 https://github.com/michaelwillis/dragonfly-reverb stereo decay=2.5 size=30
lv2 dfhall-3 https://github.com/michaelwillis/dragonfly-reverb stereo decay=6 size=50 high_cut=5000 dry_level=0
lv2 dfroom-1 urn:dragonfly:room stereo decay=0.4
lv2 dfroom-2 urn:dragonfly:room stereo decay=1.2 size=20 late_damp=6000
lv2 dfroom-3 urn:dragonfly:room stereo decay=3 size=30 dry_level=0 late_damp=14000

# Cut each where it has fallen 100 dB, peak-normalise to -1 dBFS and write 24-bit FLAC.
/usr/bin/python3 - "$work" "$out" <<'PY'
import sys
import numpy as np
import soundfile as sf
work, out = sys.argv[1:3]
rows = [line.rstrip("\n").split("|") for line in open(work + "/list")]
table = ["# Other reverbs' stereo impulse responses", "",
         "Made by docs/make-peer-responses.sh from Debian's packages: a half-scale impulse in",
         "both channels (mono-input plug-ins get one), cut 100 dB below the peak, normalised to",
         "-1 dBFS, 24-bit FLAC at 48 kHz.", "",
         "| file | plug-in | settings | seconds |", "|---|---|---|---|"]
for name, plugin, settings in rows:
    x, rate = sf.read(f"{work}/{name}.wav", dtype="float64", always_2d=True)
    energy = (x ** 2).sum(axis=1)
    # The last 10 ms window still within 100 dB of the peak's window ends the file.
    w = rate // 100
    windows = energy[: len(energy) // w * w].reshape(-1, w).sum(axis=1)
    alive = np.nonzero(windows > windows.max() * 1e-10)[0]
    end = min(len(x), (alive[-1] + 2) * w)
    x = x[:end] * (10 ** (-1 / 20) / np.abs(x).max())
    sf.write(f"{out}/{name}.flac", x, rate, subtype="PCM_24")
    table.append(f"| {name}.flac | {plugin} | {settings or 'defaults'} | {end / rate:.2f} |")
open(out + "/README.md", "w").write("\n".join(table) + "\n")
PY
du -sh "$out"

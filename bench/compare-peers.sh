#!/usr/bin/env bash
# Times qvhost render of 10 minutes of stereo 48 kHz 16-bit pink noise at default sliders against
# the TAP Reverberator (applyplugin), sox's reverb and a plain sox copy (the I/O floor), then the
# kernel benchmark on every code path the processor runs, all from one run and interleaved, so the
# ratios hold while other work shares the machine. Each build directory given is measured side by
# side; by default ./build and the capped builds ./build-avx2 and ./build-baseline
# (-DQV_KERNEL_ISA=avx2 and baseline), configured where missing and brought up to date, so every
# kernel path the processor has runs whole renders. For each build it also prints the Reverb Time
# curve (10 minutes of stereo float, each time against the 100 ms default's) and the block curve
# (10 minutes of stereo 16-bit in blocks of 16 to 4096 frames against 4096; one minute in blocks of
# one frame, as the cost of one call). The report goes to stdout and, as a text block, into
# docs/benchmarks.md.
#   [ROUNDS=3] bench/compare-peers.sh [build-dir ...]
set -euo pipefail
cd "$(dirname "$0")/.."

PEERS=(tap-plugins ladspa-sdk sox)
ROUNDS=${ROUNDS:-3}

# shellcheck source=../tools/install-missing.sh
source tools/install-missing.sh

# Seconds one command takes, its output discarded.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

median() { [ $# -gt 0 ] || return 0; printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
ratio() { echo "scale=2; $1 / $2" | bc; }
# The median over rounds of each round's own ratio: "a1 a2 ..." over "b1 b2 ...". Two programs
# timed a few seconds apart share the machine's mood, where the medians of each may not.
paired() {
    local -a a b r=()
    read -ra a <<< "$1"
    read -ra b <<< "$2"
    for k in "${!a[@]}"; do r+=("$(ratio "${a[$k]}" "${b[$k]}")"); done
    median "${r[@]}"
}

install_missing compare-peers "${PEERS[@]}"
# A capped build of this tree, configured where it is missing and brought up to date.
capped_build() { # dir isa
    echo "compare-peers: building $1 (-DQV_KERNEL_ISA=$2)" >&2
    [ -f "$1/CMakeCache.txt" ] ||
        cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_KERNEL_ISA="$2" >/dev/null
    cmake --build "$1" -j "${JOBS:-4}" --target qvhost Aud_Reverb kernel_bench >/dev/null
}
if [ $# -eq 0 ]; then
    builds=(build build-avx2 build-baseline)
    capped_build build-avx2 avx2
    capped_build build-baseline baseline
else
    builds=("$@")
fi
for b in "${builds[@]}"; do
    [ -x "$b/bin/qvhost" ] && [ -f "$b/effects/Aud_Reverb.qvx" ] ||
        { echo "compare-peers: $b has no qvhost and effect; build it first" >&2; exit 2; }
done
# The kernel path each build's effect takes here, as its qvhost names it.
path_of() { "$1/bin/qvhost" --version | sed -n 's/.*kernel path \([a-z0-9]*\).*/\1/p'; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
noise=$work/pink.wav
sox -q -n -r 48000 -c 2 -b 16 "$noise" synth 600 pinknoise vol 0.5
float_noise=$work/pink-float.wav
sox -q "$noise" -e floating-point -b 32 "$float_noise"
minute=$work/pink-minute.wav
sox -q "$noise" "$minute" trim 0 60
reverb_times=(0 1 2 5 10 20 50 100 200 500 1000 2000 5000)
blocks=(16 64 256 1024 4096)
tap=/usr/lib/ladspa/tap_reverb.so
label=$(analyseplugin "$tap" | sed -n 's/^Plugin Label: "\(.*\)"/\1/p' | head -1)
# TAP's own defaults: decay 2500 ms, dry and wet 0 dB, all filters on, the first reverb type.
tap_controls=(2500 0 0 1 1 1 1 0)

declare -A times
for ((round = 1; round <= ROUNDS; ++round)); do
    for i in "${!builds[@]}"; do
        b=${builds[$i]}
        times[ours$i]+=" $(seconds "$b/bin/qvhost" render -q "$b/effects/Aud_Reverb.qvx" \
            "$noise" "$work/ours.wav")"
    done
    times[tap]+=" $(seconds applyplugin "$noise" "$work/tap.wav" "$tap" "$label" \
        "${tap_controls[@]}")"
    times[sox]+=" $(seconds sox "$noise" "$work/sox.wav" reverb)"
    times[copy]+=" $(seconds sox "$noise" "$work/copy.wav")"
    # Point by point, every build in turn, so the builds share the machine's state at each.
    for t in "${reverb_times[@]}"; do
        for i in "${!builds[@]}"; do
            b=${builds[$i]}
            times[rt$i.$t]+=" $(seconds "$b/bin/qvhost" render -q "$b/effects/Aud_Reverb.qvx" \
                "$float_noise" "$work/ours.wav" --set reverb-time="$t")"
        done
    done
    for n in "${blocks[@]}"; do
        for i in "${!builds[@]}"; do
            b=${builds[$i]}
            times[block$i.$n]+=" $(seconds "$b/bin/qvhost" render -q "$b/effects/Aud_Reverb.qvx" \
                "$noise" "$work/ours.wav" --block "$n")"
        done
    done
    for i in "${!builds[@]}"; do
        b=${builds[$i]}
        times[call$i]+=" $(seconds "$b/bin/qvhost" render -q "$b/effects/Aud_Reverb.qvx" \
            "$minute" "$work/ours.wav" --block 1)"
    done
done

{
# shellcheck disable=SC2086
tap_s=$(median ${times[tap]}); sox_s=$(median ${times[sox]}); copy_s=$(median ${times[copy]})
echo "10 min stereo 48 kHz 16-bit pink noise, median of $ROUNDS (seconds):"
echo "  TAP Reverberator ($label)  $tap_s"
echo "  sox reverb                  $sox_s"
echo "  sox copy (I/O floor)        $copy_s"
for i in "${!builds[@]}"; do
    # shellcheck disable=SC2086
    ours=$(median ${times[ours$i]})
    echo "  qvhost render, ${builds[$i]} ($(path_of "${builds[$i]}") path): $ours   TAP/ours $(ratio "$tap_s" "$ours")" \
         "  sox/ours $(ratio "$sox_s" "$ours")   ours/floor $(ratio "$ours" "$copy_s")"
    echo "    each round's own ratio, median: TAP/ours $(paired "${times[tap]}" "${times[ours$i]}")" \
         "  sox/ours $(paired "${times[sox]}" "${times[ours$i]}")" \
         "  ours/floor $(paired "${times[ours$i]}" "${times[copy]}")"
done

# One curve: every build's median seconds at each point, and against its reference point.
print_curve() { # key, first column's name, reference point, its name, points...
    local key=$1 name=$2 ref=$3 refname=$4 line point s d i
    shift 4
    line=$name
    for i in "${!builds[@]}"; do line+=$'\t'"$(path_of "${builds[$i]}")"$'\t'"/$refname"; done
    echo "$line"
    for point in "$@"; do
        line=$point
        for i in "${!builds[@]}"; do
            # shellcheck disable=SC2086
            s=$(median ${times[$key$i.$point]}); d=$(median ${times[$key$i.$ref]})
            line+=$'\t'"$s"$'\t'"$(ratio "$s" "$d")"
        done
        echo "$line"
    done
}

echo
echo "Reverb Time curve: 10 min stereo 48 kHz float, seconds (median of $ROUNDS) and against 100 ms:"
print_curve rt ms 100 100ms "${reverb_times[@]}"
echo
echo "Block curve: 10 min stereo 48 kHz 16-bit, seconds (median of $ROUNDS) and against 4096 frames;"
echo "blocks of 1 frame: ns per call over one minute:"
print_curve block frames 4096 4096 "${blocks[@]}"
line="1"
for i in "${!builds[@]}"; do
    # shellcheck disable=SC2086
    line+=$'\t'"$(echo "scale=0; $(median ${times[call$i]}) * 1000000000 / (60 * 48000)" | bc) ns"$'\t'
done
echo "$line"

echo
# The kernel benchmark runs the shipped kernel next to the literal one it replaced (today's
# arithmetic, built with the same flags), so "before" and "after" come from one binary; the
# shipped kernel once on each code path the processor runs.
# The code paths each build's kernel benchmark can run here.
build_paths() {
    for p in baseline avx2 avx512; do
        if "$1/bench/kernel_bench" --path=$p --benchmark_list_tests >/dev/null 2>&1; then echo "$p"; fi
    done
}
bench_rates() { # build-dir path Shipped|Literal: lines "case kernel rate"
    "$1/bench/kernel_bench" --path="$2" --benchmark_filter="BM_Kernel<.*$3Kernels>" \
        --benchmark_min_time=0.2 2>/dev/null |
        sed -n 's/^BM_Kernel<\([a-z0-9_]*\), \([A-Za-z]*\)Kernels>\/\([^ ]*\) .*frames\/s=\([0-9.]*\)M.*/\1\/\3 \2 \4/p' |
        sed "s/ Shipped / $2 /"
}
echo "Kernel frames/s (millions, median of $ROUNDS interleaved runs); literal = the kernel as"
echo "first written, then the shipped kernel on each path and its speed-up over the literal one:"
declare -A paths
for i in "${!builds[@]}"; do paths[$i]=$(build_paths "${builds[$i]}"); done
for ((round = 1; round <= ROUNDS; ++round)); do
    for i in "${!builds[@]}"; do
        bench_rates "${builds[$i]}" baseline Literal >> "$work/kernel$i" || true
        for p in ${paths[$i]}; do bench_rates "${builds[$i]}" "$p" Shipped >> "$work/kernel$i" || true; done
    done
done
header="case"
for i in "${!builds[@]}"; do
    [ -s "$work/kernel$i" ] || continue
    header+=$'\t'"literal"
    for p in ${paths[$i]}; do header+=$'\t'"$p"$'\t'"ratio"; done
    header+=" (${builds[$i]})"
done
echo "$header"
for c in $(cat "$work"/kernel* 2>/dev/null | awk '{print $1}' | awk '!seen[$0]++'); do
    line=$c
    for i in "${!builds[@]}"; do
        [ -s "$work/kernel$i" ] || continue
        # shellcheck disable=SC2046
        literal=$(median $(awk -v c="$c" '$1 == c && $2 == "Literal" {print $3}' "$work/kernel$i"))
        # A case a benchmark run left out (it failed or was cut short) has no ratio.
        [ -n "$literal" ] || continue 2
        line+=$'\t'"$literal"
        for p in ${paths[$i]}; do
            # shellcheck disable=SC2046
            shipped=$(median $(awk -v c="$c" -v p="$p" '$1 == c && $2 == p {print $3}' "$work/kernel$i"))
            [ -n "$shipped" ] || continue 3
            line+=$'\t'"$shipped"$'\t'"$(ratio "$shipped" "$literal")"
        done
    done
    echo "$line"
done
} | /usr/bin/python3 docs/fill-page.py --fenced docs/benchmarks.md compare-peers

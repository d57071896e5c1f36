#!/usr/bin/env bash
# Times qvhost render of 10 minutes of stereo 48 kHz 16-bit pink noise at default sliders against
# the TAP Reverberator (applyplugin), sox's reverb and a plain sox copy (the I/O floor), then the
# kernel benchmark on every code path the processor runs, all from one run and interleaved, so the
# ratios hold while other work shares the machine. Each build directory given is measured side by
# side (say, this tree's and one configured with -DQV_KERNEL_ISA=baseline, whose qvhost runs the
# baseline x86-64 kernel alone); the default is ./build.
#   bench/compare-peers.sh [build-dir ...]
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

median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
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
builds=("${@:-build}")
for b in "${builds[@]}"; do
    [ -x "$b/bin/qvhost" ] && [ -f "$b/effects/Aud_Reverb.qvx" ] ||
        { echo "compare-peers: $b has no qvhost and effect; build it first" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
noise=$work/pink.wav
sox -q -n -r 48000 -c 2 -b 16 "$noise" synth 600 pinknoise vol 0.5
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
done

# shellcheck disable=SC2086
tap_s=$(median ${times[tap]}); sox_s=$(median ${times[sox]}); copy_s=$(median ${times[copy]})
echo "10 min stereo 48 kHz 16-bit pink noise, median of $ROUNDS (seconds):"
echo "  TAP Reverberator ($label)  $tap_s"
echo "  sox reverb                  $sox_s"
echo "  sox copy (I/O floor)        $copy_s"
for i in "${!builds[@]}"; do
    # shellcheck disable=SC2086
    ours=$(median ${times[ours$i]})
    echo "  qvhost render, ${builds[$i]}: $ours   TAP/ours $(ratio "$tap_s" "$ours")" \
         "  sox/ours $(ratio "$sox_s" "$ours")   ours/floor $(ratio "$ours" "$copy_s")"
    echo "    each round's own ratio, median: TAP/ours $(paired "${times[tap]}" "${times[ours$i]}")" \
         "  sox/ours $(paired "${times[sox]}" "${times[ours$i]}")" \
         "  ours/floor $(paired "${times[ours$i]}" "${times[copy]}")"
done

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
        line+=$'\t'"$literal"
        for p in ${paths[$i]}; do
            # shellcheck disable=SC2046
            shipped=$(median $(awk -v c="$c" -v p="$p" '$1 == c && $2 == p {print $3}' "$work/kernel$i"))
            line+=$'\t'"$shipped"$'\t'"$(ratio "$shipped" "$literal")"
        done
    done
    echo "$line"
done

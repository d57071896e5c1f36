#!/usr/bin/env bash
# Installs the built kit into a temporary prefix, builds the tiny host against it twice, with
# find_package and with pkg-config, and runs both on the installed effect; builds the C gain
# effect against Quorvane::abi; then runs every subcommand of the installed qvhost.
#   InstallTest.sh BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER [LINK_FLAGS [SANITIZER_PRELOAD]]
set -euo pipefail
build=$1 source=$(cd "$2" && pwd) cc=$3 cxx=$4 flags=${5:-} preload=${6:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
examples=$source/../../examples

cmake --install "$build" --prefix "$prefix" >/dev/null

cmake -S "$source" -B "$work/tiny" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
    -DGAIN_SOURCE="$source/../fixtures/c-gain/Gain.c" >/dev/null
cmake --build "$work/tiny" >/dev/null
"$work/tiny/tiny-host"

pcdir=$(dirname "$(find "$prefix" -name quorvane-host.pc)")
read -r -a pkg <<<"$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs quorvane-host)"
"$cxx" -std=c++20 $flags "$source/TinyHost.cpp" "${pkg[@]}" \
    -DEFFECT_PATH="\"$(find "$prefix" -name Aud_Reverb.qvx)\"" -o "$work/tiny-host-pc"
"$work/tiny-host-pc"

# Every subcommand the installed qvhost lists, run from the prefix on the installed reverb and
# on the gain built against the installed header.
qvhost=$prefix/bin/qvhost
reverb=$(find "$prefix" -name Aud_Reverb.qvx)
gain=$work/tiny/tiny-gain.qvx
run() {
    echo "+ qvhost $*"
    "$qvhost" "$@" >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; exit 1; }
}
subcommands=$("$qvhost" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF {print $1}')
[[ -n $subcommands ]] || { echo "qvhost --help lists no subcommands"; exit 1; }
for subcommand in $subcommands; do
    case $subcommand in
    render)
        run render "$reverb" "$examples/voice.wav" "$work/wet.wav" --set reverb-time=300
        run render "$gain" "$examples/voice.wav" "$work/quiet.wav" --set gain=50
        ;;
    info) run info "$gain" --json ;;
    scan)
        run scan "$(dirname "$reverb")"
        grep -q "KELO Aud Reverb" "$work/out.txt"
        ;;
    validate) run validate "$gain" --strictness 3 ;;
    ir) run ir "$reverb" --length 1s --png "$work/ir.png" ;;
    presets)
        run presets "$reverb" --json
        grep -q "Small Room" "$work/out.txt"
        ;;
    fit)
        run fit "$reverb" --t30 1s --json
        grep -q "reverb-time" "$work/out.txt"
        ;;
    lv2)
        run lv2 "$reverb" "$work/lv2"
        bundle=$work/lv2/kelo-aud-reverb.lv2
        # The bundle's bridge runs: lv2apply loads it (under the sanitizers only with their
        # run-time libraries preloaded, and lv2apply's own leaks are not ours).
        if [[ -z $flags || -n $preload ]]; then
            LV2_PATH=$work/lv2:/usr/lib/lv2 LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0 \
                lv2apply -i "$examples/voice.wav" \
                -o "$work/lv2.wav" -c reverb_time 300 'urn:qvhost:KELO%20Aud%20Reverb'
            [[ -s $work/lv2.wav ]]
        else
            [[ -f $bundle/qvx-lv2-bridge.so ]]
        fi
        ;;
    *)
        echo "the install test does not run 'qvhost $subcommand'; add it here"
        exit 1
        ;;
    esac
done

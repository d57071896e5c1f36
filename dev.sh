#!/usr/bin/env bash
# Set-up, build and run on a Debian machine.
#   ./dev.sh demo   install what is missing, build, render the example sound through the reverb
#   ./dev.sh test   install what is missing, build, run every test in four builds: plain,
#                   sanitizers, Release (-O3) and clang; any compiler warning fails the build
#   ./dev.sh check [REGEX]   one build (build/) and the tests whose names match REGEX (all without it)
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake make g++ clang pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libsndfile1-dev libcli11-dev nlohmann-json3-dev libcairo2-dev libfftw3-dev
          libfontconfig-dev lv2-dev liblilv-dev lilv-utils sordi
          python3-dev pybind11-dev python3-numpy python3-pytest python3-distributed
          python3-soundfile python3-torch python3-torchaudio python3-scipy strace ardour)
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# shellcheck source=tools/install-missing.sh
source tools/install-missing.sh

build() { # dir, extra cmake arguments...
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

demo() {
    build build
    local effect=build/effects/Aud_Reverb.qvx out=build/voice-reverb.wav
    build/bin/qvhost info "$effect"
    echo
    build/bin/qvhost render "$effect" examples/voice.wav "$out"
    echo "dev.sh: the reverberated example is in $out"
}

run_tests() {
    build build
    ctest --test-dir build --output-on-failure -j "$JOBS"
    # The same suite again under AddressSanitizer and UndefinedBehaviorSanitizer, with the
    # kernel's baseline x86-64 code alone, so the path for processors without AVX2 is tested too.
    build build-sanitize -DQV_SANITIZE=ON -DQV_BENCHMARKS=OFF -DQV_KERNEL_ISA=baseline
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-sanitize --output-on-failure -j "$JOBS"
    # Other optimisers and compilers warn about other things; both must build clean and pass.
    build build-release -DCMAKE_BUILD_TYPE=Release
    ctest --test-dir build-release --output-on-failure -j "$JOBS"
    build build-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    ctest --test-dir build-clang --output-on-failure -j "$JOBS"
}

check() { # regex
    build build
    ctest --test-dir build --output-on-failure -j "$JOBS" ${1:+-R "$1"}
}

case "${1:-}" in
    demo) install_missing dev.sh "${PACKAGES[@]}"; demo ;;
    test) install_missing dev.sh "${PACKAGES[@]}"; run_tests ;;
    check) install_missing dev.sh "${PACKAGES[@]}"; check "${2:-}" ;;
    *) echo "usage: ./dev.sh demo|test|check [REGEX]" >&2; exit 2 ;;
esac

#!/usr/bin/env bash
# Set-up, build and run on a Debian machine.
#   ./dev.sh demo   install what is missing, build, render the example sound through the reverb
#   ./dev.sh test   install what is missing, build, run every test in four builds: plain,
#                   sanitizers, Release (-O3) and clang; any compiler warning fails the build;
#                   then the cross builds (64-bit ARM under qemu, Windows x64 under wine) and the
#                   kernel's other code paths (QV_CROSS=0 leaves them out)
#   ./dev.sh check [REGEX]   one build (build/) and the tests whose names match REGEX (all without it)
#   ./dev.sh cross  install what is missing, the cross builds and other code paths alone
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake make g++ clang pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libsndfile1-dev libcli11-dev nlohmann-json3-dev libcairo2-dev libfftw3-dev
          libfontconfig-dev lv2-dev liblilv-dev lilv-utils sordi
          python3-dev pybind11-dev python3-numpy python3-pytest python3-distributed
          python3-soundfile strace)
# The cross builds: Debian's cross compilers, emulators, GoogleTest's source for MinGW, and the
# arm64 libraries through multiarch.
CROSS_PACKAGES=(g++-aarch64-linux-gnu qemu-user qemu-user-binfmt g++-mingw-w64-x86-64-posix
                wine wine64 googletest)
ARM64_PACKAGES=(libgtest-dev:arm64 libgmock-dev:arm64 libsndfile1-dev:arm64 libcairo2-dev:arm64
                libfftw3-dev:arm64 libfontconfig-dev:arm64 lv2-dev:arm64 liblilv-dev:arm64
                libpython3-dev:arm64)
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

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_cross() {
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        as_root dpkg --add-architecture arm64
        as_root apt-get update -q
    fi
    install_missing dev.sh "${CROSS_PACKAGES[@]}" "${ARM64_PACKAGES[@]}"
}

# arm64 programs run as if native, also those the tests start themselves: the kernel hands them
# to qemu-aarch64 once binfmt_misc knows it.
enable_arm64_programs() {
    local binfmt=/proc/sys/fs/binfmt_misc
    [ -e $binfmt/qemu-aarch64 ] && return
    [ -e $binfmt/register ] || as_root mount -t binfmt_misc binfmt_misc $binfmt
    as_root sh -c "cat /usr/lib/binfmt.d/qemu-aarch64.conf > $binfmt/register"
}

# lv2apply for arm64, for the tests that load the arm64 LV2 bridge with it: unpacked into the
# build tree, as the machine's own lilv-utils cannot share its place.
arm64_lv2apply() { # build dir
    local tools=$PWD/$1/arm64-tools
    if [ ! -x "$tools/usr/bin/lv2apply" ]; then
        mkdir -p "$tools"
        (cd "$tools" && apt-get download -q lilv-utils:arm64 && dpkg-deb -x lilv-utils_*_arm64.deb .) >&2
    fi
    echo "$tools/usr/bin"
}

cross_tests() {
    # The effect alone needs nothing but a C++20 compiler and CMake.
    build build-effect-only -DQV_EFFECT_ONLY=ON
    # The kernel's other code paths on this machine: AVX2 beside the AVX-512 of a full build, and
    # the plain C++ code of processors without vector code of their own.
    local path
    for path in avx2 plain; do
        cmake -S . -B "build-kernel-$path" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DQV_KERNEL_ISA=$path -DQV_BENCHMARKS=OFF >/dev/null
        cmake --build "build-kernel-$path" -j "$JOBS" --target effect_tests host_tests
        ctest --test-dir "build-kernel-$path" --output-on-failure -j "$JOBS" -R '^(Kernel|SameSamples|SlotValue|RenderAudio|StableSettings)'
    done

    # 64-bit ARM Linux, every test under qemu-aarch64. The fit's search of its own responses
    # renders 48 million frames, eleven minutes there on one core: it runs beside the rest, and
    # only where eight cores or more leave it room.
    enable_arm64_programs
    build build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
        -DQV_BENCHMARKS=OFF
    local arm64_path slow='^FitCommand\.MatchesTheEffectsOwnResponses' slow_pid=""
    arm64_path="$(arm64_lv2apply build-arm64):$PATH"
    if [ "$JOBS" -ge 8 ]; then
        PATH="$arm64_path" ctest --test-dir build-arm64 --output-on-failure --timeout 1800 \
            -R "$slow" >build-arm64/slow-tests.log 2>&1 &
        slow_pid=$!
    else
        echo "dev.sh: fewer than 8 cores: the emulated run leaves out $slow"
    fi
    PATH="$arm64_path" ctest --test-dir build-arm64 --output-on-failure -j "$JOBS" \
        --timeout 900 -E "$slow"
    if [ -n "$slow_pid" ]; then
        local status=0
        wait "$slow_pid" || status=$?
        cat build-arm64/slow-tests.log
        [ "$status" -eq 0 ] || return "$status"
    fi

    # Windows x64: the effect, the host library and their tests under wine, in a prefix of the
    # build's own.
    local wine=(env WINEPREFIX="$PWD/build-win64/wine" WINEDEBUG=-all)
    "${wine[@]}" cmake -S . -B build-win64 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DQV_BENCHMARKS=OFF \
        -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake >/dev/null
    "${wine[@]}" cmake --build build-win64 -j "$JOBS"
    "${wine[@]}" ctest --test-dir build-win64 --output-on-failure -j "$JOBS" --timeout 300
}

check() { # regex
    build build
    ctest --test-dir build --output-on-failure -j "$JOBS" ${1:+-R "$1"}
}

cross_enabled() { [ "${QV_CROSS:-1}" != 0 ]; }

case "${1:-}" in
    demo) install_missing dev.sh "${PACKAGES[@]}"; demo ;;
    test)
        install_missing dev.sh "${PACKAGES[@]}"
        if cross_enabled; then install_cross; fi
        run_tests
        if cross_enabled; then cross_tests; fi
        ;;
    check) install_missing dev.sh "${PACKAGES[@]}"; check "${2:-}" ;;
    cross) install_missing dev.sh "${PACKAGES[@]}"; install_cross; cross_tests ;;
    *) echo "usage: ./dev.sh demo|test|check [REGEX]|cross" >&2; exit 2 ;;
esac

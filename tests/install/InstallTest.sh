#!/usr/bin/env bash
# Installs the built kit into a temporary prefix, then builds the tiny host against it twice,
# with find_package and with pkg-config, and runs both on the installed effect.
#   InstallTest.sh BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER [LINK_FLAGS]
set -euo pipefail
build=$1 source=$2 cc=$3 cxx=$4 flags=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null

cmake -S "$source" -B "$work/tiny" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$work/tiny" >/dev/null
"$work/tiny/tiny-host"

pcdir=$(dirname "$(find "$prefix" -name quorvane-host.pc)")
read -r -a pkg <<<"$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs quorvane-host)"
"$cxx" -std=c++20 $flags "$source/TinyHost.cpp" "${pkg[@]}" \
    -DEFFECT_PATH="\"$(find "$prefix" -name Aud_Reverb.qvx)\"" -o "$work/tiny-host-pc"
"$work/tiny-host-pc"

#!/bin/sh
# Writes literal-kernel.txt from the tests' oracle (the reference network). Run once, when the
# network's defined arithmetic changes; the tests compare the shipped kernel against the file.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../../../build"}
cmake --build "$build" --target make_kernel_fixture -j 4
"$build/tests/make_kernel_fixture" > "$here/literal-kernel.txt"
echo "wrote $here/literal-kernel.txt"

#!/bin/sh
# Writes tests/effect/stable-settings.digests from the network built in ./build. It was run
# once, at the commit before ring slots were flushed and limited (c2b4a77); the file is kept
# from then on as the record of that network's output.
set -e
cd "$(dirname "$0")/.."
cmake --build build -j 4 --target effect_tests
QV_WRITE_STABLE_DIGESTS=1 build/tests/effect_tests --gtest_filter='StableSettingsTest.*'

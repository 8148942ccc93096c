#!/bin/sh
# Installs what is missing, builds Zekto with its tests and runs every test.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEKTO_BUILD_DIR:-$root/build}
"$root/tools/deps.sh" test
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEKTO_TESTS=ON -DZEKTO_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

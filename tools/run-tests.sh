#!/bin/sh
# Installs what is missing, builds Zekto with its tests and runs every test.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh" test
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEKTO_TESTS=ON -DZEKTO_BENCH=ON >/dev/null
cmake --build "$root/build" -j "$(nproc)"
ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)"

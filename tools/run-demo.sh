#!/bin/sh
# Installs what is missing, builds Zekto and zekto-tool and opens the editor
# on the demo image.
# It runs in build/demo, so Save ("zekto.smc" in the current directory)
# never overwrites a file of the repository.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh" build
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEKTO_TESTS=OFF -DZEKTO_BENCH=OFF >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target zekto zekto-tool
mkdir -p "$root/build/demo"
cd "$root/build/demo"
exec "$root/build/zekto" "$root/samples/demo.smc"

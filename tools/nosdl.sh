#!/bin/sh
# Builds Zekto without the window driver, as on a machine without
# libsdl2-dev (SDL2 is hidden from pkg-config), in its own build directory
# (ZEKTO_NOSDL_DIR, default build-nosdl), and runs its tests there: the
# editor, the headless driver, the tests that need no window.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEKTO_NOSDL_DIR:-$root/build-nosdl}

"$root/tools/deps.sh" test
PKG_CONFIG_LIBDIR=/nonexistent cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZEKTO_SDL=OFF -DZEKTO_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

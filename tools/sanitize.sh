#!/bin/sh
# Builds Zekto and its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# in their own build directory (ZEKTO_ASAN_DIR, default build-asan) and runs
# every test there. The tests run the program as a child process, which
# inherits the options below: any report aborts it, so its exit status is
# never the one a test expects.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEKTO_ASAN_DIR:-$root/build-asan}

"$root/tools/deps.sh" test
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEKTO_SANITIZE=ON \
    -DZEKTO_TESTS=ON -DZEKTO_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS="abort_on_error=1:halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$root/tools/lsan-suppressions.txt:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="abort_on_error=1:halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

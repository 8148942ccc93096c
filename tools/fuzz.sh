#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a while:
#   tools/fuzz.sh [seconds]     (default 30 seconds a target)
# fuzz_script feeds arbitrary bytes to the headless script reader,
# fuzz_image runs the editor on an image and a session made of them,
# fuzz_png reads them as import's PNG, fuzz_text the table files, text
# and relative search of the library, fuzz_apply applies them as an IPS,
# BPS or UPS patch to a small image, fuzz_script_project reads a project
# file and a script and inserts the script into a small image. The
# corpora grow in the build directory (ZEKTO_FUZZ_DIR, default build-fuzz)
# and are reused by the next run; a crash leaves its input there as
# crash-* and ends this script with status 1.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-30}
build=${ZEKTO_FUZZ_DIR:-$root/build-fuzz}

"$root/tools/deps.sh" test
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZEKTO_FUZZ=ON -DZEKTO_TESTS=OFF -DZEKTO_BENCH=OFF >/dev/null
# Every fuzz/fuzz_NAME.cpp is a target (fuzz/CMakeLists.txt builds each).
targets=""
for f in "$root"/fuzz/fuzz_*.cpp; do
    t=${f##*/fuzz_}
    targets="$targets ${t%.cpp}"
done
# shellcheck disable=SC2046
cmake --build "$build" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done) \
    -j "$(nproc)"

# Seeds: the committed screenshot script, slices of the demo image around
# one tile, the data window and the tile window, small PNGs of every
# indexed bit depth, interlaced and not, and of other colour types, and
# small patches, each after its flags byte and the image "abcd"
# (fuzz_apply.cpp).
for t in $targets; do
    mkdir -p "$build/corpus/$t"
done
cp "$root"/fuzz/seeds/png/*.png "$build/corpus/png/"
cp "$root"/fuzz/seeds/apply/* "$build/corpus/apply/"
cp "$root"/fuzz/seeds/script_project/* "$build/corpus/script_project/"
cp "$root/doc/shots.txt" "$build/corpus/script/shots.txt"
for n in 17 513 16384; do
    head -c "$n" "$root/samples/demo.smc" >"$build/corpus/image/demo-$n"
done
# A table, a text and the demo text, separated by 0x00 bytes.
printf '01=a\n/00=<end>\n*FF\n41=A\n0102=ab\n\0HELLO WORLD\0' >"$build/corpus/text/seed"
head -c 512 "$root/samples/demo.smc" >>"$build/corpus/text/seed"

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
status=0
for t in $targets; do
    echo "fuzz_$t: $secs s"
    max_len=4096
    [ "$t" = image ] && max_len=20000
    if ! "$build/fuzz/fuzz_$t" -max_total_time="$secs" -max_len="$max_len" \
        -artifact_prefix="$build/" -print_final_stats=1 "$build/corpus/$t" \
        >"$build/fuzz_$t.log" 2>&1; then
        tail -n 40 "$build/fuzz_$t.log"
        status=1
    fi
    grep -E '^stat::number_of_executed_units|^Done' "$build/fuzz_$t.log" || true
done
exit $status

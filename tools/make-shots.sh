#!/bin/sh
# Makes the README's pictures: runs the built zekto on samples/demo.smc with
# the headless script doc/shots.txt in a scratch directory and copies the
# screenshots it names into doc/. Run it after a change to the screen, then
# look at the pictures and commit them; test_install fails while they are
# stale.
#   tools/make-shots.sh [path/to/zekto]     (default: build/zekto)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
zekto=${1:-$root/build/zekto}
case $zekto in
/*) ;;
*) zekto=$(pwd)/$zekto ;;
esac
if [ ! -x "$zekto" ]; then
    echo "make-shots: no program $zekto; build it first:" >&2
    echo "  cmake -S $root -B $root/build && cmake --build $root/build --target zekto" >&2
    exit 1
fi

shots=$(awk '$1 == "shot" { print $2 }' "$root/doc/shots.txt")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zekto-shots-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# A copy of the script by a plain name: the driver's options are split at
# blanks. The program's own font directory, not one from the caller's
# environment: the pictures must not depend on who makes them.
cp "$root/doc/shots.txt" "$scratch/shots.txt"
(cd "$scratch" && env -u GRXFONT GRX20DRV="headless script=shots.txt" \
    "$zekto" "$root/samples/demo.smc")

for f in $shots; do
    cp "$scratch/$f" "$root/doc/$f"
    echo "doc/$f"
done

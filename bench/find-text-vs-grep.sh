#!/bin/sh
# Times zekto-tool find-text against LC_ALL=C grep -c -F on the same file,
# in the same run: for each size (64 MiB and 1 GiB unless sizes are given in
# MiB) the median of three runs of each, after one run that brings the file
# into the page cache, and their ratio (find-text's time over grep's; at
# most 1 is the goal).
#   bench/find-text-vs-grep.sh [BUILD_DIR] [MIB...]
# The file is English prose in ASCII, a line every 75 bytes, made in a
# scratch directory (TMPDIR) and removed at the end.
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
sizes=${*:-64 1024}
tool=$build/zekto-tool
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 2; }
text="PRESS START"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM

# The median of three timings of a command, in seconds.
median3() {
    for _ in 1 2 3; do
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || true
        end=$(date +%s.%N)
        awk "BEGIN { print $end - $start }"
    done | sort -n | sed -n 2p
}

printf '%8s %12s %12s %8s\n' MiB find-text grep ratio
for mib in $sizes; do
    file=$dir/prose.bin
    yes "It was a bright cold day in April, and the clocks were striking thirteen." |
        head -c "$((mib * 1024 * 1024))" >"$file"
    "$tool" find-text "$file" "$text" >/dev/null 2>&1 || true
    LC_ALL=C grep -c -F "$text" "$file" >/dev/null || true
    ours=$(median3 "$tool" find-text "$file" "$text")
    theirs=$(median3 env LC_ALL=C grep -c -F "$text" "$file")
    printf '%8s %12.4f %12.4f %8.2f\n' "$mib" "$ours" "$theirs" "$(awk "BEGIN { print $ours / $theirs }")"
    rm -f "$file"
done

#!/bin/sh
# Checks the names in lib/, tool/, sys/, tests/, bench/ and fuzz/ against the rule
# of their folder (ARCHITECTURE.md, "Names"): clang-tidy's
# readability-identifier-naming, configured by each folder's .clang-tidy.
#   tools/names.sh            every C++ file of those folders
#   tools/names.sh FILE...    only these
# It configures a build of its own with clang (ZEKTO_NAMES_DIR, default
# build-names) for the compile commands only; nothing is compiled; it runs
# ZEKTO_NAMES_JOBS checkers at once (default: one a core). Ends with status
# 1 and the names that break the rule, if any do. ctest runs it too (the
# test Names.FollowTheirFolderRule), so a name that breaks the rule fails
# the suite before it lands.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEKTO_NAMES_DIR:-$root/build-names}
cd "$root"
"$root/tools/deps.sh" test
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DZEKTO_TESTS=ON -DZEKTO_BENCH=ON -DZEKTO_FUZZ=ON >/dev/null

if [ $# -gt 0 ]; then
    files="$*"
else
    # The tracked files; every one of those folders outside a git checkout.
    files=$(git ls-files 'lib/*.cpp' 'tool/*.cpp' 'sys/*.cpp' 'tests/*.cpp' 'bench/*.cpp' \
        'fuzz/*.cpp' 2>/dev/null) ||
        files=$(find lib tool sys tests bench fuzz -maxdepth 1 -name '*.cpp' 2>/dev/null | sort)
fi
# Without a file, run-clang-tidy would check every file of the build.
[ -n "$files" ] || exit 0
# Headers are checked through the files that include them (each folder's
# HeaderFilterRegex). The build's own warnings are not this check's business.
log="$build/names.log"
# shellcheck disable=SC2046
if run-clang-tidy-14 -quiet -p "$build" -j "${ZEKTO_NAMES_JOBS:-$(nproc)}" -extra-arg=-Wno-everything \
    $(for f in $files; do printf '%s/%s$ ' "$root" "$f"; done) >"$log" 2>&1; then
    exit 0
fi
# One line a name, the same header's names once.
grep -E '(error|warning):' "$log" | sed -e 's/\x1b\[[0-9;]*m//g' -e "s#^$root/##" | sort -u >&2
echo "Names that break their folder's rule (ARCHITECTURE.md, Names); the full log is $log" >&2
exit 1

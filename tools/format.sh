#!/bin/sh
# Formats every C++ file of the repository with its .clang-format:
#   tools/format.sh           rewrites the files that are off
#   tools/format.sh --check   only names them, and ends with status 1 if any is
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/tools/deps.sh" test
files=$(git ls-files '*.cpp' '*.h')
case "${1:-}" in
--check)
    # shellcheck disable=SC2086
    if ! clang-format --dry-run -Werror $files; then
        echo "Some files are not formatted; run tools/format.sh" >&2
        exit 1
    fi
    ;;
"")
    # shellcheck disable=SC2086
    clang-format -i $files
    ;;
*)
    echo "usage: tools/format.sh [--check]" >&2
    exit 2
    ;;
esac

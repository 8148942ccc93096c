#!/bin/sh
# Makes sure the Debian packages that Zekto needs are installed.
#   tools/deps.sh build   what building and running needs
#   tools/deps.sh test    that, and what the tests need
# As root (or with sudo) it installs what is missing; otherwise it names the
# packages and stops with status 1.
set -eu

build_pkgs="cmake g++ make pkg-config libsdl2-dev libpng-dev zlib1g-dev libcli11-dev libtomlplusplus-dev libdivsufsort-dev"
test_pkgs="clang-format clang-tidy libgtest-dev libbenchmark-dev xvfb xdotool x11-apps imagemagick clang libclang-rt-14-dev strace libx11-dev"

case "${1:-build}" in
build) want="$build_pkgs" ;;
test) want="$build_pkgs $test_pkgs" ;;
*)
    echo "usage: tools/deps.sh [build|test]" >&2
    exit 2
    ;;
esac

missing=""
for p in $want; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ]; then
    run=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    run="sudo"
else
    echo "Zekto needs these Debian packages, which are not installed:$missing" >&2
    echo "Install them with:  sudo apt-get install$missing" >&2
    exit 1
fi
echo "Installing:$missing"
$run env DEBIAN_FRONTEND=noninteractive apt-get update -q
# shellcheck disable=SC2086
$run env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing

#!/usr/bin/env bash
# Installs the Debian packages of one set, and only those that are missing.
# Safe to run again: a second run installs nothing.
# Not root and no sudo: names what to install as root and fails.
#
#   scripts/deps.sh run    what scripts/run.sh needs to build the exe and start
#                          it under Wine, on a virtual display when there is none
#   scripts/deps.sh [test] everything: the run set and the test tools (the
#                          default; scripts/test.sh, bench/, screenshots.sh)
set -euo pipefail

# The cross compiler, Wine, and Xvfb with what run.sh uses to find the window
# and wait for its picture (xdotool, ImageMagick).
run=(
  cmake make ninja-build
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  wine wine64 xvfb xdotool imagemagick
)
# libclang-rt-dev is the sanitizer runtime of the default clang, whatever its
# version; python3 runs the end-to-end tests, openbox is their window manager
# and x11-utils (xprop, xwininfo) reads its frames.
test=(
  "${run[@]}"
  g++ clang libclang-rt-dev python3
  libgtest-dev googletest libbenchmark-dev valgrind
  xauth x11-utils openbox
)

case ${1:-test} in
  run) packages=("${run[@]}") ;;
  test) packages=("${test[@]}") ;;
  *) echo "usage: scripts/deps.sh [run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "deps.sh: missing Debian packages: ${missing[*]}" >&2
    echo "deps.sh: installing them needs root, and there is no sudo here. As root, run:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"

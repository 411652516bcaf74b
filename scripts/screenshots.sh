#!/usr/bin/env bash
# Makes the README's pictures in docs/ from real runs of the exe: under Wine
# on a private Xvfb display with its window manager, driven by the end-to-end
# driver (two columns and one column at 96 DPI, and 144 DPI). Builds in
# build/windows unless another build directory is given.
#   scripts/screenshots.sh [BUILD_DIR]
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-$root/build/windows}
build=$(realpath -m "$build")

"$root/scripts/deps.sh" || exit 1
cmake --preset windows -B "$build" >/dev/null || exit 1
cmake --build "$build" --target release-review e2e_probe || exit 1

source "$root/scripts/wine-env.sh"
trap vesk_stop_all EXIT
vesk_start_display || exit 1
vesk_start_wm || exit 1
vesk_start_wine "$build/wine" 96 || exit 1
vesk_start_wine "$build/wine" 144 || exit 1
python3 "$root/tests/e2e/drive.py" --exe "$build/release-review.exe" \
  --probe "$build/tests/e2e/e2e_probe.exe" \
  --prefix-96 "$build/wine/prefix-96" --prefix-144 "$build/wine/prefix-144" \
  screenshots "$root/docs"

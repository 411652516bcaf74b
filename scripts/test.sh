#!/usr/bin/env bash
# Builds every preset and runs every test: native (gcc), the same under
# valgrind, native under AddressSanitizer + UndefinedBehaviorSanitizer (clang,
# with the runtime's fuzzer for a minute), and the Windows cross
# build under Wine on a private Xvfb display, where the end-to-end tests run
# with a window manager (openbox). Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

"$root/scripts/deps.sh" || exit 1
source "$root/scripts/wine-env.sh"
trap vesk_stop_all EXIT

status=0
step() {
  echo "== $*"
  "$@" || { echo "FAILED: $*" >&2; status=1; }
}

for preset in native native-sanitize; do
  step cmake --preset "$preset" >/dev/null
  step cmake --build --preset "$preset"
  step ctest --preset "$preset"
done
# The native suite once more under valgrind's memcheck.
step scripts/valgrind.sh build/native

step cmake --preset windows >/dev/null
step cmake --build --preset windows
if [ $status -eq 0 ] || [ -f build/windows/build.ninja ]; then
  # A display or prefix that cannot be set up fails the run: the Windows
  # suite must not run on a half-made environment, nor be left out quietly.
  if vesk_start_display && vesk_start_wine "$root/build/windows/wine" 96 &&
     vesk_start_wine "$root/build/windows/wine" 120 && vesk_start_wine "$root/build/windows/wine" 144; then
    export WINEPREFIX="$root/build/windows/wine/prefix-96"
    # The in-process and random-input suites set every size and the focus
    # themselves, on the bare display; the end-to-end tests use the program
    # on a desktop as users have one, with a window manager (openbox).
    step ctest --preset windows -LE e2e
    if vesk_start_wm; then
      step ctest --preset windows -L e2e
    else
      echo "FAILED: the window manager for the end-to-end tests" >&2
      status=1
    fi
  else
    echo "FAILED: the display and Wine prefixes for the Windows suite" >&2
    status=1
  fi
fi

[ $status -eq 0 ] && echo "All tests passed." || echo "Some steps failed." >&2
exit $status

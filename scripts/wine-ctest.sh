#!/usr/bin/env bash
# Runs the Windows build's tests (build/windows, as last built) under Wine, as
# scripts/test.sh does: on a private Xvfb display with prefixes at 96, 120 and
# 144 DPI, the end-to-end tests (label e2e) last, with a window manager
# (openbox). Stops everything it started at the end.
#
#   scripts/wine-ctest.sh                      every Windows test
#   scripts/wine-ctest.sh -R '^e2e_frame$'     one test, or any other CTest
#   scripts/wine-ctest.sh --rerun-failed       selection (-L, -E, ...)
#   VESK_DISPLAY=$DISPLAY scripts/wine-ctest.sh -R '^e2e_drag$'
#                                              on your own display, to watch
#
# With a selection, each half runs only if the selection picks something from
# it, and a selection that picks nothing fails: a pattern with a typo must
# not look like a pass.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

[ -f build/windows/build.ninja ] || { echo "wine-ctest: build/windows is not built: cmake --preset windows && cmake --build --preset windows" >&2; exit 1; }
# CTest's --rerun-failed ignores every other selection, the halves' labels
# below included, and runs every test when no run has failed yet. So the
# tests that failed last (the lines "NUMBER:NAME" of CTest's log) become a
# -R selection of their names, and with none it runs nothing, and says so.
failed_log=build/windows/Testing/Temporary/LastTestsFailed.log
args=()
for arg in "$@"; do
  if [ "$arg" = --rerun-failed ]; then
    if [ ! -s "$failed_log" ]; then
      echo "wine-ctest: no test has failed in build/windows yet; nothing to run again"
      exit 0
    fi
    names=$(sed 's/^[0-9]*://; s/[][\.*^$+?(){}|]/\\&/g' "$failed_log" | paste -sd '|')
    args+=(-R "^($names)\$")
  else
    args+=("$arg")
  fi
done
set -- "${args[@]}"

source "$root/scripts/wine-env.sh"
trap vesk_stop_all EXIT

# A display or prefix that cannot be set up fails the run: the Windows suite
# must not run on a half-made environment, nor be left out quietly.
if ! { vesk_start_display && vesk_start_wine "$root/build/windows/wine" 96 &&
       vesk_start_wine "$root/build/windows/wine" 120 && vesk_start_wine "$root/build/windows/wine" 144; }; then
  echo "FAILED: the display and Wine prefixes for the Windows suite" >&2
  exit 1
fi
export WINEPREFIX="$root/build/windows/wine/prefix-96"

# How many tests a selection picks (listing runs the test programs' own
# listing under Wine, hence after the set-up).
picks() { ctest --preset windows -N --no-tests=ignore "$@" 2>/dev/null | sed -n 's/^Total Tests: //p'; }
unit=1 e2e=1
if [ $# -gt 0 ]; then
  unit=$(picks -LE e2e "$@") e2e=$(picks -L e2e "$@")
  if [ "${unit:-0}" -eq 0 ] && [ "${e2e:-0}" -eq 0 ]; then
    echo "wine-ctest: no Windows test matches: $*" >&2
    exit 1
  fi
  set -- --no-tests=ignore "$@"
fi

status=0
# The in-process and random-input suites set every size and the focus
# themselves, on the bare display; the end-to-end tests use the program on a
# desktop as users have one, with a window manager.
if [ "${unit:-0}" -gt 0 ]; then
  echo "== ctest --preset windows -LE e2e${*:+ $*}"
  ctest --preset windows -LE e2e "$@" || status=1
fi
if [ "${e2e:-0}" -gt 0 ]; then
  if vesk_start_wm; then
    echo "== ctest --preset windows -L e2e${*:+ $*}"
    ctest --preset windows -L e2e "$@" || status=1
  else
    echo "FAILED: the window manager for the end-to-end tests" >&2
    status=1
  fi
fi
exit $status

#!/usr/bin/env bash
# Runs the Windows build's tests (build/windows, as last built) under Wine, as
# scripts/test.sh does: on a private Xvfb display with prefixes at 96, 120 and
# 144 DPI, the end-to-end tests (label e2e) last, with a window manager
# (openbox). Stops everything it started at the end.
#
#   scripts/wine-ctest.sh                      every Windows test
#   scripts/wine-ctest.sh -R '^e2e_frame$'     one test, or any other CTest
#   scripts/wine-ctest.sh -L docs              selection (-L, -E, ...)
#   scripts/wine-ctest.sh --rerun-failed       what failed in its last run
#   VESK_DISPLAY=$DISPLAY scripts/wine-ctest.sh -R '^e2e_mouse$'
#                                              on your own display, to watch
#
# With a selection, each half runs only if the selection picks something from
# it, and a selection that picks nothing fails: a pattern with a typo must
# not look like a pass.
#
# Every run that gets through its halves writes the tests that failed in
# either half to build/windows/Testing/Temporary/wine-ctest-failed.log, and
# a run in which nothing failed leaves it empty; --rerun-failed runs the
# tests named there. A run that ends before that (interrupted, or a half
# that failed without naming a test) adds what failed to the list and drops
# nothing from it.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

[ -f build/windows/build.ninja ] || { echo "wine-ctest: build/windows is not built: cmake --preset windows && cmake --build --preset windows" >&2; exit 1; }
# CTest's LastTestsFailed.log cannot serve here: CTest writes it only for a
# run with failures, and whole, so the second half's failures replace the
# first's, and a later run that passes leaves the old list in place. The
# script keeps a list of its own ("NUMBER:NAME" lines, as in CTest's log),
# made from the log of each half it runs.
ctest_log=build/windows/Testing/Temporary/LastTestsFailed.log
rerun_list=build/windows/Testing/Temporary/wine-ctest-failed.log
# CTest's --rerun-failed ignores every other selection, the halves' labels
# below included, and runs every test when no run has failed yet. So the
# tests of the list become a -R selection of their names, and with none it
# runs nothing, and says so.
args=()
for arg in "$@"; do
  if [ "$arg" = --rerun-failed ]; then
    if [ ! -s "$rerun_list" ]; then
      echo "wine-ctest: no test failed in the last run of scripts/wine-ctest.sh; nothing to run again"
      exit 0
    fi
    names=$(sed 's/^[0-9]*://; s/[][\.*^$+?(){}|]/\\&/g' "$rerun_list" | paste -sd '|')
    args+=(-R "^($names)\$")
  else
    args+=("$arg")
  fi
done
set -- "${args[@]}"

source "$root/scripts/wine-env.sh"

# The failures of this run, half by half.
failed_now=$(mktemp) || exit 1
half=""       # set while a half runs: CTest's log is then this run's
complete=""   # set once every half ran and named its failures

# Takes CTest's log of the half that ran (there is none when nothing
# failed in it) into this run's failures.
take_half_log() {
  if [ -n "$half" ] && [ -f "$ctest_log" ]; then
    cat "$ctest_log" >>"$failed_now"
  fi
  half=""
}

# One half: CTest's log is removed first, so a log left by an earlier run is
# never taken for this one's. A half that failed but named no test (its
# test lists could not be made, say) leaves the run incomplete.
run_half() {
  local status
  rm -f "$ctest_log"
  half=1
  ctest --preset windows "$@"
  status=$?
  if [ "$status" -ne 0 ] && [ ! -s "$ctest_log" ]; then
    named_all=""
  fi
  take_half_log
  return $status
}

# A run that got through its halves replaces the list with its failures,
# none when nothing failed; any other end only adds to it.
finish() {
  trap '' INT TERM  # a second Ctrl+C must not cut the clean-up short
  take_half_log
  if [ -n "$complete" ]; then
    mv -f "$failed_now" "$rerun_list"
  else
    [ -f "$rerun_list" ] && cat "$rerun_list" >>"$failed_now"
    if [ -s "$failed_now" ]; then
      sort -t: -k2 -u "$failed_now" >"$rerun_list"
    fi
    rm -f "$failed_now"
  fi
  vesk_stop_all
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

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
named_all=1
# The in-process and random-input suites set every size and the focus
# themselves, on the bare display; the end-to-end tests use the program on a
# desktop as users have one, with a window manager.
if [ "${unit:-0}" -gt 0 ]; then
  echo "== ctest --preset windows -LE e2e${*:+ $*}"
  run_half -LE e2e "$@" || status=1
fi
if [ "${e2e:-0}" -gt 0 ]; then
  if vesk_start_wm; then
    echo "== ctest --preset windows -L e2e${*:+ $*}"
    run_half -L e2e "$@" || status=1
  else
    echo "FAILED: the window manager for the end-to-end tests" >&2
    status=1
    named_all=""
  fi
fi
complete=$named_all
exit $status

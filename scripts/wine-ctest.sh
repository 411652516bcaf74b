#!/usr/bin/env bash
# Runs the Windows build's tests (build/windows, as last built) under Wine, as
# scripts/test.sh does: on a private Xvfb display with prefixes at 96, 120 and
# 144 DPI, the end-to-end tests (label e2e) last, with a window manager
# (openbox). Stops everything it started at the end.
#
#   scripts/wine-ctest.sh                      every Windows test
#   scripts/wine-ctest.sh -R '^e2e_frame$'     one test, or any other CTest
#   scripts/wine-ctest.sh -L docs              selection (-L, -E, ...)
#   scripts/wine-ctest.sh --rerun-failed       what failed and has not passed
#                                              since
#   VESK_DISPLAY=$DISPLAY scripts/wine-ctest.sh -R '^e2e_mouse$'
#                                              on your own display, to watch
#
# With a selection, each half runs only if the selection picks something from
# it, and a selection that picks nothing fails: a pattern with a typo must
# not look like a pass. A listing that fails (a test program that cannot
# list its tests) fails the run too, with CTest's own error.
#
# Each run keeps the list of tests to run again up to date,
# build/windows/Testing/Temporary/wine-ctest-failed.log: a test that passes
# leaves it, one that fails joins it, one not run keeps its place. Outcomes
# are read from CTest's output as it comes, so a half cut short (Ctrl+C)
# still counts the tests that ended before. --rerun-failed runs the tests named there that
# the build still has, and drops the others from the list, naming them.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$PWD

[ -f build/windows/build.ninja ] || { echo "wine-ctest: build/windows is not built: cmake --preset windows && cmake --build --preset windows" >&2; exit 1; }
# CTest's LastTestsFailed.log cannot serve here: CTest writes it only for a
# run with failures, whole, and not at all when interrupted, so the second
# half's failures replace the first's, a later run that passes leaves the old
# list in place, and Ctrl+C loses the half. The script keeps a list of its own
# ("NUMBER:NAME" lines, as in CTest's log; scripts/wine-ctest-list.sh).
rerun_list=build/windows/Testing/Temporary/wine-ctest-failed.log
source "$root/scripts/wine-ctest-list.sh"
# CTest's --rerun-failed ignores every other selection, the halves' labels
# below included, and runs every test when no run has failed yet. So the
# tests of the list become a -R selection of their names (once the build's
# tests can be listed, below), and with none it runs nothing, and says so.
rerun=""
args=()
for arg in "$@"; do
  if [ "$arg" = --rerun-failed ]; then
    rerun=1
  else
    args+=("$arg")
  fi
done
set -- "${args[@]}"
if [ -n "$rerun" ] && [ ! -s "$rerun_list" ]; then
  echo "wine-ctest: no failed test in the list; nothing to run again"
  exit 0
fi

source "$root/scripts/wine-env.sh"

# What CTest printed in the halves run so far, and what each half that
# failed says of itself (rerun_report), for the run's last lines.
output=$(mktemp) || exit 1
outcomes=$(mktemp) || exit 1
half=$(mktemp) || exit 1
report=$(mktemp) || exit 1
notes=$(mktemp) || exit 1
# CTest's results of each half, for the tests that did not run and why: in
# VESK_RESULTS_DIR when scripts/test.sh gives one, else for this run only.
halves=0
own_results=""
results=${VESK_RESULTS_DIR:-}
if [ -z "$results" ]; then
  results=$(mktemp -d) || exit 1
  own_results=$results
fi

# One half, its errors with its output. That output is kept as it comes: a
# half that Ctrl+C cuts short writes nothing else.
run_half() {
  : >"$half"
  halves=$((halves + 1))
  ctest --preset windows --output-junit "$results/windows-$halves.xml" "$@" 2>&1 | tee -a "$output" "$half"
  local status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    echo "ctest --preset windows $*: $(rerun_report "$half")" >>"$report"
  fi
  return "$status"
}

# Whatever the end, the outcomes seen go into the list.
finish() {
  trap '' INT TERM  # a second Ctrl+C must not cut the clean-up short
  if rerun_outcomes "$output" >"$outcomes" && rerun_update "$rerun_list" "$outcomes" &&
     [ -s "$outcomes" ] && [ -s "$rerun_list" ]; then
    echo "wine-ctest: $(wc -l <"$rerun_list") test(s) to run again with --rerun-failed ($rerun_list)"
  fi
  local i not_run=()
  for i in $(seq 1 "$halves"); do not_run+=("$results/windows-$i.xml"); done
  [ "$halves" -gt 0 ] && python3 "$root/scripts/not-run.py" "${not_run[@]}" | sed 's/^/wine-ctest: /'
  [ -n "$own_results" ] && rm -rf "$own_results"
  # Last, where a log cut to its end still shows it.
  if [ -s "$notes" ]; then
    echo "wine-ctest: note:" >&2
    sed 's/^/  /' "$notes" >&2
  fi
  if [ -s "$report" ]; then
    echo "wine-ctest: what failed:" >&2
    sed 's/^/  /' "$report" >&2
  fi
  rm -f "$output" "$outcomes" "$half" "$report" "$notes"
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

# The tests a selection picks, one name a line (listing runs the test
# programs' own listing under Wine, hence after the set-up). A listing that
# fails, a test program that cannot list its tests say, fails the run with
# CTest's own words: it must not read as a selection that picks nothing.
list_tests() {
  local said
  if ! said=$(ctest --preset windows -N --no-tests=ignore "$@" 2>&1); then
    echo "wine-ctest: listing the Windows tests failed (ctest -N${*:+ $*}), so none ran; CTest said:" >&2
    printf '%s\n' "$said" | sed 's/^/  /' >&2
    return 1
  fi
  printf '%s\n' "$said" | rerun_names
}
picks() {
  local names
  names=$(list_tests "$@") || return 1
  printf '%s' "$names" | grep -c '' || true
}

# CTest lists the programs' tests as it starts, before it runs any, and
# keeps the lists until the programs change; one listing that fails stops
# it with none run. So the listing is done here, ahead of the halves, and
# one that fails is shown and tried once more. A second failure fails the
# run; a first one is said again at the end, where a log cut to its last
# lines still shows it.
if ! names=$(list_tests 2>"$half"); then
  cat "$half" >&2
  first=$(rerun_words "$half")
  echo "wine-ctest: listing the Windows tests once more" >&2
  if ! names=$(list_tests 2>"$half"); then
    cat "$half" >&2
    { echo "listing the Windows tests failed twice, so none ran; the second time:"; rerun_words "$half" | sed 's/^/  /'; } >"$report"
    exit 1
  fi
  { echo "the first listing of the Windows tests failed, the second did not; the first said:"; sed 's/^/  /' <<<"$first"; } >"$notes"
fi

if [ -n "$rerun" ]; then
  dropped=$(rerun_keep "$rerun_list" <(printf '%s\n' "$names")) || exit 1
  if [ -n "$dropped" ]; then
    echo "wine-ctest: dropped from the list, no longer tests of this build: $(paste -sd ' ' <<<"$dropped")"
  fi
  if [ ! -s "$rerun_list" ]; then
    echo "wine-ctest: no test of this build left in the list; nothing to run again"
    exit 0
  fi
  set -- "$@" -R "$(rerun_pattern "$rerun_list")"
fi

unit=1 e2e=1
if [ $# -gt 0 ]; then
  unit=$(picks -LE e2e "$@") || exit 1
  e2e=$(picks -L e2e "$@") || exit 1
  if [ "$unit" -eq 0 ] && [ "$e2e" -eq 0 ]; then
    echo "wine-ctest: no Windows test matches: $*" >&2
    exit 1
  fi
  set -- --no-tests=ignore "$@"
fi

status=0
# The in-process and random-input suites set every size and the focus
# themselves, on the bare display; the end-to-end tests use the program on a
# desktop as users have one, with a window manager.
if [ "$unit" -gt 0 ]; then
  echo "== ctest --preset windows -LE e2e${*:+ $*}"
  run_half -LE e2e "$@" || status=1
fi
if [ "$e2e" -gt 0 ]; then
  if vesk_start_wm; then
    echo "== ctest --preset windows -L e2e${*:+ $*}"
    run_half -L e2e "$@" || status=1
  else
    echo "FAILED: the window manager for the end-to-end tests" >&2
    status=1
  fi
fi
exit $status

#!/usr/bin/env bash
# The rerun list of scripts/wine-ctest.sh against the output of this
# machine's own CTest, run on a small project of plain commands (no Wine):
# the outcomes it reads, a run cut short, the merge, stale names, the pattern;
# and scripts/not-run.py's summary of the tests that did not run.
#   wine_ctest_list_test.sh SCRIPTS_DIR
set -uo pipefail
# shellcheck source=scripts/wine-ctest-list.sh
source "$1/wine-ctest-list.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Compares a file with the lines given, in any order.
same() {
  local file=$1 what=$2; shift 2
  local want got
  want=$(printf '%s\n' "$@" | sed '/^$/d' | sort) got=$(sort "$file")
  [ "$got" = "$want" ] || fail "$what: got [$(paste -sd ' ' <<<"$got")], not [$(paste -sd ' ' <<<"$want")]"
}

# Test name | command | properties: every kind of outcome CTest reports, and
# names that are long or hold regular expression characters.
cases=(
  "pass|true|"
  "fail|false|"
  "crash|sh -c \"kill -SEGV \$\$\"|"
  "missing|/nonexistent/program|"
  "skipped|sh -c \"echo SKIPPED: no such toolchain here; exit 77\"|SKIP_RETURN_CODE 77"
  "disabled|false|DISABLED ON"
  "setup|false|FIXTURES_SETUP fx"
  "needs_setup|true|FIXTURES_REQUIRED fx"
  "Suite.AVeryLongNameThatIsWiderThanTheColumnOfTheOthers/0|false|"
  "a.b+[c] *** (d)|true|"
  "a.b+[c] *** (d)x|false|"
  "Loop.Skipped|sh -c \"echo x.cpp:1: Skipped; echo the loop ends at a paint; echo SKIPPED Loop.Skipped\"|SKIP_REGULAR_EXPRESSION \"SKIPPED Loop\""
)
mkdir "$work/project"
{
  echo "cmake_minimum_required(VERSION 3.21)"; echo "project(list NONE)"; echo "enable_testing()"
  for c in "${cases[@]}"; do
    IFS='|' read -r name command properties <<<"$c"
    echo "add_test(NAME \"$name\" COMMAND $command)"
    [ -z "$properties" ] || echo "set_tests_properties(\"$name\" PROPERTIES $properties)"
  done
} >"$work/project/CMakeLists.txt"
cmake -S "$work/project" -B "$work/build" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; exit 1; }
ctest --test-dir "$work/build" -j2 --output-junit "$work/results.xml" >"$work/run.out" 2>/dev/null
ctest --test-dir "$work/build" -N >"$work/listed.out" 2>/dev/null

# Numbers are those of the cases, in order.
rerun_outcomes "$work/run.out" >"$work/outcomes"
same "$work/outcomes" "outcomes of a whole run" "passed 1:pass" "failed 2:fail" "failed 3:crash" \
  "failed 4:missing" "passed 5:skipped" "failed 7:setup" "failed 8:needs_setup" \
  "failed 9:Suite.AVeryLongNameThatIsWiderThanTheColumnOfTheOthers/0" "passed 10:a.b+[c] *** (d)" \
  "failed 11:a.b+[c] *** (d)x" "passed 12:Loop.Skipped"
# The run's summary: each test that did not run, with the reason it gave.
python3 "$1/not-run.py" "$work/results.xml" >"$work/not-run"
same "$work/not-run" "the tests not run, and why" "not run: 5 test(s)" "  missing: Unable to find executable" \
  "  skipped: no such toolchain here" "  disabled: disabled" "  needs_setup: Fixture dependency failed" \
  "  Loop.Skipped: the loop ends at a paint"
# Cut short after its first result, as by Ctrl+C: only that test counts,
# not those started without a result yet.
awk '{ print } / Test +#/ { exit }' "$work/run.out" >"$work/cut.out"
grep -q 'Start' <(sed '$d' "$work/cut.out") || fail "the cut output holds no test started before the first result"
first=$(sed -n 's/.* Test  *#\([0-9]*\):.*/\1/p' "$work/cut.out")
rerun_outcomes "$work/run.out" | grep " $first:" >"$work/want"
rerun_outcomes "$work/cut.out" >"$work/outcomes"
same "$work/outcomes" "a run cut after one result" "$(cat "$work/want")"

# List before | outcomes (";" between lines) | list after.
merges=(
  "1:pass 2:fail 12:not_run|passed 1:pass;failed 2:fail;failed 3:crash|2:fail 3:crash 12:not_run"
  "5:renumbered|failed 7:renumbered|7:renumbered"
  "1:kept 2:kept_too||1:kept 2:kept_too"
  "|failed 4:first|4:first"
  "3:a|passed 3:a|"
)
for m in "${merges[@]}"; do
  IFS='|' read -r before outcomes after <<<"$m"
  tr ' ' '\n' <<<"$before" | sed '/^$/d' >"$work/list"
  [ -n "$before" ] || rm -f "$work/list"
  tr ';' '\n' <<<"$outcomes" | sed '/^$/d' >"$work/outcomes"
  rerun_update "$work/list" "$work/outcomes" || fail "[$m]: rerun_update failed"
  # shellcheck disable=SC2086 # one entry a word
  same "$work/list" "[$m]" $after
done
# The outcomes of the whole run taken into a list that holds a test not run.
echo "99:elsewhere" >"$work/list"
rerun_update "$work/list" <(rerun_outcomes "$work/run.out")
same "$work/list" "a whole run's failures" "99:elsewhere" "2:fail" "3:crash" "4:missing" "7:setup" \
  "8:needs_setup" "9:Suite.AVeryLongNameThatIsWiderThanTheColumnOfTheOthers/0" "11:a.b+[c] *** (d)x"

# Names the build no longer has leave the list, and are said.
rerun_names "$work/listed.out" >"$work/names"
same "$work/names" "names listed" "$(printf '%s\n' "${cases[@]}" | cut -d'|' -f1)"
printf '%s\n' "2:fail" "50:renamed" "11:a.b+[c] *** (d)x" "51:a.b" >"$work/list"
dropped=$(rerun_keep "$work/list" "$work/names")
same "$work/list" "the list without stale names" "2:fail" "11:a.b+[c] *** (d)x"
[ "$(paste -sd ' ' <<<"$dropped")" = "renamed a.b" ] || fail "dropped: [$dropped], not [renamed a.b]"

# The pattern picks the list's tests and no other, whatever their names hold.
printf '%s\n' "10:a.b+[c] *** (d)" "9:Suite.AVeryLongNameThatIsWiderThanTheColumnOfTheOthers/0" >"$work/list"
ctest --test-dir "$work/build" -N -R "$(rerun_pattern "$work/list")" 2>/dev/null | rerun_names >"$work/picked"
same "$work/picked" "picked by the pattern" "a.b+[c] *** (d)" "Suite.AVeryLongNameThatIsWiderThanTheColumnOfTheOthers/0"

# What a failed run says of itself: the tests that failed; or, for a run
# that a test program's listing stopped before any test (as
# gtest_discover_tests stops it), CTest's error, naming the program.
report=$(rerun_report "$work/run.out")
[ "$(head -n 1 <<<"$report")" = "7 test(s) failed:" ] || fail "report of a run: [$(head -n 1 <<<"$report")]"
grep -qx '  a.b+\[c\] \*\*\* (d)x' <<<"$report" || fail "report of a run names no a.b+[c] *** (d)x: [$report]"
grep -qx '  pass' <<<"$report" && fail "report of a run names a test that passed"
mkdir "$work/unlisted"
{
  echo "cmake_minimum_required(VERSION 3.21)"; echo "project(unlisted NONE)"; echo "enable_testing()"
  echo "add_test(NAME pass COMMAND true)"
  echo "file(WRITE \"\${CMAKE_BINARY_DIR}/list.cmake\" \"message(FATAL_ERROR \\\"Error running test executable.\\n  Path: 'lister.exe'\\\")\")"
  echo "set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES \"\${CMAKE_BINARY_DIR}/list.cmake\")"
} >"$work/unlisted/CMakeLists.txt"
cmake -S "$work/unlisted" -B "$work/unlisted-build" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; exit 1; }
ctest --test-dir "$work/unlisted-build" >"$work/unlisted.out" 2>&1 && fail "a run whose listing fails passed"
report=$(rerun_report "$work/unlisted.out")
[ "$(head -n 1 <<<"$report")" = "no test failed; CTest said:" ] || fail "report of a stopped run: [$report]"
if ! grep -q "Error running test executable" <<<"$report" || ! grep -q "lister.exe" <<<"$report"; then
  fail "report of a stopped run without CTest's error: [$report]"
fi

[ $failures -eq 0 ] && echo "wine-ctest list: outcomes, merges, stale names, the pattern and the reports as expected"
exit $((failures > 0))

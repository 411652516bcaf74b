#!/usr/bin/env bash
# Runs the native test suite (gcc build) under valgrind's memcheck, one test
# process per GoogleTest case as CTest runs them. Fails on any memory error,
# on a leak, and when a test process ends with heap blocks still in use: a
# normal run releases everything in its teardown.
#
# A death test's child ends through the runtime's fatal exit, which by design
# skips the teardown; its memory is still held then, so for those children
# only memory errors count (they write into the same log, under their own
# process id).
#
#   scripts/valgrind.sh [BUILD_DIR]     default build/native
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}

command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset native -B "$build" >/dev/null || exit 1
fi
cmake --build "$build" -j2 || exit 1

logs="$build/Testing/Temporary"
rm -f "$logs"/MemoryChecker.*.log
ctest --test-dir "$build" -T memcheck -j2 --output-on-failure \
  --overwrite "MemoryCheckCommand=$(command -v valgrind)" \
  --overwrite "MemoryCheckCommandOptions=--error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect --trace-children=no" \
  2>&1 | grep -v "DartConfiguration.tcl"
status=${PIPESTATUS[0]}

count=0
for log in "$logs"/MemoryChecker.*.log; do
  [ -f "$log" ] || continue
  count=$((count + 1))
  test_pid=$(sed -n '1s/^==\([0-9]*\)==.*/\1/p' "$log")
  if grep -q "ERROR SUMMARY: [1-9]" "$log"; then
    echo "memory errors in $log" >&2
    status=1
  fi
  if ! grep -q "^==$test_pid== All heap blocks were freed" "$log"; then
    echo "heap blocks in use at exit in $log" >&2
    status=1
  fi
done
if [ "$count" -eq 0 ]; then
  echo "no memcheck logs in $logs" >&2
  status=1
fi
[ $status -eq 0 ] && echo "valgrind: $count test processes, no errors, every heap empty at exit."
exit $status

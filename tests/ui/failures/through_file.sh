#!/bin/sh
# Runs a test program under the emulator given first ("wine ..."), its output
# passed on through a file. Under Wine, the first program that needs the
# desktop starts the desktop process, which keeps that program's unix stderr
# for as long as the desktop is in use; were it CTest's pipe, CTest would
# wait on it until the test's timeout.
out=$(mktemp) || exit 1
"$@" >"$out" 2>&1
status=$?
cat "$out"
rm -f "$out"
exit $status

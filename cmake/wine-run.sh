#!/bin/sh
# The emulator through which CTest runs Windows test programs: wine, with the
# program's output passed on through files. The first program that needs
# Wine's desktop starts the desktop process, which keeps that program's unix
# output for as long as the desktop lives; were it CTest's pipe, CTest would
# wait on it until the test's timeout.
#
# Now and then, under load, Wine fails to start a program at all: it exits
# non-zero before the program wrote a byte. That start (and only that) is
# tried again, at most twice; every test program writes something.
out=$(mktemp) || exit 1
err=$(mktemp) || exit 1
for attempt in 1 2 3; do
  wine "$@" >"$out" 2>"$err"
  status=$?
  if [ $status -eq 0 ] || [ -s "$out" ] || [ -s "$err" ]; then
    break
  fi
  echo "wine-run: no output and exit status $status from wine $1; starting it again" >&2
done
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $status

#!/bin/sh
# The emulator through which CTest runs Windows test programs: wine, with the
# program's output passed on through files. The first program that needs
# Wine's desktop starts the desktop process, which keeps that program's unix
# output for as long as the desktop lives; were it CTest's pipe, CTest would
# wait on it until the test's timeout.
out=$(mktemp) || exit 1
err=$(mktemp) || exit 1
wine "$@" >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $status

#!/bin/sh
# The emulator through which CTest runs Windows test programs: wine, with the
# program's output passed on through files. The first program that needs
# Wine's desktop starts the desktop process, which keeps that program's unix
# output for as long as the desktop lives; were it CTest's pipe, CTest would
# wait on it until the test's timeout.
#
# Without address randomisation: Debian's 64-bit Wine loader sits at a fixed
# address with no preloader, and the kernel (6.18 here) starts its heap
# anywhere in the GiB above it, now and then on the address where Wine maps
# every process's shared user data; the process then ends with exit code 1
# before the program has run (see WINE in tests/e2e/drive.py). Programs that
# Wine starts from this one inherit the setting.
out=$(mktemp) || exit 1
err=$(mktemp) || exit 1
setarch "$(uname -m)" --addr-no-randomize wine "$@" >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $status

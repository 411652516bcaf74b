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
#
# A GoogleTest program that loads user32 and only lists its tests is now and
# then killed as it exits under Wine 8 (SIGKILL, status 137, after the whole
# list was printed; seen in 2 to 7 of 60 listings in a row, and in runs of
# several in a row), and CTest stops at a listing that fails. A listing
# changes nothing, so a killed one is run again after a pause, up to ten
# times; a test run never is.
out=$(mktemp) || exit 1
err=$(mktemp) || exit 1
tries=1
case " $* " in *" --gtest_list_tests "*) tries=10 ;; esac
while :; do
  setarch "$(uname -m)" --addr-no-randomize wine "$@" >"$out" 2>"$err"
  status=$?
  tries=$((tries - 1))
  [ "$status" -eq 137 ] && [ "$tries" -gt 0 ] || break
  sleep 0.5
done
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $status

#!/usr/bin/env bash
# Builds every preset and runs every test: native (gcc), the same under
# valgrind, native under AddressSanitizer + UndefinedBehaviorSanitizer (clang,
# with the runtime's fuzzer for a minute), and the Windows cross build under
# Wine on a private Xvfb display (scripts/wine-ctest.sh), where the end-to-end
# tests run with a window manager (openbox). Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

"$root/scripts/deps.sh" || exit 1
# Each CTest run's results, for the tests that did not run and why.
export VESK_RESULTS_DIR=$root/build/results
rm -rf "$VESK_RESULTS_DIR" && mkdir -p "$VESK_RESULTS_DIR" || exit 1
status=0
failed=()
step() {
  echo "== $*"
  "$@" || { echo "FAILED: $*" >&2; failed+=("$*"); status=1; }
}

for preset in native native-sanitize; do
  step cmake --preset "$preset" >/dev/null
  step cmake --build --preset "$preset"
  step ctest --preset "$preset" --output-junit "$VESK_RESULTS_DIR/$preset.xml"
done
# The native suite once more under valgrind's memcheck.
step scripts/valgrind.sh build/native

step cmake --preset windows >/dev/null
step cmake --build --preset windows
if [ $status -eq 0 ] || [ -f build/windows/build.ninja ]; then
  # The display, the prefixes, the window manager for the end-to-end tests.
  step scripts/wine-ctest.sh
fi

# What did not run, and why; then the failed steps again, last: a log cut
# to its end still names them.
python3 scripts/not-run.py "$VESK_RESULTS_DIR"/*.xml
[ $status -eq 0 ] && echo "All tests passed." || echo "Some steps failed: $(printf '%s; ' "${failed[@]}" | sed 's/; $//')." >&2
exit $status

#!/usr/bin/env bash
# The docs check on a tree of its own: a test placed in the source that
# defines it passes, one placed in another source fails, naming both.
#   docs_check_test.sh DOCS_CHECK_PY
set -uo pipefail
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/docs" "$work/tests/ui"
printf 'TEST(Window, Opens) {}\n' >"$work/tests/ui/window_test.cpp"
printf 'TEST(Keys, Tab) {}\nTEST(Keys, Space) {}\n' >"$work/tests/ui/keys_test.cpp"
printf '# T\n\n## Code map\n\n| Behaviour | Function | Tests |\n|---|---|---|\n| Keys | `TEST` (`tests/ui/keys_test.cpp`) | `Keys.Tab` (`tests/ui/keys_test.cpp`) |\n\n## More\n' >"$work/README.md"
failures=0
check() {
  local what=$1 doc=$2 want_status=$3 want=$4
  printf '%s\n' "$doc" >"$work/docs/testing.md"
  python3 "$DOCS_CHECK" "$work" >"$work/out" 2>&1
  local status=$?
  if [ "$status" -ne "$want_status" ] || ! grep -qF -- "$want" "$work/out"; then
    echo "FAIL: $what: exit code $status, said: $(cat "$work/out")" >&2
    failures=$((failures + 1))
  fi
}
DOCS_CHECK=$1
check "placed where defined" '| `Keys.*` | `tests/ui/keys_test.cpp` | keys |' 0 "placed in their sources"
check "placed in another source, a table row" '| `Keys.*` | `tests/ui/window_test.cpp` | keys |' 1 \
  "docs/testing.md places Keys.* in tests/ui/window_test.cpp, but tests/ui/keys_test.cpp defines some of them"
check "placed in another source, in prose" 'See `Window.Opens` and `Keys.Space` (`tests/ui/window_test.cpp`).' 1 \
  "docs/testing.md places Keys.Space in tests/ui/window_test.cpp, but tests/ui/keys_test.cpp defines it"
[ "$failures" -eq 0 ] && echo "docs check: a test placed in another source is caught"
exit $((failures > 0))

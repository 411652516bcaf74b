#!/usr/bin/env bash
# scripts/readme-hash.sh against READMEs made for a stand-in exe: the hash
# it checks, the toolchain it skips for, the blocks it writes.
#   readme_hash_test.sh SCRIPT
set -uo pipefail
script=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

exe=$work/release-review.exe
head -c 5000 /dev/urandom >"$exe"
marker() { sed -n "s/^$1='\(.*\)'$/\1/p" "$script"; }
begin=$(marker begin) end=$(marker end) tool_begin=$(marker tool_begin) tool_end=$(marker tool_end)
[ -n "$begin" ] && [ -n "$end" ] && [ -n "$tool_begin" ] && [ -n "$tool_end" ] ||
  { echo "no markers found in $script" >&2; exit 1; }

# A README around two empty blocks, then the blocks written into them.
{ echo "# Title"; echo "before"; echo "$begin"; echo "$end"; echo "between";
  echo "$tool_begin"; echo "$tool_end"; echo "after"; } >"$work/empty.md"
cp "$work/empty.md" "$work/good.md"
bash "$script" --write "$exe" "$work/good.md" || fail "--write into empty blocks"
hash=$(sha256sum "$exe" | cut -d ' ' -f 1)
grep -q "^SHA-256  *$hash\$" "$work/good.md" || fail "--write: no hash line"
grep -qxF "(Get-FileHash .\release-review.exe -Algorithm SHA256).Hash -eq '$(printf '%s' "$hash" | tr a-f A-F)'" "$work/good.md" ||
  fail "--write: no PowerShell line with the hash in capitals"
grep -q '^release-review.exe  5,000 bytes$' "$work/good.md" || fail "--write: no size line"
[ "$(awk -v b="$tool_begin" -v e="$tool_end" '$0 == b, $0 == e' "$work/good.md" | grep -c '^toolchain ')" -eq 4 ] ||
  fail "--write: not four toolchain lines in the toolchain block"
# Written again over a stale block: the text around it stays as it was.
sed 's/^SHA-256 .*/SHA-256  0000/' "$work/good.md" >"$work/rewritten.md"
bash "$script" --write "$exe" "$work/rewritten.md" || fail "--write over a block"
cmp -s "$work/good.md" "$work/rewritten.md" || fail "--write over a stale block gives another README"
[ "$(grep -v -e '^toolchain' -e '^SHA-256' -e '^release-review.exe' -e '^(Get-FileHash' -e '^```' "$work/good.md")" = "$(cat "$work/empty.md")" ] ||
  fail "--write changed the README outside the blocks"
{ echo "$begin"; echo "no end marker"; echo "text"; echo "$tool_begin"; echo "$tool_end"; } >"$work/open.md"
bash "$script" --write "$exe" "$work/open.md" 2>/dev/null && fail "--write without the end marker succeeded"
grep -q '^text$' "$work/open.md" || fail "--write without the end marker lost the text after it"

# README variants: name, sed program applied to the good one, exit status,
# a line the output must have.
cases=(
  "matches||0|is that of"
  "stale-hash|s/^SHA-256 .*/SHA-256             $(printf '0%.0s' {1..64})/|1|Update the README's block with: scripts/readme-hash.sh --update"
  "other-compiler|s/^\(toolchain  *g++-mingw-w64-x86-64-posix\) .*/\1 11.0/|77|^  g++-mingw-w64-x86-64-posix 11.0$"
  "other-toolchain-and-hash|s/^\(toolchain  *cmake\) .*/\1 0.1/;s/^SHA-256 .*/SHA-256 00/|77|SKIPPED"
  "toolchain-line-missing|/^toolchain  *mingw-w64-x86-64-dev /d|77|SKIPPED"
  "no-block|/^SHA-256/d|1|has no hash block"
  "no-toolchain-block|/^toolchain/d|1|has no toolchain block"
  "stale-size|s/^release-review.exe .*/release-review.exe  4,999 bytes/|1|beyond the SHA-256 line"
  "stale-powershell-line|s/-eq '.*'/-eq '00'/|1|beyond the SHA-256 line"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name program want line <<<"$c"
  sed "$program" "$work/good.md" >"$work/$name.md"
  out=$(bash "$script" --check "$exe" "$work/$name.md" 2>&1)
  got=$?
  [ "$got" -eq "$want" ] || fail "$name: exit status $got, not $want: $out"
  printf '%s\n' "$out" | grep -q -e "$line" || fail "$name: no line matching '$line' in: $out"
done

out=$(bash "$script" --check "$work/missing.exe" "$work/good.md" 2>&1) && fail "a missing exe passed"
printf '%s\n' "$out" | grep -q 'build it first' || fail "a missing exe: $out"

[ $failures -eq 0 ] && echo "readme-hash: ${#cases[@]} READMEs and the writes as expected"
exit $((failures > 0))

#!/usr/bin/env bash
# The README's hash block: the SHA-256 of release-review.exe that a Windows
# user compares against, with the toolchain it was built with. The same tree
# and the same toolchain give the same bytes (the exe_reproducible test), so
# the hash is checked only where the toolchain is the one the block names.
#
#   scripts/readme-hash.sh                builds build/windows/release-review.exe
#                                         and prints its block
#   scripts/readme-hash.sh --update       the same, and writes the block into
#                                         README.md
#   scripts/readme-hash.sh --check EXE [README]
#                                         0: README's hash is EXE's; 1: it is
#                                         not, or there is no block; 77: the
#                                         block names another toolchain than
#                                         this machine's (the readme_hash test)
#   scripts/readme-hash.sh --write EXE README
#                                         writes EXE's block into README
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
update="scripts/readme-hash.sh --update"
begin='<!-- exe-hash: written by scripts/readme-hash.sh --update, checked by the readme_hash test -->'
end='<!-- exe-hash end -->'

# What decides the exe's bytes besides the sources: the cross compiler with
# its libraries, the linker, the Windows headers and import libraries, and
# the build's own commands. One "toolchain NAME VERSION" line each.
toolchain() {
  local p v
  for p in g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev; do
    v=$(dpkg-query -W -f='${Version}' "$p" 2>/dev/null) || v=""
    printf 'toolchain           %s %s\n' "$p" "${v:-none}"
  done
  printf 'toolchain           cmake %s\n' "$(cmake --version | sed -n '1s/^cmake version //p')"
}

block() {  # EXE
  local hash size
  hash=$(sha256sum "$1" | cut -d ' ' -f 1) || return 1
  size=$(stat -c %s "$1") || return 1
  echo "$begin"
  echo '```text'
  printf 'release-review.exe  %s bytes\n' "$(printf '%s' "$size" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')"
  printf 'SHA-256             %s\n' "$hash"
  toolchain
  echo '```'
  echo "$end"
}

# The block's lines in README, markers excluded; empty when there is none.
readme_block() {  # README
  awk -v b="$begin" -v e="$end" '$0 == e { inside = 0 } inside { print } $0 == b { inside = 1 }' "$1"
}

check() {  # EXE README
  local exe=$1 readme=$2 lines want have
  [ -f "$exe" ] || { echo "readme-hash: no $exe; build it first (cmake --build --preset windows)" >&2; return 1; }
  lines=$(readme_block "$readme")
  want=$(printf '%s\n' "$lines" | awk '$1 == "SHA-256" { print $2 }')
  if [ -z "$want" ]; then
    echo "readme-hash: $readme has no hash block; write it with: $update" >&2
    return 1
  fi
  if [ "$(printf '%s\n' "$lines" | grep '^toolchain ')" != "$(toolchain)" ]; then
    echo "SKIPPED: the README's hash is for another toolchain than this machine's, so it says nothing about this build."
    echo "The README's:"
    printf '%s\n' "$lines" | sed -n 's/^toolchain */  /p'
    echo "This machine's:"
    toolchain | sed 's/^toolchain */  /'
    return 77
  fi
  have=$(sha256sum "$exe" | cut -d ' ' -f 1)
  if [ "$have" != "$want" ]; then
    echo "readme-hash: the README gives SHA-256 $want, but $exe, built from this tree with the toolchain the README names, has $have." >&2
    echo "readme-hash: a Windows user would compare against a stale hash. Update the README's block with: $update" >&2
    return 1
  fi
  echo "readme-hash: the README's SHA-256 is that of $exe ($have)"
}

write() {  # EXE README
  local exe=$1 readme=$2 new
  # Without its end marker the block would take the rest of the file.
  if ! grep -qxF "$begin" "$readme" || ! grep -qxF "$end" "$readme"; then
    echo "readme-hash: $readme needs the lines '$begin' and '$end' to write the block between" >&2
    return 1
  fi
  new=$(mktemp) || return 1
  # The block replaces everything from its first marker to its last.
  awk -v b="$begin" -v e="$end" -v blockfile=<(block "$exe") '
    $0 == b { while ((getline line < blockfile) > 0) print line; skip = 1; next }
    skip && $0 == e { skip = 0; next }
    !skip { print }' "$readme" >"$new" && cat "$new" >"$readme"
  local status=$?
  rm -f "$new"
  return $status
}

build() {
  cd "$root" || return 1
  { [ -f build/windows/build.ninja ] || cmake --preset windows >/dev/null; } &&
    cmake --build --preset windows --target release-review >/dev/null
}

case ${1:-} in
  --check) [ $# -ge 2 ] || { echo "usage: $0 --check EXE [README]" >&2; exit 2; }
           check "$2" "${3:-$root/README.md}" ;;
  --write) [ $# -eq 3 ] || { echo "usage: $0 --write EXE README" >&2; exit 2; }
           write "$2" "$3" ;;
  --update) build || exit 1
            write "$root/build/windows/release-review.exe" "$root/README.md" || exit 1
            block "$root/build/windows/release-review.exe" ;;
  "") build || exit 1
      block "$root/build/windows/release-review.exe" ;;
  *) echo "usage: $0 [--update | --check EXE [README] | --write EXE README]" >&2; exit 2 ;;
esac

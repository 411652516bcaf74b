#!/usr/bin/env bash
# The README's hash: the size and SHA-256 of release-review.exe that a Windows
# user checks, with a PowerShell line that compares it, in one block; and in
# another, further down for whoever builds it, the toolchain it was built
# with. The same tree and the same toolchain give the same bytes (the
# exe_reproducible test), so the hash is checked only where the toolchain is
# the one the README names.
#
#   scripts/readme-hash.sh                builds build/windows/release-review.exe
#                                         and prints both blocks
#   scripts/readme-hash.sh --update       the same, and writes them into
#                                         README.md
#   scripts/readme-hash.sh --check EXE [README]
#                                         0: README's blocks are EXE's; 1: they
#                                         are not, or a block is missing; 77:
#                                         the README names another toolchain
#                                         than this machine's (the readme_hash
#                                         test)
#   scripts/readme-hash.sh --write EXE README
#                                         writes EXE's blocks into README
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
update="scripts/readme-hash.sh --update"
begin='<!-- exe-hash: written by scripts/readme-hash.sh --update, checked by the readme_hash test -->'
end='<!-- exe-hash end -->'
tool_begin='<!-- exe-toolchain: written by scripts/readme-hash.sh --update, checked by the readme_hash test -->'
tool_end='<!-- exe-toolchain end -->'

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

# The lines between the hash block's markers. Get-FileHash gives the hash in
# capitals, and so does the PowerShell line.
hash_lines() {  # EXE
  local hash size
  hash=$(sha256sum "$1" | cut -d ' ' -f 1) || return 1
  size=$(stat -c %s "$1") || return 1
  echo '```text'
  printf 'release-review.exe  %s bytes\n' "$(printf '%s' "$size" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')"
  printf 'SHA-256             %s\n' "$hash"
  echo '```'
  echo '```powershell'
  printf "(Get-FileHash .\\\\release-review.exe -Algorithm SHA256).Hash -eq '%s'\n" "$(printf '%s' "$hash" | tr a-f A-F)"
  echo '```'
}

tool_lines() {
  echo '```text'
  toolchain
  echo '```'
}

# The lines between two markers in README; empty when there are none.
between() {  # README BEGIN END
  awk -v b="$2" -v e="$3" '$0 == e { inside = 0 } inside { print } $0 == b { inside = 1 }' "$1"
}

check() {  # EXE README
  local exe=$1 readme=$2 lines tools want have
  [ -f "$exe" ] || { echo "readme-hash: no $exe; build it first (cmake --build --preset windows)" >&2; return 1; }
  lines=$(between "$readme" "$begin" "$end")
  want=$(printf '%s\n' "$lines" | awk '$1 == "SHA-256" { print $2 }')
  if [ -z "$want" ]; then
    echo "readme-hash: $readme has no hash block; write it with: $update" >&2
    return 1
  fi
  tools=$(between "$readme" "$tool_begin" "$tool_end" | grep '^toolchain ')
  if [ -z "$tools" ]; then
    echo "readme-hash: $readme has no toolchain block, so its hash belongs to no build; write it with: $update" >&2
    return 1
  fi
  if [ "$tools" != "$(toolchain)" ]; then
    echo "SKIPPED: the README's hash is for another toolchain than this machine's, so it says nothing about this build."
    echo "The README's:"
    printf '%s\n' "$tools" | sed 's/^toolchain */  /'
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
  # The size and the PowerShell line too.
  if [ "$lines" != "$(hash_lines "$exe")" ]; then
    echo "readme-hash: the README's hash block differs from $exe's beyond the SHA-256 line:" >&2
    diff <(printf '%s\n' "$lines") <(hash_lines "$exe") >&2
    echo "readme-hash: update the README's block with: $update" >&2
    return 1
  fi
  echo "readme-hash: the README's SHA-256 is that of $exe ($have)"
}

# Writes LINES (a file) between BEGIN and END in README; everything from the
# first marker to the last is replaced.
write_between() {  # README BEGIN END LINES
  local readme=$1 b=$2 e=$3 new
  new=$(mktemp) || return 1
  awk -v b="$b" -v e="$e" -v blockfile="$4" '
    $0 == b { print; while ((getline line < blockfile) > 0) print line; skip = 1; next }
    skip && $0 == e { skip = 0; print; next }
    !skip { print }' "$readme" >"$new" && cat "$new" >"$readme"
  local status=$?
  rm -f "$new"
  return $status
}

write() {  # EXE README
  local exe=$1 readme=$2 marker
  # Without its end marker a block would take the rest of the file.
  for marker in "$begin" "$end" "$tool_begin" "$tool_end"; do
    if ! grep -qxF "$marker" "$readme"; then
      echo "readme-hash: $readme needs the line '$marker'" >&2
      return 1
    fi
  done
  write_between "$readme" "$begin" "$end" <(hash_lines "$exe") &&
    write_between "$readme" "$tool_begin" "$tool_end" <(tool_lines)
}

blocks() {  # EXE
  echo "$begin"; hash_lines "$1"; echo "$end"
  echo "$tool_begin"; tool_lines; echo "$tool_end"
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
            blocks "$root/build/windows/release-review.exe" ;;
  "") build || exit 1
      blocks "$root/build/windows/release-review.exe" ;;
  *) echo "usage: $0 [--update | --check EXE [README] | --write EXE README]" >&2; exit 2 ;;
esac

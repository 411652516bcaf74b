# shellcheck shell=bash
# Sourced by scripts/wine-ctest.sh (and tests/tools/wine_ctest_list_test.sh):
# its list of tests to run again, "NUMBER:NAME" lines as in CTest's
# LastTestsFailed.log, kept up to date from CTest's own output.
#   rerun_outcomes FILE...       the tests that CTest's output (of a run, or
#                                of part of one) reports on, one line each:
#                                "passed NUMBER:NAME" or "failed NUMBER:NAME"
#   rerun_update LIST OUTCOMES   a test that passed leaves LIST, one that
#                                failed joins it, any other keeps its place
#   rerun_names FILE...          the names that `ctest -N` output lists
#   rerun_keep LIST NAMES        drops from LIST the tests not in the file
#                                NAMES (one name a line) and prints them
#   rerun_pattern LIST           a -R pattern that picks LIST's tests alone
#   rerun_words FILE...          what CTest said, without its blank lines and
#                                CMake's call stacks, for the last lines of a
#                                run
#   rerun_report FILE            what a run that failed says of itself, from
#                                its output: the tests that failed, or, when
#                                none did (a test program that could not list
#                                its tests stops CTest before any test runs),
#                                CTest's own error

rerun_outcomes() {
  # Names are taken from the "Start" lines, which give them whole. After the
  # name, the result line's first "   Passed" or "***" is its outcome: a
  # skipped test did not fail (as for CTest), a disabled one did not run,
  # and anything else (Failed, Exception, Timeout, Not Run) failed.
  awk '
    match($0, /^ *Start +[0-9]+: /) {
      n = $2; sub(/:$/, "", n)
      name[n] = substr($0, RLENGTH + 1)
      next
    }
    match($0, /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /) {
      n = $0; sub(/^ *[0-9]+\/[0-9]+ +Test +#/, "", n); sub(/:.*/, "", n)
      if (!(n in name)) next
      rest = substr($0, RLENGTH + 1)
      if (index(rest, name[n]) == 1) rest = substr(rest, length(name[n]) + 1)
      if (!match(rest, /   Passed|\*\*\*/)) next
      outcome = substr(rest, RSTART)
      if (outcome ~ /^\*\*\*Not Run \(Disabled\)/) next
      print (outcome ~ /^(   Passed|\*\*\*Skipped)/ ? "passed " : "failed ") n ":" name[n]
    }
  ' "$@"
}

rerun_update() {
  local list=$1 outcomes=$2
  [ -f "$list" ] || { mkdir -p "$(dirname "$list")" && : >"$list"; } || return 1
  # By name: a test's number changes when tests are added before it.
  awk '
    FILENAME == ARGV[1] {
      entry = substr($0, index($0, " ") + 1); name = substr(entry, index(entry, ":") + 1)
      ran[name] = 1
      if ($1 == "failed") failed[name] = entry
      next
    }
    !(substr($0, index($0, ":") + 1) in ran)
    END { for (name in failed) print failed[name] }
  ' "$outcomes" "$list" | sort -t: -k2 -u >"$list.new" && mv -f "$list.new" "$list"
}

rerun_names() {
  sed -n 's/^ *Test *#[0-9]*: //p' "$@" | sed 's/ (Disabled)$//'
}

rerun_keep() {
  local list=$1 names=$2
  [ -f "$list" ] || return 0
  awk -v gone="$list.gone" '
    FILENAME == ARGV[1] { listed[$0] = 1; next }
    substr($0, index($0, ":") + 1) in listed { print; next }
    { print substr($0, index($0, ":") + 1) >gone }
  ' "$names" "$list" >"$list.new" && mv -f "$list.new" "$list" || return 1
  if [ -f "$list.gone" ]; then
    cat "$list.gone"
    rm -f "$list.gone"
  fi
}

rerun_pattern() {
  local names
  names=$(sed 's/^[0-9]*://; s/[][\.*^$+?(){}|]/\\&/g' "$1" | paste -sd '|')
  printf '^(%s)$\n' "$names"
}

rerun_report() {
  local failed count
  failed=$(rerun_outcomes "$1" | sed -n 's/^failed [0-9]*://p')
  if [ -n "$failed" ]; then
    count=$(grep -c '' <<<"$failed")
    echo "$count test(s) failed:"
    head -n 20 <<<"$failed" | sed 's/^/  /'
    [ "$count" -le 20 ] || echo "  and $((count - 20)) more"
    return 0
  fi
  echo "no test failed; CTest said:"
  # From CTest's (or CMake's) first error on, else its last lines: what is
  # left once the tests' own lines are taken out.
  grep -v -E '^ *(Start +[0-9]+: |[0-9]+/[0-9]+ +Test +#)' "$1" | rerun_words |
    awk '/Error|error/ && !from { from = NR } { line[NR] = $0 }
         END { first = from ? from : NR - 11; if (first < 1) first = 1
               for (i = first; i <= NR && i < first + 15; i++) print "  " line[i] }'
}

rerun_words() {
  sed -E '/^[[:space:]]*$/d; /Call Stack \(most recent call first\):/d
          /^[[:space:]]+[^[:space:]]+\.cmake:[0-9]+ \([A-Za-z_]+\)$/d' "$@"
}

#!/usr/bin/env bash
# Plants the faults of scripts/faults.txt one at a time and runs, for each, the
# suite that should catch it: native (the gcc build's CTest suite), valgrind
# (the same under memcheck, scripts/valgrind.sh) or windows (the mingw-w64
# build's UI tests under Wine, on an Xvfb display and in Wine prefixes of its
# own). A fault is caught when its suite fails, and survives when it passes.
#
# Everything happens in a copy of the tracked files (uncommitted changes
# included) under build/plant-faults/src, with its own build directories and
# prefixes; the working tree is never written. The copy and its builds are
# kept, so a second run rebuilds only what changed. VESK_FAULTS_DIR names
# another place than build/plant-faults, so that two runs (say --suite=native
# and --suite=windows) can go on at once, each in its own copy.
#
#   scripts/plant-faults.sh [--list] [--no-baseline] [--suite=SUITE] [NAME...]
#
# NAME picks faults by name, --suite those of one suite (all without). Before the faults, each suite part
# that they use runs once unplanted and must pass. Every fault's original text
# must occur exactly once in its file, or nothing runs. The summary, with the
# first failing test of each caught fault, ends up in
# build/plant-faults/summary.txt, each suite's output in build/plant-faults/logs.
# Exit status: 0 every fault caught, 1 some survived, 2 the list is broken, a
# fault does not build, a suite fails unplanted, or a suite failed twice with
# no failing test (ERROR: nothing learnt about that fault).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
faults="$root/scripts/faults.txt"
work=${VESK_FAULTS_DIR:-$root/build/plant-faults}
mkdir -p "$work" && work=$(cd "$work" && pwd)
src="$work/src"
logs="$work/logs"

baseline=1
list_only=0
suite_only=""
names=()
for arg in "$@"; do
  case $arg in
    --list) list_only=1 ;;
    --no-baseline) baseline=0 ;;
    --suite=*) suite_only=${arg#--suite=} ;;
    -*) echo "unknown option $arg" >&2; exit 2 ;;
    *) names+=("$arg") ;;
  esac
done

# The fault list as records (name, file, suite, tests, what; split by the
# unit separator, since an empty field between tabs would vanish in read),
# checked against the tree: an unknown name, a missing field or an original
# text that does not occur exactly once stops everything. "plant NAME" writes
# the fault into the copy; "restore FILE" puts the original back.
faults_tool() {
  python3 - "$faults" "$root" "$src" "$@" <<'EOF'
import sys

path, root, src, command, args = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]

def parse():
    faults, cur, part = [], None, None
    for number, line in enumerate(open(path, encoding="utf-8").read().split("\n"), 1):
        if line.startswith("== "):
            cur = {"name": line[3:].strip(), "line": number, "old": [], "new": []}
            faults.append(cur)
            part = "head"
        elif cur is None or (part == "head" and (line.startswith("#") or not line.strip())):
            continue
        elif part == "head" and line == "---":
            part = "old"
        elif part == "old" and line == "+++":
            part = "new"
        elif part == "head":
            key, _, value = line.partition(":")
            cur[key.strip()] = value.strip()
        else:
            cur[part].append(line)
    for f in faults:
        # Blank lines and comments ("# ...") after a replacement belong to no fault.
        while f["new"] and (not f["new"][-1].strip() or f["new"][-1] == "#" or f["new"][-1].startswith("# ")):
            f["new"].pop()
    return faults

def fail(message):
    print("faults.txt: " + message, file=sys.stderr)
    sys.exit(2)

def check(faults, tree):
    seen = set()
    for f in faults:
        where = "fault %s (line %d)" % (f["name"], f["line"])
        if f["name"] in seen:
            fail(where + ": the name is used twice")
        seen.add(f["name"])
        for key in ("file", "suite", "what"):
            if not f.get(key):
                fail(where + ": no " + key)
        if f["suite"] not in ("native", "valgrind", "windows"):
            fail(where + ": unknown suite " + f["suite"])
        if not f["old"]:
            fail(where + ": no original text")
        old = "\n".join(f["old"])
        try:
            text = open(tree + "/" + f["file"], encoding="utf-8").read()
        except OSError as e:
            fail(where + ": " + str(e))
        count = text.count(old)
        if count != 1:
            fail("%s: the original text occurs %d times in %s, not once:\n%s" % (where, count, f["file"], old))

faults = parse()
if command == "list":
    check(faults, root)
    wanted = set(args)
    unknown = wanted - {f["name"] for f in faults}
    if unknown:
        fail("no fault named " + ", ".join(sorted(unknown)))
    for f in faults:
        if not wanted or f["name"] in wanted:
            print("\x1f".join([f["name"], f["file"], f["suite"], f.get("tests", ""), f["what"]]))
elif command == "plant":
    f = next(f for f in faults if f["name"] == args[0])
    check([f], src)
    target = src + "/" + f["file"]
    text = open(target, encoding="utf-8").read()
    open(target, "w", encoding="utf-8").write(text.replace("\n".join(f["old"]), "\n".join(f["new"]), 1))
EOF
}

records=$(faults_tool list "${names[@]}") || exit 2
if [ -n "$suite_only" ]; then
  records=$(printf '%s\n' "$records" | awk -F $'\x1f' -v s="$suite_only" '$3 == s')
  [ -n "$records" ] || { echo "no faults for suite $suite_only" >&2; exit 2; }
fi
if [ $list_only -eq 1 ]; then
  printf '%s\n' "$records" | cut -d $'\x1f' -f1,3,5 | column -t -s $'\x1f'
  exit 0
fi

# The copy: every tracked file, written only where it differs, so that the
# builds see what changed (a fresh modification time) and nothing else.
mkdir -p "$src" "$logs"
sync_copy() {
  local f
  while IFS= read -r -d '' f; do
    if ! cmp -s "$root/$f" "$src/$f"; then
      mkdir -p "$src/$(dirname "$f")"
      cp "$root/$f" "$src/$f"
    fi
  done < <(git -C "$root" ls-files -z)
}
sync_copy
# The planted file's text before the fault, put back after the suite (or by
# the exit trap). Kept beside the copy, not taken from the working tree, which
# may have changed since the copy was made.
planted_file=""
original="$work/planted-original"
restore() {
  if [ -n "$planted_file" ]; then
    cp "$original" "$src/$planted_file"
    planted_file=""
  fi
}

source "$root/scripts/wine-env.sh"
wine_up=0
cleanup() {
  restore
  vesk_stop_all
}
trap cleanup EXIT
trap 'exit 130' INT TERM

build() {  # preset log [target]
  (cd "$src" && { [ -f "build/$1/build.ninja" ] || cmake --preset "$1" >/dev/null; } &&
     nice -n 10 cmake --build --preset "$1" -j2 ${3:+--target "$3"}) >"$2" 2>&1
}

start_wine() {
  [ $wine_up -eq 1 ] && return 0
  vesk_start_display || return 1
  for dpi in 96 120 144; do
    vesk_start_wine "$src/build/windows/wine" $dpi || return 1
  done
  wine_up=1
}

# Runs one suite part in the copy; its status is the suite's.
run_suite() {  # suite tests log
  local suite=$1 tests=$2 log=$3
  exec </dev/null
  case $suite in
    native)
      build native "$log.build" || return 3
      (cd "$src" && nice -n 10 ctest --preset native --stop-on-failure --no-tests=error ${tests:+-R "$tests"}) >"$log" 2>&1
      ;;
    valgrind)
      build native "$log.build" || return 3
      (cd "$src" && nice -n 10 scripts/valgrind.sh build/native) >"$log" 2>&1
      ;;
    windows)
      # The UI library's test programs, and the exe that the check for the
      # failure injection reads; no benchmarks, end-to-end tests or tooling checks.
      build windows "$log.build" tests/ui/all || return 3
      build windows "$log.build-exe" release-review || return 3
      start_wine >"$log.wine" 2>&1 || { echo "Wine could not be started, see $log.wine" >&2; exit 2; }
      # Without a pattern: the UI library's tests (in-process, failures, contrast).
      (cd "$src" && WINEPREFIX="$src/build/windows/wine/prefix-96" nice -n 10 \
         ctest --preset windows --stop-on-failure --no-tests=error -R "${tests:-^(Placement|Fonts|Theme|Window|Keys|Text|PlacedText|high_contrast)\.|ui_fail}") \
        >"$log" 2>&1
      ;;
  esac
}

# What failed: CTest's first failed test, or valgrind.sh's finding. Empty
# when the suite failed without a test failing (a test list that could not
# be read, say): that says nothing about the fault.
first_failure() {  # log
  { sed -n '/tests FAILED:/,$p' "$1" | sed -n '2{s/^[[:space:]]*[0-9]* - //;s/  # GetParam.*//;p}'
    grep -m1 -oE '^(memory errors|heap blocks in use at exit) in .*' "$1" | sed 's| in [^ ]*/MemoryChecker\.\([0-9]*\)\.log$| in memcheck log \1|'
  } | head -1 | cut -c1-90
}

clock() { date +%s; }

# Each suite once unplanted, over every part that the faults use.
if [ $baseline -eq 1 ]; then
  for suite in native valgrind windows; do
    printf '%s\n' "$records" | awk -F $'\x1f' -v s="$suite" '$3 == s { found = 1 } END { exit !found }' || continue
    parts=$(printf '%s\n' "$records" | awk -F $'\x1f' -v s="$suite" '$3 == s { print $4 }' | sort -u)
    # A fault without a pattern runs the whole suite; then so does the baseline.
    if printf '%s\n' "$parts" | grep -qx ''; then tests=""; else tests=$(printf '%s\n' "$parts" | paste -sd '|'); fi
    log="$logs/baseline-$suite.log"
    t0=$(clock)
    run_suite "$suite" "$tests" "$log"
    status=$?
    printf 'baseline     %-38s %-8s %4ss  %s\n' "(no fault)" "$suite" $(($(clock) - t0)) \
      "$([ $status -eq 0 ] && echo passes || echo "FAILS, see $log")"
    [ $status -eq 0 ] || exit 2
  done
fi

caught=0 survived=0 broken=0 total=0
summary="$work/summary.txt"
: >"$summary"
while IFS=$'\x1f' read -r -u 3 name file suite tests what; do
  total=$((total + 1))
  log="$logs/$name.log"
  cp "$src/$file" "$original" || exit 2
  planted_file=$file
  faults_tool plant "$name" || exit 2
  t0=$(clock)
  run_suite "$suite" "$tests" "$log"
  status=$?
  detail=$(first_failure "$log")
  if [ $status -ne 0 ] && [ $status -ne 3 ] && [ -z "$detail" ]; then
    # The suite failed but no test did: once more.
    mv "$log" "$log.first"
    run_suite "$suite" "$tests" "$log"
    status=$?
    detail=$(first_failure "$log")
  fi
  restore
  seconds=$(($(clock) - t0))
  if [ $status -eq 3 ]; then
    result="BUILD FAILED"; broken=$((broken + 1)); detail="see $log.build"
  elif [ $status -ne 0 ] && [ -z "$detail" ]; then
    result="ERROR"; broken=$((broken + 1)); detail="the suite failed without a failing test, see $log"
  elif [ $status -ne 0 ]; then
    result="caught"; caught=$((caught + 1))
  else
    result="SURVIVED"; survived=$((survived + 1)); detail=$what
  fi
  printf '%-12s %-38s %-8s %4ss  %s\n' "$result" "$name" "$suite" "$seconds" "$detail" | tee -a "$summary"
done 3< <(printf '%s\n' "$records")

echo "caught $caught of $total planted faults; $survived survived, $broken could not be judged" | tee -a "$summary"
[ $broken -eq 0 ] || exit 2
[ $survived -eq 0 ] || exit 1
exit 0

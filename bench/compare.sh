#!/usr/bin/env bash
# The click, resize and drag-step latencies (perf_paint, each build's loop
# beside the plain program) and the cost of a layout pass (perf_layout) of
# an earlier commit and of this tree, run in turns on one display and one
# Wine prefix, so that both meet the same machine. Prints each program's
# lines as it goes, then the medians of the rounds.
#
#   bench/compare.sh COMMIT [ROUNDS] [REPS]     default 5 rounds of 100
#
# The earlier commit is checked out in a worktree under build/bench/compare
# and its Windows build made there; this tree's is build/bench/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
commit=$(git rev-parse --short "$1")
rounds=${2:-5}
reps=${3:-100}
out=$root/build/bench
old_tree=$out/compare/$commit

"$root/scripts/deps.sh"
[ -d "$old_tree" ] || git worktree add --detach "$old_tree" "$commit" >/dev/null
for tree in "$old_tree" "$root"; do
  dir=$out/windows
  [ "$tree" = "$root" ] || dir=$old_tree/build/bench-windows
  (cd "$tree" && cmake --preset windows -B "$dir" >/dev/null &&
     cmake --build "$dir" -j2 --target perf_paint perf_layout >/dev/null)
done

source "$root/scripts/wine-env.sh"
trap vesk_stop_all EXIT
vesk_start_display >/dev/null || exit 1
vesk_start_wine "$out/windows/wine" 96 || exit 1
export WINEPREFIX=$out/windows/wine/prefix-96
log=$out/compare-$commit.txt
: >"$log"
for round in $(seq 1 "$rounds"); do
  for build in "$commit" tree; do
    dir=$out/windows
    [ "$build" = tree ] || dir=$old_tree/build/bench-windows
    echo "== round $round $build" | tee -a "$log"
    "${vesk_wine[@]}" "$dir/bench/perf_paint.exe" "$reps" | tr -d '\r' | grep -E '_us ' | tee -a "$log"
    "${vesk_wine[@]}" "$dir/bench/perf_layout.exe" | tr -d '\r' | grep -E '^layout_pass_ns' | tee -a "$log"
  done
done
echo "== medians of $rounds rounds: ratio to the plain program; layout pass in ns"
# KEY VALUE per line, then the median of each key's values.
awk '/^== round/ { b = $4 } /_us / { print b, $1, $7 } /^layout_pass_ns/ { print b, $1, $2 }' "$log" |
  sort -k1,1 -k2,2 -k3,3g |
  awk '{ k = $1 " " $2; n[k]++; v[k, n[k]] = $3 }
       END { for (k in n) print k, v[k, int((n[k] + 1) / 2)] }' | sort

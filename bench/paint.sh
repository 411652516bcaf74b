#!/usr/bin/env bash
# The paint and latency figures alone: builds perf_paint and runs it under
# Wine at 96 DPI on a private display, once per repetition count, and prints
# its output (also kept as paint-REPS.txt in the output folder). About a
# minute; bench/run.sh runs the same as part of the whole table.
#
#   bench/paint.sh                 10 changes of each kind counted, then the
#                                  latency medians of 100 and of 150 runs
#   PAINT_REPS=20 bench/paint.sh   one short latency run
#   BENCH_OUT=dir bench/paint.sh   output and build folder (default build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${BENCH_OUT:-$root/build/bench}
reps=${PAINT_REPS:-100 150}
mkdir -p "$out"
out=$(cd "$out" && pwd)

"$root/scripts/deps.sh"
cmake --preset windows -B "$out/windows" >/dev/null
cmake --build "$out/windows" -j2 --target perf_paint >/dev/null

source "$root/scripts/wine-env.sh"
trap vesk_stop_all EXIT
vesk_start_display || exit 1
vesk_start_wine "$out/windows/wine" 96 || exit 1
export WINEPREFIX=$out/windows/wine/prefix-96
for n in $reps; do
  echo "== perf_paint $n"
  "${vesk_wine[@]}" "$out/windows/bench/perf_paint.exe" "$n" | tr -d '\r' | tee "$out/paint-$n.txt"
done

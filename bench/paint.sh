#!/usr/bin/env bash
# The paint and latency figures alone: builds perf_paint and runs it under
# Wine at 96 DPI on a private display, once per repetition count, and prints
# its output (also kept as paint-REPS.txt in the output folder); then the
# cost of a layout pass with nothing changed (perf_layout) and of the calls
# that a pass makes per control (perf_win32_costs). About a minute;
# bench/run.sh runs the same as part of the whole table.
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
cmake --build "$out/windows" -j2 --target perf_paint perf_layout perf_win32_costs >/dev/null

source "$root/scripts/wine-env.sh"
trap vesk_stop_all EXIT
vesk_start_display || exit 1
vesk_start_wine "$out/windows/wine" 96 || exit 1
export WINEPREFIX=$out/windows/wine/prefix-96
for n in $reps; do
  echo "== perf_paint $n"
  "${vesk_wine[@]}" "$out/windows/bench/perf_paint.exe" "$n" | tr -d '\r' | tee "$out/paint-$n.txt"
done
# What a pass costs the library itself, and the calls it makes per control.
echo "== perf_layout"
"${vesk_wine[@]}" "$out/windows/bench/perf_layout.exe" | tr -d '\r' | tee "$out/layout.txt"
echo "== perf_win32_costs"
"${vesk_wine[@]}" "$out/windows/bench/perf_win32_costs.exe" | tr -d '\r' | tee "$out/win32_costs.txt"

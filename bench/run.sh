#!/usr/bin/env bash
# Builds what the performance figures need and measures them all, then prints
# one table: figure, measured, target, met. The raw output of every program is
# kept beside the table in the output folder. Takes about 10 minutes on a
# 2-core machine, most of it the long run.
#
#   bench/run.sh                 everything
#   RUNS=21 bench/run.sh         more start-ups of each program (default 15)
#   TOGGLES=10000 LAYOUTS=1000 bench/run.sh   a shorter long run
#   BENCH_OUT=dir bench/run.sh   output and build folder (default build/bench)
#   PAINT_REPS=20 bench/run.sh   one short paint latency run (default: 100, then 150)
#
# Timings compare two things measured side by side in the same run,
# alternated, as medians; nothing here fails on a slow machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${BENCH_OUT:-$root/build/bench}
runs=${RUNS:-15}
toggles=${TOGGLES:-100000}
layouts=${LAYOUTS:-10000}
paint_reps=${PAINT_REPS:-100 150}
mkdir -p "$out"
out=$(cd "$out" && pwd)

"$root/scripts/deps.sh"

echo "== building (native Release, windows MinSizeRel) in $out"
cmake --preset native -B "$out/native" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out/native" -j2 --target perf_arena_ir runtime_bench >/dev/null
cmake --preset windows -B "$out/windows" >/dev/null
cmake --build "$out/windows" -j2 --target release-review perf_baseline perf_launcher perf_alloc \
  perf_layout perf_long_run perf_paint >/dev/null
exe=$out/windows/release-review.exe
base=$out/windows/bench/perf_baseline.exe
wb=$out/windows/bench

rows=()
# row FIGURE MEASURED TARGET MET
row() { rows+=("$1|$2|$3|$4"); }
# yes when awk's condition holds
check() { awk "BEGIN { exit !($1) }" && echo yes || echo NO; }
field() { awk -v k="$2" '{ for (i = 1; i < NF; i++) if ($i == k) { print $(i + 1); exit } }' "$1"; }

echo "== footprint"
# Both are built stripped, as they are handed out.
size=$(stat -c %s "$exe")
base_size=$(stat -c %s "$base")
row "Stripped exe size" "$size bytes ($(awk "BEGIN { printf \"%.1f\", $size / 1024 }") KiB; baseline $base_size)" \
  "<= 48 KiB" "$(check "$size <= 48 * 1024")"
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { print $3 }' | sort -f | tr '\n' ' ')
others=$(echo "$imports" | tr ' ' '\n' | grep -viE '^(kernel32|user32|gdi32|msvcrt)\.dll$' | grep -v '^$' || true)
row "Imported DLLs" "${imports% }" "system DLLs and the C runtime only" "$([ -z "$others" ] && echo yes || echo NO)"

source "$root/scripts/wine-env.sh"
trap vesk_stop_all EXIT
vesk_start_display || exit 1
vesk_start_wine "$out/windows/wine" 96 || exit 1
export WINEPREFIX=$out/windows/wine/prefix-96
# msvcrt writes CR LF.
win() { "${vesk_wine[@]}" "$@" | tr -d '\r'; }

echo "== start-up: $runs runs of each, alternated"
win "$wb/perf_launcher.exe" startup "$runs" "$exe" "$base" | tee "$out/startup.txt"
ratio=$(grep '^startup_median_ms' "$out/startup.txt" | awk '{ print $7 }')
row "Start-up to the window shown with its texts, exe / baseline (median of $runs each)" \
  "$(grep '^startup_median_ms' "$out/startup.txt" | awk '{ printf "%.1f / %.1f ms = %.3f", $3, $5, $7 }')" \
  "<= 1.05" "$(check "$ratio <= 1.05")"
row "CPU time of the child when its window is ready, exe / baseline (mean of $runs each)" \
  "$(grep '^startup_cpu_mean_ms' "$out/startup.txt" | awk '{ printf "%.1f / %.1f ms = %.3f", $3, $5, $7 }')" \
  "figure only (10 ms ticks)" "-"
ws_ratio=$(grep '^peak_ws_median_kib' "$out/startup.txt" | awk '{ print $7 }')
row "Peak working set, exe / baseline (median of $runs each)" \
  "$(grep '^peak_ws_median_kib' "$out/startup.txt" | awk '{ printf "%.0f / %.0f KiB = %.3f", $3, $5, $7 }')" \
  "<= 1.05" "$(check "$ws_ratio <= 1.05")"

echo "== paint: resizes, DPI changes and clicks, the exe's loop beside bench/plain.cpp"
for n in $paint_reps; do
  win "$wb/perf_paint.exe" "$n" | tee "$out/paint-$n.txt"
done
paint=$out/paint-${paint_reps%% *}.txt
# pv LINE KEY: the value after KEY on the line that starts with LINE
pv() { awk -v l="$1" -v k="$2" '$1 == l { for (i = 2; i < NF; i++) if ($i == k) { print $(i + 1); exit } }' "$paint"; }
# work LINE: texts set (empty) / erases / paints / moves of one kind of change
work() { echo "$(pv "$1" texts) ($(pv "$1" empty)) / $(pv "$1" erases) / $(pv "$1" paints) / $(pv "$1" moves)"; }
row "Per resize 640 <-> 480 DIPs at 96 DPI (mean of 10), exe; plain program: texts set (empty) / erases of the main window / control paints / control moves" \
  "$(work review_resize); $(work plain_resize)" "0 texts; erases below the plain program's" \
  "$(check "$(pv review_resize texts) == 0 && $(pv review_resize erases) < $(pv plain_resize erases)")"
row "Per DPI change 96 <-> 120 (mean of 10), exe; plain program: the same four" \
  "$(work review_dpi); $(work plain_dpi)" "figure only" "-"
row "Per toggle (mean of 10), exe; plain program: the same four" \
  "$(work review_toggle); $(work plain_toggle)" "figure only" "-"
row "Main window has WS_CLIPCHILDREN, exe; plain program" \
  "$(awk '$1 == "review_clipchildren" { print $2 }' "$paint"); $(awk '$1 == "plain_clipchildren" { print $2 }' "$paint")" \
  "figure only" "-"
row "Same texts and control rectangles in both after every counted change" \
  "$(awk '$1 == "same_window" { print $2 }' "$paint")" "yes" \
  "$(grep -q '^same_window yes' "$paint" && echo yes || echo NO)"
for n in $paint_reps; do
  for what in resize click click_next; do
    r=$(awk -v k="${what}_us" '$1 == k { print $7 }' "$out/paint-$n.txt")
    limit=$([ $what = resize ] && echo 1.0 || echo 1.05)
    case $what in
      resize) label=Resize-to-painted ;;
      click) label='Click-to-text ("Toggle approval")' ;;
      *) label='Click-to-text ("Next item")' ;;
    esac
    row "$label latency, exe / plain program (medians of $n each, alternated)" \
      "$(awk -v k="${what}_us" '$1 == k { printf "%.0f / %.0f us = %.3f", $3, $5, $7 }' "$out/paint-$n.txt")" \
      "<= $limit" "$(check "$r <= $limit")"
  done
done

echo "== idle: CPU time over 5 s with the window up"
win "$wb/perf_launcher.exe" idle "$exe" 5 | tee "$out/idle.txt"
win "$wb/perf_launcher.exe" idle "$base" 5 | tee "$out/idle-baseline.txt"
idle=$(field "$out/idle.txt" idle_cpu_ms)
row "CPU time while idle for 5 s (baseline: $(field "$out/idle-baseline.txt" idle_cpu_ms) ms)" "$idle ms" \
  "no growth (clock tick 10 ms)" "$(check "$idle < 10")"

echo "== layout with nothing changed"
win "$wb/perf_layout.exe" | tee "$out/layout.txt"
row "One layout pass with nothing changed (7 placements)" \
  "$(field "$out/layout.txt" layout_pass_ns) ns; $(field "$out/layout.txt" window_changes) window changes" \
  "0 window changes; time: figure only" "$(check "$(field "$out/layout.txt" window_changes) == 0")"
row "A click's three ui_set_text calls with the texts already shown, their share of the end of the pass included" \
  "$(field "$out/layout.txt" texts_pass_ns) ns" "figure only" "-"

echo "== runtime: instructions per vesk_arena_alloc (callgrind, N and 2N calls)"
ir() {
  valgrind --tool=callgrind '--toggle-collect=vesk_arena_alloc(*' --callgrind-out-file=/dev/null \
    "$out/native/bench/perf_arena_ir" "$1" 2>&1 | awk '/Collected :/ { print $4 }'
}
n=1000000
ir1=$(ir $n)
ir2=$(ir $((2 * n)))
per_call=$(awk "BEGIN { printf \"%.2f\", ($ir2 - $ir1) / $n }")
echo "Ir($n) = $ir1, Ir($((2 * n))) = $ir2, per call $per_call" | tee "$out/arena_ir.txt"
row "Instructions per vesk_arena_alloc, common path" "$per_call" "<= 20" "$(check "$per_call <= 20")"

echo "== runtime: arena against malloc/free, count line (Google Benchmark, native)"
"$out/native/bench/runtime_bench" --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true 2>/dev/null | tee "$out/runtime_bench.txt"
# CPU time of a benchmark's median, in ns.
bm() { awk -v k="$1_median" '$1 == k { v = $4; if ($5 == "us") v *= 1000; print v }' "$out/runtime_bench.txt"; }
arena=$(bm arena_alloc_24)
mfree=$(bm malloc_free_24)
row "24-byte block, glibc malloc+free / arena (native)" \
  "$mfree / $arena ns = $(awk "BEGIN { printf \"%.1f\", $mfree / $arena }")x" ">= 10x" \
  "$(check "$mfree / $arena >= 10")"
win "$wb/perf_alloc.exe" | tee "$out/alloc-windows.txt"
ratio=$(field "$out/alloc-windows.txt" ratio_malloc_over_arena)
row "24-byte block, msvcrt malloc+free / arena (the exe's C runtime, Wine)" \
  "$(field "$out/alloc-windows.txt" malloc_free) / $(field "$out/alloc-windows.txt" arena) ns = ${ratio}x" \
  ">= 10x" "$(check "$ratio >= 10")"
line=$(bm count_line_runtime)
row "Count line: runtime / snprintf+malloc / std::string (native)" \
  "$line / $(bm count_line_snprintf_malloc) / $(bm count_line_std_string) ns" "figure only" "-"

echo "== long run: $toggles toggles, $layouts layouts through the real loop"
win "$wb/perf_long_run.exe" "$toggles" "$layouts" | tee "$out/long_run.txt"
per_toggle=$(field "$out/long_run.txt" arena_bytes_per_toggle)
per_layout=$(field "$out/long_run.txt" arena_bytes_per_layout)
row "System arena growth per toggle / per layout" "$per_toggle / $per_layout bytes" "160 (five 32-byte blocks)" \
  "$(check "$per_toggle == 160 && $per_layout == 160")"
grown=$(field "$out/long_run.txt" private)
slabs=$(field "$out/long_run.txt" arena_slabs)
row "Committed private memory grown over the run / the arena's new slabs" "$grown / $slabs KiB" \
  "the arena's slabs only (within 5 %)" "$(check "$grown <= 1.05 * $slabs")"
for what in toggle layout; do
  r=$(grep "^${what}_us" "$out/long_run.txt" | awk '{ print $7 }')
  row "Time per $what, first tenth -> last tenth (medians)" \
    "$(grep "^${what}_us" "$out/long_run.txt" | awk '{ printf "%.0f -> %.0f us = %.3f", $3, $5, $7 }')" \
    "flat (last / first <= 1.25)" "$(check "$r <= 1.25")"
done

{
  echo
  echo "| Figure | Measured | Target | Met |"
  echo "|---|---|---|---|"
  for r in "${rows[@]}"; do
    IFS='|' read -r a b c d <<<"$r"
    echo "| $a | $b | $c | $d |"
  done
} | tee "$out/results.md"

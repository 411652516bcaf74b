#!/usr/bin/env bash
# Pictures of the review window compared pixel for pixel, at 96, 120 and 144
# DPI, with ImageMagick counting the pixels that differ (compare -metric AE):
#  - two builds: at client widths of 640 and 400 DIPs, each program's client
#    area captured once fully painted (pictures_differ lines);
#  - each build with itself: after each change (resizes within and across
#    the layout's bands, a taller client, a click on "Toggle approval", a DPI
#    change up by half and back), the client area captured once painted, then
#    again after the window and its children are painted whole once more
#    (repaint_differs lines). What the screen shows after a change must be
#    what a full repaint shows: no strip left black by a growth, no old text
#    under new.
# Under Wine on a private Xvfb, no window manager; a prefix per DPI. Exits 1
# when any pair differs.
#
#   bench/pictures.sh EXE_A EXE_B     e.g. a build of an older commit and
#                                     build/bench/windows/release-review.exe
#   BENCH_OUT=dir bench/pictures.sh   build and output folder (default
#                                     build/bench); pictures in its pictures/
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: bench/pictures.sh EXE_A EXE_B" >&2; exit 2; }
exes=("$(realpath "$1")" "$(realpath "$2")")
cd "$(dirname "$0")/.."
root=$PWD
out=${BENCH_OUT:-$root/build/bench}
mkdir -p "$out/pictures"
out=$(cd "$out" && pwd)

"$root/scripts/deps.sh" || exit 1
cmake --preset windows -B "$out/windows" >/dev/null || exit 1
cmake --build "$out/windows" -j2 --target perf_client_size >/dev/null || exit 1
sizer=$out/windows/bench/perf_client_size.exe

source "$root/scripts/wine-env.sh"
source "$root/scripts/painted.sh"
trap vesk_stop_all EXIT
vesk_start_display || exit 1

md() { echo $((($1 * $2 + $3 / 2) / $3)); }  # MulDiv for positive numbers

# The controls' rectangles (WIDTHxHEIGHT+X+Y, in pixels) for a client width
# in DIPs, by the layout rule of the program: labels, then buttons.
rects() {
  local width=$1 dpi=$2 content x columns cells i column row left right
  content=$((width - 40))
  ((content < 0)) && content=0
  ((content > 640)) && content=640
  x=$(((width - content) / 2))
  columns=$(((content + 12) / 246))
  ((columns == 0)) && columns=1
  cells=$((content - 12 * (columns - 1)))
  local boxes=("$x 20 $content 34" "$x 62 $content 24" "$x 94 $content 36" "$x 138 $content 24")
  for i in 0 1; do
    column=$((i % columns)) row=$((i / columns))
    left=$((column * cells / columns)) right=$(((column + 1) * cells / columns))
    boxes+=("$((x + left + 12 * column)) $((170 + 56 * row)) $((right - left)) 44")
  done
  boxes+=("$x $((170 + 56 * (1 / columns) + 52)) $content 44")
  local b bx by bw bh
  for b in "${boxes[@]}"; do
    read -r bx by bw bh <<<"$b"
    local l t r d
    l=$(md "$bx" "$dpi" 96) t=$(md "$by" "$dpi" 96)
    r=$(md $((bx + bw)) "$dpi" 96) d=$(md $((by + bh)) "$dpi" 96)
    echo "$((r - l))x$((d - t))+$l+$t"
  done
}

# The changes after the pictures at 640 and 400 DIPs, each from where the one
# before left the window: NAME and the sizer's arguments, a new client size in
# DIPs at the system DPI, "click ID" or "dpi FROM TO" (percent of the system
# DPI). The layout's bands: one column below 520 DIPs, two up to 680, and
# above that a column of 640 centred.
changes=(
  "wider-one-column 470 340"
  "one-to-two-columns 560 340"
  "two-columns-to-centred 800 340"
  "taller 800 440"
  "shorter-centred-to-two-columns 640 340"
  "toggle-approval click 2"
  "dpi-up dpi 100 150"
  "dpi-down dpi 150 100"
)

# shown_and_repainted WINDOW DPI LABEL NAME: pictures of each change to the
# window, as NAME-CHANGE-shown.png once painted and NAME-CHANGE-repainted.png
# after a full repaint, the differing pixels counted (in NAME-CHANGE-diff.png);
# non-zero when a picture could not be taken.
shown_and_repainted() {
  local window=$1 dpi=$2 label=$3 name=$4 change args now=$2 width=400 height=340 size shot ae
  size=$(md $width "$dpi" 96)x$(md $height "$dpi" 96)  # in pixels
  for change in "${changes[@]}"; do
    read -r change args <<<"$change"
    set -- $args
    case $1 in
    click) "${vesk_wine[@]}" "$sizer" click "$2" | tr -d '\r' || return 1 ;;
    dpi)
      # The client size in pixels as the sizer found it after the change.
      size=$("${vesk_wine[@]}" "$sizer" dpi $((dpi * $2 / 100)) $((dpi * $3 / 100)) | tr -d '\r') || return 1
      now=$((dpi * $3 / 100))
      width=$(md "${size%x*}" 96 "$now") height=$(md "${size#*x}" 96 "$now")
      ;;
    *)
      "${vesk_wine[@]}" "$sizer" "$1" "$2" | tr -d '\r' || return 1
      width=$1 height=$2
      size=$(md "$width" "$now" 96)x$(md "$height" "$now" 96)
      ;;
    esac
    mapfile -t vesk_boxes < <(rects "$width" "$now")
    for shot in shown repainted; do
      [ $shot = shown ] || "${vesk_wine[@]}" "$sizer" repaint | tr -d '\r' || return 1
      if ! vesk_wait_painted "$window" "$name-$change-$shot.png" "$size"; then
        echo "pictures: $label at $dpi DPI, $change, $shot: not fully painted in time" >&2
        return 1
      fi
    done
    ae=$(compare -metric AE "$name-$change-shown.png" "$name-$change-repainted.png" "$name-$change-diff.png" 2>&1)
    echo "repaint_differs exe $label dpi $dpi change $change pixels $ae"
    [ "$ae" = 0 ] || differ=1
  done
}

# picture EXE DPI LABEL NAME: pictures of EXE at 640 and 400 DIPs wide, as
# NAME-640.png and NAME-400.png, then those of each change; non-zero when one
# could not be taken.
picture() {
  local exe=$1 dpi=$2 label=$3 name=$4 program window width status=0
  "${vesk_wine[@]}" "$exe" &
  program=$!
  window=""
  for _ in $(seq 1 300); do
    window=$(xdotool search --name '^Kestrum . Release review$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "pictures: no window from $exe" >&2
    status=1
  fi
  for width in 640 400; do
    [ $status -eq 0 ] || break
    "${vesk_wine[@]}" "$sizer" "$width" 340 | tr -d '\r' || { status=1; break; }
    mapfile -t vesk_boxes < <(rects "$width" "$dpi")
    if ! vesk_wait_painted "$window" "$name-$width.png" "$(md "$width" "$dpi" 96)x$(md 340 "$dpi" 96)"; then
      echo "pictures: $exe at $dpi DPI, $width DIPs: not fully painted in time" >&2
      status=1
    fi
  done
  [ $status -eq 0 ] && { shown_and_repainted "$window" "$dpi" "$label" "$name" || status=1; }
  [ -n "$window" ] && xdotool windowfocus "$window" key alt+F4 2>/dev/null
  for _ in $(seq 1 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  return $status
}

differ=0
for dpi in 96 120 144; do
  vesk_start_wine "$out/windows/wine" "$dpi" || exit 1
  export WINEPREFIX=$out/windows/wine/prefix-$dpi
  picture "${exes[0]}" "$dpi" a "$out/pictures/a-$dpi" || exit 1
  picture "${exes[1]}" "$dpi" b "$out/pictures/b-$dpi" || exit 1
  for width in 640 400; do
    ae=$(compare -metric AE "$out/pictures/a-$dpi-$width.png" "$out/pictures/b-$dpi-$width.png" \
      "$out/pictures/diff-$dpi-$width.png" 2>&1)
    echo "pictures_differ dpi $dpi width $width pixels $ae"
    [ "$ae" = 0 ] || differ=1
  done
  WINEPREFIX=$out/windows/wine/prefix-$dpi wineserver -k 2>/dev/null || true
done
echo "pictures in $out/pictures (a-DPI-WIDTH.png, b-DPI-WIDTH.png, diff-DPI-WIDTH.png;" \
  "a-DPI-CHANGE-shown.png, -repainted.png, -diff.png and the same for b)"
exit $differ

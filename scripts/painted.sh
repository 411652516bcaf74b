# Sourced by scripts/run.sh and bench/pictures.sh: waiting until a picture of
# the review window shows it fully painted. Needs ImageMagick and an X
# display. The window is painted bit by bit after it appears, control by
# control, and under Wine only once the program goes idle.
#
#   vesk_boxes                 the controls' rectangles (WIDTHxHEIGHT+X+Y,
#                              pixels): the four labels first, then buttons
#   vesk_painted SHOT SIZE     the picture has SIZE (WIDTHxHEIGHT), dark text
#                              in every control and every button's face drawn
#                              (not the window's white)
#   vesk_wait_painted WINDOW SHOT SIZE
#                              pictures of the X window into SHOT until one is
#                              painted and the next is the same, so that no
#                              paint is still under way; non-zero after 30 s

vesk_painted() {
  local shot=$1 size=$2 r n=0
  [ "$(identify -format '%wx%h' "$shot" 2>/dev/null)" = "$size" ] || return 1
  for r in "${vesk_boxes[@]}"; do
    [ "$(convert "$shot" -crop "$r" +repage -colorspace gray -format '%[fx:minima<0.4]' info: 2>/dev/null)" = 1 ] ||
      return 1
    n=$((n + 1))
    ((n > 4)) || continue
    [ "$(convert "$shot" -crop "$r" +repage -colorspace gray -format '%[fx:mean<0.97]' info: 2>/dev/null)" = 1 ] ||
      return 1
  done
}

vesk_wait_painted() {
  local window=$1 shot=$2 size=$3 next="$2.next.png" before=""
  for _ in $(seq 1 300); do
    if import -window "$window" "$next" 2>/dev/null && vesk_painted "$next" "$size"; then
      if [ -n "$before" ] && [ "$(compare -metric AE "$shot" "$next" null: 2>&1)" = 0 ]; then
        rm -f "$next"
        return 0
      fi
      mv "$next" "$shot"
      before=1
    else
      before=""
    fi
    sleep 0.1
  done
  rm -f "$next"
  return 1
}

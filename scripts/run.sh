#!/usr/bin/env bash
# Builds release-review.exe, prints its SHA-256 and runs it; exits with the
# program's exit code.
#
# Windows (MSYS2 or Git Bash with a mingw-w64 g++, CMake and Ninja on PATH):
#   builds in build/ with the host compiler and starts the exe.
# Linux: installs what is missing of what running needs (scripts/deps.sh run:
#   the cross compiler, Wine, Xvfb, xdotool, ImageMagick; no test tools),
#   cross-builds the exe alone (windows-run preset) in build/windows-run and
#   starts it under Wine, in a Wine prefix of its own
#   (build/windows-run/wine/prefix-96; ~/.wine is never touched).
#   - With a display (DISPLAY set) the window opens there; the script returns
#     when the window is closed.
#   - Without one (a server, a container, CI) it starts Xvfb, waits for the
#     window, saves a screenshot of it once every control is painted, closes
#     it with Alt+F4, checks that the program ended with exit code 0 and
#     prints where the picture is.
# Everything the script starts (Xvfb, the wineserver) is stopped at the end.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The build prints the exe's SHA-256 when it links it (its post-build step
# in CMakeLists.txt); an exe that was up to date gets it here, in the same
# form, so that every run prints it once. Linking writes a new file, so the
# exe's inode and modification time, taken before the build, tell which.
exe_stamp() {  # EXE
  stat -c '%i %y' "$1" 2>/dev/null
}
print_hash_unless_linked() {  # BUILD_DIR STAMP_BEFORE
  [ -n "$2" ] && [ "$(exe_stamp "$1/release-review.exe")" = "$2" ] || return 0
  (cd "$1" && cmake -E sha256sum release-review.exe)
}

# Windows sets OS in every shell (MSYS2's, Git Bash, Cygwin).
if [ "${OS:-}" = Windows_NT ]; then
  cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null || exit 1
  before=$(exe_stamp build/release-review.exe)
  cmake --build build --target release-review || exit 1
  print_hash_unless_linked build "$before" || exit 1
  ./build/release-review.exe
  exit $?
fi

"$root/scripts/deps.sh" run || exit 1
# The windows-run preset builds the exe without the tests, which would need
# the test tools to configure; the exe is the same bytes as build/windows's.
cmake --preset windows-run >/dev/null || exit 1
build="$root/build/windows-run"
exe="$build/release-review.exe"
before=$(exe_stamp "$exe")
cmake --build --preset windows-run --target release-review || exit 1
print_hash_unless_linked "$build" "$before" || exit 1

source "$root/scripts/wine-env.sh"
trap vesk_stop_all EXIT

if [ -n "${DISPLAY:-}" ]; then
  vesk_start_wine "$build/wine" 96 || exit 1
  export WINEPREFIX="$build/wine/prefix-96"
  "${vesk_wine[@]}" "$exe"
  exit $?
fi

# No display: show that the program runs, and what it looks like.
vesk_start_display || exit 1
vesk_start_wine "$build/wine" 96 || exit 1
export WINEPREFIX="$build/wine/prefix-96"
shot="$build/release-review.png"
rm -f "$shot"

"${vesk_wine[@]}" "$exe" &
program=$!

fail() {
  echo "run.sh: $*" >&2
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  exit 1
}

# At 96 DPI the client area is 640 by 340 pixels, and the layout for that
# width puts the four labels and the three buttons here.
source "$root/scripts/painted.sh"
vesk_boxes=(600x34+20+20 600x24+20+62 600x36+20+94 600x24+20+138
            294x44+20+170 294x44+326+170 600x44+20+222)

window=""
for _ in $(seq 1 300); do
  window=$(xdotool search --name '^Kestrum . Release review$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
[ -n "$window" ] || fail "the window did not appear"

# The window is painted bit by bit after it appears, control by control:
# take pictures until one shows all seven controls painted and the next one
# is the same, so that no paint is still under way.
if ! vesk_wait_painted "$window" "$shot" 640x340; then
  rm -f "$shot"
  fail "the window was not fully painted in time"
fi

# No window manager draws a close box here: Alt+F4 is the keyboard's close.
xdotool windowfocus "$window" key alt+F4

status=""
for _ in $(seq 1 300); do
  if ! kill -0 "$program" 2>/dev/null; then
    wait "$program"
    status=$?
    break
  fi
  sleep 0.1
done
[ -n "$status" ] || fail "the program did not end after its window was closed"
[ "$status" -eq 0 ] || { echo "run.sh: the program ended with exit code $status" >&2; exit "$status"; }
echo "release-review ran on a virtual display and closed with exit code 0."
echo "Screenshot: $shot"
exit 0

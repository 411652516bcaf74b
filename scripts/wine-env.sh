# Sourced by the run and test scripts: a display and private Wine prefixes.
#   vesk_start_display         uses VESK_DISPLAY when given, else starts Xvfb
#                              on a free display number
#   vesk_start_wm              starts the window manager (openbox) on DISPLAY,
#                              unless one runs there already, and waits until
#                              it manages the display
#   vesk_start_wine DIR DPI    makes (once) the prefix DIR/prefix-DPI with that
#                              DPI and starts its persistent wineserver
#   vesk_stop_all              stops every wineserver, window manager and Xvfb
#                              started here
# Everything started is recorded so that vesk_stop_all (run from an EXIT
# trap) stops it even when a test fails.

export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
vesk_started_prefixes=()
vesk_xvfb_pid=""
vesk_wm_pid=""

vesk_start_display() {
  local width=${1:-1920} height=${2:-1080}
  if [ -n "${VESK_DISPLAY:-}" ]; then
    export DISPLAY=$VESK_DISPLAY
    return
  fi
  local n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 "${width}x${height}x24" -nolisten tcp >/dev/null 2>&1 &
  vesk_xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && return
    sleep 0.05
  done
  echo "Xvfb did not start on $DISPLAY" >&2
  return 1
}

# The running window manager's check window: the root window's
# _NET_SUPPORTING_WM_CHECK names a window that names itself the same way.
# Empty when no window manager holds the display.
vesk_wm_check() {
  local id
  id=$(xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')
  [ -n "$id" ] || return 1
  [ "$(xprop -id "$id" -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null |
        sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')" = "$id" ] || return 1
  echo "$id"
}

vesk_start_wm() {
  vesk_wm_check >/dev/null && return
  # The system's own configuration, not the user's, so that the frame and
  # the keys are the same on every machine; no session manager, no autostart.
  openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >/dev/null 2>&1 </dev/null &
  vesk_wm_pid=$!
  for _ in $(seq 1 400); do
    vesk_wm_check >/dev/null && return
    kill -0 "$vesk_wm_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "openbox did not take the display $DISPLAY" >&2
  return 1
}

vesk_start_wine() {
  local root=$1 dpi=$2
  local prefix="$root/prefix-$dpi"
  mkdir -p "$root"
  if [ ! -f "$prefix/.vesk-ready" ]; then
    rm -rf "$prefix"
    WINEPREFIX="$prefix" wineboot -i >/dev/null 2>&1
    WINEPREFIX="$prefix" wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    WINEPREFIX="$prefix" wineserver -w
    touch "$prefix/.vesk-ready"
  fi
  # A server already running for this prefix belongs to someone else: use
  # it, but leave stopping it to them.
  if WINEPREFIX="$prefix" wineserver -p 2>/dev/null; then
    vesk_started_prefixes+=("$prefix")
  fi
  # Start Wine's own background processes now, detached from our output:
  # started later by a test, they would inherit its pipes and keep CTest
  # waiting for them to close.
  WINEPREFIX="$prefix" wineboot >/dev/null 2>&1 </dev/null
}

vesk_stop_all() {
  local p
  for p in "${vesk_started_prefixes[@]}"; do
    WINEPREFIX="$p" wineserver -k >/dev/null 2>&1 || true
  done
  vesk_started_prefixes=()
  if [ -n "$vesk_wm_pid" ]; then
    kill "$vesk_wm_pid" 2>/dev/null || true
    wait "$vesk_wm_pid" 2>/dev/null || true
    vesk_wm_pid=""
  fi
  if [ -n "$vesk_xvfb_pid" ]; then
    kill "$vesk_xvfb_pid" 2>/dev/null || true
    wait "$vesk_xvfb_pid" 2>/dev/null || true
    vesk_xvfb_pid=""
  fi
}

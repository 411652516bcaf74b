# Sourced by the run and test scripts: a display and private Wine prefixes.
#   vesk_start_display         uses VESK_DISPLAY when given, else starts Xvfb
#                              on a free display number
#   vesk_start_wine DIR DPI    makes (once) the prefix DIR/prefix-DPI with that
#                              DPI and starts its persistent wineserver
#   vesk_stop_all              stops every wineserver and Xvfb started here
# Everything started is recorded so that vesk_stop_all (run from an EXIT
# trap) stops it even when a test fails.

export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
vesk_started_prefixes=()
vesk_xvfb_pid=""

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
  if [ -n "$vesk_xvfb_pid" ]; then
    kill "$vesk_xvfb_pid" 2>/dev/null || true
    wait "$vesk_xvfb_pid" 2>/dev/null || true
    vesk_xvfb_pid=""
  fi
}

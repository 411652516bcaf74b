# Sourced by the run and test scripts: a display and private Wine prefixes.
#   vesk_start_display         uses VESK_DISPLAY when given, else starts Xvfb
#                              on a free display number (one that turns out to
#                              be taken is given up for the next)
#   vesk_start_wm              starts the window manager (openbox) on DISPLAY,
#                              unless one runs there already, and waits until
#                              it manages the display
#   vesk_start_wine DIR DPI    makes (once) the prefix DIR/prefix-DPI with that
#                              DPI, stops whatever still runs in it, and starts
#                              its persistent wineserver
#   vesk_stop_all              stops every wineserver, window manager and Xvfb
#                              started here
#   "${vesk_wine[@]}" ARGS...  starts a Wine program the way the tests do:
#                              every script starts Wine with it, never plainly
# Everything started is recorded so that vesk_stop_all (run from an EXIT
# trap) stops it even when a test fails. Each function returns non-zero, with
# a message, when it could not do its part.

export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine's processes start without address randomisation, as the tests start
# theirs (cmake/wine-run.sh says why); those that wineboot leaves running in
# a prefix, and what they start, inherit it.
vesk_wine_fixed=(setarch "$(uname -m)" --addr-no-randomize)
# An array rather than a function: setarch replaces itself with wine, so a
# start with & gives wine's own process id to kill and wait for; a function
# run with & would leave Wine a grandchild that kill $! misses.
vesk_wine=("${vesk_wine_fixed[@]}" wine)
vesk_started_prefixes=()
vesk_xvfb_pid=""
vesk_wm_pid=""

vesk_start_display() {
  local width=${1:-1920} height=${2:-1080}
  if [ -n "${VESK_DISPLAY:-}" ]; then
    export DISPLAY=$VESK_DISPLAY
    return
  fi
  local n=90 attempt
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    if vesk_start_xvfb "$n" "$width" "$height"; then
      export DISPLAY=":$n"
      return 0
    fi
    n=$((n + 1))
  done
  echo "wine-env: Xvfb did not start on any display number up to :$n" >&2
  return 1
}

# Starts Xvfb on :N and waits until that very server is ready. A number can
# be taken without a lock file here (a server in another container, or one
# that lost its files in /tmp); our Xvfb then exits at once, while a client
# would happily talk to the other server. So readiness is what our own
# process writes to its -displayfd, never a client that connects.
vesk_start_xvfb() {
  local n=$1 width=$2 height=$3 ready
  ready=$(mktemp) || return 1
  Xvfb ":$n" -screen 0 "${width}x${height}x24" -nolisten tcp -displayfd 3 \
    3>"$ready" >/dev/null 2>&1 </dev/null &
  vesk_xvfb_pid=$!
  local waited
  for waited in $(seq 1 600); do  # 30 s: a loaded machine starts it slowly
    if [ -s "$ready" ] && kill -0 "$vesk_xvfb_pid" 2>/dev/null; then
      rm -f "$ready"
      return 0
    fi
    kill -0 "$vesk_xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$ready"
  if kill -0 "$vesk_xvfb_pid" 2>/dev/null; then
    kill "$vesk_xvfb_pid" 2>/dev/null
    echo "wine-env: Xvfb on :$n was not ready within 30 s" >&2
  else
    echo "wine-env: display :$n is taken by another X server; trying the next number" >&2
  fi
  wait "$vesk_xvfb_pid" 2>/dev/null
  vesk_xvfb_pid=""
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
  local said attempt
  said=$(mktemp) || return 1
  # openbox now and then ends at once, unable to open a display that Xvfb
  # serves (seen a few times in some hundred starts, cause unknown): it is
  # started again, three starts in all, and if none takes the display, what
  # the last one said is shown.
  for attempt in 1 2 3; do
    # The system's own configuration, not the user's, so that the frame and
    # the keys are the same on every machine; no session manager, no autostart.
    openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >"$said" 2>&1 </dev/null &
    vesk_wm_pid=$!
    for _ in $(seq 1 400); do
      if vesk_wm_check >/dev/null; then
        rm -f "$said"
        return 0
      fi
      kill -0 "$vesk_wm_pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -0 "$vesk_wm_pid" 2>/dev/null && break  # running, but not taking the display
    wait "$vesk_wm_pid" 2>/dev/null
    vesk_wm_pid=""
    sleep 0.5
  done
  echo "openbox did not take the display $DISPLAY; it said:" >&2
  sed 's/^/  /' "$said" >&2
  rm -f "$said"
  return 1
}

vesk_start_wine() {
  local root=$1 dpi=$2
  local prefix="$root/prefix-$dpi"
  mkdir -p "$root" || return 1
  vesk_clear_prefix "$prefix" || return 1
  if [ ! -f "$prefix/.vesk-ready" ]; then
    vesk_make_prefix "$prefix" "$dpi" || return 1
  fi
  if ! WINEPREFIX="$prefix" wineserver -p >/dev/null 2>&1; then
    echo "wine-env: cannot start a wineserver for $prefix" >&2
    return 1
  fi
  vesk_started_prefixes+=("$prefix")
  # Start Wine's own background processes now, detached from our output:
  # started later by a test, they would inherit its pipes and keep CTest
  # waiting for them to close.
  if ! WINEPREFIX="$prefix" "${vesk_wine_fixed[@]}" wineboot >/dev/null 2>&1 </dev/null; then
    echo "wine-env: wineboot failed in $prefix" >&2
    return 1
  fi
}

# A wineserver still running for the prefix is not ours: a run that was
# killed left it, with whatever it ran (a review window still open, a test
# program, Wine's desktop on a display that may be gone). Every test would
# meet those, so they are stopped, and the suite starts its own server.
vesk_clear_prefix() {
  local prefix=$1
  [ -d "$prefix" ] || return 0
  if WINEPREFIX="$prefix" wineserver -k 2>/dev/null; then
    echo "wine-env: stopped a wineserver left running for $prefix, and what ran in it" >&2
  fi
  # -w returns once no server is left for the prefix.
  WINEPREFIX="$prefix" timeout 60 wineserver -w || {
    echo "wine-env: the old wineserver of $prefix did not stop" >&2
    return 1
  }
}

# Makes a fresh prefix at DPI and marks it ready only once the setting reads
# back from the saved registry: a prefix that silently stayed at 96 would run
# every test of another DPI at 96.
vesk_make_prefix() {
  local prefix=$1 dpi=$2 key='HKCU\Control Panel\Desktop' got
  rm -rf "$prefix"
  if ! WINEPREFIX="$prefix" "${vesk_wine_fixed[@]}" wineboot -i >/dev/null 2>&1 </dev/null; then
    echo "wine-env: wineboot -i could not make the prefix $prefix" >&2
    return 1
  fi
  if ! WINEPREFIX="$prefix" "${vesk_wine[@]}" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f \
         >/dev/null 2>&1 </dev/null; then
    echo "wine-env: cannot set LogPixels to $dpi in $prefix" >&2
    return 1
  fi
  # The server writes the registry to disk when it ends; reading it back
  # from a new server shows the setting was saved.
  WINEPREFIX="$prefix" wineserver -w
  got=$(WINEPREFIX="$prefix" "${vesk_wine[@]}" reg query "$key" /v LogPixels 2>/dev/null </dev/null |
          tr -d '\r' | awk '$1 == "LogPixels" { print $3 }')
  WINEPREFIX="$prefix" wineserver -w
  if ! [[ $got =~ ^0x[0-9a-fA-F]+$ ]] || [ $((got)) -ne "$dpi" ]; then
    echo "wine-env: LogPixels in $prefix reads back as '${got}', not $dpi" >&2
    return 1
  fi
  touch "$prefix/.vesk-ready"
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

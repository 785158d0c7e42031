#!/usr/bin/env bash
# run_on_xvfb.sh PREFIX COMMAND [ARGS...]
# Runs the Windows program COMMAND under Wine on a private X server (Xvfb), in the Wine prefix PREFIX
# (made on first use). The prefix's Wine server starts with the X display, so its windows are drawn
# there, and ends with the run. The screenshot folder (VQ_SCREENSHOT_DIR) is handed on as a Windows
# path. Exits with COMMAND's status, or 77 (a skip to CTest) when no X server can be had here.
set -u
if [ $# -lt 2 ]; then
  echo "usage: run_on_xvfb.sh PREFIX COMMAND [ARGS...]" >&2
  exit 2
fi
prefix=$1
shift

skip() {
  echo "SKIPPED: the Win32 front's tests need $1" >&2
  exit 77
}
for tool in Xvfb wine wineserver; do
  command -v "$tool" >/dev/null 2>&1 || skip "'$tool' (Debian packages xvfb wine)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vq-wine-xvfb.XXXXXX") || skip "a temporary folder"
xvfb_pid=
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# -displayfd: the server takes the first free display number and writes it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "Xvfb said: $(tail -n 3 "$work/xvfb.log" | tr '\n' ' ')" >&2
  skip "an X server, and Xvfb could not start"
fi
export DISPLAY=":$(head -n 1 "$work/display")"
unset WAYLAND_DISPLAY

# A Wine server of the prefix's that started without this display would draw nowhere: end it first.
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== making the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
fi
if [ -n "${VQ_SCREENSHOT_DIR:-}" ]; then
  mkdir -p "$VQ_SCREENSHOT_DIR"
  case $VQ_SCREENSHOT_DIR in /*) export VQ_SCREENSHOT_DIR="Z:$VQ_SCREENSHOT_DIR" ;; esac
fi
wine "$@"

#!/usr/bin/env bash
# run_on_xvfb.sh PREFIX COMMAND [ARGS...]
# Runs the Windows program COMMAND under Wine on a private X server (tests/x11/run_under_xvfb.sh, no
# window manager), in the Wine prefix PREFIX (made on first use). The prefix's Wine server starts with
# that X display, so the program's windows are drawn there, and ends with the run. The screenshot
# folder (VQ_SCREENSHOT_DIR) is handed on as a Windows path. Exits with COMMAND's status, or 77 (a skip
# to CTest) when no X server or no Wine can be had here.
set -u
if [ $# -lt 2 ]; then
  echo "usage: run_on_xvfb.sh PREFIX COMMAND [ARGS...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)

if [ "${VQ_ON_XVFB:-}" != 1 ]; then
  for tool in wine wineserver; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIPPED: the Win32 front's tests need '$tool'" >&2; exit 77; }
  done
  VQ_ON_XVFB=1 exec bash "$here/../x11/run_under_xvfb.sh" --no-wm bash "$0" "$@"
fi

# On the X server now.
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
shift
# A Wine server of the prefix's that started without this display would draw nowhere: end it first,
# and end ours with the run.
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
trap 'wineserver -k 2>/dev/null' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== making the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
fi
if [ -n "${VQ_SCREENSHOT_DIR:-}" ]; then
  mkdir -p "$VQ_SCREENSHOT_DIR"
  case $VQ_SCREENSHOT_DIR in /*) export VQ_SCREENSHOT_DIR="Z:$VQ_SCREENSHOT_DIR" ;; esac
fi
wine "$@"

#!/usr/bin/env bash
# vqmanager.exe on an X desktop under Wine, checked by the X11 tests of the Linux build that drive
# vqmanager (tests/x11): the windows' titles as the X server holds them, Enter and Esc with no click,
# and a firmware download done by clicks on the Linux vqsim, linked into the prefix as a COM port.
# usage: wine_desktop.sh VQMANAGER_EXE X11_TESTS GTEST_FILTER   (run under tests/x11/run_under_xvfb.sh)
# Wine runs in WINEPREFIX (made on the first run) with a Wine server started on this display: a server
# belongs to the display it started on, and its clipboard with it.
set -u
vqmanager_exe=$1 x11_tests=$2 filter=$3
if [ ! -x "$x11_tests" ]; then
  echo "SKIPPED: the Linux build's X11 tests are not built ($x11_tests): scripts/test --windows builds them"
  exit 77
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A Wine server of the prefix's that started without this display would draw nowhere: end it first.
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== making the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 </dev/null
  wineserver -w
fi
# Kept running, so each start of the program takes a tenth of a second; what it prints is its own
# bookkeeping, not the tests'.
wineserver -p >/dev/null 2>&1 </dev/null
trap 'rm -f "$WINEPREFIX/dosdevices/com9"; wineserver -k 2>/dev/null' EXIT
# Absolute: the tests start the program in a folder of its own.
export VQ_WINE_VQMANAGER VQ_X11_VQMANAGER
VQ_WINE_VQMANAGER=$(realpath "$vqmanager_exe")
VQ_X11_VQMANAGER=$(realpath "$(dirname "$0")/wine_vqmanager.sh")
# Files typed into the program's file dialog by their Windows names: the Linux root is drive Z:.
export VQ_X11_PATH_DRIVE=Z:
"$x11_tests" --gtest_filter="$filter"

#!/usr/bin/env bash
# wine_vqmanager.sh ARGS...: vqmanager.exe (VQ_WINE_VQMANAGER) under Wine with the Linux program's
# arguments, for the X11 tests to drive in its place (their VQ_X11_VQMANAGER). A --port that names a
# Linux device, the pseudo-terminal of the Linux vqsim, becomes COM9, linked to it in the prefix's
# dosdevices. The program replaces this script, so the tests' process is the program's.
set -u
args=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--port" ] && [ $# -ge 2 ] && [[ "$2" == /* ]]; then
    ln -sfn "$2" "$WINEPREFIX/dosdevices/com9"
    args+=(--port COM9)
    shift 2
  else
    args+=("$1")
    shift
  fi
done
exec wine "$VQ_WINE_VQMANAGER" "${args[@]}"

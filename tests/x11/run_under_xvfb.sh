#!/usr/bin/env bash
# run_under_xvfb.sh [--no-wm] COMMAND [ARGS...]
# Runs COMMAND on a private X server (Xvfb, 1024x768x24, on a display number the server picks) with
# openbox managing the windows, as on a technician's desktop; --no-wm leaves the windows unmanaged.
# Exits with COMMAND's status, or 77 (a skip to CTest) with a one-line reason when no X server can be
# had here.
set -u

wm=openbox
if [ "${1:-}" = "--no-wm" ]; then wm=; shift; fi
if [ $# -eq 0 ]; then
  echo "usage: run_under_xvfb.sh [--no-wm] COMMAND [ARGS...]" >&2
  exit 2
fi

skip() {
  echo "SKIPPED: the X11 tests need $1" >&2
  exit 77
}

for tool in Xvfb xprop xdotool xclip import ${wm}; do
  command -v "$tool" >/dev/null 2>&1 ||
    skip "'$tool' (Debian packages xvfb openbox xdotool x11-utils xclip imagemagick)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vq-xvfb.XXXXXX") || skip "a temporary folder"
xvfb_pid=
wm_pid=
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# -displayfd: the server takes the first free display number and writes it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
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
export QT_QPA_PLATFORM=xcb

if [ -n "$wm" ]; then
  # A config of our own: the user's openbox settings must not change what the tests see.
  cat >"$work/rc.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
</openbox_config>
EOF
  openbox --config-file "$work/rc.xml" >"$work/wm.log" 2>&1 &
  wm_pid=$!
  # The window manager is up once it names its check window on the root window.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm_pid" 2>/dev/null || skip "a window manager, and openbox could not start"
    sleep 0.1
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    skip "a window manager, and openbox did not come up"
fi

"$@"

#!/usr/bin/env bash
# vqctl.exe end to end under Wine, as a technician on Windows uses it: against the Linux vqsim on a
# pseudo-terminal linked as a COM port in the Wine prefix, and over TCP; against vqsim.exe over TCP.
# usage: vqctl_e2e.sh VQCTL_EXE VQSIM_EXE HOST_VQSIM MAKE_IMAGE   (WINEPREFIX set, its server running)
set -uo pipefail
vqctl_exe=$1 vqsim_exe=$2 host_vqsim=$3 make_image=$4
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"; rm -f "$WINEPREFIX/dosdevices/com8"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work"

# start_unit NAME COMMAND...: starts a unit, waits for its "ready", leaves its lines in NAME.out.
start_unit() {
  local name=$1; shift
  "$@" >"$name.out" 2>"$name.err" &
  pids+=($!)
  for _ in $(seq 1 200); do grep -q '^ready' "$name.out" && return 0; sleep 0.1; done
  echo "the unit $name did not start: $(cat "$name.err")"; exit 1
}
# tcp_port NAME: the port the unit NAME listens on (a Windows program ends its lines with CR LF).
tcp_port() { tr -d '\r' <"$1.out" | sed -n 's/^tcp: [0-9.]*:\([0-9]*\)$/\1/p' | tail -1; }
# vqctl ARGS...: vqctl.exe under Wine; its output in out.txt and err.txt, its exit code in $rc.
vqctl() { wine "$vqctl_exe" "$@" >out.txt 2>err.txt; rc=$?; }
expect_rc() { [ "$rc" -eq "$1" ] || fail "$2: exit $rc, not $1: $(cat err.txt out.txt | tail -5)"; }
payload_of() { tail -c +297 "$1"; }
same_bytes() { cmp -s <(payload_of "$1") "$2" || fail "$3: the unit's record differs from the image"; }

python3 "$make_image" image.vqf --version 1.10 --date 2027/01/15 --size 65536 || exit 1
printf 'not an image' > bad.vqf

# The Linux unit on COM8 (a pseudo-terminal) and on TCP.
start_unit com "$host_vqsim" --serial="$WINEPREFIX/dosdevices/com8" --tcp 127.0.0.1:0 --record com.rec \
  --restart-delay 300
port=$(tcp_port com)

vqctl ports
expect_rc 0 "ports"
vqctl info --link usb --port COM8
expect_rc 0 "info on COM8"
grep -q '^Found on: *COM8' out.txt || fail "info on COM8 shows no identity: $(cat out.txt)"
vqctl flash image.vqf --link usb --port COM8
expect_rc 0 "flash on COM8"
grep -q '%' out.txt err.txt || fail "flash on COM8 showed no progress"
same_bytes image.vqf com.rec "flash on COM8"
vqctl flash bad.vqf --link usb --port COM8
expect_rc 2 "a bad image"

vqctl info --link tcp --host 127.0.0.1 --tcp-port "$port"
expect_rc 0 "info over TCP"
rm -f com.rec
vqctl flash image.vqf --link tcp --host 127.0.0.1 --tcp-port "$port"
expect_rc 0 "flash over TCP"
same_bytes image.vqf com.rec "flash over TCP"
vqctl name Hall-2 --link usb --port COM8
expect_rc 0 "name on COM8"
vqctl config save unit.json --link usb --port COM8
expect_rc 0 "config save"
grep -q '"Hall-2"' unit.json || fail "config save: the unit name is not in the file"
vqctl config restore unit.json --link tcp --host 127.0.0.1 --tcp-port "$port" --no-network
expect_rc 0 "config restore"

# vqsim.exe, the simulated unit on Windows, and two units at once.
start_unit win wine "$vqsim_exe" --tcp 127.0.0.1:0 --record win.rec --restart-delay 300
win_port=$(tcp_port win)
vqctl flash image.vqf --link tcp --host 127.0.0.1 --tcp-port "$win_port"
expect_rc 0 "flash on vqsim.exe"
same_bytes image.vqf win.rec "flash on vqsim.exe"
# The units of one run share the TCP port: the second listens on another address.
start_unit second "$host_vqsim" --tcp "127.0.0.2:$win_port" --record second.rec --restart-delay 300
rm -f win.rec
vqctl flash image.vqf --parallel --link tcp --host 127.0.0.1 --host 127.0.0.2 --tcp-port "$win_port"
expect_rc 0 "flash --parallel on two units"
same_bytes image.vqf win.rec "flash --parallel, first unit"
same_bytes image.vqf second.rec "flash --parallel, second unit"

# Ctrl-C in the middle of a transfer: the first only warns (stopping leaves the unit without
# firmware), the second stops it, and vqctl ends as a program ended by Ctrl-C after saying what it left.
start_unit slow "$host_vqsim" --tcp 127.0.0.3:0 --baud 9600 --restart-delay 300
# The last run's output goes first: the background program empties these files only once it has
# started, and a progress figure left in them would send the Ctrl-C before it can be caught.
rm -f out.txt err.txt
wine "$vqctl_exe" flash image.vqf --link tcp --host 127.0.0.3 --tcp-port "$(tcp_port slow)" >out.txt 2>err.txt &
flash=$!
wait_for() {  # wait_for PATTERN: until the output has it, at most 30 s
  for _ in $(seq 1 300); do grep -qsE "$1" out.txt err.txt && return 0; sleep 0.1; done
  return 1
}
wait_for '[1-9][0-9]?%' || fail "Ctrl-C mid-flash: no progress shown"
kill -INT "$flash"  # Wine hands it to the program as Ctrl-C
wait_for 'Ctrl-C again stops it' || fail "Ctrl-C mid-flash: no warning: $(tail -2 err.txt)"
kill -INT "$flash"
for _ in $(seq 1 300); do kill -0 "$flash" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$flash" 2>/dev/null
wait "$flash"; rc=$?
# 0xC000013A, the end of a program stopped by Ctrl-C, as Wine gives its low byte to the Linux side.
[ "$rc" -eq 58 ] || fail "Ctrl-C mid-flash: exit $rc, not 58 (0xC000013A): $(tail -3 err.txt)"
grep -q 'stopped during the transfer' err.txt || fail "Ctrl-C mid-flash: not told what was left: $(tail -3 err.txt)"

[ $failures -eq 0 ] && echo "vqctl.exe end to end: all passed"
exit $((failures > 0))

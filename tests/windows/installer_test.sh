#!/usr/bin/env bash
# The Windows installer under Wine, as an administrator uses it from a script: a silent install into
# its folder under Program Files, the programs and the Start menu entry there, vqctl.exe run from the
# installed folder, and a silent uninstall that leaves none of it behind.
# usage: installer_test.sh INSTALLER PROGRAM.exe...   (WINEPREFIX set, its server running)
# PROGRAM.exe: the programs the build installs. Exits 77 (a skip) when the installer has not been made:
# scripts/test --windows makes it.
set -uo pipefail
installer=$1; shift
expected=(Uninstall.exe "$@")
if [ ! -f "$installer" ]; then
  echo "SKIPPED: no installer at $installer (made by cpack -G NSIS in the build folder)"
  exit 77
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The folder it installs into, as Windows and Linux name it. (/D= would name another, but it must come
# unquoted, and Wine quotes an argument with a space when it hands it on.)
win_dir='C:\Program Files\VQ-VELKOR9 Device Manager'
dir="$WINEPREFIX/drive_c/Program Files/VQ-VELKOR9 Device Manager"
trap 'rm -rf "$dir"' EXIT

wine "$installer" /S >/dev/null 2>&1 </dev/null
rc=$?
[ "$rc" -eq 0 ] || fail "the silent install exited $rc"

for f in "${expected[@]}"; do
  [ -f "$dir/$f" ] || fail "$f is not in the installed folder"
done
# One folder, the programs side by side: nothing beneath it, nothing else in it.
extra=$(cd "$dir" 2>/dev/null && find . -mindepth 1 | sed 's|^\./||' | sort | grep -vxF -f <(printf '%s\n' "${expected[@]}"))
[ -z "$extra" ] || fail "the installed folder holds more than the programs: $extra"

# The uninstaller is registered with the system, under the key the Apps list reads.
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VQ-VELKOR9 Device Manager'
wine reg query "$key" /v UninstallString >reg.out 2>/dev/null </dev/null
grep -qF "$win_dir\\Uninstall.exe" reg.out || fail "no uninstaller registered: $(tr -d '\r' <reg.out)"
rm -f reg.out

# The Start menu folder: every user's when installed by an administrator (as Wine's user is), the
# installing user's otherwise.
menu=
for m in "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
         "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs; do
  [ -d "$m/VQ-VELKOR9 Device Manager" ] && menu="$m/VQ-VELKOR9 Device Manager"
done
if [ -z "$menu" ]; then
  fail "no Start menu folder \"VQ-VELKOR9 Device Manager\""
else
  [ -f "$menu/Uninstall.lnk" ] || fail "the Start menu has no Uninstall entry"
  if [[ " ${expected[*]} " == *" vqmanager.exe "* ]]; then
    link="$menu/VQ-VELKOR9 Device Manager.lnk"
    if [ ! -f "$link" ]; then
      fail "the Start menu has no entry \"VQ-VELKOR9 Device Manager\": $(ls "$menu")"
    else
      # The program it starts (a shell link keeps the path in the system's code page), and its working
      # folder (in UTF-16), the user's documents folder, where the program may write its settings file.
      strings -a "$link" | grep -qxF "$win_dir\\vqmanager.exe" ||
        fail "the Start menu entry does not start the installed vqmanager.exe: $(strings -a "$link")"
      strings -el "$link" | grep -qxF '%USERPROFILE%\Documents' ||
        fail "the Start menu entry does not start in the user's documents folder: $(strings -el "$link")"
    fi
  fi
fi

version=$(wine "$dir/vqctl.exe" --version 2>&1 </dev/null | tr -d '\r')
[[ "$version" =~ ^vqctl\ [0-9]+\.[0-9]+ ]] || fail "vqctl.exe --version from the installed folder said: $version"

# The uninstaller copies itself to a temporary folder, starts the copy and returns at once; the copy
# removes the folder, the uninstaller included, when it is done.
wine "$dir/Uninstall.exe" /S >/dev/null 2>&1 </dev/null
rc=$?
[ "$rc" -eq 0 ] || fail "the silent uninstall exited $rc"
registered() { wine reg query "$key" >/dev/null 2>&1 </dev/null; }
# Done when all of it is gone; a minute is a ceiling for a loaded machine, not a measurement.
for _ in $(seq 1 300); do
  [ -e "$dir" ] || { [ -n "$menu" ] && [ -e "$menu" ]; } || registered || break
  sleep 0.2
done
left=$(cd "$dir" 2>/dev/null && find . -mindepth 1 | sed 's|^\./||')
[ ! -e "$dir" ] || fail "the uninstall left the installed folder behind, holding: ${left:-nothing}"
[ -z "$menu" ] || [ ! -e "$menu" ] || fail "the uninstall left the Start menu folder: $(ls "$menu")"
registered && fail "the uninstall left its registration behind"

[ $failures -eq 0 ] && echo "installer: all passed"
exit $((failures > 0))

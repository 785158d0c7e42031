#!/usr/bin/env bash
# Makes the Debian package with scripts/package (or takes the .deb given) and checks it from the
# outside, as a technician's machine would see it: its control fields and computed dependencies, its
# programs run from the extracted tree, the desktop entry and metainfo pass their validators, the
# icons are there at their sizes, and the manual pages and the bash completion know every option
# and command the programs' --help names.
#   tests/packaging/package_test.sh [PACKAGE.deb]
# Exits 77 (skipped) when a tool it needs is missing.
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
app_id=invalid.vq_velkor9.vqmanager

missing=()
for tool in cmake cpack dpkg-deb dpkg-shlibdeps file desktop-file-validate appstreamcli groff gzip; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIPPED: the package cannot be made or checked without: ${missing[*]}" \
    "(apt-get install dpkg-dev file desktop-file-utils appstream groff-base)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

deb=${1:-}
if [ -z "$deb" ]; then
  echo "== scripts/package"
  # The build's output is shown as it goes; its last line names the package.
  "$root/scripts/package" | tee "$work/package.log" || { echo "FAIL: scripts/package failed"; exit 1; }
  deb=$(tail -n 1 "$work/package.log")
fi
[ -f "$deb" ] || { echo "FAIL: no package at '$deb'"; exit 1; }
echo "== checking $deb"
tree=$work/tree
dpkg-deb -x "$deb" "$tree" || { echo "FAIL: dpkg-deb -x could not extract the package"; exit 1; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# ---- control fields
field() { dpkg-deb --field "$deb" "$1"; }
version=$(field Version)
[ "$(field Package)" = vqmanager ] || fail "package name is '$(field Package)'"
[ "$(field Section)" = electronics ] || fail "section is '$(field Section)'"
[[ $(field Maintainer) == *"<devel@vq-velkor9.invalid>" ]] || fail "maintainer is '$(field Maintainer)'"
description=$(field Description)
[ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ] || fail "the description has no long text: '$description'"
[ "$(printf '%s\n' "$description" | awk 'length > 80' | wc -l)" -eq 0 ] ||
  fail "the description has lines wider than 80 columns: '$description'"
# Computed by dpkg-shlibdeps from the programs: without it Depends would be empty.
depends=$(field Depends)
for lib in libc6 libstdc++6 libqt6widgets6 libcurl4; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "Depends lacks $lib: '$depends'"
done
owners=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv --numeric-owner | awk '$2 != "0/0"')
[ -z "$owners" ] || fail "files not owned by root: $owners"
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v -e '^\./$' -e '^\./usr/' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"

# ---- the programs run from the extracted tree
bin=$tree/usr/bin
for program in vqmanager vqctl vqsim; do
  if [ ! -x "$bin/$program" ]; then
    fail "usr/bin/$program is missing or not executable"
    continue
  fi
  said=$("$bin/$program" --version 2>&1)
  [ "$said" = "$program $version" ] || fail "$program --version says '$said', the package is $version"
done

# ---- desktop entry
desktop=$tree/usr/share/applications/$app_id.desktop
if [ -f "$desktop" ]; then
  said=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$said" ] || fail "desktop-file-validate: $said"
  exec_line=$(sed -n 's/^Exec=//p' "$desktop")
  [ -x "$bin/${exec_line%% *}" ] || fail "the desktop entry runs '$exec_line', which is not in usr/bin"
  [ "$(sed -n 's/^Icon=//p' "$desktop")" = "$app_id" ] || fail "the desktop entry's icon is not $app_id"
else
  fail "no desktop entry usr/share/applications/$app_id.desktop"
fi

# ---- metainfo
metainfo=$tree/usr/share/metainfo/$app_id.metainfo.xml
if [ -f "$metainfo" ]; then
  said=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $said"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"
  newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
  [ "$newest" = "$version" ] || fail "the metainfo's newest release is '$newest', the package is $version"
else
  fail "no metainfo usr/share/metainfo/$app_id.metainfo.xml"
fi

# ---- icons
icons=$tree/usr/share/icons/hicolor
for size in 16 22 24 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/$app_id.png
  [[ $(file -b "$png" 2>&1) == "PNG image data, $size x $size,"* ]] || fail "no ${size}x$size PNG icon at $png"
done
grep -q '<svg' "$icons/scalable/apps/$app_id.svg" 2>/dev/null || fail "no scalable icon"

# ---- manual pages: they render without warnings and name every option the program's help names
options_of() { "$@" --help 2>&1 | grep -oE '(^|[ ,])--[a-z][a-z0-9-]*' | sed 's/^[ ,]//' | sort -u; }
vqctl_verbs=$("$bin/vqctl" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF {print $1}')
[ -n "$vqctl_verbs" ] || fail "vqctl --help lists no commands"
for program in vqmanager vqctl vqsim; do
  page=$tree/usr/share/man/man1/$program.1.gz
  if [ ! -f "$page" ]; then
    fail "no manual page usr/share/man/man1/$program.1.gz"
    continue
  fi
  warnings=$(gzip -dc "$page" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$program.1 renders with warnings: $warnings"
  # The source, with troff's escaped hyphens and font changes taken out.
  text=$(gzip -dc "$page" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g')
  [[ $(head -n 1 <<<"$text") == *"\"vqmanager $version\""* ]] || fail "$program.1 is not of version $version"
  wanted=$(options_of "$bin/$program")
  if [ "$program" = vqctl ]; then
    wanted+=$'\n'$(for verb in $vqctl_verbs; do options_of "$bin/vqctl" "$verb"; done)
    for verb in $vqctl_verbs; do
      grep -qE "^\.(B|BI|BR|TP) *\"?$verb([ \"]|$)" <<<"$text" || fail "vqctl.1 does not describe the command $verb"
    done
  fi
  for option in $(sort -u <<<"$wanted"); do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$text" || fail "$program.1 does not describe $option"
  done
done

# ---- bash completion: found where bash-completion looks, and offering every command and option
completion=$tree/usr/share/bash-completion/completions/vqctl
if [ -f "$completion" ]; then
  # complete WORD...: what the completion offers with the cursor after the last word.
  complete_script='source "$1"; shift; _vqctl_sysfs=${fake_sysfs:-$_vqctl_sysfs}
    COMP_WORDS=(vqctl "$@"); COMP_CWORD=$#; COMPREPLY=(); _vqctl; printf "%s\n" "${COMPREPLY[@]}"'
  offered() { bash -c "$complete_script" complete "$completion" "$@" 2>&1; }
  [ "$(offered "" | sort)" = "$(sort <<<"$vqctl_verbs")" ] ||
    fail "the completion offers the commands '$(offered "" | xargs)', vqctl has '$(xargs <<<"$vqctl_verbs")'"
  for verb in "" $vqctl_verbs; do
    # shellcheck disable=SC2086 # no verb: the options before one
    have=$(offered $verb -- | sort)
    # shellcheck disable=SC2086
    for option in $(options_of "$bin/vqctl" $verb); do
      grep -qx -- "$option" <<<"$have" || fail "the completion of 'vqctl $verb' lacks $option"
    done
  done
  [ "$(offered flash --link "" | xargs)" = "usb rs232 tcp" ] || fail "the completion of --link offers '$(offered flash --link "" | xargs)'"
  # usb:SERIAL after --port, from the serial numbers of the USB devices behind the ports; bash splits
  # the word at ':' and completes what follows it.
  sys=$work/sys
  mkdir -p "$sys/devices/usb1/1-2/1-2:1.0/ttyUSB0" "$sys/class/tty/ttyUSB0"
  echo 10c4 >"$sys/devices/usb1/1-2/idVendor"
  echo VQ0042 >"$sys/devices/usb1/1-2/serial"
  ln -s "$sys/devices/usb1/1-2/1-2:1.0/ttyUSB0" "$sys/class/tty/ttyUSB0/device"
  on_sys() { fake_sysfs=$sys offered "$@"; }
  [ "$(on_sys flash --port usb :)" = "VQ0042" ] || fail "the completion of --port usb: offers '$(on_sys flash --port usb : | xargs)'"
  [ "$(on_sys --port us)" = "usb:VQ0042" ] || fail "the completion of --port us offers '$(on_sys --port us | xargs)'"
  if [ -f /usr/share/bash-completion/bash_completion ]; then
    # bash-completion loads it by the command's name, on first use, from the data folders.
    loaded=$(BASH_COMPLETION_USER_DIR=$work/nothing XDG_DATA_DIRS=$tree/usr/share bash -c '
      source /usr/share/bash-completion/bash_completion; _completion_loader vqctl; complete -p vqctl' 2>&1)
    [[ $loaded == *"-F _vqctl vqctl" ]] || fail "bash-completion does not load the completion of vqctl: '$loaded'"
  fi
else
  fail "no bash completion usr/share/bash-completion/completions/vqctl"
fi

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "The package passed every check."

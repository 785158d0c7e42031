# Shared by scripts/test and scripts/demo: install what the build needs, then configure and build.
# shellcheck shell=bash

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

# Debian packages the build, the tests, the demo and the Debian package need; the last line is the X
# server, window manager and X tools that tests/x11 drive vqmanager on a real desktop with, then what
# tests/ansible runs the collection in ansible/ with.
VQ_PACKAGES=(build-essential cmake ninja-build ccache pkg-config python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev libxkbcommon-dev
  libcurl4-openssl-dev libcli11-dev nlohmann-json3-dev
  fonts-dejavu-core fonts-dejavu-extra
  dpkg-dev file desktop-file-utils appstream groff-base bash-completion
  xvfb openbox xdotool x11-utils xclip imagemagick
  ansible-core)
# What the Windows build needs besides: the cross compiler, Wine to run its tests, NSIS for the installer.
VQ_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 nsis)

# vq_install_packages [more packages...]: the build's packages and these, those not installed yet.
vq_install_packages() {
  local missing=()
  for p in "${VQ_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then SUDO=sudo; else
      echo "error: these packages are missing and this user cannot install them: ${missing[*]}" >&2
      return 1
    fi
  fi
  ${SUDO:-} apt-get update
  DEBIAN_FRONTEND=noninteractive ${SUDO:-} apt-get install -y --no-install-recommends "${missing[@]}"
}

# The compiler cache is kept between runs; relative paths let clones in other folders share it.
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

# vq_configure DIR [cmake options...]: configure DIR (once; again when the options change).
vq_configure() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null
}

# vq_build DIR [cmake options...]: configure (once) and build everything in DIR.
vq_build() {
  local dir=$1; shift
  vq_configure "$dir" "$@"
  cmake --build "$dir" -j "$(nproc)"
}

# The Windows build: the same sources through the mingw-w64 cross compiler.
VQ_WINDOWS_TOOLCHAIN="$ROOT/cmake/toolchain-mingw-w64.cmake"

# vq_wine_prefix DIR: a Wine prefix of DIR's own, made once, with its server kept running so that each
# program starts in a tenth of a second (vq_wine_stop ends it).
vq_wine_prefix() {
  export WINEPREFIX="$1/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== making the Wine prefix $WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
  fi
  # The server the set-up left behind ends on its own; then one that stays.
  wineserver -w 2>/dev/null || true
  wineserver -p 2>/dev/null || true
  # Wine's own services start with the first program and outlive it: started here, they hold no test's
  # output open (CTest would wait for them).
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
}
vq_wine_stop() { wineserver -k 2>/dev/null || true; }

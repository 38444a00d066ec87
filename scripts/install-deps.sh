#!/usr/bin/env bash
# Installs everything the native build, the Windows cross build, the tests under Wine and
# on the Wayland compositors, the packages and their checks, the benchmarks and the fuzzers
# need, from Debian's archive. Safe to run again.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libpng-dev zlib1g-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy valgrind
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev
  wine wine64 xvfb xdotool x11-utils imagemagick
  fonts-wqy-microhei fonts-dejavu-core fonts-wine
  dpkg-dev xsnow procps python3
  libx11-dev libxext-dev libxfixes-dev libxrandr-dev libxi-dev libxss-dev
  openbox picom hsetroot x11-xserver-utils
  libgtk-3-dev libayatana-appindicator3-dev adwaita-icon-theme trayer xfce4-panel dbus dbus-x11
  # the desktops the native program is checked on (tests/e2e/x11_desktops.py)
  lxpanel xfwm4 fluxbox icewm i3-wm i3status awesome kwin-x11 metacity tint2
  # the user busy elsewhere (tests/e2e/x11_busy.py) and the long run (scripts/x11-soak.sh)
  xterm wmctrl xrestop
  # The Wayland back end's build, and the headless compositors of its end-to-end checks
  # with their screenshot and input tools (GNOME Shell's over D-Bus, through python3-gi).
  libwayland-dev wayland-protocols libxkbcommon-dev plasma-wayland-protocols
  sway swaybg grim wtype wev wayland-utils xwayland weston kwin-wayland
  gnome-shell dconf-service gsettings-desktop-schemas libglib2.0-bin python3-gi
  passwd util-linux iproute2
  # The packages and their checks.
  lintian desktop-file-utils appstream python3-pefile zip unzip debootstrap
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The Windows build compiles libpng from Debian's own source package.
SRC_LIST=/etc/apt/sources.list.d/wintrel-deb-src.sources
need_update=0
if [ ! -f "$SRC_LIST" ]; then
  $SUDO tee "$SRC_LIST" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=300 update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# The newcomer's test of the packages, on fresh Debian 12 systems made here with
# debootstrap (as root; it downloads what a new machine would and takes a good while, so
# scripts/test.sh does not run it):
#   1. build: a minimal Debian 12 that has nothing but what debootstrap puts there; the
#      repository's committed state cloned into it; `scripts/package.sh`, the one command,
#      run there as a newcomer would: it installs what it needs itself and makes both
#      packages;
#   2. install: a second minimal Debian 12, without any of that; the .deb made in 1
#      installed with `apt install ./wintrel_<version>_amd64.deb` (apt brings what the
#      package depends on, nothing else), `wintrel --version`, every library of the
#      program found, and the program started on a virtual display (Xvfb and xdotool put
#      in for the test) until snow shows, then ended with Esc and exit code 0.
# usage: scripts/fresh-machine-check.sh [WORKDIR]    (default /var/tmp/wintrel-fresh)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=${1:-/var/tmp/wintrel-fresh}
MIRROR=http://deb.debian.org/debian
[ "$(id -u)" -eq 0 ] || { echo "run as root: it makes chroots" >&2; exit 2; }
command -v debootstrap >/dev/null || bash "$ROOT/scripts/install-deps.sh"

mounted=()
unmount_all() {
  local m
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
  mounted=()
}
trap unmount_all EXIT

# A minimal Debian 12 in $1, with the kernel's file systems and the host's name service.
fresh_system() {
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir"
  echo "debootstrap --variant=minbase bookworm $dir"
  debootstrap --variant=minbase bookworm "$dir" "$MIRROR" >"$dir.debootstrap.log" 2>&1 ||
    { tail -20 "$dir.debootstrap.log"; exit 1; }
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  for fs in proc sys dev dev/pts; do
    mount --bind "/$fs" "$dir/$fs"
    mounted+=("$dir/$fs")
  done
}

in_system() {
  local dir=$1
  shift
  chroot "$dir" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM=dumb "$@"
}

t0=$(date +%s)
BUILD=$WORK/build-machine
fresh_system "$BUILD"
git clone -q --no-hardlinks "$ROOT" "$BUILD/root/wintrel"
echo "== on the new build machine: scripts/package.sh (log: $BUILD.package.log)"
if ! in_system "$BUILD" bash -c 'cd /root/wintrel && scripts/package.sh' >"$BUILD.package.log" 2>&1; then
  tail -40 "$BUILD.package.log"
  echo "FAIL scripts/package.sh on a fresh Debian 12"
  exit 1
fi
grep '^made ' "$BUILD.package.log"
deb=$(ls "$BUILD"/root/wintrel/build/packages/wintrel_*_amd64.deb)
echo "built in $(($(date +%s) - t0)) s"
unmount_all

t1=$(date +%s)
USE=$WORK/user-machine
fresh_system "$USE"
cp "$deb" "$USE/root/"
name=$(basename "$deb")
echo "== on the new user machine: apt install ./$name (log: $USE.install.log)"
in_system "$USE" bash -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./root/$name" \
  >"$USE.install.log" 2>&1 || { tail -30 "$USE.install.log"; echo "FAIL apt install ./$name"; exit 1; }
grep -E "^[0-9]+ upgraded, [0-9]+ newly installed" "$USE.install.log"
in_system "$USE" wintrel --version | head -1
missing=$(in_system "$USE" ldd /usr/bin/wintrel | grep "not found" || true)
[ -z "$missing" ] || { echo "FAIL libraries not found: $missing"; exit 1; }
echo "every library of /usr/bin/wintrel is found"

# For the test only: a virtual display and a way to press Esc.
in_system "$USE" bash -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends xvfb xdotool x11-apps x11-utils python3-minimal" \
  >>"$USE.install.log" 2>&1
cat >"$USE/root/run.sh" <<'RUN'
set -u
Xvfb :5 -screen 0 1280x720x24 -br -nolisten tcp >/tmp/xvfb.log 2>&1 &
xvfb=$!
export DISPLAY=:5
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
wintrel 2>/tmp/wintrel.stderr &
prog=$!
win=""
for _ in $(seq 150); do
  win=$(xdotool search --onlyvisible --class wintrel 2>/dev/null | head -1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "no overlay window"; cat /tmp/wintrel.stderr; kill $prog $xvfb; exit 1; }
# Snow: pixels of the screen that are neither the black desktop nor the key colour.
cat >/tmp/snow.py <<'PY'
import struct, sys
d = sys.stdin.buffer.read()
h = struct.unpack(">25I", d[:100])
size, byte_order, bpp, width, height, per_line, ncolors = h[0], h[7], h[11], h[4], h[5], h[12], h[19]
data = d[size + 12 * ncolors:]
order = "little" if byte_order == 0 else "big"
count = 0
for y in range(height):
    row = data[y * per_line:y * per_line + width * 4]
    for x in range(0, len(row), 4):
        v = int.from_bytes(row[x:x + 4], order) & 0xFFFFFF
        count += v not in (0, 0xF0F0F0)
print(count if bpp == 32 else 0)
PY
snow=0
for _ in $(seq 100); do
  xwd -root -silent >/root/screen.xwd
  snow=$(python3 /tmp/snow.py </root/screen.xwd 2>/dev/null || echo 0)
  [ "$snow" -gt 200 ] && break
  sleep 0.2
done
echo "overlay window $win, $snow snow pixels on the screen"
xdotool windowfocus --sync "$win" key Escape
for _ in $(seq 100); do kill -0 $prog 2>/dev/null || break; sleep 0.1; done
wait $prog
code=$?
kill $xvfb
echo "Esc ended wintrel with exit code $code"
[ "$snow" -gt 200 ] && [ $code -eq 0 ]
RUN
if in_system "$USE" bash /root/run.sh; then
  convert "xwd:$USE/root/screen.xwd" "$WORK/user-machine-screen.png" 2>/dev/null &&
    echo "the screen with the snow: $WORK/user-machine-screen.png"
  echo "installed and run in $(($(date +%s) - t1)) s"
  echo "PASS the packages built and installed on fresh Debian 12 systems"
else
  echo "FAIL the installed program on a fresh Debian 12"
  exit 1
fi

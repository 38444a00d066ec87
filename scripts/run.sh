#!/usr/bin/env bash
# Sets everything up, builds the program and runs it: in your session as it is, when there
# is one (a Wayland session: the program's Wayland back end where the compositor offers the
# layer shell, else its X11 back end through XWayland; an X session: X11), until it ends
# (a click on a flake and Esc, or the tray icon's menu). Without any display it runs for a
# few seconds on headless sway (or, if sway is not installed, on a virtual X display),
# saving a screenshot whose path is printed. Safe to run again.
#   scripts/run.sh            the native Linux program (build/linux/wintrel)
#   scripts/run.sh --wayland  the same, its Wayland back end forced (WINTREL_BACKEND=wayland)
#   scripts/run.sh --x11      the same, its X11 back end forced (WINTREL_BACKEND=x11)
#   scripts/run.sh --wine     the Windows program (build/windows/wintrel.exe) under Wine
#   WINTREL_RUN_SECONDS       how long the headless run lasts (default 6)
#   WINTREL_BACKEND           wayland or x11, as the options above
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

route=native
case "${1:-}" in
  "") ;;
  --wine) route=wine ;;
  --wayland) export WINTREL_BACKEND=wayland ;;
  --x11) export WINTREL_BACKEND=x11 ;;
  *) echo "usage: scripts/run.sh [--wayland | --x11 | --wine]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
mkdir -p build
on_display=0
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then on_display=1; fi
on_wayland=0
if [ -n "${WAYLAND_DISPLAY:-}" ]; then
  socket=$WAYLAND_DISPLAY
  case "$socket" in /*) ;; *) socket="${XDG_RUNTIME_DIR:-/nonexistent}/$socket" ;; esac
  if [ -S "$socket" ]; then on_wayland=1; fi
fi

if [ "$route" = native ]; then
  echo "building the native program (build/linux)"
  cmake --preset linux >build/linux-configure.log 2>&1 || { cat build/linux-configure.log; exit 1; }
  cmake --build --preset linux -j 2 --target wintrel
  if [ $on_wayland = 1 ] || [ $on_display = 1 ]; then
    exec python3 tests/e2e/run_once.py --native build/linux/wintrel --display
  fi
  # No session: a headless one, sway (Wayland) where it is installed unless X11 was asked for.
  if [ "${WINTREL_BACKEND:-}" != x11 ] && command -v sway >/dev/null && command -v grim >/dev/null; then
    cmake --build --preset linux -j 2 --target wl_pointer >/dev/null
    exec python3 tests/e2e/run_once.py --native build/linux/wintrel --virtual --wayland \
      --seconds "${WINTREL_RUN_SECONDS:-6}" --out build/run-native
  fi
  exec python3 tests/e2e/run_once.py --native build/linux/wintrel --virtual \
    --seconds "${WINTREL_RUN_SECONDS:-6}" --out build/run-native
fi

bash scripts/fetch-libpng-source.sh >/dev/null
echo "building the Windows program (build/windows)"
cmake --preset windows >build/windows-configure.log 2>&1 || { cat build/windows-configure.log; exit 1; }
cmake --build --preset windows -j 2

exe=build/windows/wintrel.exe
if [ ! -f "$exe" ]; then
  echo "wintrel.exe is not built yet (the program's libraries are missing); running the window system's smoke program instead"
  exe=build/windows/wintrel-smoke.exe
fi

if [ $on_display = 1 ]; then
  exec python3 tests/e2e/run_once.py --exe "$exe" --display
fi
exec python3 tests/e2e/run_once.py --exe "$exe" --virtual --seconds "${WINTREL_RUN_SECONDS:-6}"

#!/usr/bin/env bash
# Sets everything up, builds the program and runs it: on your X display when DISPLAY is
# set and usable (the snow falls over your desktop; Esc or the tray icon's menu ends it),
# otherwise for a few seconds on a virtual X display, saving a screenshot whose path is
# printed. Safe to run again.
#   scripts/run.sh          the native Linux program (build/linux/wintrel)
#   scripts/run.sh --wine   the Windows program (build/windows/wintrel.exe) under Wine
#   WINTREL_RUN_SECONDS     how long the virtual-display run lasts (default 6)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

route=native
case "${1:-}" in
  "") ;;
  --wine) route=wine ;;
  *) echo "usage: scripts/run.sh [--wine]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
mkdir -p build
on_display=0
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then on_display=1; fi

if [ "$route" = native ]; then
  echo "building the native program (build/linux)"
  cmake --preset linux >build/linux-configure.log 2>&1 || { cat build/linux-configure.log; exit 1; }
  cmake --build --preset linux -j 2 --target wintrel
  if [ $on_display = 1 ]; then
    exec python3 tests/e2e/run_once.py --native build/linux/wintrel --display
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

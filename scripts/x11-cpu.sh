#!/usr/bin/env bash
# Builds the native wintrel (build/linux) and wintrel.exe (MinGW-w64, Release, in
# build/perf-win) and measures, in one run on Xvfb at 1920 x 1080 under openbox, the CPU of
# each beside xsnow, without and with a compositing manager (picom). Options are passed
# to scripts/x11_cpu.py (--seconds, --warmup, --idle, --only, --out).
#   WINTREL_JOBS  parallel build jobs (default 2)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
JOBS=${WINTREL_JOBS:-2}
bash scripts/build-native.sh wintrel
DIR=build/perf-win
if [ ! -f "$DIR/CMakeCache.txt" ]; then
  bash scripts/fetch-libpng-source.sh >/dev/null
  cmake -S . -B "$DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DWINTREL_TESTS=OFF -DWINTREL_WINE_TESTS=OFF >/dev/null
fi
cmake --build "$DIR" -j "$JOBS" --target wintrel >/dev/null
exec python3 scripts/x11_cpu.py "$@"

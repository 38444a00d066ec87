#!/usr/bin/env bash
# The long run of the Windows build under Wine (not part of scripts/test.sh): wintrel.exe,
# with a sampler of its own GDI and USER objects, for 30 minutes on a 1920 x 1080 virtual
# X screen (Wine's windows straight on it under openbox; --desktop virtual: inside Wine's
# virtual desktop); memory from /proc and the object counts every minute go to
# build/wine-soak/soak.csv.
#   scripts/wine-soak.sh [--minutes M] [--period S] [--size WxH] ...  (see tests/e2e/wine_soak.py)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
if [ ! -f build/windows/wintrel-counted.exe ]; then
  bash scripts/fetch-libpng-source.sh
  cmake --preset windows
  cmake --build --preset windows -j "${WINTREL_JOBS:-2}"
fi
exec python3 tests/e2e/wine_soak.py "$@"

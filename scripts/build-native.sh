#!/usr/bin/env bash
# Configures (preset linux) and builds the given targets of the native build in
# build/linux, quietly, for the scripts that measure or run the native program.
#   scripts/build-native.sh TARGET...
#   WINTREL_JOBS  parallel build jobs (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux >/dev/null
cmake --build --preset linux -j "${WINTREL_JOBS:-2}" --target "$@" >/dev/null

#!/usr/bin/env bash
# Builds the native wintrel (build/linux) and measures, in one run on four headless Wayland
# compositors (sway, KWin, weston, GNOME Shell) at 1920 x 1080, its CPU beside xsnow's,
# every process involved counted (compositor, Xwayland, the program). Needs root: the
# compositors run as a user the script creates and removes (tests/e2e/wayland_harness.py).
# Options are passed to scripts/wayland_cpu.py (--seconds, --warmup, --idle, --compositor,
# --out).
#   WINTREL_JOBS  parallel build jobs (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-native.sh wintrel wl_pointer
AS_ROOT=()
if [ "$(id -u)" -ne 0 ]; then AS_ROOT=(sudo -E); fi
exec "${AS_ROOT[@]}" python3 scripts/wayland_cpu.py "$@"

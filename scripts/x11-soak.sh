#!/usr/bin/env bash
# The native program's long run on Xvfb (about 30 minutes; not part of scripts/test.sh):
# builds build/linux/wintrel and runs scripts/x11_soak.py with the options given
# (--minutes, --sample, --picom-every, --out). Its resident memory, open files, X
# resources and shared memory must stay flat after the warm-up while picom comes and goes,
# the pointer wanders and the panel is restarted; nothing of it may be left after Esc,
# after SIGKILL (the next start cleans up) and after the X server dies.
#   WINTREL_JOBS  parallel build jobs (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-native.sh wintrel
exec python3 scripts/x11_soak.py "$@"

#!/usr/bin/env bash
# Builds the packages into build/packages/, after installing what it needs
# (scripts/install-deps.sh; as root or with sudo). Safe to run again.
#   scripts/package.sh           both packages
#   scripts/package.sh --deb     wintrel_<version>_amd64.deb, the native program for Debian
#   scripts/package.sh --zip     wintrel-<version>-win64.zip, the Windows program
#   --fresh                      (with any of them) build from nothing, not on what an
#                                earlier run left in build/package or build/windows
# Installing the Debian package: sudo apt install ./build/packages/wintrel_<version>_amd64.deb
#   WINTREL_JOBS  parallel build jobs (default 2)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
JOBS=${WINTREL_JOBS:-2}

deb=0 zip=0 fresh=0
for arg in "$@"; do
  case "$arg" in
    --deb) deb=1 ;;
    --zip) zip=1 ;;
    --fresh) fresh=1 ;;
    *) echo "usage: scripts/package.sh [--deb] [--zip] [--fresh]" >&2; exit 2 ;;
  esac
done
if [ $deb = 0 ] && [ $zip = 0 ]; then deb=1 zip=1; fi

bash scripts/install-deps.sh
if [ -d .git ] || [ -f .git ]; then
  if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
    echo "note: the sources have changes that are not committed; they go into the packages"
  fi
fi
OUT=build/packages
mkdir -p "$OUT"
made=()

# Configures and builds a preset, then runs CPack in its build folder.
package() {
  local preset=$1 dir=$2
  shift 2
  if [ $fresh = 1 ]; then rm -rf "$dir"; fi
  mkdir -p build
  echo "configuring $dir"
  cmake --preset "$preset" >"build/package-$preset-configure.log" 2>&1 ||
    { cat "build/package-$preset-configure.log"; exit 1; }
  echo "building $dir"
  cmake --build --preset "$preset" -j "$JOBS" "$@"
  rm -rf "$dir/cpack"
  (cd "$dir" && cpack -B "$ROOT/$dir/cpack" >cpack.log 2>&1) || { cat "$dir/cpack.log"; exit 1; }
}

if [ $deb = 1 ]; then
  # Only what the package holds (installing builds nothing more in these presets).
  package package build/package --target wintrel wintrel_package_files
  file=$(cd build/package/cpack && ls wintrel_*_amd64.deb)
  cp "build/package/cpack/$file" "$OUT/"
  made+=("$OUT/$file")
fi

if [ $zip = 1 ]; then
  bash scripts/fetch-libpng-source.sh >/dev/null
  package windows build/windows --target wintrel
  file=$(cd build/windows/cpack && ls wintrel-*-win64.zip)
  cp "build/windows/cpack/$file" "$OUT/"
  made+=("$OUT/$file")
fi

for f in "${made[@]}"; do
  echo "made $f ($(stat -c %s "$f") bytes)"
done

#!/usr/bin/env bash
# Sets everything up, builds and runs every test:
#   1. the native build (preset linux) and its tests,
#   2. the sanitizer build (preset linux-asan) and its tests, a short run of every fuzz
#      target (scripts/fuzz-smoke.sh) and the program under valgrind
#      (scripts/valgrind-sim.sh),
#   3. the native program on X11 (built by preset linux) end to end on Xvfb: bare, with
#      openbox and picom (clicks through the overlay, a resized screen, a changed work area,
#      a window manager starting later, display faults), the screen read back against the
#      composed pixels, its tray icon, menu and message boxes (trayer and xfce4-panel),
#      displays and desktops out of the common (tests/e2e/x11_faults.py), the program
#      out of the way while the user is busy elsewhere (tests/e2e/x11_busy.py),
#      30 s of the sanitized build, and the matrix of desktops (eight window managers with
#      their panels, each without and with a compositor: tests/e2e/x11_desktops.py): a
#      quarter of it on each run, chosen by the number of commits, so that four runs in a
#      row cover it; all of it with --matrix,
#   4. the Wayland sessions of the end-to-end checks on headless sway, KWin, weston and
#      GNOME Shell (a window of the tests' own, clicks and keys reaching it), the program
#      on each (the Wayland back end on sway and KWin, X11 through XWayland on weston and
#      GNOME Shell: snow over a Wayland window, clicks through, Esc), its faults (scales,
#      an output removed, the compositor killed, no layer shell), the program out of the
#      way on sway while the user is busy elsewhere (tests/e2e/wayland_busy.py) and 30 s of
#      the sanitized build on sway,
#   5. the Windows build (preset windows), a check that its executables import only
#      system libraries, and the end-to-end scenarios under Wine on a virtual display,
#   6. the packages (scripts/package.sh): the .deb built afresh, installed with dpkg -i,
#      checked as a user meets it and removed again; the Windows zip, its exe's version
#      resource and the exe run from it under Wine (tests/e2e/package_check.py).
# Before the builds, every C++ file's layout is checked against .clang-format.
# Every stage runs even when an earlier one failed; the last line is
# "N passed, N failed", and the exit code is non-zero when anything failed.
# Works from a fresh clone (as root or with sudo) and is safe to run again.
#   WINTREL_JOBS  parallel build and test jobs (default 2)
# usage: scripts/test.sh [--matrix]
set -uo pipefail
MATRIX=0
for arg in "$@"; do
  case "$arg" in
    --matrix) MATRIX=1 ;;
    *) echo "usage: scripts/test.sh [--matrix]"; exit 2 ;;
  esac
done
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
JOBS=${WINTREL_JOBS:-2}
LOGS=build/test-logs
mkdir -p "$LOGS"

passed=0
failed=0
failures=()
started=$(date +%s)

stage_time() { echo "$(( $(date +%s) - $1 )) s"; }

# One failed test named $1, with the line FAIL $2.
failed_step() {
  echo "FAIL $2"
  failed=$((failed + 1))
  failures+=("$1")
}

# A step that is one check of its own: counts as one passed or failed test.
check() {
  local name=$1; shift
  local t0; t0=$(date +%s)
  local log="$LOGS/${name//[^A-Za-z0-9_.-]/_}.log"
  if "$@" >"$log" 2>&1; then
    echo "PASS $name ($(stage_time "$t0"))"
    passed=$((passed + 1))
  else
    failed_step "$name" "$name ($(stage_time "$t0")), log: $log"
    tail -n 30 "$log" | sed 's/^/    /'
    return 1
  fi
}

# Runs ctest for a preset and adds its counts.
ctest_stage() {
  local preset=$1
  local log="$LOGS/ctest-$preset.log"
  local t0; t0=$(date +%s)
  ctest --preset "$preset" -j "$JOBS" --timeout 600 >"$log" 2>&1
  local rc=$?
  local summary; summary=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -n 1)
  if [ -n "$summary" ]; then
    local bad total
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    echo "ctest $preset: $summary ($(stage_time "$t0"))"
    if [ "$bad" -gt 0 ]; then
      failures+=("ctest $preset")
      sed -n '/The following tests FAILED/,$p' "$log" | sed 's/^/    /'
    fi
  elif grep -q "No tests were found" "$log"; then
    echo "ctest $preset: no tests were found"
  fi
  if [ $rc -ne 0 ] && [ -z "$summary" ]; then
    failed_step "ctest $preset" "ctest $preset did not run, log: $log"
    tail -n 30 "$log" | sed 's/^/    /'
  fi
}

imports_only_system_dlls() {
  local exe status=0
  for exe in "$@"; do
    [ -f "$exe" ] || continue
    local dlls; dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
    echo "$exe: $(echo $dlls)"
    local dll
    for dll in $dlls; do
      case "$dll" in
        kernel32.dll|user32.dll|gdi32.dll|shell32.dll|winmm.dll|ole32.dll|oleaut32.dll|msvcrt.dll|advapi32.dll) ;;
        *) echo "  $dll is not a system library"; status=1 ;;
      esac
    done
  done
  return $status
}

echo "== set-up"
check install-deps bash scripts/install-deps.sh || { echo "$passed passed, $failed failed"; exit 1; }
check libpng-source bash scripts/fetch-libpng-source.sh
check "format (scripts/check-format.sh)" bash scripts/check-format.sh

for preset in linux linux-asan; do
  echo "== $preset"
  if check "configure $preset" cmake --preset "$preset" &&
     check "build $preset" cmake --build --preset "$preset" -j "$JOBS"; then
    ctest_stage "$preset"
  fi
done

echo "== fuzz smoke and valgrind"
# Every fuzz target for a few seconds (clang, libFuzzer, ASan + UBSan; build/fuzz).
check "fuzz smoke" bash scripts/fuzz-smoke.sh
# The program for 30 simulated seconds under memcheck (wintrel-sim of build/linux).
check "valgrind wintrel-sim 30 s" bash scripts/valgrind-sim.sh build/linux 30

echo "== native X11 end-to-end"
if [ -x build/linux/wintrel ]; then
  check "x11 native, bare Xvfb" python3 tests/e2e/x11_native.py --out build/e2e-x11/bare
  check "x11 native, openbox and picom" python3 tests/e2e/x11_native.py --wm --compositor --out build/e2e-x11/wm-compositor
  check "x11 screen read back, with and without a compositor" python3 tests/e2e/x11_readback.py
  check "x11 tray, menu and boxes, openbox" python3 tests/e2e/x11_tray.py --out build/e2e-x11-tray/wm
  check "x11 tray, menu and boxes, openbox and picom" python3 tests/e2e/x11_tray.py --compositor --out build/e2e-x11-tray/wm-compositor
  check "x11 native, display faults" python3 tests/e2e/x11_native.py --faults --out build/e2e-x11/faults
  check "x11 displays and desktops out of the common (monitors, depths, no MIT-SHM, 2x, no SHAPE, a locker, restarts, bad input)" python3 tests/e2e/x11_faults.py --out build/e2e-x11-faults
  check "x11 the user busy elsewhere: full screen on openbox and xfwm4, two monitors, flapping, screen saver, locker" python3 tests/e2e/x11_busy.py --out build/e2e-x11-busy
  if [ "$MATRIX" -eq 1 ]; then
    check "x11 desktops, the whole matrix" python3 tests/e2e/x11_desktops.py --out build/e2e-x11-desktops
  else
    part=$(( $(git rev-list --count HEAD 2>/dev/null || echo 0) % 4 ))
    check "x11 desktops, slice $part of 4 (--matrix: all)" python3 tests/e2e/x11_desktops.py --slice "$part/4" --out build/e2e-x11-desktops
  fi
  if [ -x build/linux-asan/wintrel ]; then
    check "x11 native 30 s under ASan and UBSan" python3 tests/e2e/x11_sanitized.py --seconds 30
  else
    failed_step "native X11 sanitized" "the sanitized native program build/linux-asan/wintrel was not built"
  fi
else
  failed_step "native X11" "the native program build/linux/wintrel was not built"
fi

echo "== Wayland sessions end-to-end"
# The headless compositors (sway, KWin, weston, GNOME Shell) run as a user the checks create
# and remove, in private namespaces: that needs root.
AS_ROOT=()
if [ "$(id -u)" -ne 0 ]; then AS_ROOT=(sudo -E); fi
if [ -x build/linux/tests/e2e/wayland/wl_probe ] && [ -x build/linux/wintrel ]; then
  check "wayland sessions: sway, KWin, weston, GNOME Shell" "${AS_ROOT[@]}" python3 tests/e2e/wayland_sessions.py --out build/e2e-wayland/sessions
  check "wayland: wintrel on sway, KWin (native), weston, GNOME Shell (XWayland)" "${AS_ROOT[@]}" python3 tests/e2e/wayland_program.py --out build/e2e-wayland/program
  check "wayland: scales, an output removed, the compositor killed, no layer shell" "${AS_ROOT[@]}" python3 tests/e2e/wayland_program.py --faults --out build/e2e-wayland/program
  check "wayland: the user busy elsewhere on sway: a full-screen window, the overlay not shown" "${AS_ROOT[@]}" python3 tests/e2e/wayland_busy.py --out build/e2e-wayland/busy
  if [ -x build/linux-asan/wintrel ]; then
    check "wayland: 30 s on sway under ASan and UBSan" "${AS_ROOT[@]}" python3 tests/e2e/wayland_sanitized.py --seconds 30
  else
    failed_step "Wayland sanitized" "the sanitized native program build/linux-asan/wintrel was not built"
  fi
else
  failed_step "Wayland sessions" "the program or the Wayland checks' clients (build/linux/tests/e2e/wayland) were not built"
fi

echo "== windows"
if check "configure windows" cmake --preset windows &&
   check "build windows" cmake --build --preset windows -j "$JOBS"; then
  check "windows executables import only system DLLs" imports_only_system_dlls build/windows/*.exe
  echo "== end-to-end under Wine"
  t0=$(date +%s)
  python3 tests/e2e/run_e2e.py --build-dir build/windows --out build/e2e 2>&1 | tee "$LOGS/e2e.log"
  summary=$(grep -E "^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$" "$LOGS/e2e.log" | tail -n 1)
  if [ -n "$summary" ]; then
    read -r e2e_passed _ e2e_failed _ <<<"$summary"
    passed=$((passed + e2e_passed))
    failed=$((failed + e2e_failed))
    [ "$e2e_failed" -gt 0 ] && failures+=("end-to-end")
  else
    failed_step "end-to-end" "end-to-end: the harness gave no summary"
  fi
  echo "end-to-end: $(stage_time "$t0")"
fi

echo "== packages"
if check "package: the .deb, built afresh (scripts/package.sh --deb --fresh)" \
     bash scripts/package.sh --deb --fresh; then
  check "package: the .deb installed, used and removed" python3 tests/e2e/package_check.py deb
fi
if [ -f build/windows/wintrel.exe ] &&
   check "package: the Windows zip (scripts/package.sh --zip)" bash scripts/package.sh --zip; then
  check "package: the zip's version resource, and its exe under Wine" \
    python3 tests/e2e/package_check.py zip
fi

echo "== done in $(stage_time "$started")"
if [ ${#failures[@]} -gt 0 ]; then
  echo "failed: ${failures[*]}"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

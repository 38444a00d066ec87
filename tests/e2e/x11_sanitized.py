#!/usr/bin/env python3
"""The native program, built with AddressSanitizer and UndefinedBehaviorSanitizer, for a
while on a virtual X display: no memory error, no undefined behaviour and no leak from our
own code.

On Xvfb under openbox over a plain desktop, `wintrel` of the sanitized build runs for the
given seconds; picom starts after a third of them and stops after two thirds (the overlay
is made again in the other mode each time), and the pointer wanders over the screen
meanwhile (input shapes, motion). Esc must then end it with 0, and its standard error
must hold no sanitizer report. Leaks are checked at exit; what the system's libraries keep
for the life of a process (Xlib's, GLib's and GTK's caches) is suppressed by library in
tests/e2e/lsan-system.supp, so a leak reported is one with no such library on its stack.

usage: x11_sanitized.py [--seconds 30] [--binary PATH] [--out DIR]
"""

from __future__ import annotations

import argparse
import random
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from x11_native import DESKTOP, H, ROOT, W, Failure, Session, report  # noqa: E402

REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
           "WARNING: AddressSanitizer")


def run(s: Session, binary: Path, seconds: float) -> list[str]:
    s.start_x()
    s.start("openbox")
    s.wait_wm()
    s.run("hsetroot", "-solid", "#%02X%02X%02X" % DESKTOP)
    supp = Path(__file__).resolve().parent / "lsan-system.supp"
    s.env["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=0"
    s.env["LSAN_OPTIONS"] = f"suppressions={supp}:print_suppressions=0"
    s.env["UBSAN_OPTIONS"] = "print_stacktrace=1"
    err_path = s.out / "wintrel.stderr"
    prog = s.start(str(binary), stderr=open(err_path, "w"))
    s.wait_overlay(30)
    rng = random.Random(7)
    picom = None
    started = time.monotonic()
    while (elapsed := time.monotonic() - started) < seconds:
        if picom is None and elapsed > seconds / 3:
            picom = s.start("picom", "--backend", "xrender", "--config", "/dev/null")
        if picom is not None and picom.poll() is None and elapsed > 2 * seconds / 3:
            picom.terminate()
            picom.wait(10)
        s.run("xdotool", "mousemove", str(rng.randrange(W)), str(rng.randrange(H)))
        if prog.poll() is not None:
            raise Failure(f"wintrel ended after {elapsed:.0f} s with {prog.returncode}: "
                          + err_path.read_text()[-2000:])
        time.sleep(0.2)  # the pace of the wandering pointer
    win = s.wait_overlay()
    s.key_to(win, "Escape")
    try:
        code = prog.wait(60)  # leak checking at exit takes a while
    except subprocess.TimeoutExpired:
        raise Failure("Esc did not end the program within 60 s") from None
    err = err_path.read_text()
    found = [line for line in err.splitlines() if any(r in line for r in REPORTS)]
    if found:
        raise Failure(f"sanitizer reports ({len(found)}), the first: {found[0]} (all in {err_path})")
    if code != 0:
        raise Failure(f"Esc ended the program with {code}: {err[-2000:]}")
    return [f"{seconds:.0f} s with picom started and stopped, pointer moving: no sanitizer report; "
            "Esc ended it with 0"]


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--binary", type=Path, default=ROOT / "build" / "linux-asan" / "wintrel")
    ap.add_argument("--out", type=Path, default=ROOT / "build" / "e2e-x11-sanitized")
    args = ap.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    s = Session(args.out)
    return report("x11 native under ASan and UBSan", lambda: run(s, args.binary, args.seconds), s)


if __name__ == "__main__":
    sys.exit(main())

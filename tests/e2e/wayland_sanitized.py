#!/usr/bin/env python3
"""The native program's Wayland back end, built with AddressSanitizer and
UndefinedBehaviorSanitizer, for a while on headless sway: no memory error, no undefined
behaviour and no leak from our own code.

`wintrel` of the sanitized build runs for the given seconds while the pointer wanders over
the screen (pointer enter, motion and leave over the flakes); the output's scale goes to 2
after a third of the time and back after two thirds (the surface configured again, its
buffers made again at the new scale). Then a click on a flake and Esc must end it with 0,
and its standard error must hold no sanitizer report. Leaks are checked at exit; what the
system's libraries keep for the life of a process is suppressed by library in
tests/e2e/lsan-system.supp, so a leak reported is one with no such library on its stack
(the Wayland client library is not suppressed: the objects we make are ours to destroy).

usage: wayland_sanitized.py [--seconds 30] [--binary PATH] [--out DIR] [--build DIR]
"""

from __future__ import annotations

import argparse
import random
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wayland_harness as wh  # noqa: E402
import wayland_program as wp  # noqa: E402
from wayland_harness import Failure, WaylandSession, wait_for  # noqa: E402

REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
           "WARNING: AddressSanitizer")


def run(s: WaylandSession, seconds: float) -> list[str]:
    supp = Path(__file__).resolve().parent / "lsan-system.supp"
    prog = wp.Program(s, "wintrel-asan", env=s.env(
        ASAN_OPTIONS="detect_leaks=1:abort_on_error=0",
        LSAN_OPTIONS=f"suppressions={supp}:print_suppressions=0",
        UBSAN_OPTIONS="print_stacktrace=1"))
    wp.snowing_on(s, "HEADLESS-1", "snow")
    rng = random.Random(7)
    scaled = unscaled = False
    started = time.monotonic()
    moves = 0
    while (elapsed := time.monotonic() - started) < seconds:
        if not scaled and elapsed > seconds / 3:
            wp.swaymsg(s, "output", "HEADLESS-1", "scale", "2")
            scaled = True
        if scaled and not unscaled and elapsed > 2 * seconds / 3:
            wp.swaymsg(s, "output", "HEADLESS-1", "scale", "1")
            unscaled = True
        s.move(rng.randrange(s.width), rng.randrange(s.height))
        moves += 1
        if not prog.alive():
            raise Failure(f"wintrel ended after {elapsed:.0f} s with {prog.proc.returncode}: "
                          + prog.stderr()[-2000:])
        time.sleep(0.1)  # the pace of the wandering pointer
    wp.snowing_on(s, "HEADLESS-1", "before-esc")
    wp.click_flake(s, prog, "flake-click", (40, 40, s.width - 40, s.height - 40))
    s.key("Escape")
    try:
        wait_for("the program to end after Esc", lambda: not prog.alive(), 60, 0.1)
    except Failure:
        raise Failure("Esc did not end the program within 60 s") from None
    err = prog.stderr()
    found = [line for line in err.splitlines() if any(r in line for r in REPORTS)]
    if found:
        raise Failure(f"sanitizer reports ({len(found)}), the first: {found[0]} "
                      f"(all in {prog.err})")
    if prog.proc.returncode != 0:
        raise Failure(f"Esc ended the program with {prog.proc.returncode}: {err[-2000:]}")
    return [f"{seconds:.0f} s on sway with the output scaled to 2 and back, {moves} pointer "
            "moves: no sanitizer report; a flake clicked and Esc ended it with 0"]


def main() -> int:
    wh.enter_private_namespaces()
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--binary", type=Path, default=wh.ROOT / "build" / "linux-asan" / "wintrel")
    ap.add_argument("--out", type=Path, default=wh.ROOT / "build" / "e2e-wayland" / "sanitized")
    ap.add_argument("--build", type=Path, default=wh.ROOT / "build/linux")
    args = ap.parse_args()
    wh.set_build_dir(args.build)
    wp.set_binary(args.binary)
    s = WaylandSession("sway", args.out)
    ok, notes = wh.in_session(s, lambda notes: notes.extend(run(s, args.seconds)))
    wh.report("wintrel's Wayland back end under ASan and UBSan", ok, notes)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

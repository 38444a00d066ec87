#!/usr/bin/env python3
"""Checks that what reaches the screen is exactly what the stage composed, in each mode.

The native program's test build `wintrel-readback` (the program with a read-back probe the
program users run does not have) runs on Xvfb over a plain desktop with the probe on
(WINTREL_X11_READBACK): on each SIGUSR1 it holds painting, reads the root window over its
overlay and compares it pixel for pixel with the composed pixels it was handed (key pixels
must show the desktop as it was before the program started, every other pixel the
stage's own), and appends a report line. Two runs:
  - no compositor at first, then picom started (the overlay must turn into a 32-bit
    window) and stopped again (back to the shaped one), a check in each state;
  - picom running from the start.
Every wait is for a condition with a deadline.

usage: x11_readback.py [--wm] [--out DIR] [--binary PATH]
"""

from __future__ import annotations

import argparse
import os
import shutil
import signal
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from x11_native import DESKTOP, ROOT, Failure, Session, setup, wait_for  # noqa: E402


def parse(line: str) -> dict[str, str]:
    return dict(part.split("=", 1) for part in line.split())


class Run:
    def __init__(self, s: Session, binary: Path, report: Path):
        self.s = s
        self.report = report
        report.unlink(missing_ok=True)
        for extra in (".expected.ppm", ".seen.ppm"):
            Path(str(report) + extra).unlink(missing_ok=True)
        s.env["WINTREL_X11_READBACK"] = str(report)
        self.presents = 0
        self.prog = s.start(str(binary), stderr=open(s.out / "wintrel.stderr", "w"))
        del s.env["WINTREL_X11_READBACK"]
        # The hook is listening once the program has a window (a signal before would end it).
        s.wait_overlay()

    def lines(self) -> list[str]:
        return self.report.read_text().splitlines() if self.report.exists() else []

    def check(self, mode: str, timeout: float = 15) -> dict[str, str]:
        """Asks for readbacks until one comes from a window in `mode` with flakes drawn,
        at least 20 paints after the last check; it must match the composed pixels exactly."""
        def one():
            if self.prog.poll() is not None:
                raise Failure(f"wintrel ended with {self.prog.returncode}")
            before = len(self.lines())
            self.prog.send_signal(signal.SIGUSR1)
            got = wait_for("a readback report", lambda: self.lines()[before:], 10, 0.05)
            fields = parse(got[-1])
            if (fields["mode"] != mode or int(fields["drawn"]) < 300
                    or int(fields["presents"]) < self.presents + 20):
                return None
            return fields
        fields = wait_for(f"a readback in {mode} mode with flakes drawn", one, timeout, 0.3)
        self.presents = int(fields["presents"])
        if int(fields["mismatched"]) != 0:
            raise Failure(f"{mode}: {fields['mismatched']} pixels differ from the composed ones "
                          f"(see {self.report}.expected.ppm and .seen.ppm)")
        return fields

    def end(self):
        self.prog.terminate()
        self.prog.wait(10)


def desktop(s: Session, wm: bool):
    # -noreset: the server would otherwise reset when its last client leaves, dropping the
    # desktop picture that hsetroot publishes for the compositor.
    s.start("Xvfb", s.display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset")
    wait_for("the X server", lambda: s.run("xdpyinfo").returncode == 0, 15)
    if wm:
        s.start("openbox")
        wait_for("openbox", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in s.run(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, 15)
    s.run("hsetroot", "-solid", "#%02X%02X%02X" % DESKTOP)


def screen_at(s: Session, x: int, y: int) -> str:
    return s.run("import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8",
                 "txt:-").stdout


def start_picom(s: Session):
    p = s.start("picom", "--backend", "xrender", "--config", "/dev/null")
    wait_for("picom's window", lambda: "picom" in s.run("xwininfo", "-root", "-tree").stdout, 15)
    # Until its first frame the screen is black; the program reads the desktop at start.
    colour = "#%02X%02X%02X" % DESKTOP
    wait_for("picom's first frame", lambda: colour in screen_at(s, 5, 5), 15)
    return p


def describe(f: dict[str, str]) -> str:
    return (f"{f['mode']}: {f['drawn']} stage pixels and {f['key']} key pixels match; "
            f"{f['presents']} paints sent, {f['uploads']} uploads "
            f"({f['exposed_uploads']} for exposures), {f['shapes']} bounding shapes, "
            f"{f['input_shapes']} input shapes so far")


def following(s: Session, binary: Path, wm: bool) -> list[str]:
    desktop(s, wm)
    run = Run(s, binary, s.out / "readback-following.txt")
    notes = [describe(run.check("shape")), describe(run.check("shape"))]
    picom = start_picom(s)
    notes.append("picom started: " + describe(run.check("argb")))
    notes.append(describe(run.check("argb")))
    picom.terminate()
    picom.wait(10)
    notes.append("picom stopped: " + describe(run.check("shape")))
    run.end()
    return notes


def composited(s: Session, binary: Path, wm: bool) -> list[str]:
    desktop(s, wm)
    start_picom(s)
    run = Run(s, binary, s.out / "readback-composited.txt")
    notes = [describe(run.check("argb")), describe(run.check("argb"))]
    run.end()
    return notes


def main() -> int:
    args = setup("What reaches the screen against what the stage composed.", "e2e-x11-readback",
                 ["picom"], False, binary_name="wintrel-readback")
    if args is None:
        return 2
    out = args.out
    failed = 0
    for name, scenario in [("compositor started and stopped", following),
                           ("compositor from the start", composited)]:
        s = Session(out)
        start = time.monotonic()
        try:
            notes = scenario(s, Path(args.binary), args.wm)
            print(f"PASS x11 readback ({name}, {time.monotonic() - start:.1f} s)")
            for note in notes:
                print(f"  {note}")
        except Failure as f:
            failed += 1
            print(f"FAIL x11 readback ({name}): {f}")
        finally:
            s.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

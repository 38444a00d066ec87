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
And one against pixels computed independently of the program's: the same program run on
the simulated desktop (wintrel-sim, the same start tick, screen and work area) composes
its window at 3 s; the test build runs on a virtual clock (from due timer to due timer,
whatever the machine's speed) that stops at 3 s; the screen must then show the desktop's
colour (as the test set it) where the simulated window has its key, and the simulated
window's pixel everywhere else, without and with picom.
Every wait is for a condition with a deadline.

usage: x11_readback.py [--wm] [--out DIR] [--binary PATH]
"""

from __future__ import annotations

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from x11_native import DESKTOP, ROOT, Failure, Session, report, setup, wait_for  # noqa: E402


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
    s.start_x("1920x1080x24")
    if wm:
        s.start("openbox")
        s.wait_wm()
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


STOP_MS = 3000
START_TICK = 1000000


def independent(s: Session, binary: Path, wm: bool, compositor: bool) -> list[str]:
    desktop(s, wm)
    if compositor:
        start_picom(s)
    sim = Path(binary).parent / "tools" / "sim" / "wintrel-sim"
    expect = s.out / f"simulated-{'argb' if compositor else 'shape'}.ppm"
    # The simulated desktop's moment T comes before the timers due at T are delivered; the
    # virtual clock stops after them (and their paints): the same state is the simulated
    # one a millisecond later.
    res = subprocess.run([str(sim), "--screen", "1920x1080", "--work-area", "0,0,1920,1080",
                          "--seed", str(START_TICK), "--seconds", str(STOP_MS // 1000 + 1),
                          "--window-shot", f"{STOP_MS + 1}:{expect}"],
                         capture_output=True, text=True, timeout=120)
    if res.returncode != 0 or not expect.exists():
        raise Failure(f"wintrel-sim gave no window: {res.stdout} {res.stderr}")
    report = s.out / f"readback-independent-{'argb' if compositor else 'shape'}.txt"
    report.unlink(missing_ok=True)
    s.env.update(WINTREL_X11_READBACK=str(report), WINTREL_X11_READBACK_STOP_MS=str(STOP_MS),
                 WINTREL_X11_READBACK_START_TICK=str(START_TICK),
                 WINTREL_X11_READBACK_EXPECT=str(expect),
                 WINTREL_X11_READBACK_DESKTOP="%02X%02X%02X" % DESKTOP)
    prog = s.start(str(binary), stderr=open(s.out / "wintrel-independent.stderr", "w"))
    s.wait_overlay()

    def held():
        """The report of a readback once the clock has stopped (two in a row with the same
        number of paints sent)."""
        lines = report.read_text().splitlines() if report.exists() else []
        prog.send_signal(signal.SIGUSR1)
        got = wait_for("a readback report", lambda: (report.read_text().splitlines()
                                                     if report.exists() else [])[len(lines):],
                       10, 0.05)
        fields = [parse(line) for line in got if line.startswith("mode=")]
        last = [parse(line) for line in lines if line.startswith("mode=")][-1:]
        if fields and last and fields[-1]["presents"] == last[-1]["presents"]:
            return got
        time.sleep(0.5)  # the clock runs on to its stop meanwhile
        return None
    got = wait_for("the virtual clock stopped", held, 30, 0)
    prog.terminate()
    prog.wait(10)
    line = next((line for line in got if line.startswith("independent:")), "")
    fields = dict(part.split("=", 1) for part in line.split()[1:] if "=" in part)
    if not fields or int(fields["mismatched"]) != 0 or int(fields["drawn"]) < 300:
        raise Failure(f"against the simulated desktop's composition: {line or got} (see "
                      f"{report}.independent.ppm)")
    mode = parse(next(x for x in got if x.startswith("mode=")))["mode"]
    return [f"{mode}: at {STOP_MS} ms all {fields['drawn']} drawn pixels as the simulated "
            "desktop composed them, the desktop's colour everywhere else"]


def main() -> int:
    args = setup("What reaches the screen against what the stage composed.", "e2e-x11-readback",
                 ["picom"], False, binary_name="wintrel-readback")
    if args is None:
        return 2
    out = args.out
    failed = 0
    for name, scenario in [
            ("compositor started and stopped", following),
            ("compositor from the start", composited),
            ("against the simulated desktop, no compositor",
             lambda s, b, wm: independent(s, b, wm, False)),
            ("against the simulated desktop, picom", lambda s, b, wm: independent(s, b, wm, True))]:
        s = Session(out)
        failed += report(f"x11 readback, {name}",
                         lambda: scenario(s, Path(args.binary), args.wm), s, timed=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The native program's long run on Xvfb (not part of the tests: about half an hour).

Xvfb at 1920 x 1080 with openbox, tint2 as the panel (and its tray) and picom; the program
runs with a private XDG_RUNTIME_DIR. Meanwhile picom is stopped and started again every
few minutes, the pointer wanders over the screen (a step every half second), and the panel
is ended and started again twice (within the warm-up and after it). Every `--sample` seconds the program's resident memory,
open files, its X resources (xrestop: windows, pixmaps, GCs, other, the bytes of its
pixmaps), the shared-memory segments (ipcs -m) and its files in the runtime directory are
written down; they must be flat after the warm-up (the first fifth of the run): no rise
from the warm-up's end to the end beyond a small slack for memory.

Then the ends: Esc (code 0), SIGKILL, and the X server killed (code 1 with its message).
After each no shared-memory segment of the program's and none of its files may be left
(after SIGKILL the next start removes the directory the killed one left).

usage: x11_soak.py [--minutes 30] [--sample 30] [--picom-every 180] [--out DIR]
                   [--binary PATH]
prints a table of the samples and a verdict; exit code 0 when everything held.
"""

from __future__ import annotations

import argparse
import json
import random
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from wine_harness import Failure, wait_for  # noqa: E402
from x11_native import DESKTOP, H, W, Session  # noqa: E402

RSS_SLACK_KB = 4 * 1024


def rss_kb(pid: int) -> int:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def open_files(pid: int) -> int:
    return len(list(Path(f"/proc/{pid}/fd").iterdir()))


def shm_segments() -> list[tuple[int, int, int]]:
    """(shmid, bytes, attachments) of every segment on the machine."""
    out = subprocess.run(["ipcs", "-m"], capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 6 and f[0].startswith("0x") and f[1].isdigit():
            found.append((int(f[1]), int(f[4]), int(f[5])))
    return found


def shm_of(pid: int) -> list[int]:
    """The segments created by `pid` (ipcs -m -p: creator and last user)."""
    out = subprocess.run(["ipcs", "-m", "-p"], capture_output=True, text=True).stdout
    return [int(f[0]) for f in (line.split() for line in out.splitlines())
            if len(f) >= 4 and f[0].isdigit() and f[2] == str(pid)]


def xres(s: Session, pid: int) -> dict[str, int]:
    """xrestop's counts for the X clients of process `pid` (the program's connection and
    its toolkit's), added up."""
    out = s.run("xrestop", "-b", "-m", "1").stdout
    total: dict[str, int] = {}
    for block in re.split(r"\n(?=\d+ - )", out):
        if not re.search(rf"\(\s*PID:\s*{pid}\s*\)", block):
            continue
        for key in ("windows", "GCs", "pixmaps", "pictures", "pixmap bytes", "other bytes"):
            m = re.search(rf"^\s*{key}\s*:\s*~?(\d+)", block, re.M)
            if m:
                total[key] = total.get(key, 0) + int(m.group(1))
    return total


class Desk:
    def __init__(self, out: Path, binary: Path):
        self.out = out
        self.binary = binary
        self.s = s = Session(out)
        self.runtime = out / "runtime"
        shutil.rmtree(self.runtime, ignore_errors=True)
        self.runtime.mkdir(mode=0o700, parents=True)
        home = out / "home"
        shutil.rmtree(home, ignore_errors=True)
        home.mkdir(parents=True)
        s.env.update(XDG_RUNTIME_DIR=str(self.runtime), HOME=str(home))
        self.xvfb = s.start_x(f"{W}x{H}x24")
        bus = s.start("dbus-daemon", "--session", "--nofork", "--print-address=1",
                      stdout=subprocess.PIPE)
        s.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        s.start("openbox")
        wait_for("openbox", lambda: "window id" in s.run(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, 15)
        s.run("hsetroot", "-solid", "#%02X%02X%02X" % DESKTOP)
        self.picom = None
        self.panel = None
        self.start_picom()
        self.start_panel()

    def start_picom(self):
        self.picom = self.s.start("picom", "--backend", "xrender", "--config", "/dev/null")
        wait_for("picom", lambda: "picom" in self.s.run("xwininfo", "-root", "-tree").stdout, 15)

    def stop_picom(self):
        self.picom.terminate()
        self.picom.wait(10)
        self.picom = None

    def start_panel(self):
        self.panel = self.s.start("tint2")
        wait_for("the panel", lambda: "_NET_WM_STRUT" in self.s.run(
            "xprop", "-id", self.s.run("xdotool", "search", "--class", "tint2").stdout.split()[0]
            if self.s.run("xdotool", "search", "--class", "tint2").stdout.split() else "0x0",
            "_NET_WM_STRUT").stdout, 15)

    def restart_panel(self):
        self.panel.terminate()
        self.panel.wait(10)
        self.start_panel()

    def program(self, name: str) -> subprocess.Popen:
        prog = self.s.start(str(self.binary), stderr=open(self.out / f"{name}.stderr", "w"))
        self.s.wait_overlay(20)
        wait_for("the tray icon's picture", lambda: list(self.runtime.rglob("*.png")), 20)
        return prog

    def ours_left(self) -> list[str]:
        return [str(p.relative_to(self.runtime)) for p in self.runtime.rglob("wintrel-*")]


def long_run(args, out: Path) -> tuple[list[dict], list[str], list[str]]:
    d = Desk(out, Path(args.binary))
    problems = []
    samples: list[dict] = []
    try:
        prog = d.program("long-run")
        pid = prog.pid
        t0 = time.monotonic()
        end = t0 + args.minutes * 60
        next_sample = t0
        next_picom = t0 + args.picom_every
        # The first restart within the warm-up (the tray's icon, embedded again, takes a
        # little memory once), the second after it.
        panel_at = [t0 + args.minutes * 60 * 0.1, t0 + args.minutes * 60 * 0.6]
        rng = random.Random(7)
        events: list[str] = []
        while time.monotonic() < end:
            now = time.monotonic()
            if prog.poll() is not None:
                raise Failure(f"the program ended with {prog.returncode} after "
                              f"{now - t0:.0f} s")
            if now >= next_picom:
                if d.picom:
                    d.stop_picom()
                    events.append(f"{now - t0:.0f} s: picom stopped")
                else:
                    d.start_picom()
                    events.append(f"{now - t0:.0f} s: picom started")
                next_picom += args.picom_every
            if panel_at and now >= panel_at[0]:
                panel_at.pop(0)
                d.restart_panel()
                events.append(f"{now - t0:.0f} s: the panel restarted")
            if now >= next_sample:
                sample = {"t": round(now - t0), "rss_kb": rss_kb(pid), "fds": open_files(pid),
                          "shm_ours": len(shm_of(pid)), "shm_all": len(shm_segments()),
                          "files": len(list(d.runtime.rglob("*"))),
                          "compositor": d.picom is not None, **xres(d.s, pid)}
                samples.append(sample)
                print(json.dumps(sample), flush=True)
                next_sample += args.sample
            d.s.run("xdotool", "mousemove", str(rng.randrange(W)), str(rng.randrange(H)))
            time.sleep(0.5)  # the pointer's pace, not a wait for a condition
        (out / "events.txt").write_text("\n".join(events) + "\n")
        # Flat after the warm-up: the samples after the first fifth, in the same compositor
        # mode, against the first of them.
        warm = [x for x in samples if x["t"] >= args.minutes * 60 / 5]
        for mode in (True, False):
            same = [x for x in warm if x["compositor"] == mode]
            if len(same) < 2:
                continue
            first, last = same[0], same[-1]
            for key in ("fds", "shm_ours", "files", "windows", "GCs", "pixmaps", "pictures",
                        "pixmap bytes", "other bytes"):
                if key in first and max(x.get(key, 0) for x in same) > first.get(key, 0):
                    problems.append(f"{key} rose after the warm-up (compositor "
                                    f"{'on' if mode else 'off'}): {first.get(key)} -> "
                                    f"{max(x.get(key, 0) for x in same)}")
        rss_first = warm[0]["rss_kb"] if warm else 0
        rss_max = max((x["rss_kb"] for x in warm), default=0)
        if rss_max > rss_first + RSS_SLACK_KB:
            problems.append(f"resident memory rose after the warm-up: {rss_first} -> "
                            f"{rss_max} KiB")
        # The end by Esc.
        win = d.s.overlays()[0]
        d.s.run("xdotool", "mousemove", "10", "10")
        d.s.run("xdotool", "windowfocus", "--sync", str(win))
        d.s.run("xdotool", "key", "Escape")
        code = prog.wait(15)
        if code != 0:
            problems.append(f"Esc ended the program with {code}")
        wait_for("its shared memory gone", lambda: not shm_of(pid), 10, 0.2)
        if d.ours_left():
            problems.append(f"after Esc: {d.ours_left()} left")

        # SIGKILL: the segments go with the server's detach; the directory stays until the
        # next start removes it.
        prog = d.program("killed")
        pid = prog.pid
        prog.kill()
        prog.wait(10)
        try:
            wait_for("the killed program's shared memory gone", lambda: not shm_of(pid), 10, 0.2)
        except Failure as f:
            problems.append(f"after SIGKILL: {f}")
        stale = d.ours_left()
        prog = d.program("after-kill")
        left = [p for p in d.ours_left() if p in stale]
        if left:
            problems.append(f"after SIGKILL, the next start left {left}")
        notes_kill = f"after SIGKILL: {stale} left, removed by the next start"

        # The X server killed.
        pid = prog.pid
        d.xvfb.kill()
        code = prog.wait(15)
        err = (out / "after-kill.stderr").read_text().strip()
        if code != 1 or "connection to the X display was lost" not in err:
            problems.append(f"the X server killed: code {code}, {err!r}")
        if shm_of(pid):
            problems.append(f"the X server killed: segments {shm_of(pid)} left")
        if d.ours_left():
            problems.append(f"the X server killed: {d.ours_left()} left")
        return samples, events + [notes_kill], problems
    finally:
        d.s.close()


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--minutes", type=float, default=30)
    ap.add_argument("--sample", type=float, default=30)
    ap.add_argument("--picom-every", type=float, default=180)
    ap.add_argument("--out", default=str(ROOT / "build" / "x11-soak"))
    ap.add_argument("--binary", default=str(ROOT / "build" / "linux" / "wintrel"))
    args = ap.parse_args()
    for tool in ("Xvfb", "openbox", "picom", "tint2", "xdotool", "xrestop", "ipcs", "hsetroot",
                 "dbus-daemon"):
        if not shutil.which(tool):
            print(f"missing tool: {tool} (scripts/install-deps.sh installs it)")
            return 2
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    try:
        samples, notes, problems = long_run(args, out)
    except Failure as f:
        print(f"FAIL the long run: {f}")
        return 1
    (out / "samples.json").write_text(json.dumps(samples, indent=1))
    keys = ["t", "rss_kb", "fds", "windows", "GCs", "pixmaps", "pictures", "pixmap bytes",
            "other bytes", "shm_ours", "shm_all", "files", "compositor"]
    print("| " + " | ".join(keys) + " |")
    print("|" + "---|" * len(keys))
    for x in samples:
        print("| " + " | ".join(str(x.get(k, "")) for k in keys) + " |")
    for n in notes:
        print(f"  {n}")
    for p in problems:
        print(f"  problem: {p}")
    print("FAIL" if problems else "PASS", "the long run")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

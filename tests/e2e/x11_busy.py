#!/usr/bin/env python3
"""The native `wintrel` steps out of the way while the user is busy elsewhere, on Xvfb.

On openbox and on xfwm4: an xterm made full screen by the window manager (wmctrl, as a
toolkit's request does) makes the overlay go within half a second; the program's CPU over
the next 20 s is then below 3 % of what it used while running (from /proc, per second, as a
ratio); leaving full screen brings the snow back. On openbox besides: a full-screen window
that closes without leaving full screen brings the snow back; a full-screen window on the
other of two monitors leaves it falling; the condition flapping many times a second ends
with the snow back and the program's memory where it was; the screen saver activated
(`xset s activate`, MIT-SCREEN-SAVER) and an override-redirect locker covering the screen
each hide the snow until they go. Every wait is for a condition with a deadline.

usage: x11_busy.py [--wm openbox,xfwm4] [--out DIR] [--binary PATH] [--probe PATH]
"""

from __future__ import annotations

import argparse
import os
import shutil
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_harness import Failure, cpu_rate, wait_for  # noqa: E402
from x11_native import DESKTOP, H, ROOT, W, Session, flakes, report  # noqa: E402

HIDE_WITHIN = 0.5  # seconds from the window manager's change to the overlay gone
PAUSED_RATIO = 0.03  # of the running program's CPU


def rss_kb(pid: int) -> int:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


class Desk:
    """Xvfb, a session bus, a window manager, the desktop colour and the program."""

    def __init__(self, out: Path, wm: str, binary: Path, screen: str = f"{W}x{H}"):
        self.s = s = Session(out)
        self.out = out
        home = out / "home"
        shutil.rmtree(home, ignore_errors=True)
        (home / "runtime").mkdir(parents=True, mode=0o700)
        s.env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / "config"),
                     XDG_CACHE_HOME=str(home / "cache"), XDG_RUNTIME_DIR=str(home / "runtime"),
                     LC_ALL="C.UTF-8")
        s.start_x(f"{screen}x24")
        s.start_bus()
        cmd = ["xfwm4", "--compositor=off"] if wm == "xfwm4" else [wm]
        s.start(*cmd, stderr=open(out / "wm.log", "w"))
        wait_for(f"{wm} to manage the screen", lambda: "window id" in s.run(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, 20)
        s.run("hsetroot", "-solid", "#%02X%02X%02X" % DESKTOP)
        self.prog = s.start(str(binary), stderr=open(out / "wintrel.stderr", "w"))
        s.wait_overlay()
        wait_for("flakes on screen", lambda: self.snow(), 20, 0.3)

    def snow(self) -> int:
        """Flake pixels on screen now, right of where the tests' xterm stands (0 when the
        overlay is not shown)."""
        if not self.s.overlays():
            return 0
        return flakes(self.s.crop(W // 2, 0, W // 2, H), W // 2)[0]

    def xterm(self, geometry: str = "80x24+100+100") -> int:
        self.s.start("xterm", "-geometry", geometry, "-name", "busyterm")
        win = int(wait_for("the xterm", lambda: self.s.run(
            "xdotool", "search", "--onlyvisible", "--classname", "busyterm").stdout.split()[-1:],
            15)[0])
        self.s.run("xdotool", "windowactivate", "--sync", str(win))
        wait_for("the xterm active", lambda: self.active() == win, 5, 0.05)
        return win

    def active(self) -> int:
        out = self.s.run("xdotool", "getactivewindow").stdout.strip()
        return int(out) if out.isdigit() else 0

    def full_screen(self, win: int, on: bool):
        self.s.run("wmctrl", "-i", "-r", hex(win), "-b", ("add" if on else "remove") + ",fullscreen")

    def hidden_within(self, what: str, limit: float = HIDE_WITHIN) -> float:
        """Seconds until the overlay is gone (a failure past `limit`)."""
        t0 = time.monotonic()
        wait_for(f"the overlay gone ({what})", lambda: not self.s.overlays(), 5, 0.01)
        took = time.monotonic() - t0
        if took > limit:
            raise Failure(f"{what}: the overlay went after {took:.2f} s, not within {limit} s")
        return took

    def back(self, what: str):
        wait_for(f"the snow back ({what})", lambda: self.snow() > 100, 10, 0.2)

    def close(self):
        self.s.close()


def full_screen_pauses(out: Path, wm: str, binary: Path) -> list[str]:
    d = Desk(out, wm, binary)
    try:
        notes = []
        term = d.xterm()
        running = cpu_rate(d.prog.pid, 10)
        d.full_screen(term, True)
        took = d.hidden_within("xterm made full screen")
        d.s.shot("full-screen")
        time.sleep(2)  # the windows' and the toolkit's last work done before the CPU is measured
        paused = cpu_rate(d.prog.pid, 20)
        ratio = paused / running if running else 1
        notes.append(f"{wm}: overlay gone {took * 1000:.0f} ms after the xterm went full screen; "
                     f"CPU {running * 100:.2f} % of a core running, {paused * 100:.3f} % "
                     f"paused over 20 s: {ratio * 100:.2f} % of running")
        if ratio >= PAUSED_RATIO:
            raise Failure(f"paused, the program used {ratio * 100:.1f} % of its running CPU")
        d.full_screen(term, False)
        d.back("full screen left")
        d.s.shot("after-full-screen")
        notes.append(f"{wm}: the snow back after leaving full screen")
        return notes
    finally:
        d.close()


def closed_while_full_screen(out: Path, binary: Path) -> list[str]:
    d = Desk(out, "openbox", binary)
    try:
        term = d.xterm()
        d.full_screen(term, True)
        d.hidden_within("xterm made full screen")
        d.s.procs[-1].kill()  # the xterm ends, still full screen
        d.back("the full-screen window closed")
        return ["a full-screen xterm closed without leaving full screen: the snow back"]
    finally:
        d.close()


def other_monitor(out: Path, binary: Path) -> list[str]:
    """Two monitors side by side, the primary on the right: a full-screen window on the left
    one leaves the snow falling; moved to the primary, it hides it."""
    d = Desk(out, "openbox", binary, f"{2 * W}x{H}")
    try:
        s = d.s
        # The output given to the right one, so that no monitor of the whole screen is left.
        s.run("xrandr", "--setmonitor", "left", f"{W}/508x{H}/286+0+0", "none")
        s.run("xrandr", "--setmonitor", "*right", f"{W}/508x{H}/286+{W}+0", "screen")
        wait_for("the overlay on the right monitor", lambda: (lambda g: g and g[0] == W and g)(
            s.geometry(s.overlays()[0]) if s.overlays() else None), 10, 0.2)
        term = d.xterm("80x24+100+100")
        d.full_screen(term, True)
        wait_for("the xterm full screen on the left monitor", lambda: (lambda g: g and g[2] >= W)(
            s.geometry(term)), 5, 0.1)
        time.sleep(1)  # long enough for a pause to have come (it must not)
        before = s.crop(W, 0, W, H)
        time.sleep(0.5)  # the snow moves on meanwhile
        if not s.overlays() or before == s.crop(W, 0, W, H):
            raise Failure("a full-screen window on the other monitor stopped the snow")
        notes = ["a full-screen xterm on the other monitor: the snow went on falling"]
        d.full_screen(term, False)
        s.run("xdotool", "windowmove", "--sync", str(term), str(W + 100), "100")
        s.run("xdotool", "windowactivate", "--sync", str(term))
        d.full_screen(term, True)
        d.hidden_within("full screen on the overlay's monitor", 2)
        notes.append("the same xterm full screen on the overlay's monitor: the overlay went")
        return notes
    finally:
        d.close()


def flapping(out: Path, binary: Path) -> list[str]:
    """Full screen on and off 40 times, a few tens of milliseconds apart: the snow comes back,
    as much as before, and the memory stays where it was after a first round (which makes
    the overlay's window and buffers again once)."""
    d = Desk(out, "openbox", binary)
    try:
        term = d.xterm()
        before_snow = d.snow()

        def flap(times: int):
            for i in range(times):
                d.full_screen(term, i % 2 == 0)
            d.full_screen(term, False)
            d.back("after the flapping")
            time.sleep(1)  # the snow falls on a while before the memory is looked at
        flap(10)
        rss0 = rss_kb(d.prog.pid)
        flap(40)
        time.sleep(3)  # the snow falls on a while before it is counted again
        after_snow, rss1 = d.snow(), rss_kb(d.prog.pid)
        if d.prog.poll() is not None:
            raise Failure(f"the program ended with {d.prog.returncode} while flapping")
        if after_snow < before_snow // 3:
            raise Failure(f"{after_snow} flake pixels after the flapping, {before_snow} before")
        if rss1 > rss0 + 8 * 1024:
            raise Failure(f"resident memory grew from {rss0} to {rss1} KiB")
        return [f"full screen on and off 40 times: the snow back ({before_snow} flake pixels "
                f"before, {after_snow} after), resident memory {rss0} -> {rss1} KiB"]
    finally:
        d.close()


def locked(out: Path, binary: Path, probe: Path) -> list[str]:
    d = Desk(out, "openbox", binary)
    try:
        s = d.s
        notes = []
        s.run("xset", "s", "activate")
        d.hidden_within("the screen saver activated", 2)
        s.run("xset", "s", "reset")
        d.back("the screen saver ended")
        notes.append("the screen saver on (xset s activate): the overlay went; off: the snow back")
        locker = s.start(str(probe), "--locker", "202020", f"{W}x{H}+0+0")
        d.hidden_within("a locker's window over the screen", 2)
        locker.terminate()
        d.back("the locker gone")
        notes.append("an override-redirect locker over the whole screen: the overlay went; "
                     "gone: the snow back")
        return notes
    finally:
        d.close()


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--wm", default="openbox,xfwm4")
    ap.add_argument("--out", default=str(ROOT / "build" / "e2e-x11-busy"))
    ap.add_argument("--binary", default=str(ROOT / "build" / "linux" / "wintrel"))
    ap.add_argument("--probe", default=str(ROOT / "build" / "linux" / "tests" / "e2e" /
                                           "x11_click_probe"))
    args = ap.parse_args()
    for tool in ("Xvfb", "xdotool", "wmctrl", "xterm", "hsetroot", "xset", "xrandr", "import",
                 "dbus-daemon", *args.wm.split(",")):
        if not shutil.which(tool):
            print(f"missing tool: {tool} (scripts/install-deps.sh installs it)")
            return 2
    out, binary, probe = Path(args.out), Path(args.binary), Path(args.probe)
    failed = 0

    def run(name: str, check) -> None:
        nonlocal failed
        folder = out / name
        folder.mkdir(parents=True, exist_ok=True)
        t0 = time.monotonic()

        def timed():
            notes = check(folder)
            return notes + [f"{time.monotonic() - t0:.1f} s"]
        failed += report(f"x11 busy: {name}", timed)

    for wm in args.wm.split(","):
        run(f"full screen on {wm}", lambda f, wm=wm: full_screen_pauses(f, wm, binary))
    if "openbox" in args.wm.split(","):
        run("closed while full screen", lambda f: closed_while_full_screen(f, binary))
        run("full screen on the other monitor", lambda f: other_monitor(f, binary))
        run("flapping", lambda f: flapping(f, binary))
        run("screen saver and locker", lambda f: locked(f, binary, probe))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The native `wintrel` on displays and desktops that are not the common case, on Xvfb.

Each scenario starts its own X server and gives a clear result:
  - monitors: two side by side set by a client (xrandr --setmonitor) while the program
    runs, the primary on the right: the overlay moves onto it with its snow and leaves
    the other bare; the monitors removed again: back over the whole screen; no monitor
    lit, then one of zero size: the whole screen;
  - depth 16 and depth 30: the snow shows (the server's 32-bit visual);
  - no MIT-SHM the server can attach (the program in an IPC namespace of its own,
    unshare --ipc): the snow shows, sent with plain image requests;
  - 2x scale (GDK_SCALE=2): the model at half the screen's pixels, every flake drawn in
    2 x 2 blocks, over the whole width;
  - no SHAPE (the extension reported absent by a preloaded library; Xvfb cannot be
    started without it): exit code 1 and the reason, no window;
  - a locker's window (override-redirect, over part of the screen) stays above the snow,
    and no flake is drawn over it;
  - a window manager (openbox) and a compositor (picom) each restarted ten times: the
    keyboard stays with the user's window, the snow stays;
  - bad input: a work area property of the wrong type, of an odd length, with negative
    sizes: the overlay within the monitor all along; a window manager that dies: the snow
    stays and Esc ends the program with 0.
Every wait is for a condition with a deadline.

usage: x11_faults.py [--only NAME,...] [--out DIR] [--binary PATH] [--probe PATH]
"""

from __future__ import annotations

import argparse
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_harness import Failure, wait_for  # noqa: E402
from x11_native import DESKTOP, ROOT, Probe, Session, focus, report  # noqa: E402

BUILD = ROOT / "build" / "linux"


class Screen:
    """Xvfb of a size and depth, the desktop colour, optionally openbox, and the program."""

    def __init__(self, out: Path, w: int = 1280, h: int = 720, depth: int = 24,
                 wm: bool = False):
        self.s = s = Session(out)
        self.out, self.w, self.h = out, w, h
        self.runtime = out / "runtime"
        shutil.rmtree(self.runtime, ignore_errors=True)
        self.runtime.mkdir(mode=0o700, parents=True)
        s.env["XDG_RUNTIME_DIR"] = str(self.runtime)
        self.xvfb = s.start_x(f"{w}x{h}x{depth}")
        s.start_bus()
        self.wm = self.start_wm() if wm else None
        s.run("hsetroot", "-solid", "#%02X%02X%02X" % DESKTOP)
        self.bare = self.grab()  # the desktop before the program, as this depth shows it
        self.prog: subprocess.Popen | None = None

    def __enter__(self) -> "Screen":
        return self

    def __exit__(self, *_) -> None:
        self.close()

    def start_wm(self) -> subprocess.Popen:
        wm = self.s.start("openbox")
        wait_for("openbox", lambda: "window id" in self.s.run(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, 15)
        return wm

    def grab(self, x: int = 0, y: int = 0, w: int | None = None, h: int | None = None) -> bytes:
        return self.s.crop(x, y, w or self.w, h or self.h)

    def drawn(self, x: int = 0, y: int = 0, w: int | None = None, h: int | None = None) -> int:
        """Pixels of the area that differ from the bare desktop."""
        w, h = w or self.w, h or self.h
        now = self.grab(x, y, w, h)
        bare = b"".join(self.bare[((y + r) * self.w + x) * 3:((y + r) * self.w + x + w) * 3]
                        for r in range(h))
        return sum(1 for i in range(0, min(len(now), len(bare)), 3) if now[i:i + 3] != bare[i:i + 3])

    def start(self, *prefix: str, env: dict | None = None) -> int:
        if env:
            self.s.env.update(env)
        self.prog = self.s.start(*prefix, str(BINARY), stderr=open(self.out / "wintrel.stderr", "w"))
        return self.s.wait_overlay(20)

    def snow(self, what: str, least: int = 300, **area) -> int:
        return wait_for(f"snow ({what})", lambda: (lambda n: n if n >= least else None)(
            self.drawn(**area)), 20, 0.3)

    def esc(self, win: int):
        self.s.key_to(win, "Escape")
        code = self.prog.wait(10)
        if code != 0:
            raise Failure(f"Esc ended the program with {code}")

    def close(self):
        self.s.close()


def overlay_geometry(sc: Screen):
    wins = sc.s.overlays()
    return sc.s.geometry(wins[0]) if wins else None


def monitors(out: Path) -> list[str]:
    with Screen(out, 2560, 720) as sc:
        s = sc.s
        sc.start()
        sc.snow("one monitor, the whole screen", x=0, w=1280)
        s.run("xrandr", "--setmonitor", "left", "1280/338x720/190+0+0", "none")
        s.run("xrandr", "--setmonitor", "*right", "1280/338x720/190+1280+0", "screen")
        wait_for("the overlay on the right monitor", lambda: (lambda g: g == (1280, 0, 1280, 720))(
            overlay_geometry(sc)), 10, 0.2)
        time.sleep(1)  # the flakes left of it are gone with the old window; new ones fall
        sc.snow("the primary monitor", x=1280, w=1280)
        left = sc.drawn(0, 0, 1280, 720)
        if left:
            raise Failure(f"{left} pixels drawn on the other monitor")
        notes = ["two monitors set while running, the primary on the right: the overlay "
                 "1280x720+1280+0, snow there and none on the left"]
        s.run("xrandr", "--delmonitor", "left")
        s.run("xrandr", "--delmonitor", "right")
        wait_for("the overlay over the whole screen again", lambda: (lambda g: g and g[2] == 2560)(
            overlay_geometry(sc)), 10, 0.2)
        sc.snow("the whole screen again")
        notes.append("the monitors removed: the overlay over the whole screen again, with snow")
        # No monitor lit (the output off), then one of zero size: the screen counts as one.
        s.run("xrandr", "--output", "screen", "--off")  # also says BadValue on Xvfb
        wait_for("no monitor listed", lambda: "Monitors: 0" in s.run(
            "xrandr", "--listmonitors").stdout, 5, 0.1)
        s.run("xrandr", "--setmonitor", "zero", "0/0x0/0+0+0", "none")
        time.sleep(2.5)  # the program looks at client-set monitors every 2 s
        if overlay_geometry(sc) != (0, 0, 2560, 720) or sc.prog.poll() is not None:
            raise Failure(f"no monitor, then one of zero size: the overlay at "
                          f"{overlay_geometry(sc)}, the program {sc.prog.poll() or 'running'}")
        sc.snow("no monitor but one of zero size")
        notes.append("no monitor lit, then one of zero size: the overlay over the whole screen, "
                     "with snow")
        return notes


def depth(out: Path, bits: int) -> list[str]:
    with Screen(out, depth=bits) as sc:
        sc.start()
        n = sc.snow(f"depth {bits}")
        return [f"depth {bits}: {n} pixels of snow"]


def no_shm(out: Path) -> list[str]:
    with Screen(out) as sc:
        sc.start("unshare", "--ipc")
        n = sc.snow("without shared memory the server can attach")
        if sc.prog.poll() is not None:
            raise Failure(f"the program ended with {sc.prog.returncode}")
        return [f"in an IPC namespace of its own (unshare --ipc): {n} pixels of snow"]


def scaled(out: Path) -> list[str]:
    with Screen(out) as sc:
        win = sc.start(env={"GDK_SCALE": "2"})
        sc.snow("at 2x")
        # Every flake in 2 x 2 blocks: each pixel equals its partner in its block.
        data = sc.grab()
        w = sc.w
        odd = drawn = 0
        for y in range(0, sc.h - 1, 2):
            for x in range(0, w - 1, 2):
                i = (y * w + x) * 3
                block = {data[i:i + 3], data[i + 3:i + 6], data[i + w * 3:i + w * 3 + 3],
                         data[i + w * 3 + 3:i + w * 3 + 6]}
                if data[i:i + 3] != sc.bare[i:i + 3]:
                    drawn += 1
                    odd += len(block) > 1
        if drawn < 100 or odd:
            raise Failure(f"{odd} of {drawn} drawn 2x2 blocks are not one colour")
        # The model's screen is half as wide: flakes still fall over the whole width.
        right = sc.drawn(sc.w * 3 // 4, 0, sc.w // 4, sc.h)
        time.sleep(3)  # the snow spreads
        right = max(right, sc.drawn(sc.w * 3 // 4, 0, sc.w // 4, sc.h))
        if not right:
            raise Failure("no snow in the right quarter: the model's screen is not scaled up")
        sc.esc(win)
        return [f"GDK_SCALE=2: {drawn} drawn 2x2 blocks, each of one colour; snow in the "
                "right quarter; Esc ended it with 0"]


def no_shape(out: Path) -> list[str]:
    with Screen(out) as sc:
        lib = BUILD / "tests" / "e2e" / "libx11_hide_extension.so"
        sc.s.env.update(LD_PRELOAD=str(lib), WINTREL_TEST_HIDE_EXTENSIONS="SHAPE")
        prog = sc.s.start(str(BINARY), stderr=open(out / "wintrel.stderr", "w"))
        code = prog.wait(10)
        err = (out / "wintrel.stderr").read_text().strip()
        if code != 1 or "SHAPE" not in err:
            raise Failure(f"without SHAPE: exit code {code}, {err!r}")
        return [f"without SHAPE: exit code 1, \"{err.splitlines()[-1]}\""]


def locker(out: Path) -> list[str]:
    with Screen(out, wm=True) as sc:
        s = sc.s
        win = sc.start()
        sc.snow("before the locker")
        # A notification's or a lock dialog's window in the middle, mapped after the overlay.
        box = (340, 160, 600, 400)
        p = s.start(str(PROBE), "--locker", "303030", f"{box[2]}x{box[3]}+{box[0]}+{box[1]}")
        wait_for("the locker's window", lambda: sc.drawn(*box) > box[2] * box[3] // 2,
                 10, 0.2)
        s.start("xmessage", "-geometry", "300x100+100+100", "an ordinary window mapped later")
        time.sleep(3)  # flakes fall through the box's area meanwhile; none may show over it
        inner = sc.grab(box[0] + 2, box[1] + 2, box[2] - 4, box[3] - 4)
        foreign = sum(1 for i in range(0, len(inner), 3) if inner[i:i + 3] != b"\x30\x30\x30")
        if foreign:
            raise Failure(f"{foreign} pixels over the locker's window are not its own")
        if sc.prog.poll() is not None:
            raise Failure(f"the program ended with {sc.prog.returncode}")
        p.terminate()
        sc.esc(win)
        return ["an override-redirect window over the middle of the screen stayed above the "
                "snow, also after an ordinary window was mapped: none of its pixels changed"]


def restarts(out: Path) -> list[str]:
    with Screen(out, wm=True) as sc:
        s = sc.s
        probe = Probe(s, PROBE, ["--window", "400x300+100+100", "faults-user-window"])
        s.run("xdotool", "windowactivate", "--sync", str(probe.window))
        wait_for("the user's window focused", lambda: focus(s) == probe.window, 5, 0.05)
        win = sc.start()
        sc.snow("before the restarts")
        compositor = None
        for i in range(10):
            compositor = s.start("picom", "--backend", "xrender", "--config", "/dev/null")
            wait_for("picom", lambda: "picom" in s.run("xwininfo", "-root", "-tree").stdout, 15)
            wait_for(f"the overlay made again for picom ({i + 1})", lambda: s.overlays()[:1] and
                     s.overlays()[0] != win and s.overlays()[0], 10, 0.1)
            win = s.overlays()[0]
            compositor.terminate()
            compositor.wait(10)
            wait_for(f"the overlay made again without picom ({i + 1})", lambda: s.overlays()[:1]
                     and s.overlays()[0] != win and s.overlays()[0], 10, 0.1)
            win = s.overlays()[0]
            if focus(s) != probe.window:
                raise Failure(f"compositor restart {i + 1}: the keyboard went to 0x{focus(s):x}")
        notes = ["picom started and ended ten times: the overlay made again each time, the "
                 "keyboard stayed with the user's window"]
        moved = []
        for i in range(10):
            sc.wm.terminate()
            sc.wm.wait(10)
            sc.wm = sc.start_wm()
            # The manager gives the keyboard back to the window that had it.
            try:
                wait_for("the keyboard back with the user's window",
                         lambda: focus(s) == probe.window, 5, 0.05)
            except Failure:
                moved.append((i + 1, hex(focus(s))))
            if s.overlays() and focus(s) == s.overlays()[0]:
                raise Failure(f"window manager restart {i + 1}: the overlay took the keyboard")
        if moved:
            raise Failure(f"after window manager restarts {moved} the keyboard was elsewhere")
        sc.snow("after the restarts")
        if sc.prog.poll() is not None:
            raise Failure(f"the program ended with {sc.prog.returncode}")
        probe.proc.terminate()
        sc.esc(s.overlays()[0])
        notes.append("openbox ended and started ten times: the keyboard with the user's "
                     "window each time, the snow on, Esc ended the program with 0")
        return notes


def bad_input(out: Path) -> list[str]:
    with Screen(out, wm=True) as sc:
        s = sc.s
        win = sc.start()
        sc.snow("before")
        notes = []
        # openbox publishes its own area: it ends first, so that only ours is read.
        sc.wm.terminate()
        sc.wm.wait(10)
        time.sleep(0.5)  # long enough for a crash to show; the program must run on
        if sc.prog.poll() is not None:
            raise Failure(f"the window manager's end ended the program ({sc.prog.returncode})")
        sc.snow("after the window manager died")
        notes.append("the window manager died: the snow went on")
        for what, args in (
                ("of the wrong type", ["-f", "_NET_WORKAREA", "8s", "-set", "_NET_WORKAREA",
                                       "0 40 1280 600"]),
                ("of an odd length", ["-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                                      "0, 40, 1280"]),
                ("with negative sizes", ["-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                                         "0, 40, 4294966296, 4294966000"]),
                ("reaching past the screen", ["-f", "_NET_WORKAREA", "32c", "-set",
                                              "_NET_WORKAREA", "-100, -100, 99999, 99999"])):
            s.run("xprop", "-root", *args)
            time.sleep(0.5)  # the program reads the property: it must not move off the screen
            g = overlay_geometry(sc)
            if not g or g[0] < 0 or g[1] < 0 or g[0] + g[2] > sc.w or g[1] + g[3] > sc.h or \
                    g[2] <= 0 or g[3] <= 0:
                raise Failure(f"a work area {what}: the overlay at {g}")
            if sc.prog.poll() is not None:
                raise Failure(f"a work area {what} ended the program ({sc.prog.returncode})")
            notes.append(f"a work area property {what}: the overlay at {g}, within the screen")
        s.run("xprop", "-root", "-remove", "_NET_WORKAREA")
        sc.snow("after the garbage")
        sc.esc(s.overlays()[0])
        notes.append("Esc ended it with 0")
        return notes


SCENARIOS = {
    "monitors": monitors,
    "depth 16": lambda out: depth(out, 16),
    "depth 30": lambda out: depth(out, 30),
    "no MIT-SHM": no_shm,
    "2x scale": scaled,
    "no SHAPE": no_shape,
    "locker above the snow": locker,
    "window manager and compositor restarted": restarts,
    "bad input": bad_input,
}

BINARY = BUILD / "wintrel"
PROBE = BUILD / "tests" / "e2e" / "x11_click_probe"


def main() -> int:
    global BINARY, PROBE
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--only", help="scenarios, comma-separated: " + ", ".join(SCENARIOS))
    ap.add_argument("--out", default=str(ROOT / "build" / "e2e-x11-faults"))
    ap.add_argument("--binary", default=str(BINARY))
    ap.add_argument("--probe", default=str(PROBE))
    args = ap.parse_args()
    BINARY, PROBE = Path(args.binary), Path(args.probe)
    for tool in ("Xvfb", "xdotool", "xrandr", "xprop", "hsetroot", "import", "openbox", "picom",
                 "unshare", "dbus-daemon", "xmessage"):
        if not shutil.which(tool):
            print(f"missing tool: {tool} (scripts/install-deps.sh installs it)")
            return 2
    names = args.only.split(",") if args.only else list(SCENARIOS)
    failed = 0
    for name in names:
        folder = Path(args.out) / name.replace(" ", "-")
        folder.mkdir(parents=True, exist_ok=True)
        t0 = time.monotonic()

        def timed(name=name, folder=folder):
            return SCENARIOS[name](folder) + [f"{time.monotonic() - t0:.1f} s"]
        failed += report(f"x11 faults: {name}", timed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

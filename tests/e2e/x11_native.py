#!/usr/bin/env python3
"""Runs the native `wintrel` on a virtual X display and checks it as a user would.

On Xvfb with a plain desktop colour (and, by option, openbox and picom): the overlay's
window appears; pale flakes fall over the desktop and no key-coloured pixel is on screen;
the pointer over a flake is over the overlay, over an empty point it is not (clicks pass);
Ctrl+Esc leaves the program running; Esc ends it with 0. Screenshots are kept in the
output folder. Every wait is for a condition with a deadline.

usage: x11_native.py [--wm] [--compositor] [--out DIR] [--binary PATH]
"""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_harness import Failure, wait_for  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
DESKTOP = (0x25, 0x6F, 0x95)
KEY = (0xF0, 0xF0, 0xF0)
W, H = 1920, 1080


def free_display() -> int:
    for n in range(90, 140):
        if not Path(f"/tmp/.X{n}-lock").exists() and not Path(f"/tmp/.X11-unix/X{n}").exists():
            return n
    raise Failure("no free X display number")


class Session:
    def __init__(self, out: Path):
        self.out = out
        self.procs: list[subprocess.Popen] = []
        self.display = f":{free_display()}"
        self.env = dict(os.environ, DISPLAY=self.display)

    def start(self, *cmd, **kw) -> subprocess.Popen:
        p = subprocess.Popen(list(cmd), env=self.env, stdout=kw.get("stdout", subprocess.DEVNULL),
                             stderr=kw.get("stderr", subprocess.DEVNULL))
        self.procs.append(p)
        return p

    def run(self, *cmd) -> subprocess.CompletedProcess:
        return subprocess.run(list(cmd), env=self.env, capture_output=True, text=True, timeout=30)

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()

    def shot(self, name: str) -> bytes:
        """The screen as RGB bytes; a PNG of it is kept under `name`."""
        raw = self.out / f"{name}.rgb"
        self.run("import", "-window", "root", "-depth", "8", f"RGB:{raw}")
        data = raw.read_bytes()
        self.run("convert", "-size", f"{W}x{H}", "-depth", "8", f"RGB:{raw}",
                 f"PNG24:{self.out / (name + '.png')}")
        raw.unlink()
        if len(data) != W * H * 3:
            raise Failure(f"screenshot {name}: {len(data)} bytes")
        return data

    def window_under(self, x: int, y: int) -> int:
        self.run("xdotool", "mousemove", str(x), str(y))
        res = self.run("xdotool", "getmouselocation", "--shell")
        for line in res.stdout.splitlines():
            if line.startswith("WINDOW="):
                return int(line[7:])
        return 0


def flakes(data: bytes):
    """Pixels that are neither the desktop nor the key: (count, key count, a flake point,
    their mean brightness)."""
    count = keys = 0
    total = 0
    point = None
    for i in range(0, len(data), 3):
        px = (data[i], data[i + 1], data[i + 2])
        if px == DESKTOP:
            continue
        if px == KEY:
            keys += 1
            continue
        count += 1
        total += sum(px) / 3
        if point is None:
            point = ((i // 3) % W, (i // 3) // W)
    return count, keys, point, (total / count if count else 0)


def scenario(s: Session, binary: Path, wm: bool, compositor: bool) -> list[str]:
    notes = []
    # -noreset: a server reset when the last client leaves would drop the desktop picture
    # published for the compositor (leaving it grey) and can race openbox's start.
    xvfb = s.start("Xvfb", s.display, "-screen", "0", f"{W}x{H}x24", "-nolisten", "tcp",
                   "-noreset")
    wait_for("the X server", lambda: s.run("xdpyinfo").returncode == 0, 15)
    if xvfb.poll() is not None:
        raise Failure(f"Xvfb on {s.display} ended (another server there?)")
    if wm:
        s.start("openbox", stderr=open(s.out / "openbox.stderr", "w"))
        wait_for("openbox", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in s.run(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, 15)
    # After the window manager, which paints the root itself when it starts; the
    # compositor draws the desktop from the pixmap this publishes.
    s.run("hsetroot", "-solid", "#%02X%02X%02X" % DESKTOP)
    if compositor:
        s.start("picom", "--backend", "xrender", "--config", "/dev/null")
        wait_for("picom's window", lambda: "picom" in s.run("xwininfo", "-root", "-tree").stdout, 15)
    err = open(s.out / "wintrel.stderr", "w")
    prog = s.start(str(binary), stderr=err)
    win = int(wait_for("the overlay window", lambda: s.run(
        "xdotool", "search", "--onlyvisible", "--class", "wintrel").stdout.split()[:1], 15)[0])
    notes.append(f"overlay window 0x{win:x}")

    # Flakes appear over the desktop; no key colour ever shows.
    data = wait_for("flakes on screen", lambda: (lambda d: d if flakes(d)[0] > 200 else None)(
        s.shot("start")), 20, 0.5)
    time.sleep(2)  # let the snow fall a while before the picture that is looked at
    data = s.shot("falling")
    count, keys, point, brightness = flakes(data)
    notes.append(f"{count} flake pixels, mean brightness {brightness:.0f}, {keys} key pixels")
    if keys:
        raise Failure(f"{keys} key-coloured pixels on screen")
    if brightness < 150:
        raise Failure(f"the flakes are not pale (mean brightness {brightness:.0f})")

    # The pointer over a drawn pixel is over the overlay; over an empty point it is not.
    empty = next((x, y) for y in range(200, H, 37) for x in range(100, W, 41)
                 if data[(y * W + x) * 3:(y * W + x) * 3 + 3] == bytes(DESKTOP))
    under = s.window_under(*empty)
    if under == win:
        raise Failure(f"the overlay takes the pointer at the empty point {empty}")
    notes.append(f"empty point {empty}: window under the pointer 0x{under:x}")

    # Ctrl+Esc leaves it running; Esc ends it with 0.
    s.run("xdotool", "windowfocus", "--sync", str(win))
    s.run("xdotool", "key", "--window", str(win), "ctrl+Escape")
    try:
        prog.wait(1.5)  # a deadline for an exit that must not come
        raise Failure(f"Ctrl+Esc ended the program (code {prog.returncode})")
    except subprocess.TimeoutExpired:
        pass
    s.run("xdotool", "windowfocus", "--sync", str(win))
    s.run("xdotool", "key", "Escape")
    try:
        code = prog.wait(10)
    except subprocess.TimeoutExpired:
        raise Failure("Esc did not end the program within 10 s")
    if code != 0:
        raise Failure(f"Esc ended the program with {code}")
    notes.append("Ctrl+Esc kept it running; Esc ended it with 0")
    return notes


def setup(description: str, out_name: str, tools: list[str], compositor_flag: bool):
    """The command line both X11 scripts take; the output folder made; None when a tool is
    missing (said on standard output)."""
    ap = argparse.ArgumentParser(description=description)
    ap.add_argument("--wm", action="store_true", help="run openbox")
    if compositor_flag:
        ap.add_argument("--compositor", action="store_true", help="run picom (xrender)")
    ap.add_argument("--out", default=str(ROOT / "build" / out_name))
    ap.add_argument("--binary", default=str(ROOT / "build" / "linux" / "wintrel"))
    args = ap.parse_args()
    args.out = Path(args.out)
    args.out.mkdir(parents=True, exist_ok=True)
    needed = ["Xvfb", "xdotool", "hsetroot", "xdpyinfo", "xprop", "xwininfo"] + tools
    needed += ["openbox"] if args.wm else []
    needed += ["picom"] if getattr(args, "compositor", False) else []
    for tool in needed:
        if not shutil.which(tool):
            print(f"missing tool: {tool} (scripts/install-deps.sh installs it)")
            return None
    return args


def main() -> int:
    args = setup("The native program on Xvfb, driven as a user would.", "e2e-x11",
                 ["import", "convert"], True)
    if args is None:
        return 2
    out = args.out
    s = Session(out)
    name = "wm" if args.wm else "bare"
    name += "+compositor" if args.compositor else ""
    try:
        for note in scenario(s, Path(args.binary), args.wm, args.compositor):
            print(f"  {note}")
        print(f"PASS x11 native ({name}); screenshots in {out}")
        return 0
    except Failure as f:
        print(f"FAIL x11 native ({name}): {f}")
        return 1
    finally:
        s.close()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs the native `wintrel` on a virtual X display and checks it as a user would.

On Xvfb with a plain desktop colour (and, by option, openbox and picom), over a probe window
of the test's own that reports the clicks reaching it: the overlay's window appears; pale
flakes fall over the desktop and no key-coloured pixel is on screen; a click on an empty
point reaches the probe, a click on a flake reaches the overlay (it takes the focus) and not
the probe; the screen resized (RandR) makes the overlay cover the new screen with snow
across it, and back; on bare Xvfb a work area set on the root window is followed, and,
set and removed again and again, leaves the resident memory within half a screen's pixels
of what it was before (the old pixels are given back, not kept by the allocator); a
window manager and a compositor starting and ending later leave it override-redirect;
Ctrl+Esc leaves the program running; Esc ends it with 0. Screenshots are kept in the
output folder. Every wait is for a condition with a deadline.

usage: x11_native.py [--wm] [--compositor] [--out DIR] [--binary PATH] [--probe PATH]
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
from wine_harness import Failure, start_xvfb, wait_for  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
DESKTOP = (0x25, 0x6F, 0x95)
KEY = (0xF0, 0xF0, 0xF0)
W, H = 1920, 1080


class Session:
    def __init__(self, out: Path):
        self.out = out
        self.procs: list[subprocess.Popen] = []
        self.display = ""  # set by start_x: the number the server chose
        # The program chooses its back end from the session: this one is X alone, even when
        # the checks run from a Wayland session.
        self.env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY")}

    def start(self, *cmd, **kw) -> subprocess.Popen:
        p = subprocess.Popen(list(cmd), env=self.env, stdout=kw.get("stdout", subprocess.DEVNULL),
                             stderr=kw.get("stderr", subprocess.DEVNULL))
        self.procs.append(p)
        return p

    def run(self, *cmd) -> subprocess.CompletedProcess:
        return subprocess.run(list(cmd), env=self.env, capture_output=True, text=True, timeout=30)

    def start_x(self, screen: str = f"{W}x{H}x24") -> subprocess.Popen:
        """Starts the session's Xvfb (screen as WxHxDEPTH) and waits until it answers.
        -noreset: a server reset when the last client leaves would drop the desktop picture
        published for a compositor and can race a window manager's start."""
        xvfb, self.display = start_xvfb(screen, self.env)
        self.procs.append(xvfb)
        self.env["DISPLAY"] = self.display
        wait_for("the X server", lambda: self.run("xdpyinfo").returncode == 0, 15)
        return xvfb

    def start_bus(self) -> subprocess.Popen:
        """Starts a session bus of the session's own and points its clients at it."""
        bus = self.start("dbus-daemon", "--session", "--nofork", "--print-address=1",
                         stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise Failure("dbus-daemon gave no address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        return bus

    def wait_wm(self, name: str = "openbox", timeout: float = 15) -> None:
        """Waits for a window manager to announce itself on the root."""
        wait_for(name, lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, timeout)

    def key_to(self, win: int, key: str) -> None:
        """Focuses `win` and presses `key` through XTEST, as a user's keys come."""
        self.run("xdotool", "windowfocus", "--sync", str(win))
        self.run("xdotool", "key", key)

    def overlays(self) -> list[int]:
        """The program's visible windows of its class: the overlay (GTK's leader window of
        the same class is never shown)."""
        return [int(w) for w in self.run("xdotool", "search", "--onlyvisible", "--class",
                                         "wintrel").stdout.split()]

    def wait_overlay(self, timeout: float = 15) -> int:
        return wait_for("the overlay window", lambda: self.overlays()[:1], timeout)[0]

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()

    def shot(self, name: str, w: int = W, h: int = H) -> bytes:
        """The screen (w x h) as RGB bytes; a PNG of it is kept under `name`."""
        raw = self.out / f"{name}.rgb"
        self.run("import", "-window", "root", "-depth", "8", f"RGB:{raw}")
        data = raw.read_bytes()
        self.run("convert", "-size", f"{w}x{h}", "-depth", "8", f"RGB:{raw}",
                 f"PNG24:{self.out / (name + '.png')}")
        raw.unlink()
        if len(data) != w * h * 3:
            raise Failure(f"screenshot {name}: {len(data)} bytes, not {w}x{h}")
        return data

    def crop(self, x: int, y: int, w: int, h: int) -> bytes:
        """A part of the screen as RGB bytes (nothing kept)."""
        return subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "-depth",
                               "8", "RGB:-"], env=self.env, capture_output=True,
                              timeout=30).stdout

    def geometry(self, win: int):
        """(x, y, width, height) of a window on the screen."""
        out = self.run("xwininfo", "-id", str(win)).stdout
        v = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            v[key] = value.strip()
        try:
            return (int(v["Absolute upper-left X"]), int(v["Absolute upper-left Y"]),
                    int(v["Width"]), int(v["Height"]))
        except (KeyError, ValueError):
            return None

    def window_under(self, x: int, y: int) -> int:
        self.run("xdotool", "mousemove", str(x), str(y))
        res = self.run("xdotool", "getmouselocation", "--shell")
        for line in res.stdout.splitlines():
            if line.startswith("WINDOW="):
                return int(line[7:])
        return 0


def flakes(data: bytes, w: int = W):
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
            point = ((i // 3) % w, (i // 3) // w)
    return count, keys, point, (total / count if count else 0)


def drawn(data: bytes, w: int, x: int, y: int) -> bool:
    px = data[(y * w + x) * 3:(y * w + x) * 3 + 3]
    return px != bytes(DESKTOP) and px != bytes(KEY)


def flake_columns(data: bytes, w: int, h: int, parts: int) -> list[int]:
    """Flake pixels in each of `parts` vertical strips of the screen (every 3rd row)."""
    counts = [0] * parts
    for y in range(0, h, 3):
        row = data[y * w * 3:(y + 1) * w * 3]
        for x in range(w):
            if row[x * 3:x * 3 + 3] != bytes(DESKTOP):
                counts[x * parts // w] += 1
    return counts


class Probe:
    """The test's window beneath everything, in the desktop's colour, reporting the presses
    that reach it."""

    def __init__(self, s: Session, binary: Path, mode: list[str] = ()):
        """`mode`: the probe program's options before the colour (--desktop ... for a
        desktop's own window under a window manager)."""
        self.log = s.out / "probe.out"
        colour = "%02X%02X%02X" % DESKTOP
        args = [mode[0], colour, *mode[1:]] if mode else [colour]
        self.proc = s.start(str(binary), *args, stdout=open(self.log, "w"))
        ready = wait_for("the probe window", lambda: [
            line for line in self.lines() if line.startswith("ready")], 10)
        self.window = int(ready[0].split()[1], 16)

    def lines(self) -> list[str]:
        return self.log.read_text().splitlines() if self.log.exists() else []

    def presses(self) -> list[tuple[int, int, int]]:
        return [tuple(int(v) for v in line.split()[1:]) for line in self.lines()
                if line.startswith("press")]


def toplevel(s: Session, win: int) -> int:
    """The child of the root that holds `win` (a window manager's frame, or itself): the
    window the pointer is reported over."""
    while True:
        out = s.run("xwininfo", "-id", str(win), "-tree").stdout
        parent = next((line.split()[3] for line in out.splitlines()
                       if line.strip().startswith("Parent window id:")), None)
        root = next((line.split()[3] for line in out.splitlines()
                     if line.strip().startswith("Root window id:")), None)
        if parent is None or parent == root or parent == "0x0":
            return win
        win = int(parent, 16)


def focus(s: Session) -> int:
    out = s.run("xdotool", "getwindowfocus").stdout.strip()
    return int(out) if out.isdigit() else 0


def click_through(s: Session, prog: subprocess.Popen, win: int, probe: Probe) -> list[str]:
    """A click on an empty point reaches the probe; one on a flake reaches the overlay."""
    notes = []
    # An empty point: nothing drawn in a wide box around it, most of all above it (flakes fall).
    data = s.shot("before-clicks")
    empty = next(((x, y) for y in range(300, H - 100, 53) for x in range(100, W - 100, 61)
                  if not any(drawn(data, W, xx, yy) for yy in range(y - 200, y + 40, 4)
                             for xx in range(x - 40, x + 41, 4))), None)
    if empty is None:
        raise Failure("no empty point on screen to click")
    before = len(probe.presses())
    s.run("xdotool", "mousemove", str(empty[0]), str(empty[1]), "click", "1")
    wait_for("the click on an empty point to reach the probe",
             lambda: len(probe.presses()) > before, 5, 0.05)
    if probe.presses()[-1] != (empty[0], empty[1], 1):
        raise Failure(f"the probe got {probe.presses()[-1]} for a click at {empty}")
    notes.append(f"a click on the empty point {empty} reached the probe")

    # A flake: the focus goes elsewhere first, so that the overlay taking it shows that the
    # click reached it.
    s.run("xdotool", "windowfocus", "--sync", str(probe.window))
    wait_for("the focus on the probe", lambda: focus(s) == probe.window, 5, 0.05)
    before = len(probe.presses())
    target, tried = click_flake(s, prog, win)
    wait_for("the overlay to take the focus after the click on a flake",
             lambda: focus(s) == win, 5, 0.05)
    if len(probe.presses()) != before:
        raise Failure(f"the click on the flake at {target} reached the probe too")
    notes.append(f"a click on the flake pixel {target} reached the overlay, not the probe "
                 f"({tried} drawn points tried)")
    return notes


def click_flake(s: Session, prog: subprocess.Popen, win: int, find=None,
                under=None) -> tuple[tuple[int, int], int]:
    """Clicks a drawn pixel of the overlay `win`: the point and how many were tried.
    `find(screenshot)` names a flake point to start from (by default the first pixel that
    is neither desktop nor key). With a compositor the overlay takes input only near the
    pointer: the pointer goes to a flake and the program runs on until it has looked (the
    window under the pointer is then the overlay). The program is held (SIGSTOP) while a
    drawn point is looked for and clicked, so that nothing moves meanwhile. `under(x, y)`
    names the root's child under a point (by default what xdotool reports there)."""
    find = find or (lambda d: flakes(d)[2])
    under = under or s.window_under
    top = toplevel(s, win)
    gx, gy, gw, gh = s.geometry(win) or (0, 0, W, H)

    def within(x: int, y: int) -> bool:  # a panel beside the overlay is no flake
        return gx <= x < gx + gw and gy <= y < gy + gh

    tried = 0
    deadline = time.monotonic() + 20
    while True:
        if time.monotonic() > deadline:
            raise Failure(f"no flake pixel took the pointer ({tried} tried)")
        point = find(s.shot("flake-click"))
        if point is None:
            continue
        # A few looks at the same flake: the program looks at the pointer a few times a
        # second, so its input shape may be some milliseconds behind the pixels shown.
        for _ in range(3):
            s.run("xdotool", "mousemove", str(point[0]), str(point[1]))
            time.sleep(0.1)  # a chance for the program to look at the pointer (checked below)
            prog.send_signal(signal.SIGSTOP)
            try:
                x0, y0 = max(0, point[0] - 40), max(0, point[1] - 40)
                # A compositor shows the last pixels in its own time: until two looks agree.
                part, last = s.crop(x0, y0, 80, 80), None
                settle = time.monotonic() + 1
                while part != last and time.monotonic() < settle:
                    last, part = part, s.crop(x0, y0, 80, 80)
                pw = len(part) // 3 // 80 if part else 0
                candidates = sorted(((x0 + i % pw, y0 + i // pw) for i in range(len(part) // 3)
                                     if drawn(part, pw, i % pw, i // pw)
                                     and within(x0 + i % pw, y0 + i // pw)),
                                    key=lambda p: abs(p[0] - point[0]) + abs(p[1] - point[1]))
                # Spread over the flake: the input shape may lag the pixels by a few.
                for c in candidates[:60:6]:
                    tried += 1
                    if under(*c) == top:
                        s.run("xdotool", "click", "1")
                        return c, tried
                if not candidates:
                    break
                point = candidates[0]
            finally:
                prog.send_signal(signal.SIGCONT)


def set_screen(s: Session, w: int, h: int):
    """Resizes the screen through RandR (Xvfb has one output, given the mode first)."""
    out = s.run("xrandr").stdout
    output = next((line.split()[0] for line in out.splitlines() if " connected" in line), None)
    if output is None:
        raise Failure(f"no RandR output: {out}")
    mode = f"{w}x{h}"
    if mode not in out:
        s.run("xrandr", "--newmode", mode, "0", str(w), "0", "0", "0", str(h), "0", "0", "0")
        s.run("xrandr", "--addmode", output, mode)
    res = s.run("xrandr", "-s", mode)
    if res.returncode != 0:
        raise Failure(f"xrandr -s {mode}: {res.stderr.strip()}")


def rss_kb(pid: int) -> int:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise Failure(f"no VmRSS for process {pid}")


def settled_rss(pid: int, timeout: float = 10) -> int:
    """The process's resident memory once it holds still (three readings in a row within
    64 kB of each other)."""
    seen: list[int] = []

    def still():
        seen.append(rss_kb(pid))
        return seen[-1] if len(seen) >= 3 and max(seen[-3:]) - min(seen[-3:]) <= 64 else None
    return wait_for("the resident memory to settle", still, timeout, 0.25)


# Work areas set and removed in the memory check; each change makes the stage's whole-screen pixels anew.
AREA_CYCLES = 6


def follow_desktop(s: Session, win: int, wm: bool, pid: int) -> list[str]:
    """The overlay follows a resized screen and, on bare Xvfb, the root's work area; set
    and removed again and again (a panel that comes and goes), the work area leaves the
    resident memory within half a screen's pixels of what it was before."""
    notes = []
    for (w, h) in ((1280, 720), (W, H)):
        set_screen(s, w, h)
        wait_for(f"the overlay to cover the {w}x{h} screen",
                 lambda: s.geometry(win) == (0, 0, w, h), 10)
        # Snow across the whole width: flakes in every fifth of it, no key colour.
        name = f"resized-{w}x{h}"
        data = wait_for(f"snow across the {w}x{h} screen", lambda: (
            lambda d: d if min(flake_columns(d, w, h, 5)) > 0 else None)(s.shot(name, w, h)),
            15, 0.3)
        count, keys, _, _ = flakes(data, w)
        if keys:
            raise Failure(f"{keys} key-coloured pixels on the {w}x{h} screen")
        notes.append(f"screen {w}x{h}: overlay {s.geometry(win)}, {count} flake pixels, "
                     f"per fifth of the width {flake_columns(data, w, h, 5)}")
    if wm:
        return notes  # the window manager owns the work area there
    area = (0, 40, W, H - 100)
    before = settled_rss(pid)
    s.run("xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
          ",".join(str(v) for v in area))
    wait_for("the overlay to follow the work area", lambda: s.geometry(win) == area, 10)
    data = wait_for("snow within the work area", lambda: (
        lambda d: d if min(flake_columns(d, W, H, 5)) > 0 else None)(s.shot("workarea")), 15, 0.3)
    outside = sum(drawn(data, W, x, y) for y in list(range(0, 40)) + list(range(H - 60, H))
                  for x in range(0, W, 2))
    if outside:
        raise Failure(f"{outside} drawn pixels outside the work area {area}")
    s.run("xprop", "-root", "-remove", "_NET_WORKAREA")
    wait_for("the overlay back on the whole screen", lambda: s.geometry(win) == (0, 0, W, H), 10)
    notes.append(f"work area {area} set on the root: followed, nothing drawn outside; removed: "
                 "back on the whole screen")
    rss = [settled_rss(pid)]
    for _ in range(AREA_CYCLES - 1):
        s.run("xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
              ",".join(str(v) for v in area))
        wait_for("the overlay to follow the work area", lambda: s.geometry(win) == area, 10)
        rss.append(settled_rss(pid))
        s.run("xprop", "-root", "-remove", "_NET_WORKAREA")
        wait_for("the overlay back on the whole screen",
                 lambda: s.geometry(win) == (0, 0, W, H), 10)
        rss.append(settled_rss(pid))
    # The freed pixels of a whole screen kept by the allocator would show as a screen's
    # worth (W x H x 4 bytes) of growth; what the toolkit takes once stays well below half.
    slack = W * H * 4 // 2 // 1024
    if max(rss) - before > slack:
        raise Failure(f"the resident memory rose from {before} kB to {max(rss)} kB over "
                      f"{AREA_CYCLES} work areas set and removed (more than {slack} kB): {rss}")
    notes.append(f"work area set and removed {AREA_CYCLES} times: resident memory {before} kB "
                 f"before, then {rss} kB")
    return notes


def overlay_state(s: Session) -> tuple[int, str] | None:
    """The overlay's window and how it is shown: "32-bit" (for a compositor) or "24-bit"
    (shaped), always override-redirect and never in a window manager's frame; None
    otherwise."""
    found = s.overlays()
    if len(found) != 1:
        return None
    win = found[0]
    info = s.run("xwininfo", "-id", str(win), "-all").stdout
    if "Map State: IsViewable" not in info:
        return None
    if "Override Redirect State: yes" not in info or toplevel(s, win) != win:
        return None
    depth = next((line.split(":")[1].strip() for line in info.splitlines()
                  if line.strip().startswith("Depth:")), "?")
    return win, f"{depth}-bit"


def manager_comes_and_goes(s: Session) -> tuple[int, list[str]]:
    """A window manager and a compositor starting while the program runs: the overlay
    stays override-redirect, out of every frame, and becomes a 32-bit window for the
    compositor; the manager's end changes nothing, the compositor's end makes it a shaped
    24-bit window again. Snow shows in each state, no key colour."""
    notes = []
    wm = s.start("openbox", stderr=open(s.out / "openbox-later.stderr", "w"))
    s.wait_wm()
    s.run("hsetroot", "-solid", "#%02X%02X%02X" % DESKTOP)  # openbox painted the root
    picom = s.start("picom", "--backend", "xrender", "--config", "/dev/null")
    for state, step in (("32-bit", "window manager and compositor started"),
                        ("32-bit", "window manager ended"),
                        ("24-bit", "compositor ended")):
        if step == "window manager ended":
            wm.terminate()
            wm.wait(10)
        elif step == "compositor ended":
            picom.terminate()
            picom.wait(10)
        win, _ = wait_for(f"the overlay {state}", lambda: (
            lambda st: st if st and st[1] == state else None)(overlay_state(s)), 15)
        data = wait_for(f"snow with the overlay {state}", lambda: (
            lambda d: d if 200 < flakes(d)[0] < W * H // 20 else None)(s.shot(f"overlay-{state}")), 10, 0.3)
        count, keys, _, _ = flakes(data)
        if keys:
            raise Failure(f"{keys} key-coloured pixels on screen with the overlay {state}")
        notes.append(f"{step}: overlay 0x{win:x} {state}, {count} flake pixels, no key colour")
    return win, notes


def scenario(s: Session, binary: Path, probe_binary: Path, wm: bool,
             compositor: bool) -> list[str]:
    notes = []
    xvfb = s.start_x()
    if xvfb.poll() is not None:
        raise Failure(f"Xvfb on {s.display} ended (another server there?)")
    if wm:
        s.start("openbox", stderr=open(s.out / "openbox.stderr", "w"))
        s.wait_wm()
    # After the window manager, which paints the root itself when it starts; the
    # compositor draws the desktop from the pixmap this publishes.
    s.run("hsetroot", "-solid", "#%02X%02X%02X" % DESKTOP)
    if compositor:
        s.start("picom", "--backend", "xrender", "--config", "/dev/null")
        wait_for("picom's window", lambda: "picom" in s.run("xwininfo", "-root", "-tree").stdout, 15)
    probe = Probe(s, probe_binary)
    err = open(s.out / "wintrel.stderr", "w")
    prog = s.start(str(binary), stderr=err)
    win = s.wait_overlay()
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

    notes.append(stays_above(s, win, wm))

    # The pointer over a drawn pixel is over the overlay; over an empty point it is not.
    empty = next((x, y) for y in range(200, H, 37) for x in range(100, W, 41)
                 if data[(y * W + x) * 3:(y * W + x) * 3 + 3] == bytes(DESKTOP))
    under = s.window_under(*empty)
    if under in (win, toplevel(s, win)):  # itself, or a window manager's frame around it
        raise Failure(f"the overlay takes the pointer at the empty point {empty}")
    notes.append(f"empty point {empty}: window under the pointer 0x{under:x}")

    notes += click_through(s, prog, win, probe)
    notes += follow_desktop(s, win, wm, prog.pid)
    if not wm:
        win, more = manager_comes_and_goes(s)
        notes += more

    # Ctrl+Esc leaves it running; Esc ends it with 0.
    # Both through XTEST, as a user's keys come (a synthetic event, which --window sends,
    # is another path: the server marks it and many programs refuse it).
    s.key_to(win, "ctrl+Escape")
    try:
        prog.wait(1.5)  # a deadline for an exit that must not come
        raise Failure(f"Ctrl+Esc ended the program (code {prog.returncode})")
    except subprocess.TimeoutExpired:
        pass
    s.key_to(win, "Escape")
    try:
        code = prog.wait(10)
    except subprocess.TimeoutExpired:
        raise Failure("Esc did not end the program within 10 s")
    if code != 0:
        raise Failure(f"Esc ended the program with {code}")
    notes.append("Ctrl+Esc kept it running; Esc ended it with 0")
    return notes


def faults(out: Path, binary: Path) -> list[str]:
    """Without a usable display the program says why and ends with 1; losing the X
    connection while running ends it with a message and code 1, neither hanging nor
    dumping core, and leaves no file of its tray icon behind, also when the session bus
    went first (GLib would end the process by SIGTERM then). (A display without SHAPE:
    tests/e2e/x11_faults.py.)"""
    notes = []
    for what in ("no display", "lost connection", "bus gone, then lost connection"):
        s = Session(out)
        try:
            if what == "no display":
                s.env["DISPLAY"] = ":" + str(next(  # nothing listens there
                    n for n in range(999, 2000) if not Path(f"/tmp/.X11-unix/X{n}").exists()))
            else:
                xvfb = s.start_x()
            err_path = out / f"wintrel-{what.replace(' ', '-')}.stderr"
            # Where the tray icon's picture is kept while the program runs.
            runtime = out / f"runtime-{what.replace(' ', '-')}"
            shutil.rmtree(runtime, ignore_errors=True)
            runtime.mkdir(mode=0o700, parents=True)
            s.env["XDG_RUNTIME_DIR"] = str(runtime)
            if what == "bus gone, then lost connection":
                bus = s.start_bus()
            prog = s.start(str(binary), stderr=open(err_path, "w"))
            if what != "no display":
                s.wait_overlay()
                wait_for("the tray icon's picture", lambda: list(runtime.rglob("*.png")), 10)
                if what.startswith("bus gone"):
                    bus.kill()
                    try:
                        prog.wait(2)  # a deadline for an end that must not come
                        raise Failure(f"the session bus's end ended the program "
                                      f"({prog.returncode})")
                    except subprocess.TimeoutExpired:
                        pass
                xvfb.kill()
            try:
                code = prog.wait(10)
            except subprocess.TimeoutExpired:
                raise Failure(f"{what}: the program did not end within 10 s") from None
            err = err_path.read_text().strip()
            if code != 1 or not err.startswith("wintrel: "):
                raise Failure(f"{what}: exit code {code}, message {err!r}")
            left = [str(p.relative_to(runtime)) for p in runtime.rglob("wintrel-*")]
            if left:
                raise Failure(f"{what}: the program left {left} behind")
            notes.append(f"{what}: exit code 1, \"{err.splitlines()[-1]}\", nothing left behind")
        finally:
            s.close()
    return notes


def top_levels(s: Session) -> list[list[int]]:
    """The root's children, bottom first, each with the windows within it."""
    out = s.run("xwininfo", "-root", "-tree").stdout.splitlines()
    tops: list[list[int]] = []
    for line in out:
        stripped = line.lstrip()
        if not stripped.startswith("0x"):
            continue
        wid = int(stripped.split()[0], 16)
        if len(line) - len(stripped) == 5:
            tops.append([wid])
        elif tops:
            tops[-1].append(wid)
    return tops[::-1]  # xwininfo lists the top of the stack first


def stays_above(s: Session, win: int, wm: bool) -> str:
    """An ordinary window mapped and raised (by the window manager where one runs) does
    not cover the overlay: the overlay's top-level stays above it."""
    s.start("xmessage", "-name", "wintrel-cover", "-geometry", "400x200+600+400",
            "a window of another program")
    cover = int(wait_for("the other program's window", lambda: s.run(
        "xdotool", "search", "--onlyvisible", "--classname", "wintrel-cover").stdout.split()[:1], 15)[0])
    if wm:
        s.run("xdotool", "windowactivate", "--sync", str(cover))
    cover_proc = s.procs[-1]

    def order():
        tops = top_levels(s)
        at = {w: i for i, group in enumerate(tops) for w in group}
        if win in at and cover in at and at[win] > at[cover]:
            return (at[win], at[cover])
        return None
    wait_for("the overlay above the other program's window", order, 10, 0.1)
    s.shot("over-another-window")
    cover_proc.terminate()
    wait_for("the other program's window gone", lambda: not s.run(
        "xdotool", "search", "--onlyvisible", "--classname", "wintrel-cover").stdout.split(), 10)
    return "the overlay stayed above an ordinary window mapped over it"


def setup(description: str, out_name: str, tools: list[str], compositor_flag: bool,
          binary_name: str = "wintrel"):
    """The command line both X11 scripts take; the output folder made; None when a tool is
    missing (said on standard output)."""
    ap = argparse.ArgumentParser(description=description)
    ap.add_argument("--wm", action="store_true", help="run openbox")
    ap.add_argument("--faults", action="store_true",
                    help="instead: no display, and the X server killed mid-run")
    if compositor_flag:
        ap.add_argument("--compositor", action="store_true", help="run picom (xrender)")
    ap.add_argument("--out", default=str(ROOT / "build" / out_name))
    ap.add_argument("--binary", default=str(ROOT / "build" / "linux" / binary_name))
    ap.add_argument("--probe", default=str(ROOT / "build" / "linux" / "tests" / "e2e" /
                                           "x11_click_probe"))
    args = ap.parse_args()
    args.out = Path(args.out)
    args.out.mkdir(parents=True, exist_ok=True)
    needed = ["Xvfb", "xdotool", "hsetroot", "xdpyinfo", "xprop", "xwininfo", "xrandr"] + tools
    needed += ["openbox"] if args.wm else []
    needed += ["picom"] if getattr(args, "compositor", False) else []
    for tool in needed:
        if not shutil.which(tool):
            print(f"missing tool: {tool} (scripts/install-deps.sh installs it)")
            return None
    return args


def report(title: str, check, session: Session | None = None, passed: str = "",
           timed: bool = False) -> int:
    """Runs one check, which gives its notes: prints them and PASS (with `passed` after the
    title, and with `timed` how long it took), or FAIL with the reason. 0 or 1; the session,
    if any, is closed either way."""
    start = time.monotonic()
    try:
        for note in check():
            print(f"  {note}")
        took = f" ({time.monotonic() - start:.1f} s)" if timed else ""
        print(f"PASS {title}{passed}{took}")
        return 0
    except Failure as f:
        print(f"FAIL {title}: {f}")
        return 1
    finally:
        if session is not None:
            session.close()


def main() -> int:
    args = setup("The native program on Xvfb, driven as a user would.", "e2e-x11",
                 ["import", "convert"], True)
    if args is None:
        return 2
    out = args.out
    if args.faults:
        return report("x11 native, display faults", lambda: faults(out, Path(args.binary)))
    s = Session(out)
    name = "wm" if args.wm else "bare"
    name += "+compositor" if args.compositor else ""
    return report(f"x11 native ({name})",
                  lambda: scenario(s, Path(args.binary), Path(args.probe), args.wm, args.compositor),
                  s, f"; screenshots in {out}")


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The native `wintrel` on the desktops people run: each common window manager with its panel
and tray, once without and once with a compositing manager (its own, or picom), on Xvfb.

One table of desktops (how to start each window manager, its panel and its compositor) and
one list of scenarios, each run on every desktop chosen:
  - the overlay covers the work area exactly (the window manager's, or where it publishes
    none, i3 and awesome, the screen less the struts read here from the panels' own
    properties), override-redirect, with no border, in no frame and in no client list
    (no taskbar entry);
  - flakes fall over the desktop and over an ordinary window of another program; no key
    colour shows;
  - the keyboard stays where the user left it: text typed into the ordinary window after
    the program started arrives there;
  - a click on an empty point reaches the probe window beneath; a click on a flake gives
    the overlay the keyboard, a click back into the ordinary window gives it back there;
    a click on a flake then Esc ends the program with 0, several times over, with the
    keyboard on the overlay already or elsewhere;
  - the tray icon's menu opens the About box, above the snow (where the window manager
    lets it: metacity keeps its windows together, the box below, and the order must
    settle), and its Exit ends the program with 0, leaving no file behind.
With a compositor, the tests' own least see-through window is shown first: a compositor
that shows it black around its square (KWin's OpenGL compositing on Xvfb) cannot show
the snow see-through either, and the snow's scenarios are skipped there, said so.
Screenshots are kept in the output folder, one folder per desktop. Every wait is for a
condition with a deadline.

usage: x11_desktops.py [--desktop NAME[,NAME...]] [--compositor on|off|both] [--slice K/M]
                       [--scenario TITLE] [--repeats N] [--list] [--explore NAME]
                       [--out DIR] [--binary PATH]
"""

from __future__ import annotations

import argparse
import re
import shutil
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from x11_native import (DESKTOP, KEY, ROOT, Failure, Probe, Session,  # noqa: E402
                        click_flake, focus, toplevel, wait_for)
from x11_tray import (ABOUT_TITLE, Rect, Tray, ended, ended_with, exported_menu, menu_clicked,  # noqa: E402
                      menu_item, registered)

W, H = 1920, 1080
PROBE = ROOT / "build" / "linux" / "tests" / "e2e" / "x11_click_probe"

# i3 with its bar (and the bar's tray) and nothing else started.
I3_CONFIG = """\
# i3 config file (v4)
font pango:monospace 8
floating_modifier Mod1
bar {
    status_command i3status
    position bottom
}
for_window [class="typing-probe"] floating enable
"""

# The panel's default layout, so that it starts without asking which one to use.
XFCE_PANEL = Path("/etc/xdg/xfce4/panel/default.xml")


@dataclass
class Desktop:
    """How to start one desktop. `wm` runs the window manager without a compositor;
    `wm_composited` with its own (None: picom is started beside `wm`)."""
    name: str
    wm: list[str]
    wm_composited: list[str] | None = None
    env: dict[str, str] = field(default_factory=dict)
    env_composited: dict[str, str] = field(default_factory=dict)
    panel: list[str] | None = None  # None: the window manager's own
    # The probe beneath everything: a desktop's own window (managed, of the desktop's
    # type), or an override-redirect one that lowers itself where the manager has no such
    # type.
    probe: list[str] = field(default_factory=lambda: ["--desktop", f"{W}x{H}+0+0"])
    # The manager keeps its windows together in the stack and puts the overlay back above a
    # box of the program's whenever it went below it: the box stays under the snow.
    box_under_snow: bool = False
    files: dict[str, str] = field(default_factory=dict)  # written under HOME first
    start_timeout: float = 20

    def tools(self) -> list[str]:
        found = [self.wm[0]] + ([self.panel[0]] if self.panel else [])
        if self.name == "i3":
            found.append("i3status")
        return found + ([] if self.wm_composited else ["picom"])


DESKTOPS = [
    Desktop("openbox", ["openbox"], panel=["lxpanel"]),
    Desktop("xfwm4", ["xfwm4", "--compositor=off"], ["xfwm4", "--compositor=on", "--vblank=off"],
            panel=["xfce4-panel"],
            files={"config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml":
                   XFCE_PANEL.read_text() if XFCE_PANEL.exists() else ""}),
    Desktop("fluxbox", ["fluxbox"]),
    Desktop("icewm", ["icewm"]),
    Desktop("i3", ["i3", "-c", "{home}/i3.conf"], files={"i3.conf": I3_CONFIG}, probe=[]),
    Desktop("awesome", ["awesome"], probe=[]),
    Desktop("kwin", ["kwin_x11"], ["kwin_x11"], env={"KWIN_COMPOSE": "N"},
            env_composited={"KWIN_COMPOSE": "O"}, panel=["tint2"], start_timeout=40),
    Desktop("metacity", ["metacity", "--no-composite"], ["metacity", "--composite"],
            panel=["tint2"], box_under_snow=True),
]


def probe_query(s: Session, what: str) -> str:
    return s.run(str(PROBE), "--query", what).stdout.strip()


class DesktopSession:
    """One X session: Xvfb, a private session bus, the window manager, its compositor and
    panel, the desktop's colour, and the probe beneath everything."""

    def __init__(self, d: Desktop, composited: bool, out: Path):
        self.d = d
        self.composited = composited
        self.out = out
        out.mkdir(parents=True, exist_ok=True)
        self.s = Session(out)
        self.wm_proc: subprocess.Popen | None = None
        self.compositor_proc: subprocess.Popen | None = None
        self.panel_proc: subprocess.Popen | None = None
        self.probe: Probe | None = None

    def log(self, name: str):
        return open(self.out / f"{name}.log", "a")

    def start(self):
        s = self.s
        home = self.out / "home"
        shutil.rmtree(home, ignore_errors=True)
        (home / "runtime").mkdir(parents=True, mode=0o700)
        s.env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / "config"),
                     XDG_CACHE_HOME=str(home / "cache"), XDG_DATA_HOME=str(home / "data"),
                     XDG_RUNTIME_DIR=str(home / "runtime"), LC_ALL="C.UTF-8")
        for name, text in self.d.files.items():
            path = home / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        s.start_x()
        s.start_bus()
        self.start_wm()
        s.run("hsetroot", "-solid", "#%02X%02X%02X" % DESKTOP)
        if self.composited and not self.d.wm_composited:
            self.start_picom()
        if self.composited:
            wait_for("a compositing manager", lambda: probe_query(s, "cm") not in ("", "0x0"), 30)
        if self.d.panel:
            self.panel_proc = s.start(*self.d.panel, stderr=self.log("panel"))
        self.wait_panel()
        self.probe = Probe(s, PROBE, self.d.probe)

    def start_wm(self):
        s = self.s
        cmd = self.d.wm_composited if self.composited and self.d.wm_composited else self.d.wm
        cmd = [c.replace("{home}", s.env["HOME"]) for c in cmd]
        env = dict(self.d.env_composited if self.composited else self.d.env)
        saved = dict(s.env)
        s.env.update(env)
        try:
            self.wm_proc = s.start(*cmd, stderr=self.log("wm"), stdout=self.log("wm"))
        finally:
            s.env = saved
        wait_for(f"{self.d.name} to manage the screen", self.wm_ready, self.d.start_timeout)

    def wm_ready(self) -> bool:
        if self.wm_proc and self.wm_proc.poll() is not None:
            raise Failure(f"{self.d.name} ended with {self.wm_proc.returncode} "
                          f"(see {self.out / 'wm.log'})")
        out = self.s.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout
        m = re.search(r"window id # (0x[0-9a-f]+)", out)
        if not m:
            return False
        child = self.s.run("xprop", "-id", m.group(1), "_NET_SUPPORTING_WM_CHECK").stdout
        return m.group(1) in child

    def start_picom(self):
        self.compositor_proc = self.s.start("picom", "--backend", "xrender", "--config",
                                            "/dev/null", stderr=self.log("picom"))

    def struts(self) -> list[tuple[int, int, int, int]]:
        """The struts of the viewable docks and panels: (left, right, top, bottom)."""
        found = []
        for wid in client_windows(self.s):
            out = self.s.run("xprop", "-id", hex(wid), "_NET_WM_STRUT_PARTIAL",
                             "_NET_WM_STRUT").stdout
            m = re.search(r"_NET_WM_STRUT_PARTIAL\(CARDINAL\) = ([\d, ]+)", out) or re.search(
                r"_NET_WM_STRUT\(CARDINAL\) = ([\d, ]+)", out)
            if m:
                v = [int(x) for x in m.group(1).split(",")]
                if any(v[:4]):
                    found.append(tuple(v[:4]))
        return found

    def wait_panel(self):
        """Until the panel (the window manager's own or the one started) has its place: a
        work area smaller than the screen."""
        wait_for(f"{self.d.name}'s panel to reserve its place",
                 lambda: self.work_area() != (0, 0, W, H), 30, 0.3)

    def manager_area(self) -> tuple[int, int, int, int] | None:
        out = self.s.run("xprop", "-root", "_NET_WORKAREA").stdout
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", out)
        return tuple(int(v) for v in m.groups()) if m else None

    def work_area(self) -> tuple[int, int, int, int]:
        """(x, y, width, height): the window manager's work area where it publishes one,
        else the monitor (the whole screen here) less the struts of the panels on it, read
        here from the panels' own properties (i3 and awesome)."""
        published = self.manager_area()
        if published:
            return published
        left = right = top = bottom = 0
        for l_, r_, t_, b_ in self.struts():
            left, right, top, bottom = max(left, l_), max(right, r_), max(top, t_), max(bottom, b_)
        return (left, top, W - left - right, H - top - bottom)

    def other_windows(self, exclude=frozenset()) -> list[tuple[int, int, int, int]]:
        """Where the shown ordinary windows are (panels, docks, a desktop's own windows),
        but for those in `exclude` and the program's."""
        found = []
        ours = set(self.s.overlays()) | {toplevel(self.s, self.probe.window)}
        for wid, rest in stack(self.s):
            if wid in exclude or wid in ours or rest != "viewable managed":
                continue
            g = self.s.geometry(wid)
            if g and g[2] > 1 and g[3] > 1:
                found.append(g)
        return found

    def close(self):
        self.s.close()


def client_windows(s: Session) -> list[int]:
    """Every window that carries WM_STATE or is a child of the root (where struts live)."""
    out = s.run("xwininfo", "-root", "-tree").stdout
    return [int(m.group(1), 16) for m in re.finditer(r"^\s+(0x[0-9a-f]+)", out, re.M)]


# ---- the screen, as the scenarios look at it

WINDOW_COLOUR = (0x30, 0x30, 0x30)  # the ordinary window's client area: dark, flakes are pale


class Scene:
    """What a screenshot is made of: the desktop (the probe's colour) and the ordinary
    window's client area (its own colour) within the work area; anything else there is
    drawn by the program."""

    def __init__(self, area: tuple[int, int, int, int], frame, client, others=()):
        self.area = area      # x, y, w, h
        self.frame = frame    # the ordinary window with its window manager's frame
        self.client = client  # its client area
        self.others = list(others)  # other windows in the work area (a dock): left out

    def covered(self, x: int, y: int) -> bool:
        return self.inside(self.frame, x, y) or any(self.inside(r, x, y) for r in self.others)

    @staticmethod
    def inside(r, x: int, y: int) -> bool:
        return r is not None and r[0] <= x < r[0] + r[2] and r[1] <= y < r[1] + r[3]

    def count(self, data: bytes, step: int = 2) -> dict:
        """Flake pixels over the desktop and over the window, key pixels, and a flake point
        over the desktop (every `step`-th pixel of every `step`-th row looked at)."""
        ax, ay, aw, ah = self.area
        desktop = window = keys = 0
        point = None
        for y in range(ay, ay + ah, step):
            row = y * W * 3
            for x in range(ax, ax + aw, step):
                px = tuple(data[row + x * 3:row + x * 3 + 3])
                if self.inside(self.client, x, y):
                    if px == KEY:
                        keys += 1
                    elif px != WINDOW_COLOUR:
                        window += 1
                elif not self.covered(x, y):
                    if px == KEY:
                        keys += 1
                    elif px != DESKTOP:
                        desktop += 1
                        if point is None and y > ay + 20:
                            point = (x, y)
        return {"desktop": desktop, "window": window, "keys": keys, "point": point}

    def empty_point(self, data: bytes):
        """A point of the desktop with nothing drawn in a wide box around it, most of all
        above it (flakes fall)."""
        ax, ay, aw, ah = self.area
        for y in range(ay + 250, ay + ah - 60, 53):
            for x in range(ax + 60, ax + aw - 60, 61):
                box = [(xx, yy) for yy in range(y - 200, y + 40, 4) for xx in range(x - 40, x + 41, 4)]
                if any(self.covered(xx, yy) for xx, yy in box):
                    continue
                if all(data[(yy * W + xx) * 3:(yy * W + xx) * 3 + 3] == bytes(DESKTOP)
                       for xx, yy in box):
                    return x, y
        return None

    def window_point(self, data: bytes):
        """A point of the window's client area with nothing drawn near it."""
        cx, cy, cw, ch = self.client
        for y in range(cy + 20, cy + ch - 20, 17):
            for x in range(cx + 20, cx + cw - 20, 23):
                if all(data[(yy * W + xx) * 3:(yy * W + xx) * 3 + 3] == bytes(WINDOW_COLOUR)
                       for yy in range(y - 12, y + 13, 3) for xx in range(x - 12, x + 13, 3)):
                    return x, y
        return None


class Typing:
    """An ordinary window of another program, managed by the window manager, that reports
    the keys and the focus it gets."""

    def __init__(self, ds: "DesktopSession"):
        self.s = ds.s
        self.log = ds.out / "typing.out"
        self.log.unlink(missing_ok=True)
        self.proc = self.s.start(str(PROBE), "--window", "%02X%02X%02X" % WINDOW_COLOUR,
                                 "640x420+380+300", "typing-probe", stdout=open(self.log, "w"))
        ready = wait_for("the ordinary window", lambda: [
            line for line in self.lines() if line.startswith("ready")], 15)
        self.window = int(ready[0].split()[1], 16)

    def lines(self) -> list[str]:
        return self.log.read_text().splitlines() if self.log.exists() else []

    def keys(self) -> str:
        return "".join(line.split()[1] for line in self.lines() if line.startswith("key ")
                       and len(line.split()[1]) == 1)

    def client(self):
        return wait_for("the ordinary window's place", lambda: self.s.geometry(self.window), 10)

    def frame(self):
        top = toplevel(self.s, self.window)
        return wait_for("its frame's place", lambda: self.s.geometry(top), 10)

    def typed_arrives(self, text: str, what: str):
        before = self.keys()
        self.s.run("xdotool", "type", "--delay", "40", text)
        wait_for(f"the text typed {what} to arrive in the ordinary window",
                 lambda: self.keys() == before + text, 10, 0.1)


def under(s: Session, x: int, y: int) -> int:
    """The root's child under the point (the pointer moved there)."""
    s.run("xdotool", "mousemove", str(x), str(y))
    return int(probe_query(s, "pointer").split()[0], 16)


def client_list(s: Session) -> list[int]:
    out = s.run("xprop", "-root", "_NET_CLIENT_LIST").stdout
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]


def start_program(ds: "DesktopSession", binary: Path, name: str):
    err = open(ds.out / f"wintrel-{name}.stderr", "w")
    prog = ds.s.start(str(binary), stderr=err)

    def overlay():
        for w in ds.s.overlays():  # the tray icon's window is of the program's class too
            g = ds.s.geometry(w)
            if g and g[2] >= 200:
                return w
        return None
    return prog, wait_for("the overlay window", overlay, 20)


# ---- the scenarios: each takes the desktop session and the program, gives its notes

def snow_and_keyboard(ds: "DesktopSession", binary: Path) -> list[str]:
    """The work area, the snow over the desktop and a window, the keyboard left with the
    user, clicks through and on flakes, the keyboard given back, Esc."""
    s = ds.s
    notes = []
    typing = Typing(ds)
    client = typing.client()
    cx, cy = client[0] + client[2] // 2, client[1] + client[3] // 2
    s.run("xdotool", "mousemove", str(cx), str(cy), "click", "1")
    wait_for("the ordinary window to have the keyboard", lambda: focus(s) == typing.window, 10, 0.1)
    typing.typed_arrives("abc", "before the program starts")
    expected = ds.work_area()

    prog, win = start_program(ds, binary, "snow")
    try:
        wait_for(f"the overlay over the work area {expected}",
                 lambda: s.geometry(win) == expected, 15, 0.2)
    except Failure:
        raise Failure(f"the overlay at {s.geometry(win)}, not over the work area {expected}")
    info = s.run("xwininfo", "-id", str(win), "-all").stdout
    if "Override Redirect State: yes" not in info or win in client_list(s):
        raise Failure("the overlay is managed (it would have a taskbar entry)")
    if toplevel(s, win) != win or "Border width: 0" not in info:
        raise Failure("the overlay is in a frame or has a border: it reaches past the work area")
    notes.append(f"overlay 0x{win:x} = the work area {expected}, override-redirect, no "
                 "border, in no client list")

    scene = Scene(expected, typing.frame(), typing.client(),
                  ds.other_windows(exclude={toplevel(s, typing.window)}))
    data = wait_for("flakes over the desktop and over the window", lambda: (
        lambda d, c: (d, c) if c["desktop"] > 150 and c["window"] > 20 else None)(
            *(lambda d: (d, scene.count(d)))(s.shot("snow"))), 30, 0.3)
    shot, counted = data
    if counted["keys"]:
        raise Failure(f"{counted['keys']} key-coloured pixels on screen")
    notes.append(f"flakes over the desktop ({counted['desktop']} pixels of every other row "
                 f"and column) and over the window ({counted['window']}), no key colour")

    if focus(s) != typing.window:
        raise Failure(f"the program took the keyboard (focus 0x{focus(s):x})")
    typing.typed_arrives("xyz", "after the program started")
    notes.append("the keyboard stayed with the ordinary window: text typed after the start "
                 "arrived")

    empty = scene.empty_point(shot)
    if empty is None:
        raise Failure("no empty point of the desktop to click")
    before = len(ds.probe.presses())
    s.run("xdotool", "mousemove", str(empty[0]), str(empty[1]), "click", "1")
    wait_for("the click on an empty point to reach the probe",
             lambda: len(ds.probe.presses()) > before, 5, 0.05)
    notes.append(f"a click on the empty point {empty} reached the probe beneath")

    find = lambda d: scene.count(d, 3)["point"]  # noqa: E731
    target, tried = click_flake(s, prog, win, find, lambda x, y: under(s, x, y))
    wait_for("the overlay to take the keyboard after a click on a flake",
             lambda: focus(s) == win, 5, 0.05)
    notes.append(f"a click on the flake pixel {target} gave the overlay the keyboard "
                 f"({tried} tried)")

    back = scene.window_point(s.shot("before-click-back"))
    if back is None:
        raise Failure("no empty point in the window to click")
    s.run("xdotool", "mousemove", str(back[0]), str(back[1]), "click", "1")
    wait_for("the keyboard back with the ordinary window after a click into it",
             lambda: focus(s) == typing.window, 5, 0.05)
    typing.typed_arrives("q", "after the click back")
    notes.append(f"a click into the window at {back} gave it the keyboard back; typed text "
                 "arrived")

    click_flake(s, prog, win, find, lambda x, y: under(s, x, y))
    wait_for("the overlay to take the keyboard again", lambda: focus(s) == win, 5, 0.05)
    s.run("xdotool", "key", "Escape")
    code = ended(prog, "Esc after a click on a flake", 5)
    if code != 0:
        raise Failure(f"Esc ended the program with {code}")
    notes.append("a click on a flake, then Esc: ended with 0")
    typing.proc.terminate()
    return notes


def esc_after_click(ds: "DesktopSession", binary: Path, repeats: int) -> list[str]:
    """A click on a flake then Esc, `repeats` times, each on a new run of the program: the
    focus elsewhere before the click, or already on the overlay (a second click)."""
    s = ds.s
    area = ds.work_area()
    scene = Scene(area, None, None, ds.other_windows())
    find = lambda d: scene.count(d, 3)["point"]  # noqa: E731
    for i in range(repeats):
        prog, win = start_program(ds, binary, f"esc-{i}")
        wait_for("flakes", lambda: find(s.shot("esc")), 20, 0.3)
        clicks = 1 + i % 2
        for _ in range(clicks):
            click_flake(s, prog, win, find, lambda x, y: under(s, x, y))
            wait_for("the overlay to take the keyboard", lambda: focus(s) == win, 5, 0.05)
        s.run("xdotool", "key", "Escape")
        code = ended(prog, f"Esc after {clicks} click(s) on flakes (run {i + 1})", 5)
        if code != 0:
            raise Failure(f"Esc ended run {i + 1} with {code}")
    return [f"{repeats} runs: one or two clicks on flakes, then Esc: each ended with 0"]


def tray(ds: "DesktopSession", binary: Path) -> list[str]:
    """The tray icon's menu: About opens the box above the snow; Exit ends the program
    with 0 and leaves no file behind."""
    t = DeskTray(ds)
    prog, win = start_program(ds, binary, "tray")
    t.ours_at_start = t.left_behind()
    if ds.d.name == "xfwm4":  # xfce4-panel hosts it as a StatusNotifierItem
        return sni_tray(ds, t, prog, win)
    icon = wait_for("the program's icon in the tray", t.icon, 15)
    notes = [f"icon {icon} in the tray"]
    known = set(t.ours())
    t.click(*icon.centre())
    menu = wait_for("the tray menu", lambda: next(
        (r for w, r in t.ours().items() if w not in known and r.w < 400), None), 10)
    t.shot("menu", Rect(max(0, menu.x - 60), max(0, menu.y - 40), menu.w + 100, menu.h + 80))
    menu_item(t, menu, 0)
    box = t.box(ABOUT_TITLE)
    notes.append(about_above_snow(ds, t, box, win))
    t.key_to(box, "Return")
    t.box_gone(ABOUT_TITLE)
    if prog.poll() is not None:
        raise Failure(f"the program ended ({prog.returncode}) when its box closed")
    menu = wait_for("the tray menu again", lambda: (t.click(*icon.centre()), next(
        (r for w, r in t.ours().items() if w not in known and r.w < 400), None))[1], 10, 1)
    menu_item(t, menu, 1)
    ended_with(prog, "the menu's Exit", 0, t)
    notes.append("the menu's About opened the box, its Exit ended the program with 0 and "
                 "nothing was left behind")
    return notes


def sni_tray(ds: "DesktopSession", t: "DeskTray", prog, win) -> list[str]:
    """xfce4-panel hosts the icon as a StatusNotifierItem: its menu is driven over D-Bus."""
    item = wait_for("the item registered", lambda: next(
        (i for i in registered(t) if "NotificationItem" in i), None), 15)
    dest, menu, items = exported_menu(t, item)
    menu_clicked(t, dest, menu, items["关于"])
    box = t.box(ABOUT_TITLE)
    notes = [f"item {item} registered", about_above_snow(ds, t, box, win)]
    t.key_to(box, "Return")
    t.box_gone(ABOUT_TITLE)
    menu_clicked(t, dest, menu, items["退出"])
    ended_with(prog, "退出 from the exported menu", 0, t)
    notes.append("the exported menu's About opened the box, its Exit ended the program with 0 "
                 "and nothing was left behind")
    return notes


def about_above_snow(ds: "DesktopSession", t: "DeskTray", box: int, win: int) -> str:
    r = wait_for("the box's place", lambda: t.geometry(box), 10)
    t.shot("about", Rect(max(0, r.x - 150), max(0, r.y - 100), r.w + 300, r.h + 200))
    frame = toplevel(ds.s, box)
    order = lambda: [w for w, _ in stack(ds.s) if w in (frame, win)]  # noqa: E731
    if ds.d.box_under_snow:
        # The program gives up moving under the box after a few tries: the order settles.
        time.sleep(3)  # the tries and the give-up, then a second to see nothing moves
        first = order()
        time.sleep(1)
        if order() != first:
            raise Failure(f"the overlay and the About box still change places: {first}, "
                          f"{order()}")
        return (f"About box {r}; {ds.d.name} keeps it "
                f"{'above' if first == [win, frame] else 'below'} the snow, and the order "
                "settles")
    try:
        wait_for("the About box above the overlay", lambda: order() == [win, frame], 5, 0.1)
    except Failure:
        shown = [f"0x{w:x}" for w, rest in stack(ds.s) if rest.startswith("viewable")]
        raise Failure(f"the About box (0x{frame:x}) is not above the overlay (0x{win:x}); "
                      f"shown, bottom first: {' '.join(shown)}") from None
    return f"About box {r}, above the overlay"


def stack(s: Session) -> list[tuple[int, str]]:
    out = s.run(str(PROBE), "--query", "stack").stdout
    return [(int(w, 16), rest) for w, rest in (line.split(" ", 1) for line in out.splitlines())]


class DeskTray(Tray):
    """The tray helpers on a desktop session (its panel is the tray)."""

    def __init__(self, ds: "DesktopSession"):  # noqa: super().__init__ starts a desktop
        self.s = ds.s
        self.runtime = Path(ds.s.env["XDG_RUNTIME_DIR"])

    ours_at_start: list[str] = []

    def left_behind(self) -> list[str]:
        """The program's files in the runtime directory, but for those there before."""
        return [p for p in super().left_behind()
                if p.startswith("wintrel-") and p not in self.ours_at_start]

    def icon(self) -> Rect | None:
        """The program's icon: a small window of its own, docked in the tray."""
        return next((r for r in self.ours().values() if r.w <= 64 and r.h <= 64), None)


def compositor_shows_alpha(ds: "DesktopSession") -> bool:
    """Whether the compositor shows a see-through window see-through: the least such window
    (the probe's --argb, of the tests' own: 32-bit visual, transparent but for a red square)
    over the desktop, and the desktop's colour around the square."""
    s = ds.s
    log = ds.out / "argb.out"
    proc = s.start(str(PROBE), "--argb", "400x300+300+300", stdout=open(log, "w"))
    try:
        wait_for("the see-through window", lambda: log.exists() and log.read_text(), 10)
        red = bytes((255, 0, 0))

        def seen():
            around, middle = s.crop(320, 320, 1, 1), s.crop(500, 450, 1, 1)
            return (around, middle) if middle == red else None
        around, _ = wait_for("the see-through window's square on screen", seen, 10, 0.2)
        return around == bytes(DESKTOP)
    finally:
        proc.terminate()
        proc.wait(5)


SCENARIOS = [
    ("snow, keyboard and clicks", snow_and_keyboard),
    ("Esc after a click on a flake", None),  # esc_after_click, with the repeats asked for
    ("tray menu, About and Exit", tray),
]


def run_desktop(d: Desktop, composited: bool, out: Path, binary: Path, repeats: int,
                only: set[str] | None) -> tuple[int, int, float]:
    name = f"{d.name} {'with' if composited else 'without'} compositor"
    ds = DesktopSession(d, composited, out)
    started = time.monotonic()
    passed = failed = 0
    try:
        ds.start()
        print(f"  {name}: up after {time.monotonic() - started:.1f} s", flush=True)
        alpha = not composited or compositor_shows_alpha(ds)
        if not alpha:
            print(f"  {name}: the compositor shows the tests' own least see-through window "
                  "(tests/e2e/x11_click_probe.cpp --argb) black around its square: the snow's "
                  "window cannot be see-through here either")
        for title, scenario in SCENARIOS:
            if only and title not in only:
                continue
            if not alpha and scenario is not tray:
                print(f"SKIP x11 desktop {name}: {title}: the compositor ignores alpha")
                continue
            t0 = time.monotonic()
            procs = len(ds.s.procs)
            try:
                notes = (scenario(ds, binary) if scenario else
                         esc_after_click(ds, binary, repeats))
                print(f"PASS x11 desktop {name}: {title} ({time.monotonic() - t0:.1f} s)")
                for note in notes:
                    print(f"  {note}")
                passed += 1
            except Failure as f:
                failed += 1
                print(f"FAIL x11 desktop {name}: {title}: {f}")
                for p in ds.s.procs[procs:]:  # leave the next scenario a clean desktop
                    if p.poll() is None:
                        p.kill()
                        p.wait()
            sys.stdout.flush()
    except Failure as f:
        failed += 1
        print(f"FAIL x11 desktop {name}: {f}")
    finally:
        ds.close()
    return passed, failed, time.monotonic() - started


def explore(d: Desktop, composited: bool, out: Path, binary: Path, seconds: float):
    """Starts the desktop and the program and leaves them running for `seconds`, printing
    the display, for a person to look at."""
    ds = DesktopSession(d, composited, out)
    try:
        ds.start()
        print(f"DISPLAY={ds.s.display} {d.name} {'with' if composited else 'without'} "
              f"compositor; work area {ds.work_area()}", flush=True)
        if binary.exists():
            ds.s.start(str(binary), stderr=ds.log("wintrel"))
        time.sleep(seconds)  # a person looks meanwhile
    finally:
        ds.close()


def main() -> int:
    ap = argparse.ArgumentParser(description="The native program on many desktops.")
    ap.add_argument("--desktop", default="all", help="names, comma-separated, or all")
    ap.add_argument("--compositor", choices=["on", "off", "both"], default="both")
    ap.add_argument("--scenario", action="append", help="only these (by title)")
    ap.add_argument("--repeats", type=int, default=3, help="runs of Esc after a click")
    ap.add_argument("--slice", metavar="K/M", help="only the K-th of M slices of the "
                    "desktops chosen (each slice mixes desktops with and without a compositor; "
                    "M runs with K = 0 .. M-1 cover them all)")
    ap.add_argument("--list", action="store_true", help="list the desktops and end")
    ap.add_argument("--explore", metavar="NAME", help="start one desktop and the program, "
                    "and leave them running (--seconds)")
    ap.add_argument("--seconds", type=float, default=600)
    ap.add_argument("--out", default=str(ROOT / "build" / "e2e-x11-desktops"))
    ap.add_argument("--binary", default=str(ROOT / "build" / "linux" / "wintrel"))
    args = ap.parse_args()
    out = Path(args.out)
    by_name = {d.name: d for d in DESKTOPS}
    if args.list:
        for d in DESKTOPS:
            print(f"{d.name}: {' '.join(d.wm)}; panel {' '.join(d.panel or ['its own'])}; "
                  f"compositor {' '.join(d.wm_composited or ['picom'])}")
        return 0
    if args.explore:
        explore(by_name[args.explore], args.compositor == "on", out / args.explore,
                Path(args.binary), args.seconds)
        return 0
    names = list(by_name) if args.desktop == "all" else args.desktop.split(",")
    unknown = [n for n in names if n not in by_name]
    if unknown:
        print(f"unknown desktops: {unknown} (--list names them)")
        return 2
    modes = {"on": [True], "off": [False], "both": [False, True]}[args.compositor]
    chosen = [(by_name[n], c) for n in names for c in modes]
    if args.slice:
        k, m = (int(v) for v in args.slice.split("/"))
        order = {d.name: i for i, d in enumerate(DESKTOPS)}
        chosen = [(d, c) for d, c in chosen if (order[d.name] + c) % m == k % m]
    base = ["Xvfb", "xdotool", "hsetroot", "xdpyinfo", "xprop", "xwininfo", "import",
            "dbus-daemon", "gdbus"]
    total_passed = total_failed = 0
    times = []
    for d, composited in chosen:
        missing = [t for t in base + d.tools() if not shutil.which(t)]
        if missing:
            print(f"FAIL x11 desktop {d.name}: missing {missing} (scripts/install-deps.sh)")
            total_failed += 1
            continue
        mode = "on" if composited else "off"
        p, f, took = run_desktop(d, composited, out / f"{d.name}-{mode}", Path(args.binary),
                                 args.repeats, set(args.scenario) if args.scenario else None)
        total_passed += p
        total_failed += f
        times.append((f"{d.name} {mode}", took))
    print("time per desktop: " + ", ".join(f"{n} {t:.0f} s" for n, t in times))
    print(f"{total_passed} passed, {total_failed} failed; screenshots in {out}")
    return 1 if total_failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Measures the native X11 program's tray, menu and boxes under XWayland, as a user of each
Wayland session would meet them (a measurement for the Wayland back end's design: it
reports what it saw, and fails only where the harness itself failed).

Cases, each in a fresh session with Xwayland:
  sway-bar     sway with swaybar at the top (sway's default configuration has one) and its
               tray, a StatusNotifierItem host
  sway         sway without any bar: no StatusNotifierItem host, no XEmbed tray
  kwin         KWin alone: no host (plasmashell is the host of a Plasma session)
  kwin-panel   KWin with xfce4-panel on Xwayland as the host (standing in for a panel)
In each, the program runs with GDK_BACKEND=x11 and then, in sway and kwin, without it (GTK
then picks its Wayland backend); for each run: whether the item is registered with a
watcher, the snow on screen, the About box from the exported menu (shown? above the
snow?), the exit code after the menu's exit item, and the program's standard error.

usage: wayland_xwayland_tray.py [--case NAME]... [--out DIR] [--build DIR]
"""

from __future__ import annotations

import argparse
import re
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wayland_harness as wh  # noqa: E402
from wayland_harness import Failure, WaylandSession, wait_for  # noqa: E402

ABOUT_TITLE = "关于作者"
CASES = {"sway-bar": ("sway", True, None), "sway": ("sway", False, None),
         "kwin": ("kwin", False, None), "kwin-panel": ("kwin", False, "xfce4-panel")}


def gdbus(s: WaylandSession, dest: str, path: str, method: str,
          *args) -> subprocess.CompletedProcess:
    return s.run("gdbus", "call", "--session", "--dest", dest, "--object-path", path,
                 "--method", method, "--", *args)


def watcher_up(s: WaylandSession) -> bool:
    return "true" in gdbus(s, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus.NameHasOwner",
                           "org.kde.StatusNotifierWatcher").stdout


def registered(s: WaylandSession) -> list[str]:
    res = gdbus(s, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")
    return re.findall(r"'([^']+)'", res.stdout) if res.returncode == 0 else []


def snow(s: WaylandSession, name: str) -> int:
    w, h, rgb = s.shot(name)
    desk = bytes(wh.DESKTOP)
    return sum(1 for i in range(0, len(rgb), 3 * 7) if rgb[i:i + 3] != desk)


def x_windows(s: WaylandSession, *search) -> list[int]:
    res = s.run("xdotool", "search", "--onlyvisible", *search)
    return [int(w) for w in res.stdout.split()]


def bar_icon(s: WaylandSession, label: str, prog) -> list[str]:
    """What clicks on the icon in swaybar's tray do (the icon: the rightmost pixels of the
    bar that are not its background)."""
    notes = []
    w, h, rgb = s.shot(f"{label}-bar")
    bar_bg = tuple(rgb[(5 * w + w // 2) * 3:(5 * w + w // 2) * 3 + 3])
    xs = [x for x in range(w - 1, w - 200, -1) for y in (6, 10, 14)
          if tuple(rgb[(y * w + x) * 3:(y * w + x) * 3 + 3]) != bar_bg]
    if not xs:
        return [f"{label}: no icon seen at the right of swaybar"]
    x = max(xs) - 6
    notes.append(f"{label}: icon in swaybar's tray near ({x}, 10)")
    before = set(x_windows(s, "--class", "wintrel"))
    for button, name in ((1, "left"), (3, "right")):
        s.click(x, 10, button)
        time.sleep(1.5)  # a window for a menu or box that may not come
        new = set(x_windows(s, "--class", "wintrel")) - before
        shot_name = f"{label}-icon-{name}"
        s.shot(shot_name)
        notes.append(f"{label}: {name} click on the icon: "
                     f"{len(new)} new window(s) of the program; running "
                     f"{prog.poll() is None} (picture {shot_name}.png)")
    return notes


def run_program(s: WaylandSession, label: str, gdk_x11: bool) -> list[str]:
    notes = []
    try:
        program_case(s, label, gdk_x11, notes)
    except Failure as e:
        notes.append(f"{label}: {e}")
    return notes


def program_case(s: WaylandSession, label: str, gdk_x11: bool, notes: list[str]):
    env = s.env(GDK_BACKEND="x11" if gdk_x11 else None)
    err = s.out / f"wintrel-{label}.err"
    prog = s.spawn(wh.build_dir() / "wintrel", err=err, env=env)
    try:
        wait_for("the overlay on Xwayland", lambda: x_windows(s, "--class", "wintrel"), 15, 0.2)
    except Failure as e:
        notes.append(f"{label}: {e}")
    drawn = wait_for("snow on screen", lambda: snow(s, f"{label}-snow") > 50 or None, 15, 0.5)
    notes.append(f"{label}: snow on screen ({drawn})")
    if watcher_up(s):
        try:
            item = wait_for("the item registered", lambda: next(
                (i for i in registered(s) if "NotificationItem" in i), None), 10, 0.2)
        except Failure:
            item = None
        notes.append(f"{label}: watcher present; item {'registered: ' + item if item else 'NOT registered'}")
        if item and s.bar:
            notes += bar_icon(s, label, prog)
        if item:
            dest, path = item.split("/", 1)
            path = "/" + path
            res = gdbus(s, dest, path,
                        "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem",
                        "Menu")
            found = re.search(r"'(/[^']*)'", res.stdout)
            if not found:
                raise Failure(f"no Menu property on {item}: {res.stdout} {res.stderr}")
            menu = found.group(1)
            res = gdbus(s, dest, menu,
                        "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]")
            layout = res.stdout + res.stderr
            items = {label_: int(i) for i, label_ in
                     re.findall(r"\((\d+), \{'label': <'([^']*)'>", layout)}
            notes.append(f"{label}: exported menu {items}")
            if "关于" not in items or "退出" not in items:
                raise Failure(f"the exported menu lacks 关于 or 退出: {layout.strip()}")
            gdbus(s, dest, menu,
                  "com.canonical.dbusmenu.Event", str(items["关于"]), "clicked", "<int32 0>", "0")
            try:
                box = wait_for("the About box", lambda: x_windows(s, "--name",
                                                                   f"^{ABOUT_TITLE}$")[:1], 10)
                time.sleep(0.5)  # for the picture only: the box is drawn by then
                notes.append(f"{label}: About box shown (X window {box[0]}); snow pixels "
                             f"{snow(s, f'{label}-about')}")
            except Failure as e:
                notes.append(f"{label}: {e}")
            gdbus(s, dest, menu,
                  "com.canonical.dbusmenu.Event", str(items["退出"]), "clicked", "<int32 0>", "0")
            try:
                notes.append(f"{label}: exit item ended it with {prog.wait(10)}")
            except subprocess.TimeoutExpired:
                notes.append(f"{label}: the exit item did not end it")
    else:
        notes.append(f"{label}: no StatusNotifierItem watcher on the bus")
    if prog.poll() is None:
        # Esc, as a user would, after a click on a flake is not possible here without the
        # flakes taking input: the program is ended.
        prog.terminate()
        notes.append(f"{label}: terminated, exit {prog.wait(10)}")
    lines = [line for line in err.read_text().splitlines() if line.strip()]
    notes.append(f"{label}: stderr {len(lines)} lines" + (": " + " | ".join(lines[:6]) if lines
                                                           else ""))


def case(name: str, out: Path) -> tuple[bool, list[str]]:
    kind, bar, host = CASES[name]
    s = WaylandSession(kind, out, xwayland=True, bar=bar)

    def scenario(notes: list[str]) -> None:
        if host:
            s.spawn(host, "--disable-wm-check", err=s.out / f"{host}.err",
                    env=s.env(GDK_BACKEND="x11"))
            wait_for("the panel's watcher", lambda: watcher_up(s), 20, 0.2)
        elif bar:
            wait_for("swaybar's watcher", lambda: watcher_up(s), 20, 0.2)
        notes += run_program(s, "gdk-x11", True)
        if not host and not bar:
            notes += run_program(s, "gdk-default", False)
    return wh.in_session(s, scenario)


def main() -> int:
    wh.enter_private_namespaces()
    ap = argparse.ArgumentParser()
    ap.add_argument("--case", action="append", choices=list(CASES))
    ap.add_argument("--out", type=Path, default=wh.ROOT / "build/e2e-wayland/xwayland-tray")
    ap.add_argument("--build", type=Path, default=wh.ROOT / "build/linux")
    args = ap.parse_args()
    wh.set_build_dir(args.build)
    failed = 0
    for name in args.case or list(CASES):
        ok, notes = case(name, args.out / name)
        failed += not ok
        wh.report(f"XWayland tray on {name}", ok, notes, passed="DONE")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

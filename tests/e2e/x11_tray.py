#!/usr/bin/env python3
"""Checks the native `wintrel`'s tray icon, its menu and its message boxes on Xvfb.

Under openbox (and, by option, picom), each program on a private D-Bus session bus:
  - XEmbed (trayer): the icon appears in trayer's window; a click on it opens the menu;
    its first item opens the About box "关于作者" while the snow goes on falling; Return,
    Esc in the box, and Esc on the overlay (which the box disables, so the program goes on)
    each close it; with trayer killed and started again the icon comes back; the second
    item ends the program with 0 and the icon is gone;
  - no tray at the start: the program runs, the icon appears when trayer starts later, and
    Esc ends the program with 0; ended by SIGTERM it still removes its icon's picture;
  - a damaged window definition: one box titled "Wintrel", then exit code 255; where GTK
    cannot start, the box on standard error instead (said once), then 255;
  - StatusNotifierItem (xfce4-panel): the item registers with the watcher, its exported menu
    holds "关于" and "退出", a dbusmenu click on "关于" opens the About box, one on "退出"
    ends the program with 0 and the item leaves the watcher.
Screenshots of the menu and the boxes are kept in the output folder. Every wait is for a
condition with a deadline.

usage: x11_tray.py [--compositor] [--no-sni] [--out DIR] [--binary PATH]
"""

from __future__ import annotations

import argparse
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from x11_native import ROOT, Failure, Session, report, wait_for  # noqa: E402
from x11_readback import desktop, start_picom  # noqa: E402

ABOUT_TITLE = "关于作者"
W = 1920


class Rect:
    def __init__(self, x: int, y: int, w: int, h: int):
        self.x, self.y, self.w, self.h = x, y, w, h

    def inside(self, other: "Rect") -> bool:
        return (other.x <= self.x and other.y <= self.y and self.x + self.w <= other.x + other.w
                and self.y + self.h <= other.y + other.h)

    def centre(self) -> tuple[int, int]:
        return self.x + self.w // 2, self.y + self.h // 2

    def __repr__(self) -> str:
        return f"{self.w}x{self.h}+{self.x}+{self.y}"


class Tray:
    """One X session with openbox (and picom), a private session bus, and the helpers the
    scenarios share."""

    def __init__(self, s: Session, compositor: bool):
        self.s = s
        desktop(s, True)
        if compositor:
            start_picom(s)
        # A bus of our own: no watcher of the user's desktop may take the icon.
        s.start_bus()
        # Window titles are UTF-8; xdotool matches them in a UTF-8 locale.
        s.env["LC_ALL"] = "C.UTF-8"
        s.env["HOME"] = str(s.out / "home")
        s.env["XDG_CONFIG_HOME"] = str(s.out / "home" / "config")
        s.env["XDG_CACHE_HOME"] = str(s.out / "home" / "cache")
        shutil.rmtree(s.out / "home", ignore_errors=True)
        (s.out / "home").mkdir(parents=True)
        # Where the program keeps its icon's picture while it runs.
        self.runtime = s.out / "home" / "runtime"
        self.runtime.mkdir(mode=0o700)
        s.env["XDG_RUNTIME_DIR"] = str(self.runtime)

    def left_behind(self) -> list[str]:
        return [str(p.relative_to(self.runtime)) for p in self.runtime.rglob("*")]

    def geometry(self, win: int) -> Rect | None:
        out = self.s.run("xwininfo", "-id", str(win)).stdout
        v = {}
        for key, name in [("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                          ("w", "Width"), ("h", "Height")]:
            m = re.search(rf"{name}:\s+(-?\d+)", out)
            if not m:
                return None
            v[key] = int(m.group(1))
        if "IsViewable" not in out:
            return None
        return Rect(v["x"], v["y"], v["w"], v["h"])

    def visible(self, *search: str) -> list[int]:
        return [int(w) for w in self.s.run("xdotool", "search", "--onlyvisible", *search)
                .stdout.split()]

    def ours(self) -> dict[int, Rect]:
        """The program's visible windows (overlay, status icon, menu, boxes) and where."""
        found = {}
        for w in self.visible("--class", "wintrel"):
            r = self.geometry(w)
            if r:
                found[w] = r
        return found

    def overlay(self) -> int:
        return wait_for("the overlay window", lambda: next(
            (w for w, r in self.ours().items() if r.w >= 1000), None), 15)

    def start_trayer(self) -> tuple[subprocess.Popen, int]:
        p = self.s.start("trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                         "request", "--height", "24", "--SetDockType", "true")
        win = wait_for("trayer's window", lambda: self.visible("--class", "trayer")[:1], 10)[0]
        return p, win

    @staticmethod
    def stop_trayer(p: subprocess.Popen) -> None:
        p.terminate()
        p.wait(10)

    def icon_in(self, panel: int) -> Rect | None:
        """The program's icon within the tray window `panel` (which grows as icons dock)."""
        where = self.geometry(panel)
        return next((r for r in self.ours().values() if where and r.w <= 64 and r.inside(where)),
                    None)

    def shot(self, name: str, r: Rect | None = None) -> Path:
        path = self.s.out / f"{name}.png"
        crop = ["-crop", f"{r.w}x{r.h}+{r.x}+{r.y}", "+repage"] if r else []
        self.s.run("import", "-window", "root", *crop, str(path))
        return path

    def pixels(self, r: Rect) -> bytes:
        return subprocess.run(["import", "-window", "root", "-crop", f"{r.w}x{r.h}+{r.x}+{r.y}",
                               "-depth", "8", "RGB:-"], env=self.s.env, capture_output=True,
                              timeout=30).stdout

    def box(self, title: str) -> int:
        return wait_for(f"a box titled {title}",
                        lambda: self.visible("--name", f"^{title}$")[:1], 10)[0]

    def box_gone(self, title: str):
        wait_for(f"the box {title} to close", lambda: not self.visible("--name", f"^{title}$"),
                 10)

    def key_to(self, win: int, key: str):
        self.s.key_to(win, key)

    def click(self, x: int, y: int):
        self.s.run("xdotool", "mousemove", "--sync", str(x), str(y))
        self.s.run("xdotool", "click", "1")


# The process of a program whose removals are checked stays this long after its end (the
# preloaded tests/e2e/x11/linger_at_exit.cpp): what it removed itself is gone while it
# lives on; what it left to the system's clean-up after its end is not.
LINGER_MS = 3000


def lingering(s: Session, binary: Path, name: str) -> subprocess.Popen:
    lib = ROOT / "build" / "linux" / "tests" / "e2e" / "libx11_linger_at_exit.so"
    env = dict(s.env)
    s.env.update(LD_PRELOAD=str(lib), WINTREL_TEST_LINGER_MS=str(LINGER_MS))
    try:
        return s.start(str(binary), stderr=open(s.out / f"wintrel-{name}.stderr", "w"))
    finally:
        s.env = env


def gone_while_alive(prog: subprocess.Popen, what: str, gone) -> None:
    """Waits for `gone()` and fails when the process had ended first: the program removed
    the thing itself, not the system after its end."""
    wait_for(what, gone, 5, 0.05)
    if prog.poll() is not None:
        raise Failure(f"{what}: only after the process had ended")


def ended(prog: subprocess.Popen, what: str, timeout: float = 10) -> int:
    try:
        return prog.wait(timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what} did not end the program within {timeout:.0f} s") from None


def ended_with(prog: subprocess.Popen, what: str, code: int, t: "Tray | None" = None) -> None:
    """`what` ended the program within 10 s with exit code `code` (a negative one: by that
    signal), and with `t`, left nothing of it in the runtime directory."""
    got = ended(prog, what)
    if got != code:
        raise Failure(f"{what} ended the program with {got}, not {code}")
    if t is not None and t.left_behind():
        raise Failure(f"after {what} the program left {t.left_behind()} behind")


def running(prog: subprocess.Popen, what: str, wait: float = 0):
    """Fails when the program ended, or ends within `wait` seconds (a deadline for an exit
    that must not come)."""
    try:
        code = prog.wait(wait) if wait else prog.poll()
    except subprocess.TimeoutExpired:
        return
    if code is not None:
        raise Failure(f"the program ended ({code}) {what}")


def open_menu(t: Tray, icon: Rect, known: set[int]) -> Rect:
    t.click(*icon.centre())
    return wait_for("the tray menu", lambda: next(
        (r for w, r in t.ours().items() if w not in known and r.w < 400), None), 10)


def menu_item(t: Tray, menu: Rect, index: int, count: int = 2):
    """Clicks the index-th of `count` items of equal height (the menu has a small border)."""
    t.click(menu.x + menu.w // 2, menu.y + 4 + (menu.h - 8) * (2 * index + 1) // (2 * count))


def about_from_menu(t: Tray, icon: Rect, known: set[int]) -> int:
    menu = open_menu(t, icon, known)
    menu_item(t, menu, 0)
    return t.box(ABOUT_TITLE)


def xembed(t: Tray, binary: Path) -> list[str]:
    notes = []
    s = t.s
    trayer, panel = t.start_trayer()
    prog = lingering(s, binary, "xembed")
    overlay = t.overlay()
    start = time.monotonic()
    icon = wait_for("the icon in trayer", lambda: t.icon_in(panel), 10)
    where = t.geometry(panel)
    notes.append(f"icon {icon} in trayer's window {where} after "
                 f"{time.monotonic() - start:.1f} s")
    # The icon shows the program's picture (pale blue on trayer's grey).
    px = t.pixels(icon)
    blue = sum(1 for i in range(0, len(px) - 2, 3) if px[i + 2] > px[i] + 30)
    t.shot("icon-in-trayer", Rect(where.x - 40, where.y - 10, where.w + 40, where.h + 10))
    if blue < 10:
        raise Failure(f"the icon shows no picture ({blue} bluish pixels)")
    known = set(t.ours())

    # The menu, and the About box while the snow falls.
    menu = open_menu(t, icon, known)
    t.shot("menu-xembed", Rect(menu.x - 60, menu.y - 40, menu.w + 100, menu.h + 80))
    notes.append(f"menu {menu} opened by a click on the icon")
    menu_item(t, menu, 0)
    box = t.box(ABOUT_TITLE)
    r = t.geometry(box)
    t.shot("about-box", Rect(r.x - 200, r.y - 120, r.w + 400, r.h + 240))
    band = Rect(0, 0, W, max(r.y - 40, 100))
    before = t.pixels(band)
    wait_for("flakes moving while the box is open", lambda: t.pixels(band) != before, 5, 0.1)
    notes.append(f"About box {r}; the snow goes on above it")
    t.key_to(box, "Return")
    t.box_gone(ABOUT_TITLE)
    running(prog, "when its About box closed")

    # Esc in the box is its close button (OK for a box with OK alone).
    box = about_from_menu(t, icon, known)
    t.key_to(box, "Escape")
    t.box_gone(ABOUT_TITLE)
    running(prog, "when Esc closed its About box")
    # The box disables the overlay: Esc there goes to the box, not to the program.
    about_from_menu(t, icon, known)
    t.key_to(overlay, "Escape")
    t.box_gone(ABOUT_TITLE)
    running(prog, "on Esc while its box was open", 0.5)
    notes.append("the box closed by Return, by Esc in it, and by Esc on the disabled overlay "
                 "(the program went on)")

    # The tray goes away, its menu open, and comes back.
    known = set(t.ours())
    open_menu(t, icon, known)
    trayer.kill()
    trayer.wait(10)
    running(prog, "when the tray died with the icon's menu open", 1)
    # The menu is the program's own: it stays open, as a program's menu does on Windows
    # when the notification area goes, and the user can still dismiss it.
    if not any(w not in known and r.w < 400 for w, r in t.ours().items()):
        raise Failure("the menu went with the tray")
    s.run("xdotool", "key", "Escape")
    wait_for("the menu dismissed by Esc", lambda: not any(
        w not in known and r.w < 400 for w, r in t.ours().items()), 10)
    running(prog, "when the menu the dead tray had opened was dismissed", 0.5)
    notes.append("trayer killed with the icon's menu open: the program ran on, its menu stayed "
                 "until Esc dismissed it")
    wait_for("the icon to leave with trayer", lambda: not any(
        r.w <= 64 for r in t.ours().values()), 10)
    trayer, panel = t.start_trayer()
    start = time.monotonic()
    icon = wait_for("the icon in the new trayer", lambda: t.icon_in(panel), 10)
    notes.append(f"trayer started again: the icon came back after "
                 f"{time.monotonic() - start:.1f} s")

    # Exit from the menu.
    menu = open_menu(t, icon, set(t.ours()))
    menu_item(t, menu, 1)
    gone_while_alive(prog, "the icon gone from trayer", lambda: t.icon_in(panel) is None)
    ended_with(prog, "the menu's second item", 0, t)
    notes.append("the menu's second item ended the program with 0; the icon left the tray "
                 "while the process still lived, and its picture is gone")
    t.stop_trayer(trayer)
    return notes


def late_tray(t: Tray, binary: Path) -> list[str]:
    s = t.s
    prog = s.start(str(binary), stderr=open(s.out / "wintrel-late.stderr", "w"))
    overlay = t.overlay()
    running(prog, "without a tray", 1)
    trayer, panel = t.start_trayer()
    start = time.monotonic()
    wait_for("the icon in trayer started late", lambda: t.icon_in(panel), 10)
    notes = [f"no tray at the start; trayer started later: the icon came after "
             f"{time.monotonic() - start:.1f} s"]
    t.key_to(overlay, "Escape")
    ended_with(prog, "Esc", 0)
    notes.append("Esc ended it with 0")

    # Ended by a signal, it still removes its icon's picture (and dies by the signal).
    prog = s.start(str(binary), stderr=open(s.out / "wintrel-term.stderr", "w"))
    wait_for("the icon's picture", lambda: any(p.endswith(".png") for p in t.left_behind()), 10)
    prog.terminate()
    ended_with(prog, "SIGTERM", -15, t)
    notes.append("SIGTERM: the picture's directory removed, the program ended by the signal")
    t.stop_trayer(trayer)
    return notes


def fatal(t: Tray, damaged: Path) -> list[str]:
    s = t.s
    prog = s.start(str(damaged), stderr=open(s.out / "wintrel-damaged.stderr", "w"))
    box = t.box("Wintrel")
    r = t.geometry(box)
    t.shot("fatal-box", Rect(r.x - 40, r.y - 40, r.w + 80, r.h + 80))
    t.key_to(box, "Return")
    boxes = {box}
    deadline = time.monotonic() + 10
    while prog.poll() is None and time.monotonic() < deadline:
        boxes.update(t.visible("--name", "^Wintrel$"))
        time.sleep(0.1)  # polling interval
    code = ended(prog, "OK in the fatal error's box", 1)
    if len(boxes) != 1:
        raise Failure(f"{len(boxes)} boxes for one fatal error")
    if code != 255:
        raise Failure(f"the fatal error ended the program with {code}, not 255")
    notes = [f"a damaged definition: one box {r}, then exit code 255"]

    # Where GTK cannot start, the box goes to standard error and counts as answered.
    err = s.out / "wintrel-damaged-nogtk.stderr"
    s.env.update(GDK_BACKEND="wayland", WAYLAND_DISPLAY="wintrel-none")
    try:
        prog = s.start(str(damaged), stderr=open(err, "w"))
    finally:
        del s.env["GDK_BACKEND"], s.env["WAYLAND_DISPLAY"]
    code = ended(prog, "the fatal error without GTK")
    text = err.read_text()
    if code != 255 or text.count("GTK cannot") != 1 or "Wintrel: Run-time error" not in text:
        raise Failure(f"without GTK: exit code {code}, standard error {text!r}")
    notes.append("without GTK: said so once, the box on standard error, exit code 255")
    return notes


def gdbus(t: Tray, dest: str, path: str, method: str, *args: str) -> str:
    res = t.s.run("gdbus", "call", "--session", "--dest", dest, "--object-path", path,
                  "--method", method, "--", *args)
    if res.returncode != 0:
        raise Failure(f"{method} on {dest}{path}: {res.stderr.strip()}")
    return res.stdout


def registered(t: Tray) -> list[str]:
    res = t.s.run("gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher",
                  "--object-path", "/StatusNotifierWatcher", "--method",
                  "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                  "RegisteredStatusNotifierItems")
    return re.findall(r"'([^']+)'", res.stdout) if res.returncode == 0 else []


def exported_menu(t: Tray, item: str) -> tuple[str, str, dict[str, int]]:
    """The menu a registered StatusNotifierItem ("bus-name/path") exports over dbusmenu:
    its bus name, its object path and its item ids by label; it must have 关于 and 退出."""
    dest, path = item.split("/", 1)
    menu = re.search(r"'(/[^']*)'", gdbus(t, dest, "/" + path,
                                           "org.freedesktop.DBus.Properties.Get",
                                           "org.kde.StatusNotifierItem", "Menu")).group(1)
    layout = gdbus(t, dest, menu, "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]")
    items = {label: int(i) for i, label in re.findall(r"\((\d+), \{'label': <'([^']*)'>", layout)}
    if "关于" not in items or "退出" not in items:
        raise Failure(f"the exported menu lacks 关于 or 退出: {layout.strip()}")
    return dest, menu, items


def menu_clicked(t: Tray, dest: str, menu: str, item: int) -> None:
    """A click on an item of an exported menu, as a StatusNotifierItem host sends it."""
    gdbus(t, dest, menu, "com.canonical.dbusmenu.Event", str(item), "clicked", "<int32 0>", "0")


def sni(t: Tray, binary: Path) -> list[str]:
    s = t.s
    start = time.monotonic()
    s.start("xfce4-panel", "--disable-wm-check", stderr=open(s.out / "xfce4-panel.stderr", "w"))
    wait_for("the StatusNotifierItem watcher", lambda: "true" in s.run(
        "gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
        "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
        "org.kde.StatusNotifierWatcher").stdout, 20)
    notes = [f"xfce4-panel's watcher up after {time.monotonic() - start:.1f} s"]
    before = set(registered(t))
    prog = lingering(s, binary, "sni")
    start = time.monotonic()
    item = wait_for("the item registered", lambda: next(
        (i for i in registered(t) if i not in before and "NotificationItem" in i), None), 10)
    notes.append(f"item {item} registered after {time.monotonic() - start:.1f} s")
    dest, menu, items = exported_menu(t, item)
    notes.append(f"exported menu items {items}")
    time.sleep(0.3)  # let the panel draw the icon for the picture
    t.shot("sni-panel", Rect(W - 400, 0, 400, 40))

    menu_clicked(t, dest, menu, items["关于"])
    box = t.box(ABOUT_TITLE)
    t.key_to(box, "Return")
    t.box_gone(ABOUT_TITLE)
    running(prog, "when the About box opened from the exported menu closed")
    menu_clicked(t, dest, menu, items["退出"])
    gone_while_alive(prog, "the item gone from the watcher", lambda: item not in registered(t))
    code = ended(prog, "a dbusmenu click on 退出")
    if code != 0:
        raise Failure(f"退出 ended the program with {code}")
    notes.append("a click on 关于 opened the About box; one on 退出 ended the program with 0 "
                 "and the item left the watcher")
    return notes


def main() -> int:
    ap = argparse.ArgumentParser(description="The native program's tray, menu and boxes.")
    ap.add_argument("--compositor", action="store_true", help="run picom (xrender)")
    ap.add_argument("--no-sni", action="store_true", help="skip the xfce4-panel scenario")
    ap.add_argument("--out", default=str(ROOT / "build" / "e2e-x11-tray"))
    ap.add_argument("--binary", default=str(ROOT / "build" / "linux" / "wintrel"))
    args = ap.parse_args()
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    binary = Path(args.binary)
    damaged = binary.with_name("wintrel-damaged")
    tools = ["Xvfb", "xdotool", "hsetroot", "xdpyinfo", "xprop", "xwininfo", "import", "openbox",
             "trayer", "dbus-daemon", "gdbus"]
    tools += ["picom"] if args.compositor else []
    tools += [] if args.no_sni else ["xfce4-panel"]
    for tool in tools:
        if not shutil.which(tool):
            print(f"missing tool: {tool} (scripts/install-deps.sh installs it)")
            return 2
    scenarios = [("XEmbed tray", xembed, binary), ("no tray at the start", late_tray, binary),
                 ("fatal error", fatal, damaged)]
    if not args.no_sni:
        scenarios.append(("StatusNotifierItem", sni, binary))
    name = "openbox" + ("+compositor" if args.compositor else "")
    failed = 0
    s = Session(out)
    try:
        t = Tray(s, args.compositor)
        for title, scenario, program in scenarios:
            started = len(s.procs)
            if report(f"x11 tray, {title} ({name})", lambda: scenario(t, program), timed=True):
                failed += 1
                for p in s.procs[started:]:  # leave the next scenario a clean desktop
                    if p.poll() is None:
                        p.kill()
                        p.wait()
    except Failure as f:
        failed += 1
        print(f"FAIL x11 tray ({name}): {f}")
    finally:
        s.close()
    print(f"screenshots in {out}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

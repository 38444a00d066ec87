"""GNOME Shell for wayland_harness.WaylandSession: a headless shell with one virtual
monitor, its background a plain colour and its hot corner off, started past its overview;
screenshots and input through gnome_dbus.py (D-Bus), run as the session's user.

The shell exits on a script error without a system bus and a /run/systemd it may look at:
it gets a private tmpfs there (the check runs in its own mount namespace) and a second bus
of the session's own as its system bus.
"""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wayland_harness import EVDEV_BUTTONS  # noqa: E402
from wine_harness import Failure, read_ppm, wait_for  # noqa: E402

HERE = Path(__file__).resolve().parent
# X keysyms of the key names the checks use.
KEYSYMS = {"escape": 0xFF1B, "ctrl": 0xFFE3, "shift": 0xFFE1, "alt": 0xFFE9, "super": 0xFFEB,
           "return": 0xFF0D, "space": 0x20}


class GnomeControl:
    def __init__(self, session):
        self.s = session
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", str(HERE / "gnome_dbus.py")], env=session.env(),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=open(session.out / "gnome_dbus.err", "a"), text=True,
            cwd=session.user.home, user=session.user.uid, group=session.user.gid,
            extra_groups=[], process_group=0)
        session.procs.append(self.proc)

    def ask(self, *words) -> str:
        self.proc.stdin.write(" ".join(str(w) for w in words) + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().strip()
        if not answer.startswith("ok"):
            raise Failure(f"GNOME Shell {words[0]}: {answer or 'no answer'}")
        return answer[2:].strip()

    def screenshot(self) -> tuple[int, int, bytes]:
        path = self.s.user.home / "shot.png"
        self.ask("shot", path)
        data = subprocess.run(["convert", str(path), "-depth", "8", "ppm:-"],
                              capture_output=True, check=True, timeout=60).stdout
        path.unlink()
        return read_ppm(data)

    def key(self, name: str):
        syms = []
        for part in name.split("+"):
            sym = KEYSYMS.get(part.lower())
            if sym is None:
                if len(part) != 1:
                    raise Failure(f"no keysym known for {part}")
                sym = ord(part)
            syms.append("%x" % sym)
        self.ask("key", "+".join(syms))

    def pointer(self, steps: list):
        i = 0
        while i < len(steps):
            if steps[i] == "move":
                self.ask("move", steps[i + 1], steps[i + 2])
                i += 3
            else:
                self.ask("button", EVDEV_BUTTONS[steps[i + 1]])
                i += 2

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()


def start_gnome(s) -> None:
    os.makedirs("/run/systemd", exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "none", "/run/systemd"], check=True)
    system_bus = s.user.runtime / "system_bus"
    s.spawn("dbus-daemon", "--session", f"--address=unix:path={system_bus}", "--nofork",
            "--nopidfile", err=s.out / "system-dbus.err")
    wait_for("the shell's system bus", system_bus.exists, 10, 0.05)
    s.extra_env["DBUS_SYSTEM_BUS_ADDRESS"] = f"unix:path={system_bus}"
    colour = "#%02X%02X%02X" % s.background
    for schema, key, value in (
            ("org.gnome.desktop.interface", "enable-hot-corners", "false"),
            ("org.gnome.desktop.background", "picture-options", "none"),
            ("org.gnome.desktop.background", "primary-color", colour),
            ("org.gnome.desktop.background", "color-shading-type", "solid"),
            ("org.gnome.desktop.session", "idle-delay", "uint32 0"),
            ("org.gnome.desktop.screensaver", "lock-enabled", "false")):
        res = s.run("gsettings", "set", schema, key, value)
        if res.returncode != 0:
            raise Failure(f"gsettings set {schema} {key}: {res.stderr.strip()}")
    args = ["gnome-shell", "--wayland", "--headless", "--virtual-monitor",
            f"{s.width}x{s.height}", "--wayland-display", s.wayland_display]
    if not s.xwayland:
        args.append("--no-x11")
    s.compositor = s.spawn(*args, err=s.out / "gnome-shell.err", env=s.env(WAYLAND_DISPLAY=None))
    wait_for("GNOME Shell's socket", lambda: (s.user.runtime / s.wayland_display).exists(), 60,
             0.05)
    s.gnome = GnomeControl(s)

    def shell_answers():
        try:
            return s.gnome.ask("overview-hidden") in ("yes", "no")
        except Failure:
            return False
    wait_for("GNOME Shell on the bus", shell_answers, 60, 0.2)
    # It shows its overview once it has started: Escape leaves it.
    try:
        wait_for("GNOME Shell's overview at start", lambda: s.gnome.ask("overview-hidden") == "no",
                 30, 0.2)
    except Failure:
        pass  # none shown: nothing to leave

    def overview_left():
        if s.gnome.ask("overview-hidden") == "yes":
            return True
        s.gnome.key("Escape")
        return False
    wait_for("GNOME Shell to leave its overview", overview_left, 30, 0.5)
    if s.xwayland:
        def x_up():
            names = [p.name for p in Path("/tmp/.X11-unix").iterdir() if p.name.startswith("X")]
            auth = list(s.user.runtime.glob(".mutter-Xwaylandauth.*"))
            return names and auth and sorted(names)[0]
        s.x_display = ":" + wait_for("GNOME Shell's Xwayland", x_up, 30, 0.1)[1:]

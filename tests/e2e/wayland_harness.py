"""Runs headless Wayland compositors for the end-to-end checks, as a user's session would.

The compositors refuse to run as root and Xwayland accepts only clients of its own user, so
a WaylandSession runs everything as an unprivileged user of its own, created for the run
and removed after it, with a private runtime directory (XDG_RUNTIME_DIR, mode 0700), a home
folder and a session bus of its own. The whole check runs in private mount and network
namespaces (enter_private_namespaces, called first by every script that uses this module):
/tmp and /run/user are fresh there, so that Xwayland's display numbers and sockets (also
the abstract ones, which belong to the network namespace) never meet another X server on
the machine, and nothing is left behind when the check ends.

Compositors (each headless, at W x H, desktop colour DESKTOP):
  sway    wlroots' headless back end with pixman rendering; screenshots with grim, keys
          with wtype, the pointer through the virtual-pointer protocol (wl_pointer, a
          client of the tests' own)
  kwin    kwin_wayland nested in an Xvfb (its own X11 back end, QPainter compositing),
          background from swaybg; screenshots of that Xvfb, keys and pointer through
          xdotool on it
  weston  weston's X11 back end nested in an Xvfb (its headless back end has no seat),
          pixman rendering; screenshots of that Xvfb, keys and pointer through xdotool;
          or (nested=False) its headless back end, screenshots with weston-screenshooter
          and no input
  gnome   gnome-shell --headless with a virtual monitor; screenshots through the shell's
          screenshot interface, keys and pointer through a remote-desktop session
          (both over D-Bus: gnome_session.py)

Every wait is for a condition with a deadline (wait_for).
"""

from __future__ import annotations

import argparse
import os
import pwd
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path
from typing import Optional

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_harness import Failure, read_ppm, wait_for  # noqa: E402

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
W, H = 1920, 1080
DESKTOP = (0x25, 0x6F, 0x95)
USER_PREFIX = "wintrel-wl"
NS_MARK = "WINTREL_WAYLAND_NAMESPACES"
COMPOSITORS = ("sway", "kwin", "weston", "gnome")
# The evdev codes of buttons 1 (left), 2 (middle) and 3 (right): wl_pointer and GNOME
# Shell's pointer take these.
EVDEV_BUTTONS = {1: 272, 2: 274, 3: 273}
# The desktop entry name each session announces (XDG_CURRENT_DESKTOP).
DESKTOP_NAMES = {"sway": "sway", "kwin": "KDE", "weston": "weston", "gnome": "GNOME"}


def enter_private_namespaces() -> None:
    """Re-runs this script in private mount and network namespaces (once), with fresh
    tmpfs on /tmp and /run/user. Needs root: the compositors then run as a user of the
    check's own."""
    if os.environ.get(NS_MARK) == str(os.getpid()):
        return
    if os.environ.get(NS_MARK) is None:
        if os.geteuid() != 0:
            raise SystemExit("the Wayland checks run as root (they create a user of their own)")
        env = dict(os.environ)
        env[NS_MARK] = "child"
        # exec keeps the pid; unshare execs python, which marks itself below.
        os.execvpe("unshare", ["unshare", "--mount", "--net", "--propagation", "private", "--",
                               sys.executable, *sys.argv], env)
    os.environ[NS_MARK] = str(os.getpid())
    # The repository (the checks' programs and output) may itself lie under one of them (a
    # clone in /tmp): it is bound aside first and back into the fresh folder after.
    repo = str(ROOT)
    for path, mode in (("/tmp", "1777"), ("/run/user", "755")):
        os.makedirs(path, exist_ok=True)
        inside = repo.startswith(path + "/")
        aside = "/run/wintrel-aside" + path.replace("/", "-")
        if inside:
            os.makedirs(aside, exist_ok=True)
            subprocess.run(["mount", "--bind", path, aside], check=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"mode={mode}", "none", path], check=True)
        if inside:
            os.makedirs(repo, exist_ok=True)
            subprocess.run(["mount", "--bind", aside + repo[len(path):], repo], check=True)
    for d in ("/tmp/.X11-unix", "/tmp/.ICE-unix"):
        os.mkdir(d)
        os.chmod(d, 0o1777)
    if shutil.which("ip"):
        subprocess.run(["ip", "link", "set", "lo", "up"], capture_output=True)


def _pid_alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def remove_stale_users() -> list[str]:
    """Removes users left by runs of these checks whose process has ended (killed ones)."""
    removed = []
    for entry in pwd.getpwall():
        name = entry.pw_name
        if not name.startswith(USER_PREFIX):
            continue
        tail = name[len(USER_PREFIX):]
        if tail.isdigit() and not _pid_alive(int(tail)):
            subprocess.run(["userdel", name], capture_output=True)
            removed.append(name)
    return removed


def processes_of(uid: int) -> list[tuple[int, str]]:
    """(pid, command) of every process running as uid."""
    found = []
    for d in Path("/proc").iterdir():
        if not d.name.isdigit():
            continue
        try:
            if d.stat().st_uid != uid:
                continue
            if (d / "stat").read_text().rsplit(")", 1)[1].split()[0] == "Z":
                continue  # ended, not yet reaped
            cmd = (d / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
            found.append((int(d.name), cmd.strip()))
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            continue
    return found


class TestUser:
    """An unprivileged user of this run, with a home folder and a runtime directory."""

    def __init__(self):
        remove_stale_users()
        self.name = f"{USER_PREFIX}{os.getpid()}"
        self.home = Path(f"/tmp/home-{self.name}")
        res = subprocess.run(["useradd", "--system", "--user-group", "--no-create-home",
                              "--home-dir", str(self.home), "--shell", "/usr/sbin/nologin",
                              self.name], capture_output=True, text=True)
        if res.returncode != 0:
            raise Failure(f"useradd {self.name}: {res.stderr.strip()}")
        entry = pwd.getpwnam(self.name)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid
        self.runtime = Path(f"/run/user/{self.uid}")
        for d, mode in ((self.home, 0o700), (self.runtime, 0o700)):
            d.mkdir(parents=True, exist_ok=True)
            os.chown(d, self.uid, self.gid)
            os.chmod(d, mode)

    def left_in_runtime(self) -> list[str]:
        if not self.runtime.exists():
            return []
        return sorted(p.name for p in self.runtime.iterdir())

    def remove(self) -> list[str]:
        """Ends what still runs as this user (by pid: every one of them was started by this
        run), removes its folders and the user. Returns what was still running."""
        left = processes_of(self.uid)
        for pid, _ in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if left:
            wait_for("the test user's processes to end", lambda: not processes_of(self.uid), 10)
        shutil.rmtree(self.runtime, ignore_errors=True)
        shutil.rmtree(self.home, ignore_errors=True)
        subprocess.run(["userdel", self.name], capture_output=True)
        return [cmd for _, cmd in left]


class WaylandSession:
    """One compositor running as the check's user, and what a check does in it."""

    def __init__(self, compositor: str, out: Path, xwayland: bool = False,
                 width: int = W, height: int = H, background=DESKTOP, bar: bool = False,
                 nested: bool = True, scale: Optional[float] = None):
        if compositor not in COMPOSITORS:
            raise ValueError(compositor)
        self.kind = compositor
        self.out = out
        self.out.mkdir(parents=True, exist_ok=True)
        self.xwayland = xwayland
        self.width, self.height = width, height
        self.background = background
        self.bar = bar  # sway: swaybar at the top, with its tray (as sway's default config)
        # weston: nested in an Xvfb (a seat, input through xdotool), or on its headless
        # back end (no seat: screenshots only, for measurements)
        self.nested = nested
        self.scale = scale  # kwin: its output's scale (fractional ones too)
        self.procs: list[subprocess.Popen] = []
        self.user: Optional[TestUser] = None
        self.wayland_display = "wayland-wintrel"
        self.x_display: Optional[str] = None      # Xwayland's, for X clients
        self.host_display: Optional[str] = None   # the Xvfb a nested compositor runs in
        self.compositor: Optional[subprocess.Popen] = None
        self.started_in = 0.0                     # seconds from start to ready
        self.gnome = None
        self.extra_env: dict[str, str] = {}  # for every process of the session
        self.pointer_tool: Optional[subprocess.Popen] = None
        self.pointer_at = (width // 2, height // 2)  # where the last move left the pointer
        self.globals: list[str] = []

    # --- processes as the user -----------------------------------------------------------

    def env(self, **extra) -> dict[str, str]:
        """The environment of a client in this session."""
        assert self.user is not None
        e = {
            "HOME": str(self.user.home), "USER": self.user.name, "LOGNAME": self.user.name,
            "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
            "LANG": "C.UTF-8", "XDG_RUNTIME_DIR": str(self.user.runtime),
            "DBUS_SESSION_BUS_ADDRESS": f"unix:path={self.user.runtime}/bus",
            "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": DESKTOP_NAMES[self.kind],
            "WAYLAND_DISPLAY": self.wayland_display,
        }
        e.update(self.extra_env)
        if self.x_display:
            e["DISPLAY"] = self.x_display
        if self.kind == "gnome" and self.user:
            auth = sorted(self.user.runtime.glob(".mutter-Xwaylandauth.*"))
            if auth:
                e["XAUTHORITY"] = str(auth[0])
        for k, v in extra.items():
            if v is None:
                e.pop(k, None)
            else:
                e[k] = v
        return e

    def spawn(self, *cmd, log: Optional[Path] = None, err: Optional[Path] = None,
              env: Optional[dict] = None, stdin=subprocess.DEVNULL) -> subprocess.Popen:
        """Starts a process as the session's user in its own process group."""
        assert self.user is not None
        out = open(log, "w") if log else subprocess.DEVNULL
        errf = open(err, "w") if err else (out if log else subprocess.DEVNULL)
        p = subprocess.Popen([str(c) for c in cmd], env=env or self.env(), stdout=out,
                             stderr=errf, stdin=stdin, cwd=self.user.home, user=self.user.uid,
                             group=self.user.gid, extra_groups=[], process_group=0)
        self.procs.append(p)
        return p

    def run(self, *cmd, timeout: float = 30, env: Optional[dict] = None,
            text: bool = True) -> subprocess.CompletedProcess:
        assert self.user is not None
        return subprocess.run([str(c) for c in cmd], env=env or self.env(), capture_output=True,
                              text=text, timeout=timeout, cwd=self.user.home, user=self.user.uid,
                              group=self.user.gid, extra_groups=[])

    # --- start and stop ------------------------------------------------------------------

    def start(self) -> "WaylandSession":
        t0 = time.monotonic()
        self.user = TestUser()
        self.spawn("dbus-daemon", "--session", f"--address=unix:path={self.user.runtime}/bus",
                   "--nofork", "--nopidfile", err=self.out / "dbus.err")
        wait_for("the session bus", lambda: (self.user.runtime / "bus").exists(), 10, 0.05)
        getattr(self, f"_start_{self.kind}")()
        self.globals = self.wayland_globals()
        if self.xwayland and self.kind != "gnome":
            self._find_xwayland()
        self.started_in = time.monotonic() - t0
        return self

    def wayland_globals(self) -> list[str]:
        """The interfaces the compositor offers, as `name version` (wayland-info)."""
        def info():
            res = self.run("wayland-info", timeout=10)
            return res.stdout if res.returncode == 0 and "wl_compositor" in res.stdout else None
        text = wait_for(f"{self.kind} to answer wayland-info", info, 30, 0.1)
        found = []
        for line in text.splitlines():
            if "interface:" in line and "version:" in line:
                iface = line.split("'")[1]
                version = line.rsplit("version:", 1)[1].strip().split()[0].rstrip(",")
                found.append(f"{iface} {version}")
        (self.out / "globals.txt").write_text("\n".join(found) + "\n")
        return found

    def offers(self, interface: str) -> int:
        """The version of a global the compositor offers (0: none)."""
        for g in self.globals:
            name, version = g.split()
            if name == interface:
                return int(version)
        return 0

    def _socket_up(self, name: str) -> bool:
        return (self.user.runtime / name).exists()

    def _start_xvfb(self) -> str:
        """An Xvfb for a nested compositor (its only client): the session's size and one
        row more, where the pointer can be outside the compositor's window."""
        n = 10
        self.host_display = f":{n}"
        self.spawn("Xvfb", self.host_display, "-screen", "0",
                   f"{self.width}x{self.height + 1}x24", "-nolisten", "tcp",
                   err=self.out / "xvfb.err")
        wait_for("the host Xvfb", lambda: Path(f"/tmp/.X11-unix/X{n}").exists(), 20, 0.05)
        return self.host_display

    def _enter_nested(self):
        """Moves the host's pointer from outside the nested compositor's window into it:
        weston's X11 back end takes pointer motion only after the pointer has entered."""
        xe = self.env(DISPLAY=self.host_display)
        wait_for("the compositor's window on the host display", lambda: "+0+0" in self.run(
            "xwininfo", "-root", "-children", env=xe).stdout, 20, 0.05)
        self.run("xdotool", "mousemove", "0", str(self.height), env=xe)
        self.run("xdotool", "mousemove", str(self.width // 2), str(self.height // 2), env=xe)
        self.pointer_at = (self.width // 2, self.height // 2)

    def _start_sway(self):
        conf = self.user.home / "sway.conf"
        colour = "#%02X%02X%02X" % self.background
        conf.write_text("\n".join([
            f"xwayland {'force' if self.xwayland else 'disable'}",
            f"output * bg {colour} solid_color",
            f"output HEADLESS-1 mode --custom {self.width}x{self.height}@60Hz position 0 0",
            "default_border none",
            "default_floating_border none",
            "focus_follows_mouse no",
            "for_window [app_id=\"wintrel-probe\"] floating enable, move position 160 120",
            ""] + (["bar {", "    position top", "    tray_output *", "}", ""]
                   if self.bar else [])))
        os.chown(conf, self.user.uid, self.user.gid)
        env = self.env(WAYLAND_DISPLAY=None, WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                       WLR_LIBINPUT_NO_DEVICES="1", WLR_HEADLESS_OUTPUTS="1")
        self.compositor = self.spawn("sway", "-c", conf, err=self.out / "sway.err", env=env)
        # sway 1.7 names its socket itself: the first wayland-N in the runtime directory.
        sock = wait_for("sway's socket", lambda: sorted(
            p.name for p in self.user.runtime.glob("wayland-[0-9]*") if not p.name.endswith(".lock")),
            30, 0.05)
        self.wayland_display = sock[0]
        # Without input devices the seat has no keyboard, and clients are told of no
        # keyboard focus: a virtual keyboard held for the whole session (wtype pausing)
        # gives it one, as a real keyboard would.
        self.spawn("wtype", "-s", "86400000", err=self.out / "wtype-held.err")
        # The same for the pointer: one virtual pointer for the whole session.
        self._virtual_pointer(["move", self.width // 2, self.height // 2])
        wait_for("the seat's keyboard and pointer", lambda: {"keyboard", "pointer"} <= set(
            self.run("wayland-info", timeout=10).stdout.split("capabilities:", 1)[-1]
            .split("\n", 1)[0].split()), 10, 0.1)

    def _start_kwin(self):
        display = self._start_xvfb()
        # The installed binary has a file capability, which makes exec fail here: a copy
        # without it runs the same.
        kwin = Path("/tmp/kwin_wayland")
        if not kwin.exists():
            shutil.copy("/usr/bin/kwin_wayland", kwin)
            kwin.chmod(0o755)
        env = self.env(WAYLAND_DISPLAY=None, DISPLAY=display, KWIN_COMPOSE="Q",
                       KWIN_WAYLAND_NO_PERMISSION_CHECKS="1", QT_QPA_PLATFORM=None)
        args = [kwin, "--x11-display", display, "--width", self.width, "--height", self.height,
                "--socket", self.wayland_display, "--no-lockscreen", "--no-global-shortcuts",
                "--no-kactivities"]
        if self.xwayland:
            args.insert(1, "--xwayland")
        if self.scale:
            args[1:1] = ["--scale", str(self.scale)]
        self.compositor = self.spawn(*args, err=self.out / "kwin.err", env=env)
        wait_for("KWin's socket", lambda: self._socket_up(self.wayland_display), 60, 0.05)
        self._enter_nested()
        colour = "#%02X%02X%02X" % self.background
        self.spawn("swaybg", "-c", colour, "-m", "solid_color", err=self.out / "swaybg.err")

    def _start_weston(self):
        display = self._start_xvfb() if self.nested else None
        ini = self.user.home / "weston.ini"
        colour = "0xFF%02X%02X%02X" % self.background
        ini.write_text("\n".join([
            "[core]", f"xwayland={'true' if self.xwayland else 'false'}", "idle-time=0",
            "[shell]", f"background-color={colour}", "panel-position=none", "locking=false",
            "[output]", "name=X1", f"mode={self.width}x{self.height}", ""]))
        os.chown(ini, self.user.uid, self.user.gid)
        backend = "x11-backend.so" if self.nested else "headless-backend.so"
        env = self.env(WAYLAND_DISPLAY=None, DISPLAY=display)
        # --debug offers weston_screenshooter (the headless back end's screenshots)
        args = ["weston", f"--backend={backend}", "--use-pixman", f"--width={self.width}",
                f"--height={self.height}", f"--socket={self.wayland_display}", "--debug",
                f"--config={ini}"]
        if self.xwayland:
            args.append("--xwayland")
        self.compositor = self.spawn(*args, err=self.out / "weston.err", env=env)
        wait_for("weston's socket", lambda: self._socket_up(self.wayland_display), 30, 0.05)
        if self.nested:
            self._enter_nested()

    def _start_gnome(self):
        from gnome_session import start_gnome
        start_gnome(self)

    def _find_xwayland(self):
        """Xwayland's display number (the compositor starts it; sway at once with
        `xwayland force`, KWin and weston at start with --xwayland)."""
        def found():
            names = sorted(p.name for p in Path("/tmp/.X11-unix").iterdir()
                           if p.name.startswith("X") and p.name != f"X{self.host_display_n()}")
            return names
        names = wait_for(f"{self.kind}'s Xwayland", found, 30, 0.05)
        self.x_display = ":" + names[0][1:]
        wait_for("Xwayland to answer", lambda: self.run(
            "xdpyinfo", env=self.env(DISPLAY=self.x_display)).returncode == 0, 30, 0.1)

    def host_display_n(self) -> Optional[str]:
        return self.host_display[1:] if self.host_display else None

    def alive(self) -> bool:
        return self.compositor is not None and self.compositor.poll() is None

    def close(self) -> list[str]:
        """Stops everything of the session; returns what was still running as its user
        after its own processes ended and what was left in the runtime directory."""
        notes = []
        if self.gnome:
            self.gnome.close()
        # The compositor first, alone: it ends its own helpers (Xwayland, swaybg); ended
        # together with them, sway 1.7 starts a new Xwayland while it shuts down.
        if self.compositor and self.compositor.poll() is None:
            self.compositor.terminate()
            try:
                self.compositor.wait(10)
            except subprocess.TimeoutExpired:
                notes.append(f"the compositor {self.kind} did not end on SIGTERM within 10 s")
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for p in reversed(self.procs):
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait(5)
        if self.user:
            left = self.user.remove()
            if left:
                notes.append(f"still running after the session's processes ended: {left}")
        return notes

    # --- what a user sees and does -------------------------------------------------------

    def shot(self, name: str) -> tuple[int, int, bytes]:
        """The screen as (width, height, RGB bytes); a PNG of it is kept as out/name.png."""
        if self.kind == "sway":
            res = self.run("grim", "-t", "ppm", "-", text=False)
            if res.returncode != 0:
                raise Failure(f"grim: {res.stderr.decode(errors='replace').strip()}")
            w, h, rgb = read_ppm(res.stdout)
        elif self.kind == "weston" and not self.nested:
            w, h, rgb = self._weston_screenshot()
        elif self.kind in ("kwin", "weston"):
            res = self.run("import", "-window", "root", "-crop",
                           f"{self.width}x{self.height}+0+0", "-depth", "8", "ppm:-", text=False,
                           env=self.env(DISPLAY=self.host_display))
            if res.returncode != 0:
                raise Failure(f"import: {res.stderr.decode(errors='replace').strip()}")
            w, h, rgb = read_ppm(res.stdout)
        else:
            w, h, rgb = self.gnome.screenshot()
        subprocess.run(["convert", "-size", f"{w}x{h}", "-depth", "8", "rgb:-",
                        f"PNG24:{self.out / (name + '.png')}"], input=rgb, check=True,
                       timeout=60)
        return w, h, rgb

    def _weston_screenshot(self) -> tuple[int, int, bytes]:
        """weston-screenshooter writes wayland-screenshot-<time>.png into its working folder
        (the user's home)."""
        for old in self.user.home.glob("wayland-screenshot-*.png"):
            old.unlink()
        res = self.run("weston-screenshooter")
        shots = sorted(self.user.home.glob("wayland-screenshot-*.png"))
        if res.returncode != 0 or not shots:
            raise Failure(f"weston-screenshooter: {res.stderr.strip()}")
        data = subprocess.run(["convert", str(shots[-1]), "-depth", "8", "ppm:-"],
                              capture_output=True, check=True, timeout=60).stdout
        shots[-1].unlink()
        return read_ppm(data)

    def key(self, name: str):
        """Presses and releases a key (an X keysym name, e.g. Escape), with modifiers as
        in ctrl+Escape."""
        parts = name.split("+")
        if self.kind == "sway":
            args = ["wtype"]
            for mod in parts[:-1]:
                args += ["-M", mod.lower()]
            args += ["-s", "300", "-k", parts[-1], "-s", "300"]
            for mod in reversed(parts[:-1]):
                args += ["-m", mod.lower()]
            self._ran(f"key {name}", self.run(*args))
        elif self.kind in ("kwin", "weston"):
            self._xdotool(f"key {name}", "key", "--delay", "100", name)
        else:
            self.gnome.key(name)

    def move(self, x: int, y: int):
        self._pointer(["move", x, y])

    def click(self, x: int, y: int, button: int = 1):
        self._pointer(["move", x, y, "click", button])

    def _virtual_pointer(self, args: list):
        """Sends steps to the session's virtual pointer (one device held by a wl_pointer
        process for the whole session, started on first use)."""
        if self.pointer_tool is None or self.pointer_tool.poll() is not None:
            self.pointer_tool = subprocess.Popen(
                [str(build_dir() / "tests/e2e/wayland/wl_pointer"), "-"], env=self.env(),
                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=open(self.out / "wl_pointer.err", "a"), text=True, cwd=self.user.home,
                user=self.user.uid, group=self.user.gid, extra_groups=[], process_group=0)
            self.procs.append(self.pointer_tool)
        self.pointer_tool.stdin.write(" ".join(str(a) for a in args) + "\n")
        self.pointer_tool.stdin.flush()
        answer = self.pointer_tool.stdout.readline().strip()
        if answer != "ok":
            raise Failure(f"virtual pointer {args}: {answer or 'no answer'}")

    def _pointer(self, steps: list):
        for i, step in enumerate(steps):
            if step == "move":
                self.pointer_at = (int(steps[i + 1]), int(steps[i + 2]))
        if self.kind == "sway":
            self._virtual_pointer(_pointer_words(steps, "move", EVDEV_BUTTONS))
        elif self.kind in ("kwin", "weston"):
            self._xdotool(f"pointer {steps}", *_pointer_words(steps, "mousemove"))
        else:
            self.gnome.pointer(steps)

    def _xdotool(self, what: str, *args) -> None:
        """xdotool on the X server the compositor's window is in (KWin and weston)."""
        self._ran(what, self.run("xdotool", *args, env=self.env(DISPLAY=self.host_display)))

    @staticmethod
    def _ran(what: str, res: subprocess.CompletedProcess) -> None:
        if res.returncode != 0:
            raise Failure(f"{what}: {res.stderr.strip()}")


def _pointer_words(steps: list, move: str, buttons: Optional[dict[int, int]] = None) -> list:
    """The pointer steps ("move", x, y, or "click", button) in the words of a tool that
    moves with `move` and clicks `buttons[button]` (the same number without them)."""
    words = []
    i = 0
    while i < len(steps):
        if steps[i] == "move":
            words += [move, steps[i + 1], steps[i + 2]]
            i += 3
        else:
            words += ["click", buttons[steps[i + 1]] if buttons else steps[i + 1]]
            i += 2
    return words


_BUILD: Optional[Path] = None


def build_dir() -> Path:
    return _BUILD or ROOT / "build/linux"


def set_build_dir(path: Path) -> None:
    global _BUILD
    _BUILD = path.resolve()


class LineLog:
    """The standard output of a test client that reports one event a line."""

    def __init__(self, path: Path):
        self.path = path

    def lines(self) -> list[str]:
        return self.path.read_text().splitlines() if self.path.exists() else []

    def having(self, prefix: str) -> list[str]:
        return [line for line in self.lines() if line.startswith(prefix)]

    def wait(self, what: str, prefix: str, after: int = 0, timeout: float = 10) -> str:
        """The first line starting with prefix among the lines after the first `after`."""
        def found():
            return next((line for line in self.lines()[after:] if line.startswith(prefix)), None)
        return wait_for(what, found, timeout, 0.05)

    def count(self) -> int:
        return len(self.lines())


def colour_box(rgb: bytes, w: int, h: int, colour: tuple[int, int, int], step: int = 4):
    """The bounding box (x0, y0, x1, y1) of the pixels of a colour, every step-th pixel
    (None if there are none)."""
    target = bytes(colour)
    xs, ys = [], []
    for y in range(0, h, step):
        row = rgb[y * w * 3:(y + 1) * w * 3]
        for x in range(0, w, step):
            if row[x * 3:x * 3 + 3] == target:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs), max(ys)


def start_probe(s: WaylandSession, colour: tuple[int, int, int], size: tuple[int, int],
                least: tuple[int, int]) -> tuple[LineLog, tuple[int, int, int, int]]:
    """Starts the tests' probe window (wl_probe) of one colour and the given size; returns
    its log of what reaches it and its box on screen once at least `least` of it shows."""
    log = LineLog(s.out / "probe.out")
    s.spawn(build_dir() / "tests/e2e/wayland/wl_probe", "%02X%02X%02X" % colour, *size,
            log=log.path, err=s.out / "probe.err")
    log.wait("the probe window", "ready", 0, 15)

    def shown():
        w, h, rgb = s.shot("probe")
        box = colour_box(rgb, w, h, colour, 4)
        return box if box and box[2] - box[0] > least[0] and box[3] - box[1] > least[1] else None
    return log, wait_for("the probe on screen", shown, 15, 0.2)


def in_session(s: WaylandSession, scenario) -> tuple[bool, list[str]]:
    """Starts the session, runs scenario(notes), which adds what it saw to notes, and stops
    the session whatever happened: (passed, notes); a Failure is a failed run, its reason
    among the notes, before what stopping the session found."""
    notes: list[str] = []
    ok = True
    try:
        s.start()
        scenario(notes)
    except Failure as e:
        ok = False
        notes.append(f"FAILED: {e}")
    finally:
        t0 = time.monotonic()
        notes += s.close()
        notes.append(f"stopped in {time.monotonic() - t0:.1f} s")
    return ok, notes


def report(title: str, ok: bool, notes: list[str], passed: str = "PASS") -> None:
    """Prints a check's verdict and its notes."""
    print(f"{passed if ok else 'FAIL'} {title}")
    for n in notes:
        print(f"  {n}")


def arguments(out: str, **parser) -> argparse.ArgumentParser:
    """The options every check on the compositors takes: which compositors (all without
    one), the output folder (build/e2e-wayland/<out>) and the build folder."""
    ap = argparse.ArgumentParser(**parser)
    ap.add_argument("--compositor", action="append", choices=COMPOSITORS)
    ap.add_argument("--out", type=Path, default=ROOT / "build/e2e-wayland" / out)
    ap.add_argument("--build", type=Path, default=ROOT / "build/linux")
    return ap


def on_each(kinds: Optional[list[str]], check, out: Path, title: str) -> int:
    """Runs check(kind, out / kind) on each compositor of kinds (all without them) and
    reports each under title (with {} for the compositor); the exit status of them all."""
    failed = 0
    for kind in kinds or COMPOSITORS:
        ok, notes = check(kind, out / kind)
        report(title.format(kind), ok, notes)
        failed += not ok
    return 1 if failed else 0

"""Drives the Windows build under Wine on a virtual X display, as a user would.

A Session starts Xvfb on a free display, prepares a Wine prefix once (reused later),
makes every Wine process run in Wine's virtual desktop (so that `wine x.exe` returns the
program's own exit code, and the desktop has a taskbar with a notification area), links
a CJK font into Wine's UI fonts, and offers what the scenarios need: starting programs,
listing the desktop's windows (through wininfo.exe), screenshots, keys and clicks.

Every wait is for a condition with a deadline (wait_for); nothing sleeps for a fixed
time to let something happen.
"""

from __future__ import annotations

import fcntl
import os
import select
import shutil
import signal
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Optional, TypeVar

T = TypeVar("T")

WS_DISABLED = 0x08000000
WS_VISIBLE = 0x10000000
WS_EX_TOPMOST = 0x00000008
WS_EX_TOOLWINDOW = 0x00000080
WS_EX_LAYERED = 0x00080000

# Raise the version when the prefix settings below change: prepared prefixes are redone.
PREFIX_SETTINGS_VERSION = "4"
CJK_FONT = "wqy-microhei.ttc,WenQuanYi Micro Hei"
# The X screen's colour when Wine's windows are shown straight on it (no virtual desktop).
ROOT_COLOUR = (0x3A, 0x6E, 0xA5)
# Of Wine's own fonts (Debian's fonts-wine), the one of the caption buttons' glyphs.
# Debian's Wine does not read their folder itself: the prefix's font folder links to it.
# Only that one: with Wine's Tahoma in place, captions and the taskbar no longer find the
# CJK font through the font links and show Chinese titles as boxes.
WINE_FONTS = Path("/usr/share/wine/fonts")
LINKED_WINE_FONTS = ["marlett.ttf"]
LINKED_UI_FONTS = ["Tahoma", "MS Shell Dlg", "MS Shell Dlg 2", "Microsoft Sans Serif",
                   "Segoe UI", "SimSun", "Arial"]


class Failure(Exception):
    """A scenario's expectation that did not hold."""


def wait_for(what: str, predicate: Callable[[], Optional[T]], timeout: float,
             interval: float = 0.2) -> T:
    """Returns the first truthy value of predicate(); fails after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)  # polling interval, not a wait for an outcome


def start_xvfb(screen: str, env: Optional[dict[str, str]] = None, stderr=subprocess.DEVNULL,
               **popen) -> tuple[subprocess.Popen, str]:
    """Starts Xvfb (`screen` as WxHxDEPTH, -noreset, no TCP) on a display number the server
    chooses itself (-displayfd), so that servers started at the same moment by other checks
    never take the same one; returns it and its display (":N") once it listens."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp",
         "-noreset"], env=env, pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=stderr,
        **popen)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 30
    try:
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or xvfb.poll() is not None:
                xvfb.kill()
                raise Failure("Xvfb did not start")
            ready, _, _ = select.select([read_end], [], [], remaining)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
    finally:
        os.close(read_end)
    return xvfb, ":" + number.decode().strip()


class ThreadClock:
    """A process's CPU time from its threads' own counts (schedstat, nanoseconds): the live
    threads' now, and each ended thread's as last read. A thread that starts and ends
    between two reads is missed: the program's threads are few and long-lived."""

    def __init__(self, pid: int) -> None:
        self.pid = pid
        self.last: dict[int, int] = {}  # live threads at the last read
        self.ended_ns = 0

    def ns(self) -> int:
        live: dict[int, int] = {}
        for task in Path(f"/proc/{self.pid}/task").iterdir():
            try:
                live[int(task.name)] = int((task / "schedstat").read_text().split()[0])
            except (FileNotFoundError, ProcessLookupError):
                pass  # a thread that ended meanwhile: its last reading stands
        self.ended_ns += sum(ns for tid, ns in self.last.items() if tid not in live)
        self.last = live
        return sum(live.values()) + self.ended_ns


def cpu_rate(pid: int, seconds: float) -> float:
    """Seconds of CPU per second of wall time of process `pid` over `seconds`."""
    clock = ThreadClock(pid)
    c0, t0 = clock.ns(), time.monotonic()
    time.sleep(seconds)  # a measuring interval, not a wait for a condition
    return (clock.ns() - c0) / 1e9 / (time.monotonic() - t0)


def windows_path(path: Path) -> str:
    """The path as Wine's programs see it (Z: is the Unix root)."""
    return "Z:" + str(path.resolve()).replace("/", "\\")


@dataclass
class Rect:
    left: int
    top: int
    right: int
    bottom: int

    @property
    def width(self) -> int:
        return self.right - self.left

    @property
    def height(self) -> int:
        return self.bottom - self.top

    def center(self) -> tuple[int, int]:
        return ((self.left + self.right) // 2, (self.top + self.bottom) // 2)

    def contains(self, x: int, y: int) -> bool:
        return self.left <= x < self.right and self.top <= y < self.bottom

    def __str__(self) -> str:
        return f"({self.left}, {self.top}, {self.right}, {self.bottom})"


@dataclass
class Window:
    handle: str
    image: str
    visible: bool
    style: int
    exstyle: int
    rect: Rect
    cls: str
    title: str


@dataclass
class DesktopInfo:
    screen: tuple[int, int]
    work: Rect
    active: str
    windows: list[Window] = field(default_factory=list)

    def of(self, image: str) -> list[Window]:
        return [w for w in self.windows if w.image.lower() == image.lower()]

    def taskbar(self) -> Optional[Window]:
        for w in self.windows:
            if w.cls == "Shell_TrayWnd" and w.visible:
                return w
        return None

    def describe(self) -> str:
        lines = [f"screen {self.screen}, work area {self.work}, active {self.active}"]
        for w in self.windows:
            if w.visible:
                lines.append(f"  {w.handle} {w.image} {w.cls!r} {w.title!r} {w.rect} "
                             f"style {w.style:08x} exstyle {w.exstyle:08x}")
        return "\n".join(lines)


def read_ppm(data: bytes) -> tuple[int, int, bytes]:
    """(width, height, RGB bytes) of a binary PPM (P6, 8 bits): the screenshots of the X
    servers and of the Wayland compositors."""
    # P6 <width> <height> <maxval> <one whitespace> <pixels>, comments between the fields
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise Failure(f"not an 8-bit binary PPM: {fields}")
    w, h = int(fields[1]), int(fields[2])
    rgb = data[pos + 1:pos + 1 + w * h * 3]
    if len(rgb) != w * h * 3:
        raise Failure(f"a PPM of {w}x{h} with {len(rgb)} bytes of pixels")
    return w, h, rgb


class Shot:
    """A screenshot of the whole X screen, RGB."""

    def __init__(self, width: int, height: int, rgb: bytes, path: Optional[Path]):
        self.width, self.height, self.rgb, self.path = width, height, rgb, path

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        i = (y * self.width + x) * 3
        return (self.rgb[i], self.rgb[i + 1], self.rgb[i + 2])

    def differing(self, other: "Shot", rect: Rect, step: int = 1) -> int:
        """How many pixels of `rect` (sampled every `step`) differ from `other`."""
        count = 0
        for y in range(max(rect.top, 0), min(rect.bottom, self.height), step):
            row = y * self.width * 3
            for x in range(max(rect.left, 0), min(rect.right, self.width), step):
                i = row + x * 3
                if self.rgb[i:i + 3] != other.rgb[i:i + 3]:
                    count += 1
        return count

    @staticmethod
    def parse_ppm(data: bytes, path: Optional[Path]) -> "Shot":
        return Shot(*read_ppm(data), path)


def color_near(actual: tuple[int, int, int], expected: tuple[int, int, int], tolerance: int = 8) -> bool:
    return all(abs(a - e) <= tolerance for a, e in zip(actual, expected))


def wine_env(prefix: Path, display: str) -> dict[str, str]:
    """The environment of the Wine processes of one prefix on one display."""
    env = dict(os.environ)
    for name in ("WINELOADER", "WINESERVER", "WINEDLLPATH"):
        env.pop(name, None)
    env.update({
        "DISPLAY": display,
        "WINEPREFIX": str(prefix),
        "WINEARCH": "win64",
        "WINEDEBUG": "-all",
        # No installer dialogs for the .NET and HTML engines.
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
        # A locale without Chinese: texts must read correctly all the same.
        "LC_ALL": "C.UTF-8",
    })
    return env


def run_checked(args: list[str], env: dict[str, str], timeout: float = 120,
                check: bool = True) -> subprocess.CompletedProcess:
    try:
        result = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"{' '.join(args)} did not end within {timeout:.0f} s") from None
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(args)} failed ({result.returncode}): "
                      f"{result.stderr.decode(errors='replace')[-500:]}")
    return result


def link_wine_fonts(prefix: Path) -> None:
    """Links the chosen fonts of Wine's own into the prefix's font folder, and only those."""
    missing = [name for name in LINKED_WINE_FONTS if not (WINE_FONTS / name).exists()]
    if missing:
        raise Failure(f"{', '.join(missing)} missing in {WINE_FONTS}: install fonts-wine "
                      "(scripts/install-deps.sh)")
    fonts = prefix / "drive_c" / "windows" / "Fonts"
    fonts.mkdir(parents=True, exist_ok=True)
    for link in fonts.iterdir():
        if link.is_symlink() and Path(os.readlink(link)).parent == WINE_FONTS and \
                link.name not in LINKED_WINE_FONTS:
            link.unlink()
    for name in LINKED_WINE_FONTS:
        link = fonts / name
        if not link.is_symlink():
            link.unlink(missing_ok=True)
            link.symlink_to(WINE_FONTS / name)


def add_long_run_paths(parser, build: Path, out_name: str) -> None:
    """The --build-dir, --prefix and --out options of a long run under Wine (`build` is the
    tree's build folder); settle_long_run_paths completes them."""
    parser.add_argument("--build-dir", type=Path, default=build / "windows")
    parser.add_argument("--prefix", type=Path,
                        help="default: build/wine-prefix-soak, -screen added without the virtual desktop")
    parser.add_argument("--out", type=Path, default=build / out_name)


def settle_long_run_paths(args, build: Path) -> None:
    """One prefix per desktop mode (their settings differ), absolute paths, the output
    folder made."""
    if args.prefix is None:
        args.prefix = build / ("wine-prefix-soak" if args.desktop == "virtual" else
                               "wine-prefix-soak-screen")
    args.build_dir = args.build_dir.resolve()
    args.out = args.out.resolve()
    args.out.mkdir(parents=True, exist_ok=True)


def prepare_prefix(env: dict[str, str], prefix: Path, size: tuple[int, int], virtual_desktop: bool,
                   log: Callable[[str], None] = print) -> None:
    """Makes the Wine prefix once and gives it the settings; a prepared prefix is reused."""
    version = f"{PREFIX_SETTINGS_VERSION} {'desktop' if virtual_desktop else 'display'} {size[0]}x{size[1]}"
    marker = prefix / ".wintrel-prefix"
    if marker.exists() and marker.read_text().strip() == version:
        return
    started = time.monotonic()
    if not (prefix / "system.reg").exists():
        log(f"creating the Wine prefix {prefix} (once)")
        run_checked(["wineboot", "-i"], env, timeout=300)
        run_checked(["wineserver", "-w"], env, timeout=300)
    settings = [
        ["HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink", font,
         "REG_MULTI_SZ", CJK_FONT] for font in LINKED_UI_FONTS
    ]
    if virtual_desktop:
        settings += [
            # Every Wine process in one virtual desktop of the screen's size.
            ["HKCU\\Software\\Wine\\Explorer", "Desktop", "REG_SZ", "Default"],
            ["HKCU\\Software\\Wine\\Explorer\\Desktops", "Default", "REG_SZ", f"{size[0]}x{size[1]}"],
            # Its taskbar shown from the start, as on a real desktop: otherwise it appears
            # with the first tray icon and the work area shrinks under a running program.
            ["HKCU\\Software\\Wine\\Explorer\\Desktops\\Default", "EnableShell", "REG_DWORD", "1"],
        ]
    for key, value, kind, data in settings:
        run_checked(["wine", "reg", "add", key, "/v", value, "/t", kind, "/d", data, "/f"], env)
    if not virtual_desktop:
        # A prefix that was used with the virtual desktop before: the setting is taken away
        # (reg fails when it is not there, which is the state wanted).
        run_checked(["wine", "reg", "delete", "HKCU\\Software\\Wine\\Explorer", "/v", "Desktop", "/f"],
                    env, check=False)
    link_wine_fonts(prefix)
    run_checked(["wineserver", "-w"], env, timeout=300)
    marker.write_text(version + "\n")
    log(f"Wine prefix ready in {time.monotonic() - started:.0f} s")


class Program:
    """A Wine process started by the session."""

    def __init__(self, session: "Session", exe: Path, args: list[str]):
        self.session = session
        exe = exe.resolve()  # wine runs it from its own folder
        self.exe = exe
        self.image = exe.name
        self.log_path = session.out_dir / f"{exe.stem}-{session.next_serial()}.log"
        self._log = open(self.log_path, "wb")
        self.popen = subprocess.Popen(["wine", str(exe), *args], cwd=exe.parent, env=session.env,
                                      stdin=subprocess.DEVNULL, stdout=self._log,
                                      stderr=subprocess.STDOUT, start_new_session=True)
        session.programs.append(self)

    def running(self) -> bool:
        return self.popen.poll() is None

    def exit_code(self) -> Optional[int]:
        return self.popen.poll()

    def wait_exit(self, timeout: float) -> int:
        wait_for(f"{self.image} to end", lambda: self.popen.poll() is not None, timeout)
        self._log.close()
        return self.popen.returncode

    def windows(self, info: Optional[DesktopInfo] = None) -> list[Window]:
        info = info or self.session.info()
        return [w for w in info.of(self.image) if w.visible and w.cls != "IME"]

    def unix_pid(self) -> Optional[int]:
        """The Unix process that runs the program (in the launcher's process group)."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.getpgid(int(entry)) != self.popen.pid:
                    continue
                argv0 = (Path("/proc") / entry / "cmdline").read_bytes().split(b"\0")[0]
            except (OSError, ProcessLookupError):
                continue
            name = argv0.decode(errors="replace").replace("\\", "/").rsplit("/", 1)[-1]
            if name.lower() == self.image.lower():
                return int(entry)
        return None

    def memory(self) -> dict[str, int]:
        """The program's memory as /proc reports it, in KiB: rss, private (clean and dirty
        pages of its own), and its CPU time in clock ticks (cpu)."""
        pid = self.unix_pid()
        if pid is None:
            raise Failure(f"no Unix process of {self.image}")
        figures: dict[str, int] = {}
        for line in (Path("/proc") / str(pid) / "status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                figures["rss"] = int(line.split()[1])
        private = 0
        for line in (Path("/proc") / str(pid) / "smaps_rollup").read_text().splitlines():
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                private += int(line.split()[1])
        figures["private"] = private
        stat = (Path("/proc") / str(pid) / "stat").read_text().rsplit(")", 1)[1].split()
        figures["cpu"] = int(stat[11]) + int(stat[12])  # utime + stime
        return figures

    def kill(self) -> None:
        if self.running():
            try:
                os.killpg(self.popen.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.popen.wait()
        if not self._log.closed:
            self._log.close()


# What Wine's desktop process is asked to report: its GDI errors only.
DESKTOP_DEBUG = "-all,err+gdi"


class DesktopProcess:
    """Wine's desktop process (explorer.exe) of the session's prefix: its resident size in
    KiB ('' when there is none), and whether its log (a session started with
    desktop_debug) says it ran out of GDI object handles."""

    def __init__(self, session: "Session"):
        self.session = session
        self.exhausted_at: Optional[float] = None  # when a caller first saw it out of handles

    def pid(self) -> Optional[int]:
        wanted = f"WINEPREFIX={self.session.prefix}".encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                argv0 = (Path("/proc") / entry / "cmdline").read_bytes().split(b"\0")[0]
                if argv0.replace(b"\\", b"/").rsplit(b"/", 1)[-1].lower() != b"explorer.exe":
                    continue
                if wanted in (Path("/proc") / entry / "environ").read_bytes().split(b"\0"):
                    return int(entry)
            except OSError:
                continue
        return None

    def rss(self) -> int | str:
        pid = self.pid()
        if pid is None:
            return ""
        try:
            for line in (Path("/proc") / str(pid) / "status").read_text().splitlines():
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        except OSError:
            pass
        return ""

    def log_path(self) -> Optional[Path]:
        return self.session.desktop_log

    def out_of_handles(self) -> bool:
        path = self.log_path()
        return path is not None and path.exists() and b"out of GDI object handles" in path.read_bytes()


class Session:
    """One virtual X display with Wine's virtual desktop on it, or, with
    virtual_desktop=False, Wine's windows straight on the X screen (no taskbar: the work
    area is the whole screen, and what a window uncovers is repainted by the X server
    from the root window's background rather than by Wine's desktop window).

    desktop_debug: when given, the session starts Wine's desktop (explorer.exe) itself,
    with this WINEDEBUG and its output in <out_dir>/desktop.log."""

    def __init__(self, build_dir: Path, prefix: Path, out_dir: Path,
                 size: tuple[int, int] = (1280, 800), log: Callable[[str], None] = print,
                 virtual_desktop: bool = True, desktop_debug: Optional[str] = None):
        self.build_dir = build_dir.resolve()
        self.prefix = prefix.resolve()
        self.out_dir = out_dir.resolve()
        self.size = size
        self.log = log
        self.virtual_desktop = virtual_desktop
        self.desktop_debug = desktop_debug
        self.desktop_log: Optional[Path] = None
        self._desktop: Optional[subprocess.Popen] = None
        self._window_manager: Optional[subprocess.Popen] = None
        self.programs: list[Program] = []
        self.env: dict[str, str] = {}
        self.display = ""
        self._xvfb: Optional[subprocess.Popen] = None
        self._lock = None
        self._serial = 0
        self.baseline: Optional[Shot] = None

    # --- life cycle

    def __enter__(self) -> "Session":
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc) -> None:
        self.stop()

    def start(self) -> None:
        tools = ["wine", "wineserver", "Xvfb", "xdotool", "import", "convert"]
        if not self.virtual_desktop:
            tools += ["openbox", "hsetroot", "xprop"]
        if self.desktop_debug is not None:
            tools.append("xwininfo")
        for tool in tools:
            if shutil.which(tool) is None:
                raise Failure(f"{tool} is not installed (scripts/install-deps.sh installs it)")
        self.out_dir.mkdir(parents=True, exist_ok=True)
        self.prefix.parent.mkdir(parents=True, exist_ok=True)
        # One session at a time per prefix: a prefix's wineserver serves one display.
        self._lock = open(str(self.prefix) + ".lock", "w")
        try:
            fcntl.flock(self._lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            self.log(f"waiting for another session using {self.prefix} to end")
            fcntl.flock(self._lock, fcntl.LOCK_EX)
        self._start_xvfb()
        self.env = wine_env(self.prefix, self.display)
        if not self.virtual_desktop:
            self._start_window_manager()
        self._prepare_prefix()
        self._start_desktop()

    def stop(self) -> None:
        for program in self.programs:
            program.kill()
        if self._window_manager is not None and self._window_manager.poll() is None:
            self._window_manager.terminate()
            self._window_manager.wait()
        if self._desktop is not None and self._desktop.poll() is None:
            try:
                os.killpg(self._desktop.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self._desktop.wait()
        if self.env:
            subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)
            subprocess.run(["wineserver", "-w"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)
        if self._xvfb is not None and self._xvfb.poll() is None:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()
                self._xvfb.wait()
        if self._lock is not None:
            self._lock.close()
            self._lock = None

    def _start_xvfb(self) -> None:
        width, height = self.size
        self._xvfb, self.display = start_xvfb(
            f"{width}x{height}x24", stderr=open(self.out_dir / "xvfb.log", "wb"),
            start_new_session=True)
        self.log(f"Xvfb on display {self.display}")

    def _start_window_manager(self) -> None:
        # Without Wine's desktop a window manager keeps a maximised window at the size it
        # is then given: without one Wine puts it back to its first size a moment later.
        self._window_manager = subprocess.Popen(
            ["openbox"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(self.out_dir / "openbox.log", "wb"), start_new_session=True)
        wait_for("openbox", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self._run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], timeout=30, check=False).stdout.decode(),
            timeout=30, interval=0.3)

    def _run(self, args: list[str], timeout: float = 120, check: bool = True) -> subprocess.CompletedProcess:
        return run_checked(args, self.env, timeout, check)

    def _prepare_prefix(self) -> None:
        prepare_prefix(self.env, self.prefix, self.size, virtual_desktop=self.virtual_desktop,
                       log=self.log)

    def _start_desktop(self) -> None:
        if self.virtual_desktop and self.desktop_debug is not None:
            # Started on its own, before any other Wine process, so that this process is
            # the desktop and its messages are kept.
            self.desktop_log = self.out_dir / "desktop.log"
            env = dict(self.env, WINEDEBUG=self.desktop_debug)
            with open(self.desktop_log, "wb") as out:
                self._desktop = subprocess.Popen(
                    ["wine", "explorer", f"/desktop=Default,{self.size[0]}x{self.size[1]}"],
                    env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                    start_new_session=True)
            # Its X window first: two Wine processes starting together with the desktop
            # can hang.
            wait_for("Wine's desktop window", lambda: "Wine desktop" in self._run(
                ["xwininfo", "-root", "-children"], timeout=30, check=False).stdout.decode(errors="replace"),
                timeout=60, interval=0.3)

        # The first Wine process starts the desktop; the taskbar follows a moment later,
        # and with it the work area shrinks. Without the virtual desktop the work area is
        # the screen.
        def ready() -> Optional[DesktopInfo]:
            info = self.info()
            if not self.virtual_desktop:
                return info if info.screen == self.size else None
            if info.taskbar() is not None and info.work.bottom < info.screen[1]:
                return info
            return None
        wait_for("Wine's desktop and taskbar" if self.virtual_desktop else "Wine on the X screen",
                 ready, timeout=90, interval=0.5)
        # A process that lives as long as the session, so the desktop does not end (and
        # start again) between two programs. Started once the desktop runs: two Wine
        # processes starting together with the desktop can hang.
        self.programs.append(Program(self, self.build_dir / "wininfo.exe", ["hold"]))

        if not self.virtual_desktop:
            # The root window's own colour, which the X server paints wherever no window is
            # (set after the window manager, which paints the root when it starts).
            self._run(["hsetroot", "-solid", "#%02X%02X%02X" % ROOT_COLOUR], timeout=30)

        # The desktop is painted a moment after its window exists.
        def painted() -> Optional[Shot]:
            shot = self.screenshot()
            w, h = shot.width, shot.height
            if shot.pixel(w // 2, h // 3) == (0, 0, 0) or shot.pixel(w - 3, h - 3) == (0, 0, 0):
                return None
            return shot
        wait_for("the desktop to be painted", painted, timeout=30, interval=0.3)
        self.baseline = self.screenshot("desktop")

    # --- observing

    def next_serial(self) -> int:
        self._serial += 1
        return self._serial

    def info(self) -> DesktopInfo:
        try:
            result = self._run(["wine", str(self.build_dir / "wininfo.exe")], timeout=45)
        except Failure as error:
            # Seen once in ten runs of the display-change scenario on the busy
            # machine: a wininfo.exe that never ended. It is ended and asked once more.
            self.log(f"    {error}; asking again")
            result = self._run(["wine", str(self.build_dir / "wininfo.exe")], timeout=45)
        screen, work, active = (0, 0), Rect(0, 0, 0, 0), ""
        windows: list[Window] = []
        for line in result.stdout.decode("utf-8", errors="replace").splitlines():
            f = line.rstrip("\r").split("\t")
            if f[0] == "screen" and len(f) >= 3:
                screen = (int(f[1]), int(f[2]))
            elif f[0] == "work" and len(f) >= 5:
                work = Rect(*(int(v) for v in f[1:5]))
            elif f[0] == "active" and len(f) >= 2:
                active = f[1]
            elif f[0] == "window" and len(f) >= 11:
                windows.append(Window(f[1], f[2], f[3] == "1", int(f[4], 16), int(f[5], 16),
                                      Rect(*(int(v) for v in f[6:10])), f[10],
                                      f[11] if len(f) > 11 else ""))
        return DesktopInfo(screen, work, active, windows)

    def run_tool(self, name: str, *args: str, timeout: float = 60) -> subprocess.CompletedProcess:
        """Runs a console helper of the build to its end; its output is decoded."""
        result = self._run(["wine", str(self.build_dir / name), *args], timeout=timeout, check=False)
        result.stdout = result.stdout.decode("utf-8", errors="replace")
        return result

    def screenshot(self, name: Optional[str] = None) -> Shot:
        path = self.out_dir / f"{name or 'last'}.png"
        self._run(["import", "-display", self.display, "-window", "root", f"PNG24:{path}"], timeout=60)
        ppm = self._run(["convert", str(path), "-depth", "8", "ppm:-"], timeout=60).stdout
        return Shot.parse_ppm(ppm, path if name else None)

    def end_programs(self) -> None:
        """Ends the programs that scenarios started (the session's own helper stays)."""
        for program in self.programs[1:]:
            program.kill()
        del self.programs[1:]

    # --- acting

    def launch(self, exe: Path, *args: str) -> Program:
        if not exe.exists():
            raise Failure(f"{exe} does not exist")
        return Program(self, exe, list(args))

    def xdotool(self, *args: str) -> None:
        self._run(["xdotool", *args], timeout=30)

    def key(self, keysym: str) -> None:
        self.xdotool("key", keysym)

    def click(self, x: int, y: int, button: int = 1) -> None:
        self.xdotool("mousemove", str(x), str(y), "click", str(button))

    def move(self, x: int, y: int) -> None:
        self.xdotool("mousemove", str(x), str(y))

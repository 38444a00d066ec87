#!/usr/bin/env python3
"""Runs the real `wintrel` on headless Wayland compositors and checks it as a user would:
the native Wayland back end on sway and KWin (their layer shell), the X11 back end through
XWayland on weston and GNOME Shell (no layer shell there).

On each, over a Wayland window of the tests' own (wl_probe, which reports the pointer and
keys reaching it):
  - the back end chosen is the one the compositor calls for (said with --verbose);
  - pale flakes fall over the desktop colour and over the probe, and no pixel of the key
    colour is on screen;
  - a click on an empty point of the probe reaches the probe;
  - a click on a flake reaches the overlay, not the probe, and the overlay takes the
    keyboard from the probe;
  - Ctrl+Esc then leaves it running (and does not reach the probe);
  - the probe, clicked and so focused, has the keyboard, and the flakes still fall over it
    (the overlay stays above the window the user focused);
  - a click on a flake again, then Esc, ends it with 0;
  - its standard error holds no critical or warning of a toolkit, no sanitizer report, and
    nothing but what the program itself says.
The program is held (SIGSTOP) while a point to click is looked for and clicked, so that
nothing moves meanwhile: the compositor routes the click by the pixels it shows.

Faults and the rest (--faults): on sway, the output's scale set to 2 (a logical screen of
half the size, drawn in 2x2 blocks); on KWin at scale 1.5, the fractional scale (a buffer
1.5 times as large through a viewport); on sway nested in sway, the overlay's output
removed (it moves to the other one); the tray, its menu and the About box on GTK's
Wayland backend with a StatusNotifierItem host; sway killed mid-run (a clear message,
exit 1, nothing of the program left in the runtime directory); the Wayland back end forced
on weston (no layer shell: a clear message, exit 1). The program runs with WAYLAND_DEBUG
in the first three: no protocol error from our requests.

usage: wayland_program.py [--compositor sway|kwin|weston|gnome]... [--faults]
                          [--out DIR] [--build DIR] [--binary PATH]
"""

from __future__ import annotations

import json
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path
from typing import Optional

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wayland_harness as wh  # noqa: E402
from wayland_harness import Failure, LineLog, WaylandSession, wait_for  # noqa: E402

PROBE = (0x8F, 0x3A, 0x3A)
KEY = (0xF0, 0xF0, 0xF0)
OBSERVE = 0.6  # seconds to watch for an event that must not come
NATIVE = ("sway", "kwin")
# Compositors whose X window manager reads an X window's input shape (GNOME's mutter, KWin).
XWAYLAND_SHAPES = ("gnome", "kwin")
# What the program may say on standard error; anything else fails the check.
ALLOWED = (re.compile(r"^wintrel: back end: "),
           re.compile(r"^wintrel: no tray is available"))
REPORTS = ("CRITICAL", "WARNING", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
           "runtime error:")

_BINARY: Optional[Path] = None
_FORCED: Optional[str] = None  # WINTREL_BACKEND for every run


def binary() -> Path:
    return _BINARY or wh.build_dir() / "wintrel"


def set_binary(path: Optional[Path]) -> None:
    global _BINARY
    _BINARY = path.resolve() if path else None


# ---- screenshots --------------------------------------------------------------------------

def _mask(rgb: bytes, colour: tuple[int, int, int]) -> int:
    """A bit mask (one byte a pixel, as an int) of the pixels that differ from `colour`."""
    out = 0
    for channel in range(3):
        table = bytes(0 if b == colour[channel] else 1 for b in range(256))
        out |= int.from_bytes(rgb[channel::3].translate(table), "big")
    return out


class Shot:
    """A screenshot and where its flakes are: pixels that are neither the desktop's nor the
    probe's colour, the pointer's box left out, and so are the pixels that were neither in
    `before` (the screen before the program ran: a shell's own bar and notices)."""

    def __init__(self, shot, pointer, before: Optional["Shot"] = None):
        self.w, self.h, self.rgb = shot
        self.pointer = pointer
        self.before = before
        self._rows: dict[int, dict] = {}

    def chrome(self, y: int) -> int:
        """The mask of row y's pixels that were not the desktop or the probe before."""
        if self.before is None:
            return 0
        row = self.before.rgb[y * self.w * 3:(y + 1) * self.w * 3]
        return _mask(row, wh.DESKTOP) & _mask(row, PROBE)

    def px(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.rgb[i:i + 3])

    def key_pixels(self) -> int:
        target = bytes(KEY)
        n = 0
        for y in range(self.h):
            row = self.rgb[y * self.w * 3:(y + 1) * self.w * 3]
            chrome = self.chrome(y).to_bytes(self.w, "big") if self.before else None
            start = 0
            while (i := row.find(target, start)) >= 0:
                if i % 3 == 0 and not (chrome and chrome[i // 3]):
                    n += 1
                start = i + 1
        return n

    def flake_rows(self, step: int = 1) -> dict[int, list[tuple[int, int]]]:
        """Row -> runs [x0, x1) of flake pixels, every step-th row."""
        if step in self._rows:
            return self._rows[step]
        rows = {}
        px, py = self.pointer
        every = int.from_bytes(b"\x01" * self.w, "big")
        for y in range(0, self.h, step):
            row = self.rgb[y * self.w * 3:(y + 1) * self.w * 3]
            m = _mask(row, wh.DESKTOP) & _mask(row, PROBE) & (every ^ self.chrome(y))
            if not m:
                continue
            bits = m.to_bytes(self.w, "big")
            runs = []
            for r in re.finditer(b"\x01+", bits):
                x0, x1 = r.start(), r.end()
                if py - 8 <= y < py + 40 and x1 > px - 8 and x0 < px + 40:
                    continue  # the pointer, drawn by the compositor
                runs.append((x0, x1))
            if runs:
                rows[y] = runs
        self._rows[step] = rows
        return rows

    def flakes_in(self, box, step: int = 2) -> int:
        x0, y0, x1, y1 = box
        n = 0
        for y, runs in self.flake_rows(step).items():
            if y0 <= y < y1:
                n += sum(max(0, min(b, x1) - max(a, x0)) for a, b in runs)
        return n

    def flake_target(self, box=None) -> Optional[tuple[int, int]]:
        """A point well inside a flake (inside `box`, if given): a pale pixel whose 5x5
        neighbourhood is the most covered by flake pixels (a flake's core, not an arm's
        edge, where a compositor's input region may lag the picture by a frame)."""
        rows = self.flake_rows(1)

        def on(x, y):
            return any(a <= x < b for a, b in rows.get(y, []))
        best, best_score = None, 0
        for y in sorted(rows):
            for x0, x1 in rows[y]:
                for x in range(x0, x1):
                    if box and not (box[0] + 4 <= x < box[2] - 4 and box[1] + 4 <= y < box[3] - 4):
                        continue
                    if sum(self.px(x, y)) < 450:
                        continue  # not a flake's pale pixel (a shadow, an outline)
                    score = sum(on(x + i, y + j) for i in range(-2, 3) for j in range(-2, 3))
                    if score > best_score:
                        best, best_score = (x, y), score
                        if score == 25:
                            return best
        return best if best_score >= 15 else None

    def empty_point(self, box) -> Optional[tuple[int, int]]:
        """A point of `box` with no flake pixel within 30 pixels."""
        rows = self.flake_rows(1)
        for y in range(box[1] + 40, box[3] - 40, 37):
            for x in range(box[0] + 40, box[2] - 40, 41):
                if not any(a < x + 30 and b > x - 30 for yy in range(y - 30, y + 31)
                           for a, b in rows.get(yy, [])):
                    return x, y
        return None


# ---- the program ----------------------------------------------------------------------------

class Program:
    def __init__(self, s: WaylandSession, name: str = "wintrel", env: Optional[dict] = None,
                 args=("--verbose",)):
        self.s = s
        self.err = s.out / f"{name}.stderr"
        self.proc = s.spawn(binary(), *args, log=s.out / f"{name}.stdout", err=self.err,
                            env=env or s.env())

    def stderr(self) -> str:
        return self.err.read_text(errors="replace") if self.err.exists() else ""

    def alive(self) -> bool:
        return self.proc.poll() is None

    def backend_line(self) -> str:
        return wait_for("the program to say its back end", lambda: next(
            (line for line in self.stderr().splitlines() if "back end:" in line), None), 15, 0.1)

    def held(self):
        """Holds the program still while a point is looked for and clicked."""
        program = self

        class Held:
            def __enter__(self):
                program.proc.send_signal(signal.SIGSTOP)

            def __exit__(self, *exc):
                program.proc.send_signal(signal.SIGCONT)
        return Held()

    def check_stderr(self) -> list[str]:
        """Fails on anything the program did not say itself."""
        lines = [line for line in self.stderr().splitlines() if line.strip()]
        bad = [line for line in lines if any(r in line for r in REPORTS)
               or not any(a.search(line) for a in ALLOWED)]
        if bad:
            raise Failure(f"standard error holds {len(bad)} unexpected lines, the first: {bad[0]}")
        return lines


def start_probe(s: WaylandSession) -> tuple[LineLog, tuple[int, int, int, int]]:
    return wh.start_probe(s, PROBE, (800, 600), (500, 300))


def click(s: WaylandSession, x: int, y: int) -> None:
    """A click at (x, y). GNOME Shell picks the surface under the pointer at its next frame,
    with the input regions it has then: the pointer comes from a point beside first, so that
    the pick at (x, y) is a fresh one."""
    if s.kind == "gnome":
        s.move(x + 3, y + 3)
    s.click(x, y)


def clicked(probe: LineLog, what: str, after: int) -> None:
    """Waits for a whole click (press and release) on the probe after its first `after` lines."""
    wait_for(what, lambda: any(line.startswith("button") and line.endswith("released")
                               for line in probe.lines()[after:]), 10, 0.05)


def has_keyboard(log: LineLog) -> bool:
    focus = [line for line in log.lines() if line in ("keyboard enter", "keyboard leave")]
    return bool(focus) and focus[-1] == "keyboard enter"


_BEFORE: Optional[Shot] = None  # the screen before the program ran


def take(s: WaylandSession, name: str) -> Shot:
    return Shot(s.shot(name), s.pointer_at, _BEFORE)


def still_shot(s: WaylandSession, name: str) -> Shot:
    """The screen once it stopped changing (the program held): a compositor may show the
    last frame it was sent some time after it took its input region."""
    last = [None]

    def settled():
        shot = s.shot(name)
        same = shot == last[0]
        last[0] = shot
        return same
    wait_for("the screen to settle", settled, 5, 0.05)
    return Shot(last[0], s.pointer_at, _BEFORE)


def click_flake(s: WaylandSession, prog: Program, name: str, box=None) -> tuple[int, int]:
    """Clicks a point well inside a flake (inside `box`, if given) with the program held."""
    def attempt():
        with prog.held():
            target = still_shot(s, name).flake_target(box)
            if target:
                click(s, *target)
        return target
    return wait_for(f"a flake to click{' over the probe' if box else ''}", attempt, 20, 0.2)


def scenario(s: WaylandSession, notes: list[str]) -> None:
    native = s.kind in NATIVE and _FORCED != "x11"
    # Where clicks pass through the overlay: the layer surface's input region natively; under
    # XWayland only where the compositor's X window manager reads the overlay's input shape
    # (Xwayland 22.1 does not pass it on to the compositor itself).
    passes = native or s.kind in XWAYLAND_SHAPES
    probe, box = start_probe(s)
    notes.append(f"{s.kind} ready in {s.started_in:.1f} s; probe window at {box}")
    global _BEFORE
    _BEFORE = None
    _BEFORE = still_shot(s, "before")
    prog = Program(s, env=s.env(WINTREL_BACKEND=_FORCED))
    line = prog.backend_line()
    want = "back end: Wayland" if native else "back end: X11"
    if want not in line:
        raise Failure(f"expected '{want}', the program said: {line}")
    notes.append(line.split(": ", 1)[1])

    # Flakes over the desktop and over the probe; no key colour anywhere.
    def snowing():
        shot = take(s, "snow")
        over = shot.flakes_in(box)
        desk = sum(shot.flakes_in(b) for b in ((0, 0, box[0], shot.h), (box[2], 0, shot.w, shot.h)))
        return (shot, over, desk) if over > 50 and desk > 50 else None
    shot, over, desk = wait_for("flakes over the desktop and over the probe", snowing, 25, 0.3)
    keys = shot.key_pixels()
    if keys:
        raise Failure(f"{keys} pixels of the key colour on screen")
    notes.append(f"flakes: {over} pixels over the probe, {desk} beside it (every 2nd row); "
                 "no pixel of the key colour")
    if not prog.alive():
        raise Failure(f"the program ended with {prog.proc.returncode}: {prog.stderr()[-1500:]}")

    # A click on an empty point of the probe reaches the probe.
    n = probe.count()
    with prog.held():
        empty = still_shot(s, "empty-click").empty_point(box)
        if empty is None:
            raise Failure("no empty point on the probe to click")
        click(s, *empty)
    if passes:
        clicked(probe, "the click on an empty point to reach the probe", n)
        wait_for("the probe to have the keyboard", lambda: has_keyboard(probe), 10, 0.05)
        notes.append(f"a click on the empty point {empty} reached the probe; it has the keyboard")
    else:
        time.sleep(OBSERVE)  # a window for the click that cannot come
        reached = any(line.endswith("released") for line in probe.lines()[n:])
        notes.append(f"LIMITATION: a click on the empty point {empty} over the probe "
                     f"{'reached the probe' if reached else 'went to the overlay'} ({s.kind}'s "
                     "X window manager and Xwayland 22.1 take no input shape)")

    # A click on a flake over the probe reaches the overlay, which takes the keyboard.
    n = probe.count()
    target = click_flake(s, prog, "flake-click", box)
    wait_for("the probe to lose the keyboard to the overlay", lambda: not has_keyboard(probe),
             10, 0.05)
    if any(line.startswith("button") for line in probe.lines()[n:]):
        raise Failure(f"the click on the flake at {target} reached the probe")
    notes.append(f"a click on the flake pixel {target} over the probe reached the overlay, not "
                 "the probe, and the overlay has the keyboard")

    # Ctrl+Esc leaves it running, and the keys are the overlay's, not the probe's.
    n = probe.count()
    s.key("ctrl+Escape")
    time.sleep(OBSERVE)  # a window for the end that must not come
    if not prog.alive():
        raise Failure(f"Ctrl+Esc ended the program with {prog.proc.returncode}")
    if any(line.startswith("key") for line in probe.lines()[n:]):
        raise Failure("Ctrl+Esc reached the probe, not the overlay")
    notes.append("Ctrl+Esc reached the overlay and left it running")

    # The probe focused again: it has the keyboard, and the overlay stays above it.
    if passes:
        n = probe.count()
        with prog.held():
            empty = still_shot(s, "refocus").empty_point(box)
            click(s, *empty)
        clicked(probe, "the click to reach the probe again", n)
        wait_for("the probe to take the keyboard back", lambda: has_keyboard(probe), 10, 0.05)

        def above():
            return take(s, "probe-focused").flakes_in(box) or None
        over = wait_for("flakes over the focused probe", above, 10, 0.3)
        notes.append(f"with the probe clicked and focused, it has the keyboard and the flakes "
                     f"still fall over it ({over} pixels)")
    else:
        notes.append("LIMITATION: the probe cannot be clicked through the overlay, so whether "
                     "the overlay stays above it once focused is not tried")

    # A flake clicked again (away from the screen's edges, which compositors keep for
    # gestures of their own), then Esc: the program ends with 0.
    click_flake(s, prog, "flake-click-2", (40, 40, s.width - 40, s.height - 40))
    wait_for("the overlay to take the keyboard again", lambda: not has_keyboard(probe), 10, 0.05)
    s.key("Escape")
    wait_for("the program to end after Esc", lambda: not prog.alive(), 10, 0.05)
    if prog.proc.returncode != 0:
        raise Failure(f"Esc ended the program with {prog.proc.returncode}: "
                      f"{prog.stderr()[-1500:]}")
    notes.append("a flake clicked, then Esc: the program ended with 0")
    lines = prog.check_stderr()
    notes.append(f"standard error: {' | '.join(lines) or 'empty'}")


# ---- faults ---------------------------------------------------------------------------------

def swaymsg(s: WaylandSession, *args) -> str:
    sock = sorted(s.user.runtime.glob("sway-ipc.*.sock"))
    if not sock:
        raise Failure("no sway IPC socket")
    return swaymsg_at(s, sock[0], *args)


def swaymsg_at(s: WaylandSession, sock: Path, *args) -> str:
    """A command to the sway listening at `sock`."""
    res = s.run("swaymsg", "-s", sock, "--", *args)
    if res.returncode != 0:
        raise Failure(f"swaymsg {' '.join(args)}: {res.stdout.strip()} {res.stderr.strip()}")
    return res.stdout


def output_shot(s: WaylandSession, output: str, name: str, display: Optional[str] = None) -> Shot:
    """One output's screen (of the compositor at `display`, the session's by default)."""
    env = s.env(WAYLAND_DISPLAY=display) if display else None
    res = s.run("grim", "-o", output, "-t", "ppm", "-", text=False, env=env)
    if res.returncode != 0:
        raise Failure(f"grim -o {output}: {res.stderr.decode(errors='replace').strip()}")
    w, h, rgb = wh.read_ppm(res.stdout)
    subprocess.run(["convert", "-size", f"{w}x{h}", "-depth", "8", "rgb:-",
                    f"PNG24:{s.out / (name + '.png')}"], input=rgb, check=True, timeout=60)
    return Shot((w, h, rgb), (-100, -100))


def snowing_on(s: WaylandSession, output: str, name: str, display: Optional[str] = None,
               least: int = 100) -> Shot:
    def shown():
        shot = output_shot(s, output, name, display)
        return shot if sum(b - a for runs in shot.flake_rows(2).values()
                           for a, b in runs) >= least else None
    return wait_for(f"flakes on {output}", shown, 15, 0.3)


def across(shot: Shot, parts: int = 4) -> list[int]:
    """Flake pixels in each of `parts` vertical strips (every 2nd row)."""
    cols = [0] * parts
    for runs in shot.flake_rows(2).values():
        for a, b in runs:
            cols[min(parts - 1, a * parts // shot.w)] += b - a
    return cols


def protocol_errors(text: str) -> list[str]:
    return [line for line in text.splitlines() if "wl_display@1.error(" in line]


def scale_two(out: Path) -> list[str]:
    """On sway, run with WAYLAND_DEBUG: the output's scale set to 2 makes a logical screen
    of half the size whose pixels are 2x2 blocks of the buffer; back at 1, a click on a
    flake and Esc end it with 0; nothing the program sent was refused."""
    notes = []
    s = WaylandSession("sway", out / "scale")
    try:
        s.start()
        prog = Program(s, "wintrel-debug", env=s.env(WAYLAND_DEBUG="client"))
        snowing_on(s, "HEADLESS-1", "scale-1")
        swaymsg(s, "output", "HEADLESS-1", "scale", "2")

        def doubled():
            shot = output_shot(s, "HEADLESS-1", "scale-2")
            rows = shot.flake_rows(1)
            pixels = sum(b - a for runs in rows.values() for a, b in runs)
            if pixels < 400:
                return None
            # Every flake pixel's aligned 2x2 block is one colour.
            for y in sorted(rows)[:400]:
                for a, b in rows[y]:
                    for x in range(a, b):
                        bx, by = x - x % 2, y - y % 2
                        if len({shot.px(bx + i, by + j) for i in (0, 1) for j in (0, 1)}) != 1:
                            return None
            return shot, pixels
        shot, pixels = wait_for("the snow drawn at scale 2 in 2x2 blocks", doubled, 15, 0.3)
        text = prog.stderr()
        if "configure(" not in text or "set_buffer_scale(2)" not in text or \
                not re.search(r"configure\(\d+, 960, 540\)", text):
            raise Failure("no configure of 960x540 and buffer scale 2 at scale 2")
        notes.append(f"output scale 2: configured 960x540, buffer scale 2, the snow in aligned "
                     f"2x2 blocks ({pixels} flake pixels) across the width {across(shot)}")
        swaymsg(s, "output", "HEADLESS-1", "scale", "1")
        snowing_on(s, "HEADLESS-1", "scale-1-again")
        s.pointer_at = (-100, -100)
        click_flake(s, prog, "debug-flake", (40, 40, s.width - 40, s.height - 40))
        s.key("Escape")
        wait_for("the program to end after Esc", lambda: not prog.alive(), 15, 0.05)
        text = prog.stderr()
        errors = protocol_errors(text)
        if errors:
            raise Failure(f"the compositor refused a request: {errors[0]}")
        if prog.proc.returncode != 0:
            raise Failure(f"Esc ended the program with {prog.proc.returncode}")
        sent = sum(1 for line in text.splitlines() if " -> " in line)
        notes.append(f"back at scale 1, a flake clicked and Esc: exit code 0; with WAYLAND_DEBUG, "
                     f"{sent} requests of ours (the toolkit's included), no protocol error")
    finally:
        notes += s.close()
    return notes


def nested_sway(s: WaylandSession, outputs: int) -> tuple[list[Path], str]:
    """A sway nested in the session's sway (started), with `outputs` outputs (windows of the
    outer one) on the desktop's colour: the outer one's IPC sockets and the inner one's
    Wayland display."""
    outer_ipc = sorted(s.user.runtime.glob("sway-ipc.*.sock"))
    conf = s.user.home / "inner.conf"
    conf.write_text("output * bg #%02X%02X%02X solid_color\n" % wh.DESKTOP)
    os.chown(conf, s.user.uid, s.user.gid)
    sockets = lambda: {p.name for p in s.user.runtime.glob("wayland-[0-9]")}  # noqa: E731
    before = sockets()
    s.spawn("sway", "-c", conf, err=s.out / "inner-sway.err",
            env=s.env(WLR_BACKENDS="wayland", WLR_WL_OUTPUTS=str(outputs), WLR_RENDERER="pixman",
                      WLR_LIBINPUT_NO_DEVICES="1"))
    inner = wait_for("the nested sway's socket", lambda: sorted(sockets() - before), 20, 0.1)[0]
    return outer_ipc, inner


def output_removed(out: Path) -> list[str]:
    """sway nested in sway, with two outputs (windows of the outer one): the overlay's
    output closed, the overlay moves to the other and the snow falls there across its width;
    with WAYLAND_DEBUG, nothing the program sent was refused."""
    notes = []
    s = WaylandSession("sway", out / "output-removed")
    try:
        s.start()
        outer_ipc, inner = nested_sway(s, outputs=2)
        prog = Program(s, "wintrel-debug", env=s.env(WAYLAND_DISPLAY=inner,
                                                     WAYLAND_DEBUG="client"))
        first = snowing_on(s, "WL-1", "on-wl-1", inner)
        res = s.run("swaymsg", "-s", outer_ipc[0], "--", '[title="wlroots - WL-1"]', "kill")
        if res.returncode != 0:
            raise Failure(f"closing WL-1: {res.stdout} {res.stderr}")
        shot = snowing_on(s, "WL-2", "on-wl-2", inner)
        cols = wait_for("snow across WL-2", lambda: (lambda c: c if min(c) > 0 else None)(
            across(output_shot(s, "WL-2", "on-wl-2", inner))), 15, 0.3)
        if not prog.alive():
            raise Failure(f"the program ended with {prog.proc.returncode}")
        text = prog.stderr()
        if "closed()" not in text or "global_remove" not in text:
            raise Failure("the compositor did not remove WL-1 and close the overlay there")
        errors = protocol_errors(text)
        if errors:
            raise Failure(f"the compositor refused a request: {errors[0]}")
        notes.append(f"the overlay's output WL-1 ({first.w}x{first.h}) removed: its surface "
                     f"closed, made again on WL-2 ({shot.w}x{shot.h}), snow across its width "
                     f"{cols}; no protocol error")
        prog.proc.terminate()
        prog.proc.wait(10)
    finally:
        notes += s.close()
    return notes


def fractional_scale(out: Path) -> list[str]:
    """KWin at scale 1.5 offers a fractional scale: the overlay's buffer is 1.5 times its
    logical size, shown through a viewport of the logical size, and the snow falls."""
    s = WaylandSession("kwin", out / "fractional", scale=1.5)
    try:
        s.start()
        prog = Program(s, "wintrel-debug", env=s.env(WAYLAND_DEBUG="client"))

        def shown():
            text = prog.stderr()
            return (text if "preferred_scale(180)" in text and
                    re.search(r"create_buffer\(new id wl_buffer@\d+, 0, 2880, 1620,", text) and
                    "set_destination(1920, 1080)" in text else None)
        wait_for("a buffer of 2880x1620 through a 1920x1080 viewport", shown, 15, 0.2)
        shot = wait_for("flakes at scale 1.5", lambda: (lambda sh: sh if sum(
            b - a for runs in sh.flake_rows(2).values() for a, b in runs) > 100 else None)(
                take(s, "fractional")), 15, 0.3)
        errors = protocol_errors(prog.stderr())
        if errors:
            raise Failure(f"the compositor refused a request: {errors[0]}")
        prog.proc.terminate()
        prog.proc.wait(10)
        return [f"KWin at scale 1.5: preferred scale 180/120, a 2880x1620 buffer through a "
                f"1920x1080 viewport, the snow shown ({across(shot)} flake pixels a quarter); "
                "no protocol error"]
    finally:
        s.close()


def gdbus(s: WaylandSession, dest: str, path: str, method: str, *args: str) -> str:
    res = s.run("gdbus", "call", "--session", "--dest", dest, "--object-path", path,
                "--method", method, "--", *args)
    if res.returncode != 0:
        raise Failure(f"{method} on {dest}{path}: {res.stderr.strip()}")
    return res.stdout


def registered(s: WaylandSession) -> list[str]:
    res = s.run("gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher",
                "--object-path", "/StatusNotifierWatcher", "--method",
                "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                "RegisteredStatusNotifierItems")
    return re.findall(r"'([^']+)'", res.stdout) if res.returncode == 0 else []


def sway_tree(s: WaylandSession) -> list[dict]:
    """sway's windows, each a node of its tree."""
    sock = sorted(s.user.runtime.glob("sway-ipc.*.sock"))[0]
    tree = json.loads(s.run("swaymsg", "-s", sock, "-t", "get_tree").stdout)

    def walk(n):
        yield n
        for c in n.get("nodes", []) + n.get("floating_nodes", []):
            yield from walk(c)
    return [n for n in walk(tree) if n.get("type") in ("con", "floating_con")]


def sway_windows(s: WaylandSession) -> list[str]:
    return [n.get("name") for n in sway_tree(s)]


def sway_rect(s: WaylandSession, name: str) -> dict:
    return next(n["rect"] for n in sway_tree(s) if n.get("name") == name)


def tray_on_wayland(out: Path) -> list[str]:
    """The tray, its menu and the About box on GTK's Wayland backend, with a
    StatusNotifierItem host (xfce4-panel's, on Xwayland) on sway: the item registers, its
    exported menu has 关于 and 退出, 关于 opens the About box as a Wayland window while the
    snow falls, a click on its OK button closes it, 退出 ends the program with 0; nothing on
    standard error but the program's own lines (no critical)."""
    notes = []
    s = WaylandSession("sway", out / "tray", xwayland=True)
    try:
        s.start()
        s.spawn("xfce4-panel", "--disable-wm-check", err=s.out / "xfce4-panel.err",
                env=s.env(GDK_BACKEND="x11"))
        wait_for("the StatusNotifierItem watcher", lambda: "true" in s.run(
            "gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
            "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
            "org.kde.StatusNotifierWatcher").stdout, 30, 0.2)
        # sway tiles the panel's X window over the whole output: a floating bar at the top.
        wait_for("the panel's window", lambda: "xfce4-panel" in sway_windows(s), 20, 0.1)
        swaymsg(s, '[class="Xfce4-panel"]', "floating", "enable", ", resize", "set", "1920",
                "40", ", move", "position", "0", "0")
        global _BEFORE
        _BEFORE = None
        _BEFORE = still_shot(s, "tray-before")
        before = set(registered(s))
        prog = Program(s)
        if "back end: Wayland" not in prog.backend_line():
            raise Failure(f"not on the Wayland back end: {prog.backend_line()}")
        item = wait_for("the item registered", lambda: next(
            (i for i in registered(s) if i not in before and "NotificationItem" in i), None), 15,
            0.1)
        dest, path = item.split("/", 1)
        path = "/" + path
        menu = re.search(r"'(/[^']*)'", gdbus(s, dest, path, "org.freedesktop.DBus.Properties.Get",
                                               "org.kde.StatusNotifierItem", "Menu")).group(1)
        layout = gdbus(s, dest, menu, "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]")
        items = {label: int(i) for i, label in
                 re.findall(r"\((\d+), \{'label': <'([^']*)'>", layout)}
        if "关于" not in items or "退出" not in items:
            raise Failure(f"the exported menu lacks 关于 or 退出: {layout.strip()}")
        notes.append(f"on the Wayland back end, item {item} registered with xfce4-panel's "
                     f"watcher; its menu {items}")
        gdbus(s, dest, menu, "com.canonical.dbusmenu.Event", str(items["关于"]), "clicked",
              "<int32 0>", "0")
        wait_for("the About box", lambda: "关于作者" in sway_windows(s), 10, 0.1)
        box_rect = sway_rect(s, "关于作者")

        def shown():
            # The box drawn (GTK's light background over most of its rectangle) while the
            # snow falls.
            shot = take(s, "about")
            light = sum(1 for y in range(box_rect["y"], box_rect["y"] + box_rect["height"], 4)
                        for x in range(box_rect["x"], box_rect["x"] + box_rect["width"], 4)
                        if min(shot.px(x, y)) > 220)
            snow = sum(b - a for y, runs in shot.flake_rows(2).items() for a, b in runs
                       if not box_rect["y"] <= y < box_rect["y"] + box_rect["height"])
            cells = (box_rect["width"] // 4) * (box_rect["height"] // 4)
            return (light, snow) if light > cells // 2 and snow > 100 else None
        light, snow = wait_for("the About box shown with the snow falling", shown, 15, 0.3)
        # Its OK button, at the middle of its bottom row: a click there (again if a flake
        # happened to be over it and took the click) closes it.
        ok = (box_rect["x"] + box_rect["width"] // 2, box_rect["y"] + box_rect["height"] - 18)

        def closed():
            if "关于作者" not in sway_windows(s):
                return True
            s.click(*ok)
            return False
        wait_for("the About box to close on a click on OK", closed, 10, 0.5)
        if not prog.alive():
            raise Failure("the program ended when its About box closed")
        notes.append(f"关于 opened the About box as a Wayland window ({light} of its sampled pixels "
                     f"drawn light) while the snow fell ({snow} flake pixels beside it); a click "
                     "on its OK button closed it")
        gdbus(s, dest, menu, "com.canonical.dbusmenu.Event", str(items["退出"]), "clicked",
              "<int32 0>", "0")
        wait_for("the program to end after 退出", lambda: not prog.alive(), 10, 0.05)
        if prog.proc.returncode != 0:
            raise Failure(f"退出 ended the program with {prog.proc.returncode}")
        lines = prog.check_stderr()
        notes.append(f"退出 ended it with 0; standard error: {' | '.join(lines)}")
    finally:
        notes += s.close()
    return notes


def compositor_dies(out: Path) -> list[str]:
    """sway killed while the program runs: a clear message, exit 1, none of the program's
    files left in the runtime directory."""
    s = WaylandSession("sway", out / "dies")
    try:
        s.start()
        prog = Program(s)
        snowing_on(s, "HEADLESS-1", "before-kill")
        ours = lambda: sorted(p.name for p in s.user.runtime.glob("wintrel-*"))  # noqa: E731
        wait_for("the tray icon's picture directory", ours, 10, 0.1)
        s.compositor.kill()
        s.compositor.wait(10)
        wait_for("the program to end", lambda: not prog.alive(), 10, 0.05)
        err = prog.stderr()
        said = [line for line in err.splitlines() if "compositor has gone" in line]
        if prog.proc.returncode != 1 or not said:
            raise Failure(f"exit code {prog.proc.returncode}, standard error {err[-600:]!r}")
        if ours():
            raise Failure(f"left in the runtime directory: {ours()}")
        return [f"sway killed: exit code 1, \"{said[0]}\"; nothing of the program left in the "
                f"runtime directory ({', '.join(s.user.left_in_runtime()) or 'empty'})"]
    finally:
        s.close()


def no_layer_shell(out: Path) -> list[str]:
    """The Wayland back end forced on weston, which has no layer shell: a clear message,
    exit 1, and no X fallback."""
    s = WaylandSession("weston", out / "no-layer-shell", nested=False)
    try:
        s.start()
        prog = Program(s, env=s.env(WINTREL_BACKEND="wayland", DISPLAY=None))
        wait_for("the program to end", lambda: not prog.alive(), 15, 0.05)
        err = prog.stderr().strip()
        if prog.proc.returncode != 1 or "no layer shell" not in err:
            raise Failure(f"forced Wayland on weston: exit code {prog.proc.returncode}, {err!r}")
        return [f"WINTREL_BACKEND=wayland on weston: exit code 1, \"{err}\""]
    finally:
        s.close()


def faults(out: Path) -> tuple[bool, list[str]]:
    notes = []
    ok = True
    for check in (scale_two, fractional_scale, output_removed, tray_on_wayland, compositor_dies,
                  no_layer_shell):
        t0 = time.monotonic()
        try:
            notes += check(out)
            notes.append(f"{check.__name__}: {time.monotonic() - t0:.1f} s")
        except Failure as e:
            ok = False
            notes.append(f"FAILED {check.__name__}: {e}")
    return ok, notes


def run(kind: str, out: Path) -> tuple[bool, list[str]]:
    s = WaylandSession(kind, out, xwayland=kind not in NATIVE or _FORCED == "x11")
    t0 = time.monotonic()
    ok, notes = wh.in_session(s, lambda notes: scenario(s, notes))
    notes.append(f"{time.monotonic() - t0:.1f} s in all")
    return ok, notes


def main() -> int:
    wh.enter_private_namespaces()
    ap = wh.arguments("program")
    ap.add_argument("--faults", action="store_true")
    ap.add_argument("--binary", type=Path)
    ap.add_argument("--backend", choices=("wayland", "x11"),
                    help="force the back end (WINTREL_BACKEND) on every compositor")
    args = ap.parse_args()
    wh.set_build_dir(args.build)
    global _FORCED
    set_binary(args.binary)
    _FORCED = args.backend
    if args.faults:
        ok, notes = faults(args.out / "faults")
        wh.report("wintrel's faults on Wayland", ok, notes)
        return 0 if ok else 1
    return wh.on_each(args.compositor, run, args.out, "wintrel on {}")


if __name__ == "__main__":
    sys.exit(main())

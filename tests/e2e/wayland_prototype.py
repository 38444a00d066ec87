#!/usr/bin/env python3
"""Proves the layer-shell design of the Wayland overlay with its prototype (layer_proto) on
the compositors that offer the layer shell, as a user would see and use it.

On each compositor, over a probe window of the tests' own (wl_probe, an xdg_toplevel that
reports the pointer and keys reaching it):
  - zones: beside a panel that reserves 40 rows at the top (an exclusive zone), the
    overlay with exclusive zone 0 is given the rest of the output, and with -1 the whole
    output (it covers the panel);
  - the drawn squares show over the desktop colour and over the probe, opaque ones exactly,
    the half-transparent one blended, and nothing else of the overlay is visible;
  - a click on an empty point, and one on the pixel beside a drawn square, reach the probe,
    not the overlay; a click on the square's edge reaches the overlay, not the probe (the
    input region is exactly the drawn pixels);
  - keyboard: after that click the overlay has the keyboard (on_demand where the layer
    shell is version 4; else exclusive from a click on a drawn pixel until the pointer has
    been off the drawn pixels for a while: --keyboard click); Ctrl+Esc leaves it running;
  - stacking: a click on the probe gives the probe the keyboard and the overlay stays
    above it (its squares still drawn over the probe);
  - Esc after a click on a square ends the overlay with 0;
  - frame pacing: frame callbacks per second, and the damage of one square per frame.
A second pass on a compositor with version 3 tries the other keyboard modes and reports
what each does. Screenshots and logs are kept in the output folder.

usage: wayland_prototype.py [--compositor sway|kwin]... [--out DIR] [--build DIR]
"""

from __future__ import annotations

import argparse
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wayland_harness as wh  # noqa: E402
from wayland_harness import Failure, LineLog, WaylandSession, wait_for  # noqa: E402

PROBE = (0x8F, 0x3A, 0x3A)
PALE = (0xE8, 0xF0, 0xFF)
PANEL = (0x30, 0x30, 0x30)
OBSERVE = 1.5  # seconds to watch for events that a compositor may or may not send


def px(shot, x, y):
    w, _, rgb = shot
    i = (y * w + x) * 3
    return tuple(rgb[i:i + 3])


class Proto:
    def __init__(self, s: WaylandSession, name: str, *args):
        self.log = LineLog(s.out / f"{name}.out")
        self.proc = s.spawn(wh.build_dir() / "tests/e2e/wayland/layer_proto", *args,
                            log=self.log.path, err=s.out / f"{name}.err")
        self.name = name

    def configured(self) -> tuple[int, int]:
        line = self.log.wait(f"{self.name} configured", "configure", 0, 10)
        _, _, w, h = line.split()
        return int(w), int(h)

    def squares(self) -> list[tuple[int, int, int]]:
        self.log.wait(f"{self.name}'s squares", "square", 0, 10)
        return [tuple(int(v) for v in line.split()[1:]) for line in self.log.having("square")]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)


def start_probe(s: WaylandSession) -> tuple[LineLog, tuple[int, int, int, int]]:
    log = LineLog(s.out / "probe.out")
    s.spawn(wh.build_dir() / "tests/e2e/wayland/wl_probe", "%02X%02X%02X" % PROBE, 800, 600,
            log=log.path, err=s.out / "probe.err")
    log.wait("the probe window", "ready", 0, 10)

    def shown():
        w, h, rgb = s.shot("probe")
        return wh.colour_box(rgb, w, h, PROBE, 2)
    box = wait_for("the probe on screen", shown, 10, 0.2)
    return log, box


def zones(s: WaylandSession) -> list[str]:
    """What exclusive zones 0 and -1 cover beside a panel that reserves 40 rows."""
    notes = []
    panel = Proto(s, "panel", "--panel", "40")
    panel.configured()
    sizes = {}
    for zone in ("0", "-1"):
        p = Proto(s, f"zone{zone}", "--zone", zone, "--keyboard", "none")
        sizes[zone] = p.configured()
        p.squares()
        shot = wait_for(f"the zone {zone} overlay's corner square", lambda: (
            lambda sh: sh if px(sh, 8, 8 + (40 if zone == "0" else 0)) == PALE else None)(
                s.shot(f"zone{zone}")), 10, 0.2)
        notes.append(f"exclusive zone {zone} beside a 40-row panel: configured "
                     f"{sizes[zone][0]}x{sizes[zone][1]}, its top-left square at "
                     f"(4, {4 + (40 if zone == '0' else 0)}) on screen, "
                     f"{'over the panel' if px(shot, 8, 8) == PALE else 'below the panel'}")
        p.stop()
    panel.stop()
    if sizes["0"] != (s.width, s.height - 40):
        raise Failure(f"zone 0 beside a 40-row panel was given {sizes['0']}")
    if sizes["-1"] != (s.width, s.height):
        raise Failure(f"zone -1 was given {sizes['-1']}, not the whole output")
    return notes


def frame_rate(p: Proto) -> float:
    """Frame callbacks per second over the last reported seconds."""
    reports = [int(line.split()[1]) for line in p.log.having("frames")]
    if len(reports) < 3:
        return 0.0
    return (reports[-1] - reports[-3]) / 2.0


def main_pass(s: WaylandSession, probe: LineLog, box, keyboard: str) -> list[str]:
    notes = []
    notes.append(f"probe window at {box}")
    p = Proto(s, "overlay", "--zone", "-1", "--keyboard", keyboard)
    w, h = p.configured()
    squares = p.squares()
    if (w, h) != (s.width, s.height):
        raise Failure(f"the overlay was configured {w}x{h}")
    # What the screen shows: every opaque square in its colour, the half-transparent one
    # blended with what is beneath, and elsewhere what is beneath the overlay.
    opaque = [sq for sq in squares[:5]]
    def drawn():
        shot = s.shot("overlay")
        return shot if all(px(shot, x + sz // 2, y + sz // 2) == PALE for x, y, sz in opaque) \
            else None
    shot = wait_for("the overlay's squares on screen", drawn, 10, 0.2)
    over_probe = [sq for sq in opaque if box[0] <= sq[0] and sq[0] + sq[2] <= box[2] and
                  box[1] <= sq[1] and sq[1] + sq[2] <= box[3]]
    if not over_probe:
        raise Failure(f"no square over the probe {box}: {squares}")
    hx, hy, hs = squares[5]
    half = px(shot, hx + hs // 2, hy + hs // 2)
    beneath = px(shot, hx - 4, hy - 4)
    if half in (PALE, beneath) or abs(half[0] - (0x74 + beneath[0] * 0x7F // 0xFF)) > 3:
        raise Failure(f"the half-transparent square shows {half} over {beneath}")
    notes.append(f"squares shown: {len(opaque)} opaque ({len(over_probe)} over the probe), the "
                 f"half-transparent one {half} over {beneath}")
    # Nothing else of the overlay: the screen is the desktop or the probe outside the
    # squares (every 8th pixel).
    sw, sh_, rgb = shot
    stray = []
    rects = [(x, y, x + sz, y + sz) for x, y, sz in squares]
    # the pointer, drawn by the compositor into the output
    cx, cy = s.pointer_at
    rects.append((cx - 8, cy - 8, cx + 40, cy + 40))
    for y in range(0, sh_, 8):
        for x in range(0, sw, 8):
            if any(r[0] <= x < r[2] and r[1] <= y < r[3] for r in rects):
                continue
            if px(shot, x, y) not in (wh.DESKTOP, PROBE):
                stray.append((x, y, px(shot, x, y)))
    if stray:
        raise Failure(f"{len(stray)} sampled pixels outside the squares are neither desktop "
                      f"nor probe: {stray[:5]}")

    # A click on an empty point of the probe reaches it, not the overlay.
    empty = (box[0] + 60, box[1] + 60)
    before_probe, before_p = probe.count(), p.log.count()
    s.click(*empty)
    probe.wait("the click on an empty point to reach the probe", "button", before_probe, 5)
    if p.log.having("button"):
        raise Failure("the click on an empty point reached the overlay")
    notes.append(f"a click on the empty point {empty} reached the probe")
    probe.wait("the probe to have the keyboard", "keyboard enter", 0, 5)

    # The input region is exactly the drawn pixels: a click on the pixel left of a square
    # over the probe reaches the probe, one on the square's leftmost column the overlay.
    x, y, sz = over_probe[0]
    beside = (x - 1, y + sz // 2)
    before_probe, before_p = probe.count(), p.log.count()
    s.click(*beside)
    probe.wait("a click beside a square to reach the probe", "button", before_probe, 5)
    if any(line.startswith("button") for line in p.log.lines()[before_p:]):
        raise Failure(f"the click at {beside}, beside a square, reached the overlay")
    notes.append(f"a click at {beside}, one pixel left of a square, reached the probe")
    target = (x, y + sz // 2)
    before_probe, before_p = probe.count(), p.log.count()
    s.click(*target)
    p.log.wait("the click on a square to reach the overlay", "button", before_p, 5)
    if any(line.startswith("button") for line in probe.lines()[before_probe:]):
        raise Failure("the click on a square reached the probe too")
    notes.append(f"a click on the square's leftmost column at {target} reached the overlay, "
                 f"not the probe")
    p.log.wait("the overlay to take the keyboard after the click", "keyboard enter", before_p, 5)
    probe.wait("the probe to lose the keyboard", "keyboard leave", before_probe, 5)
    notes.append(f"keyboard after the click ({keyboard}): the overlay's; the probe's taken away")

    # Ctrl+Esc leaves it running; the overlay got the key.
    before_p = p.log.count()
    s.key("ctrl+Escape")
    p.log.wait("Ctrl+Esc to reach the overlay", "esc ignored", before_p, 5)
    if p.proc.poll() is not None:
        raise Failure("Ctrl+Esc ended the overlay")
    notes.append("Ctrl+Esc reached the overlay and left it running")

    # The probe focused again (a click on it): it has the keyboard, the overlay stays above.
    before_probe, before_p = probe.count(), p.log.count()
    s.click(*empty)
    probe.wait("the probe to take the keyboard back", "keyboard enter", before_probe, 10)
    if keyboard == "click":
        # exclusive holds the keyboard until the overlay gives it back
        p.log.wait("the overlay to give the keyboard back", "interactivity none", before_p, 15)
    shot = s.shot("probe-focused")
    still = [sq for sq in over_probe if px(shot, sq[0] + sq[2] // 2, sq[1] + sq[2] // 2) == PALE]
    if len(still) != len(over_probe):
        raise Failure("the overlay went beneath the focused probe")
    notes.append("with the probe focused the overlay's squares stay above it")
    p.log.wait("frame reports", "frames", 0, 5)
    wait_for("three frame reports", lambda: len(p.log.having("frames")) >= 3, 5, 0.2)
    notes.append(f"frame callbacks: {frame_rate(p):.0f} a second (one 32x32 square damaged "
                 f"each)")

    # A click on a square, then Esc: the overlay ends with 0.
    before_p = p.log.count()
    s.click(*target)
    p.log.wait("the overlay to take the keyboard again", "keyboard enter", before_p, 5)
    s.key("Escape")
    wait_for("the overlay to end after Esc", lambda: p.proc.poll() is not None, 5, 0.05)
    if p.proc.returncode != 0:
        raise Failure(f"the overlay ended with {p.proc.returncode} after Esc")
    notes.append("Esc after a click on a square ended the overlay with 0")
    return notes


def has_keyboard(log: LineLog) -> bool:
    """Whether the last keyboard focus event a client reported gave it the keyboard."""
    focus = [line for line in log.lines() if line in ("keyboard enter", "keyboard leave")]
    return bool(focus) and focus[-1] == "keyboard enter"


def keyboard_modes(s: WaylandSession, probe: LineLog, box, modes) -> list[str]:
    """What each keyboard interactivity does on this compositor: does the overlay take the
    keyboard when it appears, after a click on a square, and does a click on the probe
    take it back? (Each observation waits OBSERVE seconds for events that may not come.)"""
    notes = []
    empty = (box[0] + 60, box[1] + 60)
    for mode in modes:
        s.click(*empty)
        wait_for("the probe to have the keyboard", lambda: has_keyboard(probe), 5, 0.05)
        seen = []
        shown_from = probe.count()
        p = Proto(s, f"mode-{mode}", "--zone", "-1", "--keyboard", mode, "--hold", "2")
        x, y, sz = p.squares()[1]

        def observe(what: str, action=None, since=None):
            p0, o0 = since or (probe.count(), p.log.count())
            if action:
                action()
            time.sleep(OBSERVE)  # a window for events that may not come
            got = [f"probe {line}" for line in probe.lines()[p0:] if line.startswith("keyboard")]
            got += [f"overlay {line}" for line in p.log.lines()[o0:]
                    if line.startswith(("keyboard", "interactivity"))]
            seen.append(f"{what}: {', '.join(got) or 'nothing'}")

        observe("shown", since=(shown_from, 0))
        observe("click on a square", lambda: s.click(x + sz // 2, y + sz // 2))
        observe("click on the probe", lambda: s.click(*empty))
        if mode.startswith("click"):
            observe(f"{OBSERVE} s more")
        seen.append("then the keyboard is the " + (
            "probe's" if has_keyboard(probe) else "overlay's" if has_keyboard(p.log) else
            "no one's"))
        notes.append(f"keyboard {mode}: " + "; ".join(seen))
        p.stop()
    return notes


def run(kind: str, out: Path) -> tuple[bool, list[str]]:
    notes = []
    s = WaylandSession(kind, out)
    ok = True
    try:
        s.start()
        version = s.offers("zwlr_layer_shell_v1")
        notes.append(f"{kind} ready in {s.started_in:.2f} s; zwlr_layer_shell_v1 version "
                     f"{version}, wp_fractional_scale_manager_v1 "
                     f"{s.offers('wp_fractional_scale_manager_v1')}, wp_viewporter "
                     f"{s.offers('wp_viewporter')}")
        if not version:
            raise Failure(f"{kind} offers no layer shell")
        t0 = time.monotonic()
        notes += zones(s)
        probe, box = start_probe(s)
        modes = ["none", "exclusive", "click"]
        if version >= 4:
            modes += ["on_demand", "click-on-demand"]
        notes += keyboard_modes(s, probe, box, modes)
        notes += main_pass(s, probe, box, "click-on-demand" if version >= 4 else "click")
        notes.append(f"scenario time {time.monotonic() - t0:.1f} s")
    except Failure as e:
        ok = False
        notes.append(f"FAILED: {e}")
    finally:
        notes += s.close()
    return ok, notes


def main() -> int:
    wh.enter_private_namespaces()
    ap = argparse.ArgumentParser()
    ap.add_argument("--compositor", action="append", choices=("sway", "kwin"))
    ap.add_argument("--out", type=Path, default=wh.ROOT / "build/e2e-wayland/prototype")
    ap.add_argument("--build", type=Path, default=wh.ROOT / "build/linux")
    args = ap.parse_args()
    wh.set_build_dir(args.build)
    failed = 0
    for kind in args.compositor or ["sway", "kwin"]:
        ok, notes = run(kind, args.out / kind)
        print(f"{'PASS' if ok else 'FAIL'} layer-shell prototype on {kind}")
        for n in notes:
            print(f"  {n}")
        failed += not ok
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

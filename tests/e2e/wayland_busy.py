#!/usr/bin/env python3
"""The native `wintrel` steps out of the way on sway while the user is busy elsewhere, as a
user would see it (headless sway, the tests' probe window, screenshots from grim):

  - the probe made full screen by sway (`swaymsg fullscreen enable`, as the window's own
    request or the user's key would): within HIDE_WITHIN no flake pixel is on screen, and
    the screen stays so; the program's CPU over PAUSED_S seconds is below PAUSED_RATIO of
    what it used while snowing (from /proc, per second; medians side by side in one run);
  - full screen left: the snow falls again, over the desktop and the probe;
  - sway nested in sway, its window on a workspace of the outer one that is not shown: the
    inner sway draws nothing and answers none of the overlay's frames, as on an output that
    is off (sway 1.7's `dpms off` has no effect on its headless and nested outputs here);
    within UNSHOWN_WITHIN the program's CPU drops below PAUSED_RATIO of running (a frame
    unanswered for 2 s counts as not shown); shown again, the snow falls again;
  - standard error holds only the program's own lines.
Every wait is for a condition with a deadline.

usage: wayland_busy.py [--out DIR] [--build DIR] [--binary PATH]
"""

from __future__ import annotations

import argparse
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wayland_harness as wh  # noqa: E402
import wayland_program as wp  # noqa: E402
from wayland_harness import Failure, WaylandSession, wait_for  # noqa: E402
from wine_harness import ThreadClock  # noqa: E402

HIDE_WITHIN = 1.0      # seconds from sway's change to the overlay gone from the screen
UNSHOWN_WITHIN = 4.0   # seconds from the overlay no more shown to the program at rest
RUNNING_S = 5          # one-second samples of the snowing program
PAUSED_S = 10          # and of the program stepped aside
PAUSED_RATIO = 0.05    # of the running program's CPU
def cpu_samples(pid: int, seconds: int) -> list[float]:
    """CPU seconds per wall second, one sample a second for `seconds`."""
    out = []
    clock = ThreadClock(pid)
    for _ in range(seconds):
        c0, t0 = clock.ns(), time.monotonic()
        time.sleep(1)  # a measuring interval, not a wait for a condition
        out.append((clock.ns() - c0) / 1e9 / (time.monotonic() - t0))
    return out


def flake_pixels(shot: wp.Shot) -> int:
    return sum(b - a for runs in shot.flake_rows(2).values() for a, b in runs)


def busy_on_sway(out: Path, notes: list[str]) -> None:
    s = WaylandSession("sway", out)
    try:
        s.start()
        s.pointer_at = (-100, -100)  # the pointer left at a corner: no pixel of it counted
        s.move(s.width - 1, s.height - 1)
        probe, box = wp.start_probe(s)
        wp._BEFORE = None
        wp._BEFORE = wp.still_shot(s, "before")
        prog = wp.Program(s)
        if "back end: Wayland" not in prog.backend_line():
            raise Failure(f"not on the Wayland back end: {prog.backend_line()}")
        wp.snowing_on(s, "HEADLESS-1", "snow")
        running = cpu_samples(prog.proc.pid, RUNNING_S)

        # Full screen: the overlay goes, and stays gone.
        t0 = time.monotonic()
        wp.swaymsg(s, '[app_id="wintrel-probe"]', "fullscreen", "enable")

        def gone():
            taken = time.monotonic()  # the screen as it is now; reading it takes a while
            shot = wp.take(s, "full-screen")
            whole = wh.colour_box(shot.rgb, shot.w, shot.h, wp.PROBE, 8)
            if not whole or whole[2] - whole[0] < s.width - 8 or whole[3] - whole[1] < s.height - 8:
                return None  # not full screen yet
            return taken if flake_pixels(shot) == 0 else None
        hidden_in = wait_for("the snow gone over the full-screen probe", gone, HIDE_WITHIN + 2,
                             0.05) - t0
        if hidden_in > HIDE_WITHIN:
            raise Failure(f"the snow went {hidden_in:.2f} s after full screen (> {HIDE_WITHIN})")
        paused = cpu_samples(prog.proc.pid, PAUSED_S)
        still = wp.take(s, "full-screen-later")
        if flake_pixels(still):
            raise Failure(f"{flake_pixels(still)} flake pixels over the full-screen probe "
                          f"{PAUSED_S} s later")
        run_med, pause_med = statistics.median(running), statistics.median(paused)
        ratio = (sum(paused) / len(paused)) / (sum(running) / len(running))
        notes.append(f"full screen: the snow gone in {hidden_in:.2f} s; CPU running median "
                     f"{run_med * 100:.2f} % of a core, stepped aside median "
                     f"{pause_med * 100:.3f} %; mean over {PAUSED_S} s {ratio * 100:.2f} % "
                     "of running")
        if ratio >= PAUSED_RATIO:
            raise Failure(f"stepped aside, the program used {ratio * 100:.1f} % of its running "
                          "CPU")

        # Full screen left: the snow again, over the desktop and the probe.
        t0 = time.monotonic()
        wp.swaymsg(s, '[app_id="wintrel-probe"]', "fullscreen", "disable")

        def back():
            taken = time.monotonic()
            shot = wp.take(s, "back")
            over = shot.flakes_in(box)
            desk = flake_pixels(shot) - over
            return (taken, over, desk) if over > 30 and desk > 30 else None
        taken, over, desk = wait_for("the snow back after full screen", back, 10, 0.1)
        notes.append(f"full screen left: the snow back within {taken - t0:.2f} s "
                     f"({over} flake pixels over the probe, {desk} beside it)")

        if not prog.alive():
            raise Failure(f"the program ended with {prog.proc.returncode}")
        prog.proc.terminate()
        prog.proc.wait(10)
        lines = prog.check_stderr()
        notes.append(f"standard error: {' | '.join(lines) or 'empty'}")
    finally:
        notes += s.close()


def unshown_on_nested_sway(out: Path, notes: list[str]) -> None:
    """sway nested in sway, the program on the inner one: the inner sway's window put on a
    workspace of the outer one that is not shown, the inner sway draws no frames (as on an
    output that is off, or behind a lock screen) and answers none of the overlay's."""
    s = WaylandSession("sway", out)
    try:
        s.start()
        outer_ipc, inner = wp.nested_sway(s, outputs=1)
        prog = wp.Program(s, env=s.env(WAYLAND_DISPLAY=inner))
        if "back end: Wayland" not in prog.backend_line():
            raise Failure(f"not on the Wayland back end: {prog.backend_line()}")
        wp.snowing_on(s, "WL-1", "nested-snow", inner)
        running = cpu_samples(prog.proc.pid, RUNNING_S)
        run_med = statistics.median(running)
        wp.swaymsg_at(s, outer_ipc[0], "workspace", "2")
        t0 = time.monotonic()
        seen = []

        def at_rest():
            seen.append(cpu_samples(prog.proc.pid, 1)[0])
            return seen[-1] < PAUSED_RATIO * run_med
        try:
            wait_for("the program at rest while not shown", at_rest, UNSHOWN_WITHIN + 2, 0)
        except Failure as e:
            raise Failure(f"{e}: {', '.join(f'{r * 100:.3f}' for r in seen)} % of a core, "
                          f"running {run_med * 100:.2f} %") from None
        # The rest began no later than the start of the one-second sample that found it.
        rested_in = time.monotonic() - t0 - 1
        paused = cpu_samples(prog.proc.pid, PAUSED_S)
        ratio = (sum(paused) / len(paused)) / (sum(running) / len(running))
        notes.append(f"not shown: at rest within {rested_in:.1f} s (1 s samples); CPU running "
                     f"median "
                     f"{run_med * 100:.2f} % of a core, not shown median "
                     f"{statistics.median(paused) * 100:.3f} %; mean over {PAUSED_S} s "
                     f"{ratio * 100:.2f} % of running")
        if rested_in > UNSHOWN_WITHIN:
            raise Failure(f"at rest only {rested_in:.1f} s after the overlay was no more shown")
        if ratio >= PAUSED_RATIO:
            raise Failure(f"not shown, the program used {ratio * 100:.1f} % of its running CPU")
        wp.swaymsg_at(s, outer_ipc[0], "workspace", "1")
        t0 = time.monotonic()
        wp.snowing_on(s, "WL-1", "nested-shown-again", inner)
        notes.append(f"shown again: the snow back within {time.monotonic() - t0:.2f} s")
        if not prog.alive():
            raise Failure(f"the program ended with {prog.proc.returncode}")
        prog.proc.terminate()
        prog.proc.wait(10)
        prog.check_stderr()
    finally:
        notes += s.close()


def main() -> int:
    wh.enter_private_namespaces()
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", type=Path, default=wh.ROOT / "build/e2e-wayland/busy")
    ap.add_argument("--build", type=Path, default=wh.ROOT / "build/linux")
    ap.add_argument("--binary", type=Path)
    args = ap.parse_args()
    wh.set_build_dir(args.build)
    wp.set_binary(args.binary)
    t0 = time.monotonic()
    failed = 0
    for name, check in (("full screen", busy_on_sway), ("not shown", unshown_on_nested_sway)):
        notes: list[str] = []
        t0 = time.monotonic()
        try:
            check(args.out / name.replace(" ", "-"), notes)
            ok = True
        except Failure as e:
            notes.append(f"FAILED: {e}")
            ok = False
        failed += not ok
        print(f"{'PASS' if ok else 'FAIL'} wintrel steps aside on sway: {name} "
              f"({time.monotonic() - t0:.1f} s)")
        for n in notes:
            print(f"  {n}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the Wayland sessions the end-to-end checks run in, on each compositor: it comes up
as the check's own user (and says how long that took), shows the desktop colour, shows a
Wayland window of the tests' own (wl_probe), a click on that window and a key reach it,
Xwayland answers an X client of the same user, and after the session nothing runs as that
user and its runtime directory, home and account are gone.

usage: wayland_sessions.py [--compositor sway|kwin|weston|gnome]... [--out DIR] [--build DIR]
"""

from __future__ import annotations

import argparse
import pwd
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wayland_harness as wh  # noqa: E402
from wayland_harness import Failure, LineLog, WaylandSession, wait_for  # noqa: E402

PROBE = (0x8F, 0x3A, 0x3A)


def check(kind: str, out: Path) -> tuple[bool, list[str]]:
    notes = []
    s = WaylandSession(kind, out, xwayland=True)
    ok = True
    user = runtime = None
    try:
        s.start()
        user, runtime = s.user.name, s.user.runtime
        notes.append(f"up in {s.started_in:.1f} s as {user} (uid {s.user.uid}), "
                     f"WAYLAND_DISPLAY={s.wayland_display}, Xwayland {s.x_display}")
        layer = s.offers("zwlr_layer_shell_v1")
        notes.append(f"layer shell {layer or 'none'}, virtual pointer "
                     f"{s.offers('zwlr_virtual_pointer_manager_v1') or 'none'}, fractional "
                     f"scale {s.offers('wp_fractional_scale_manager_v1') or 'none'}, "
                     f"viewporter {s.offers('wp_viewporter') or 'none'}, seat "
                     f"{s.offers('wl_seat') or 'none'}")

        def desktop():
            w, h, rgb = s.shot("desktop")
            box = wh.colour_box(rgb, w, h, wh.DESKTOP, 8)
            return box if box and box[2] - box[0] > w // 2 and box[3] - box[1] > h // 2 else None
        notes.append(f"desktop colour shown over {wait_for('the desktop colour', desktop, 20, 0.3)}")

        t0 = time.monotonic()
        probe = LineLog(s.out / "probe.out")
        s.spawn(wh.build_dir() / "tests/e2e/wayland/wl_probe", "%02X%02X%02X" % PROBE, 640, 480,
                log=probe.path, err=s.out / "probe.err")
        probe.wait("the probe window", "ready", 0, 15)

        def shown():
            w, h, rgb = s.shot("probe")
            box = wh.colour_box(rgb, w, h, PROBE, 4)
            return box if box and box[2] - box[0] > 300 and box[3] - box[1] > 200 else None
        box = wait_for("the probe on screen", shown, 15, 0.3)
        notes.append(f"probe window shown at {box} in {time.monotonic() - t0:.1f} s")

        target = ((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)
        n = probe.count()
        s.click(*target)
        line = probe.wait("a click on the probe to reach it", "button", n, 10)
        notes.append(f"a click at {target} reached the probe: {line}")
        wait_for("the probe to have the keyboard", lambda: "keyboard enter" in probe.lines(), 10,
                 0.1)
        n = probe.count()
        s.key("Escape")
        line = probe.wait("Escape to reach the probe", "key 1 pressed", n, 10)
        notes.append("Escape reached the probe")
        if s.x_display:
            res = s.run("xdpyinfo", env=s.env(DISPLAY=s.x_display))
            if res.returncode != 0:
                raise Failure(f"Xwayland {s.x_display} did not answer: {res.stderr.strip()}")
            notes.append(f"Xwayland {s.x_display} answers the session's user")
        notes.append(f"scenario {time.monotonic() - t0:.1f} s")
    except Failure as e:
        ok = False
        notes.append(f"FAILED: {e}")
    finally:
        t0 = time.monotonic()
        notes += s.close()
        notes.append(f"stopped in {time.monotonic() - t0:.1f} s")
    if user:
        try:
            pwd.getpwnam(user)
            ok = False
            notes.append(f"FAILED: the user {user} is still there")
        except KeyError:
            pass
    if runtime and runtime.exists():
        ok = False
        notes.append(f"FAILED: {runtime} is still there")
    return ok, notes


def main() -> int:
    wh.enter_private_namespaces()
    ap = argparse.ArgumentParser()
    ap.add_argument("--compositor", action="append", choices=wh.COMPOSITORS)
    ap.add_argument("--out", type=Path, default=wh.ROOT / "build/e2e-wayland/sessions")
    ap.add_argument("--build", type=Path, default=wh.ROOT / "build/linux")
    args = ap.parse_args()
    wh.set_build_dir(args.build)
    failed = 0
    for kind in args.compositor or list(wh.COMPOSITORS):
        ok, notes = check(kind, args.out / kind)
        print(f"{'PASS' if ok else 'FAIL'} Wayland session on {kind}")
        for n in notes:
            print(f"  {n}")
        failed += not ok
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

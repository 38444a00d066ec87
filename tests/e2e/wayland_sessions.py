#!/usr/bin/env python3
"""Checks the Wayland sessions the end-to-end checks run in, on each compositor: it comes up
as the check's own user (and says how long that took), shows the desktop colour, shows a
Wayland window of the tests' own (wl_probe), a click on that window and a key reach it,
Xwayland answers an X client of the same user, and after the session nothing runs as that
user and its runtime directory, home and account are gone.

usage: wayland_sessions.py [--compositor sway|kwin|weston|gnome]... [--out DIR] [--build DIR]
"""

from __future__ import annotations

import pwd
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wayland_harness as wh  # noqa: E402
from wayland_harness import Failure, WaylandSession, wait_for  # noqa: E402

PROBE = (0x8F, 0x3A, 0x3A)


def scenario(s: WaylandSession, notes: list[str]) -> None:
    notes.append(f"up in {s.started_in:.1f} s as {s.user.name} (uid {s.user.uid}), "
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
    probe, box = wh.start_probe(s, PROBE, (640, 480), (300, 200))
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


def check(kind: str, out: Path) -> tuple[bool, list[str]]:
    s = WaylandSession(kind, out, xwayland=True)
    ok, notes = wh.in_session(s, lambda notes: scenario(s, notes))
    if s.user:
        user, runtime = s.user.name, s.user.runtime
        try:
            pwd.getpwnam(user)
            ok = False
            notes.append(f"FAILED: the user {user} is still there")
        except KeyError:
            pass
        if runtime.exists():
            ok = False
            notes.append(f"FAILED: {runtime} is still there")
    return ok, notes


def main() -> int:
    wh.enter_private_namespaces()
    args = wh.arguments("sessions").parse_args()
    wh.set_build_dir(args.build)
    return wh.on_each(args.compositor, check, args.out, "Wayland session on {}")


if __name__ == "__main__":
    sys.exit(main())

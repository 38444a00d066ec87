#!/usr/bin/env python3
"""CPU of the snowfall on Wayland desktops: wintrel beside xsnow, side by side in one run on
each of four headless compositors at 1920 x 1080.

On sway and KWin wintrel runs on its Wayland back end (the layer shell); on weston and
GNOME Shell, which have none, on its X11 back end through XWayland, as it chooses by
itself. xsnow (drawing snow only) is an X11 program: it runs through XWayland everywhere.
Each compositor runs as a user of the check's own (tests/e2e/wayland_harness.py), with
Xwayland; its idle desktop is measured first, then each subject in turn: after a warm-up,
the CPU time of every process of that user is read from /proc over the measured window,
in windows of 10 s, and summed by group: the program, the compositor, Xwayland, the X
server a nested compositor draws into (KWin), and the rest (the session's bus, helpers).
Reported per group: the mean over the whole window and the median of the 10-s windows,
in per cent of one core. The table (Markdown) is printed and written with the raw figures
to the output folder. Every compositor here renders in software (pixman or QPainter).

usage: wayland_cpu.py [--seconds 30] [--warmup 10] [--idle 10] [--out DIR]
                      [--compositor sway|kwin|weston|gnome]... [--binary PATH]
                      [--also PATH]...    (another build measured beside it)
"""

from __future__ import annotations

import argparse
import json
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "scripts"))
import wayland_harness as wh  # noqa: E402
from wayland_harness import Failure, WaylandSession, wait_for  # noqa: E402
from x11_cpu import XSNOW, Meter  # noqa: E402

COMPOSITORS = {"sway": "sway", "kwin": "kwin_wayland", "weston": "weston",
               "gnome": "gnome-shell"}
GROUPS = ["program", "compositor", "Xwayland", "host X server", "other"]
LABELS = {"idle": "idle desktop", "wintrel": "wintrel", "xsnow": "xsnow"}


def comm(pid: int) -> str:
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return ""


def grouped(s: WaylandSession, program: int | None):
    """Every process of the session's user, by group."""
    compositor = COMPOSITORS[s.kind]

    def groups() -> dict[str, list[int]]:
        out: dict[str, list[int]] = {}
        for pid, _ in wh.processes_of(s.user.uid):
            name = comm(pid)
            if pid == program:
                group = "program"
            elif name.startswith(compositor[:15]):
                group = "compositor"
            elif name == "Xwayland":
                group = "Xwayland"
            elif name == "Xvfb":
                group = "host X server"
            else:
                group = "other"
            out.setdefault(group, []).append(pid)
        return out
    return groups


def measure(kind: str, args, log) -> dict:
    # weston on its headless back end (it needs no input here), the others as the checks
    # run them.
    s = WaylandSession(kind, args.out / kind, xwayland=True, nested=kind != "weston")
    results = {}
    try:
        s.start()
        log(f"{kind}: ready in {s.started_in:.1f} s; the idle desktop for {args.idle:.0f} s")
        results["idle"] = Meter(grouped(s, None)).run(args.idle)
        subjects = ["wintrel"] + [f"also:{p}" for p in args.also] + ["xsnow"]
        for subject in subjects:
            log(f"{kind}: {subject}, {args.warmup:.0f} s warm-up and {args.seconds:.0f} s")
            if subject != "xsnow":
                binary = args.binary if subject == "wintrel" else Path(subject[5:])
                err = s.out / f"{binary.name}.stderr"
                proc = s.spawn(binary, "--verbose", err=err)
                line = wait_for("the program's back end", lambda: next(
                    (x for x in err.read_text().splitlines() if "back end:" in x), None), 15, 0.1)
                log(f"  {line.split(': ', 1)[1]}")
            else:
                proc = s.spawn(*XSNOW, err=s.out / "xsnow.stderr",
                               env=s.env(GDK_BACKEND="x11", WAYLAND_DISPLAY=None))
            time.sleep(args.warmup)  # the warm-up the measurement is defined with
            if proc.poll() is not None:
                raise Failure(f"{subject} ended during the warm-up ({proc.returncode})")
            results[subject] = Meter(grouped(s, proc.pid)).run(args.seconds)
            if proc.poll() is not None:
                raise Failure(f"{subject} ended while measured ({proc.returncode})")
            s.shot(Path(subject).name)
            proc.terminate()
            proc.wait(10)
            r = results[subject]
            log(f"  {r['mean_total']:.1f} % in all (median of 10-s windows "
                f"{r['median_total']:.1f} %)")
    finally:
        s.close()
    return results


def table(all_results: dict) -> str:
    lines = ["| compositor | subject | in all | " + " | ".join(GROUPS) + " |",
             "|---|---|---|" + "---|" * len(GROUPS)]
    for kind, results in all_results.items():
        for key, r in results.items():
            cells = [f"{r['mean'].get(g, 0):.1f} ({r['median'].get(g, 0):.1f})"
                     if g in r["mean"] else "-" for g in GROUPS]
            label = LABELS.get(key, key.replace("also:", ""))
            lines.append(f"| {kind} | {label} | **{r['mean_total']:.1f}** "
                         f"({r['median_total']:.1f}) | " + " | ".join(cells) + " |")
    lines.append("")
    for kind, results in all_results.items():
        if "wintrel" in results and "xsnow" in results and results["xsnow"]["median_total"]:
            w, x = results["wintrel"]["median_total"], results["xsnow"]["median_total"]
            lines.append(f"- {kind}: wintrel / xsnow = {w:.1f} / {x:.1f} = {w / x:.2f} "
                         "(medians of the 10-s windows, in all)")
    return "\n".join(lines)


def main() -> int:
    wh.enter_private_namespaces()
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--warmup", type=float, default=10)
    ap.add_argument("--idle", type=float, default=10)
    ap.add_argument("--compositor", action="append", choices=list(COMPOSITORS))
    ap.add_argument("--out", type=Path, default=ROOT / "build" / "wayland-cpu")
    ap.add_argument("--binary", type=Path, default=ROOT / "build" / "linux" / "wintrel")
    ap.add_argument("--build", type=Path, default=ROOT / "build" / "linux")
    ap.add_argument("--also", type=Path, action="append", default=[],
                    help="another build of wintrel to measure beside the first")
    args = ap.parse_args()
    args.binary = args.binary.resolve()
    args.also = [p.resolve() for p in args.also]
    wh.set_build_dir(args.build)
    args.out.mkdir(parents=True, exist_ok=True)
    log = lambda m: print(m, file=sys.stderr, flush=True)  # noqa: E731
    all_results = {}
    for kind in args.compositor or list(COMPOSITORS):
        try:
            all_results[kind] = measure(kind, args, log)
        except Failure as e:
            log(f"{kind}: FAILED: {e}")
            return 1
    text = table(all_results)
    print(text)
    (args.out / "table.md").write_text(text + "\n")
    (args.out / "raw.json").write_text(json.dumps(all_results, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A long run of the program under Wine: memory and GUI objects, minute by minute.

    tests/e2e/wine_soak.py [--minutes 30] [--period 60] [--size 1920x1080]
                           [--desktop screen|virtual] [--shots]
                           [--warmup 5] [--rss-bound-mib 8] [--build-dir build/windows]
                           [--prefix DIR] [--out build/wine-soak]

Runs wintrel-counted.exe (the program with a sampler of its own GDI and USER objects)
on an Xvfb screen of the given size: by default straight on the X screen, with openbox
as the window manager, so that what the overlay uncovers is repainted by the X server;
with --desktop virtual inside Wine's virtual desktop, whose own process (explorer.exe)
repaints it. Wine's desktop runs out of GDI object handles after about 65,000 repaints
under a colour-keyed window that changes its shape (about 14 minutes at this program's
rate) and then leaves parts of the screen unrepainted (docs/reliability.md); in that mode
its log is kept (desktop.log) and a failed screen check names it.

At every sample (every `period` seconds) it records the sampler's counts, the process's
memory from /proc (resident, private) and CPU time, and the resident size of Wine's
desktop process into <out>/soak.csv. At the end: the snow still falls (pale flakes over
the desktop, two screenshots differ, no pixel of the colour key) and Esc ends the program
with exit code 0.

Passes when, after the warm-up (the first `warmup` minutes), the USER object counts
never exceed the warm-up's highest, the GDI count never exceeds it by more than
`gdi-slack` (the regions a paint in progress holds for a moment, which a sample may
catch), and the resident size never exceeds the warm-up's highest by more than
`rss-bound-mib`. The last line is PASS or
FAIL with the reason; exit code 1 on FAIL.
"""

from __future__ import annotations

import argparse
import csv
import sys
import time
from pathlib import Path
from typing import Optional

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_harness import (DESKTOP_DEBUG, DesktopProcess, Failure, Rect, Session, Shot,  # noqa: E402
                          add_long_run_paths, settle_long_run_paths,
                          windows_path)
from run_e2e import (check_snow, end_with_escape, key_colour_pixels, read_samples, wait_for,  # noqa: E402
                     wait_overlay)

ROOT = Path(__file__).resolve().parents[2]
COUNTS = ["gdi", "dc", "bitmap", "brush", "region", "font", "other", "windows", "menus", "icons",
          "guires_gdi", "guires_user"]


def changed_pixels(shot: Shot, session: Session, work: Rect, others: list[Rect]) -> int:
    """Sampled pixels (every second one) of the work area that differ from the bare desktop,
    other processes' windows left out."""
    assert session.baseline is not None
    count = 0
    for y in range(max(work.top, 0), min(work.bottom, shot.height), 2):
        row = y * shot.width * 3
        for x in range(max(work.left, 0), min(work.right, shot.width), 2):
            i = row + x * 3
            if shot.rgb[i:i + 3] != session.baseline.rgb[i:i + 3] and \
                    not any(r.contains(x, y) for r in others):
                count += 1
    return count


def desktop_cause(desktop: DesktopProcess) -> str:
    """The cause to add to a failed screen check when Wine's desktop gave out, else ''."""
    if not desktop.out_of_handles():
        return ""
    return (f"; Wine's desktop ran out of GDI object handles (by minute {desktop.exhausted_at}, "
            f"{desktop.log_path()}) and no longer repaints all that the overlay uncovers "
            "(docs/reliability.md)")


def run(args: argparse.Namespace) -> list[str]:
    problems: list[str] = []
    size = tuple(int(v) for v in args.size.split("x"))
    record = args.out / "counts.txt"
    virtual = args.desktop == "virtual"
    with Session(args.build_dir, args.prefix, args.out, size=size,
                 log=lambda m: print(m, flush=True), virtual_desktop=virtual,
                 desktop_debug=DESKTOP_DEBUG if virtual else None) as session:
        record.unlink(missing_ok=True)
        program = session.launch(args.build_dir / "wintrel-counted.exe", windows_path(record),
                                 str(int(args.period * 1000)))
        wait_overlay(session, program)
        info = session.info()
        work = info.work
        # Other processes' windows on the screen (Wine's own tray window when there is no
        # virtual desktop): left out of the comparison with the bare desktop.
        others = [w.rect for w in info.windows
                  if w.visible and w.image.lower() != program.image.lower() and w.cls != "IME"]
        check_snow(session, work, "at the start")
        session.screenshot("start")
        rows = []
        with open(args.out / "soak.csv", "w", newline="") as f:
            out = csv.writer(f)
            out.writerow(["minute", "rss_kib", "private_kib", "cpu_s", *COUNTS, "desktop_rss_kib",
                          "changed_px"])
            desktop = DesktopProcess(session)
            total = int(args.minutes * 60 / args.period) + 1
            for n in range(total):
                samples = wait_for(f"sample {n + 1}", lambda: (s := read_samples(record)) and
                                   len(s) > n and s, timeout=args.period + 60, interval=1)
                if not program.running():
                    raise Failure(f"the program ended with exit code {program.exit_code()}")
                sample = samples[n]
                memory = program.memory()
                shot = session.screenshot(f"sample-{n:02d}" if args.shots else None)
                if args.shots:
                    keyed = len(key_colour_pixels(shot, work))
                    print(f"  screenshot {shot.path.name}: {keyed} sampled pixels of the colour key",
                          flush=True)
                row = [round(sample.ms / 60000, 2), memory["rss"], memory["private"],
                       round(memory["cpu"] / 100, 1), *(sample.fields[k] for k in COUNTS),
                       desktop.rss(), changed_pixels(shot, session, work, others)]
                if desktop.exhausted_at is None and desktop.out_of_handles():
                    desktop.exhausted_at = row[0]
                    print(f"  Wine's desktop reports it is out of GDI object handles (by minute {row[0]})",
                          flush=True)
                rows.append(row)
                out.writerow(row)
                f.flush()
                print("  " + " ".join(f"{k}={v}" for k, v in
                                      zip(["min", "rss", "priv", "cpu", *COUNTS, "desktop_rss",
                                           "changed_px"], row)),
                      flush=True)
        overlay = wait_overlay(session, program)
        if (overlay.rect.left, overlay.rect.top, overlay.rect.right, overlay.rect.bottom) != \
                (work.left, work.top, work.right, work.bottom):
            problems.append(f"the overlay {overlay.rect} no longer matches the work area {work}")
        try:
            check_snow(session, work, "at the end")
        except Failure as error:
            # With the cause when Wine's desktop reported it; the other checks still run.
            problems.append(f"{error}{desktop_cause(desktop)}")
        session.screenshot("end")
        end_with_escape(session, program)

        # Once the program has ended, every pixel it drew must be gone.
        def settled() -> Optional[Shot]:
            first, second = session.screenshot(), session.screenshot("after-exit")
            return second if first.differing(second, work, step=2) == 0 else None
        left = changed_pixels(wait_for("the screen to settle after the program ended", settled,
                                       timeout=30, interval=0.5), session, work, others)
        print(f"after the program ended: {left} sampled pixels differ from the bare desktop", flush=True)
        if left:
            problems.append(f"{left} sampled pixels of the work area still differ from the bare desktop "
                            f"after the program ended (after-exit.png){desktop_cause(desktop)}")

    warm = [r for r in rows if r[0] <= args.warmup]
    later = [r for r in rows if r[0] > args.warmup]
    if not warm or not later:
        problems.append("too few samples to compare the warm-up with the rest")
        return problems
    for name, slack in (("gdi", args.gdi_slack), ("windows", 0), ("menus", 0), ("icons", 0)):
        i = 4 + COUNTS.index(name)
        if max(r[i] for r in later) > max(r[i] for r in warm) + slack:
            problems.append(f"{name} rose after the warm-up: {max(r[i] for r in warm)} -> "
                            f"{max(r[i] for r in later)}")
    # The snow covers about as much of the screen at every sample (982 to 1,711 sampled
    # pixels from minute 1 to 13 at 1920 x 1080); flakes drawn and never taken away pile up
    # (118,249 at the minute Wine's desktop gave out). The first sample, taken as the
    # program starts, may catch its window before the key applies and is left out.
    changed_warm = max(r[-1] for r in warm[1:]) if len(warm) > 1 else 0
    changed_later = max(r[-1] for r in later)
    if changed_later > args.changed_factor * max(changed_warm, 1):
        problems.append(f"the screen changed in {changed_later} sampled pixels after the warm-up, more "
                        f"than {args.changed_factor} x the warm-up's highest {changed_warm}: trails?"
                        f"{desktop_cause(desktop)}")
    rss_warm = max(r[1] for r in warm)
    rss_later = max(r[1] for r in later)
    if rss_later > rss_warm + args.rss_bound_mib * 1024:
        problems.append(f"resident size rose after the warm-up by {(rss_later - rss_warm) / 1024:.1f} MiB")
    print(f"warm-up highest: rss {rss_warm} KiB, gdi {max(r[4] for r in warm)}; "
          f"after: rss {min(r[1] for r in later)} to {rss_later} KiB, "
          f"gdi {min(r[4] for r in later)} to {max(r[4] for r in later)}, "
          f"user {min(r[11] + r[12] + r[13] for r in later)} to {max(r[11] + r[12] + r[13] for r in later)}",
          flush=True)
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--period", type=float, default=60, help="seconds between samples")
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("--warmup", type=float, default=5, help="minutes")
    parser.add_argument("--rss-bound-mib", type=float, default=8)
    parser.add_argument("--gdi-slack", type=int, default=2,
                        help="regions a paint in progress may hold when a sample is taken")
    parser.add_argument("--changed-factor", type=float, default=4,
                        help="bound of the pixels differing from the bare desktop after the warm-up, "
                             "as a multiple of the warm-up's highest")
    parser.add_argument("--shots", action="store_true",
                        help="a screenshot at every sample (sample-NN.png), with its count of key pixels")
    parser.add_argument("--desktop", choices=["screen", "virtual"], default="screen",
                        help="Wine's windows straight on the X screen (the default), or inside "
                             "Wine's virtual desktop")
    add_long_run_paths(parser, ROOT / "build", "wine-soak")
    args = parser.parse_args()
    settle_long_run_paths(args, ROOT / "build")
    started = time.monotonic()
    try:
        problems = run(args)
    except Failure as error:
        problems = [str(error)]
    print(f"wall time {time.monotonic() - started:.0f} s; figures in {args.out / 'soak.csv'}")
    if problems:
        print("FAIL " + "; ".join(problems))
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())

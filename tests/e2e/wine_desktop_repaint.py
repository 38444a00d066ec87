#!/usr/bin/env python3
"""Shows what a colour-keyed window that repaints about 100 times a second does to Wine's
desktop over a long run, without any of the project's code (keyed-painter.exe).

    tests/e2e/wine_desktop_repaint.py [--minutes 18] [--period 60] [--size 1920x1080]
                                      [--desktop virtual|screen] [--out build/wine-desktop-repaint]

Runs keyed-painter.exe (squares moving over a colour-keyed, layered, topmost window) in
Wine's virtual desktop, or straight on the X screen under openbox. Every `period` seconds
it prints the painter's paints so far, the resident size of Wine's desktop process, whether
the desktop's log says it ran out of GDI object handles, and how many pixels of the work
area differ from the bare desktop (the squares alone are at most 60 x 16 x 16 = 15,360).
At the end it ends the painter and counts the pixels that still differ from the
bare desktop once no window of it is left: stale pixels nobody repainted. A report, not a
check: it exits 0 whenever it ran to the end.
"""

from __future__ import annotations

import argparse
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_harness import (DESKTOP_DEBUG, DesktopProcess, Failure, Rect, Session,  # noqa: E402
                          add_long_run_paths, settle_long_run_paths,
                          wait_for, windows_path)

ROOT = Path(__file__).resolve().parents[2]


def paints(record: Path) -> int:
    lines = record.read_text().split() if record.exists() else []
    return int(lines[-1]) if lines else 0


def run(args: argparse.Namespace) -> None:
    size = tuple(int(v) for v in args.size.split("x"))
    virtual = args.desktop == "virtual"
    record = args.out / "paints.txt"
    with Session(args.build_dir, args.prefix, args.out, size=size, log=lambda m: print(m, flush=True),
                 virtual_desktop=virtual, desktop_debug=DESKTOP_DEBUG if virtual else None) as session:
        record.unlink(missing_ok=True)
        work = session.info().work
        area = Rect(work.left, work.top, work.right, work.bottom)
        desktop = DesktopProcess(session)
        painter = session.launch(args.build_dir / "keyed-painter.exe", windows_path(record))
        started = time.monotonic()
        for n in range(int(args.minutes * 60 / args.period) + 1):
            due = started + n * args.period
            wait_for(f"sample {n}", lambda: time.monotonic() >= due, timeout=args.period + 5, interval=0.5)
            if not painter.running():
                raise Failure(f"keyed-painter.exe ended with exit code {painter.exit_code()}")
            shot = session.screenshot(f"sample-{n:02d}")
            assert session.baseline is not None
            print(f"  min={(time.monotonic() - started) / 60:.2f} paints={paints(record)} "
                  f"desktop_rss={desktop.rss()} desktop_out_of_gdi_handles={desktop.out_of_handles()} "
                  f"differing_pixels={shot.differing(session.baseline, area)}", flush=True)
        painter.kill()

        def unchanged_twice() -> int | None:
            first = session.screenshot()
            second = session.screenshot("after-exit")
            if first.differing(second, area, step=2) == 0:
                return first.differing(session.baseline, area) + 1  # +1: a count of 0 is an answer
            return None
        stale = wait_for("the screen to settle after the painter ended", unchanged_twice, timeout=30,
                         interval=0.5) - 1
        print(f"keyed-painter.exe ended; after it, {stale} pixels of the work "
              f"area still differ from the bare desktop (after-exit.png); Wine's desktop "
              f"{'ran' if desktop.out_of_handles() else 'did not run'} out of GDI object handles"
              f"{f' ({desktop.log_path()})' if virtual else ''}", flush=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--minutes", type=float, default=18)
    parser.add_argument("--period", type=float, default=60, help="seconds between samples")
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("--desktop", choices=["virtual", "screen"], default="virtual")
    add_long_run_paths(parser, ROOT / "build", "wine-desktop-repaint")
    args = parser.parse_args()
    settle_long_run_paths(args, ROOT / "build")
    try:
        run(args)
    except Failure as error:
        print(f"FAIL {error}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""CPU of the snowfall on an X desktop: the native program, the Windows build under Wine
and xsnow, side by side in one run, without and with a compositing manager.

For each mode a fresh virtual X display (Xvfb, 1920 x 1080) runs openbox over a plain
desktop colour (and, in the second mode, picom with its xrender back end). The idle
desktop is measured first; then each subject runs in turn: the native `wintrel`,
`wintrel.exe` under Wine (no virtual desktop: its windows are X windows under openbox, as
a Wine user gets them) and xsnow drawing snow only. After a warm-up, the CPU time of every
process involved is read from /proc over the measured window, in windows of 10 s: the
subject's own processes (for Wine, every process of its prefix), the X server, the window
manager and the compositor. Reported per group: the mean over the whole window and the
median of the 10-s windows, in per cent of one core. The table (Markdown) is printed and
written with the raw figures to the output folder.

usage: x11_cpu.py [--seconds 60] [--warmup 10] [--out DIR] [--native PATH] [--exe PATH]
                  [--only native,wine,xsnow,paused,locked]
(paused: the native program behind a full-screen xterm; locked: with the server's screen
saver on. Both measured as the native one is, the overlay gone.)
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from wine_harness import Failure, prepare_prefix, wait_for, wine_env  # noqa: E402
from x11_native import DESKTOP, H, W, Session  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
WINDOW_S = 10.0
XSNOW = ["/usr/games/xsnow", "-noconfig", "-nomenu", "-above", "-nosanta", "-notrees",
         "-nometeors", "-moon", "0", "-aurora", "0", "-stars", "0", "-nowind"]
SUBJECTS = ("native", "wine", "xsnow", "paused", "locked")
LABELS = {"idle": "idle desktop", "native": "wintrel (native)", "wine": "wintrel.exe (Wine)",
          "xsnow": "xsnow", "paused": "wintrel (native), paused behind a full-screen xterm",
          "locked": "wintrel (native), the screen saver on (xset s activate)"}


def cpu_seconds(pid: int) -> float | None:
    """utime + stime of a live process, in seconds; None once it is gone."""
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / TICKS


def prefix_processes(prefix: Path) -> list[int]:
    want = f"WINEPREFIX={prefix}".encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if want in (entry / "environ").read_bytes().split(b"\0"):
                found.append(int(entry.name))
        except OSError:
            continue
    return found


class Meter:
    """CPU time of named groups of processes, read at the edges of each window. A process
    that appears during the run counts from 0; one that ends keeps its last reading."""

    def __init__(self, groups):
        self.groups = groups  # callable: {group: [pid, ...]}
        self.seen: dict[int, tuple[str, float, float]] = {}  # pid -> (group, first, last)

    def read(self) -> dict[str, float]:
        for group, pids in self.groups().items():
            for pid in pids:
                value = cpu_seconds(pid)
                if value is None:
                    continue
                first = self.seen[pid][1] if pid in self.seen else (value if not self.started else 0.0)
                self.seen[pid] = (group, first, value)
        out: dict[str, float] = {}
        for group, first, last in self.seen.values():
            out[group] = out.get(group, 0.0) + last - first
        return out

    def run(self, seconds: float) -> dict:
        self.started = False
        self.seen.clear()
        self.read()
        self.started = True
        windows: list[dict[str, float]] = []
        before = self.read()
        start = time.monotonic()
        while time.monotonic() - start < seconds - 0.01:
            edge = start + WINDOW_S * (len(windows) + 1)
            time.sleep(max(0.0, min(edge, start + seconds) - time.monotonic()))  # sampling period
            now = self.read()
            span = min(WINDOW_S, time.monotonic() - (edge - WINDOW_S))
            windows.append({g: 100 * (now.get(g, 0) - before.get(g, 0)) / span for g in now})
            before = now
        elapsed = time.monotonic() - start
        total = self.read()
        mean = {g: 100 * v / elapsed for g, v in total.items()}
        groups = sorted(mean)
        median = {g: statistics.median(w.get(g, 0.0) for w in windows) for g in groups}
        sums = [sum(w.values()) for w in windows]
        return {"seconds": elapsed, "mean": mean, "median": median, "windows": windows,
                "mean_total": sum(mean.values()), "median_total": statistics.median(sums)}


def desktop(s: Session, compositor: bool) -> dict[str, int]:
    """Xvfb, openbox, the desktop colour and perhaps picom; their pids by group."""
    xvfb = s.start_x(f"{W}x{H}x24")
    wm = s.start("openbox")
    wait_for("openbox", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in s.run(
        "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, 15)
    s.run("hsetroot", "-solid", "#%02X%02X%02X" % DESKTOP)
    pids = {"X server": xvfb.pid, "window manager": wm.pid}
    if compositor:
        picom = s.start("picom", "--backend", "xrender", "--config", "/dev/null")
        wait_for("picom's window", lambda: "picom" in s.run("xwininfo", "-root", "-tree").stdout, 15)
        pids["compositor"] = picom.pid
    return pids


def measure_mode(args, compositor: bool, log) -> dict:
    mode = "with picom" if compositor else "no compositor"
    results = {}
    s = Session(args.out / ("compositor" if compositor else "bare"))
    s.out.mkdir(parents=True, exist_ok=True)
    try:
        base = desktop(s, compositor)
        fixed = lambda: {g: [p] for g, p in base.items()}  # noqa: E731
        log(f"{mode}: the idle desktop for {args.idle:.0f} s")
        results["idle"] = Meter(fixed).run(args.idle)
        for subject in args.only:
            log(f"{mode}: {LABELS[subject]}, {args.warmup:.0f} s warm-up and {args.seconds:.0f} s")
            results[subject] = run_subject(s, subject, args, fixed)
            log(f"  {results[subject]['mean_total']:.1f} % in all (median of 10-s windows "
                f"{results[subject]['median_total']:.1f} %)")
    finally:
        s.close()
    return results


def run_subject(s: Session, subject: str, args, fixed) -> dict:
    env = None
    if subject in ("native", "paused", "locked"):
        proc = s.start(str(args.native))
        s.wait_overlay(20)
        groups = lambda: {**fixed(), "program": [proc.pid]}  # noqa: E731
        if subject == "paused":
            term = s.start("xterm", "-name", "cputerm")
            win = wait_for("the xterm", lambda: s.run("xdotool", "search", "--onlyvisible",
                                                        "--classname", "cputerm").stdout.split(), 15)[0]
            s.run("xdotool", "windowactivate", "--sync", win)
            s.run("wmctrl", "-i", "-r", win, "-b", "add,fullscreen")
        elif subject == "locked":
            term = None
            s.run("xset", "s", "activate")
        if subject != "native":
            wait_for("the overlay gone", lambda: not s.overlays(), 10, 0.05)
    elif subject == "wine":
        env = wine_env(args.prefix, s.display)
        prepare_prefix(env, args.prefix, (W, H), virtual_desktop=False, log=lambda m: print(m, file=sys.stderr))
        proc = subprocess.Popen(["wine", str(args.exe)], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        s.procs.append(proc)
        wait_for("the overlay", lambda: s.run("xdotool", "search", "--class", "wintrel.exe").stdout.split(), 60)
        groups = lambda: {**fixed(), "program": prefix_processes(args.prefix)}  # noqa: E731
    else:
        proc = s.start(*XSNOW)
        groups = lambda: {**fixed(), "program": [proc.pid]}  # noqa: E731
    time.sleep(args.warmup)  # the warm-up the measurement is defined with
    if proc.poll() is not None:
        raise Failure(f"{LABELS[subject]} ended during the warm-up ({proc.returncode})")
    result = Meter(groups).run(args.seconds)
    if proc.poll() is not None:
        raise Failure(f"{LABELS[subject]} ended while measured ({proc.returncode})")
    if subject in ("paused", "locked") and s.overlays():
        raise Failure(f"{LABELS[subject]}: the overlay came back while measured")
    if subject == "paused":
        term.terminate()
    if subject == "locked":
        s.run("xset", "s", "reset")
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
    if env is not None:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
        wait_for("the Wine processes to end", lambda: not prefix_processes(args.prefix), 30)
    return result


def table(all_results: dict) -> str:
    groups = ["program", "X server", "compositor", "window manager"]
    lines = []
    for mode, results in all_results.items():
        lines.append(f"\n**{mode}** (per cent of one core; mean over the window, median of its "
                     "10-s windows in brackets)\n")
        lines.append("| subject | in all | " + " | ".join(groups) + " |")
        lines.append("|---|---|" + "---|" * len(groups))
        for key, r in results.items():
            cells = [f"{r['mean'].get(g, 0):.1f} ({r['median'].get(g, 0):.1f})" if g in r["mean"] else "-"
                     for g in groups]
            lines.append(f"| {LABELS[key]} | **{r['mean_total']:.1f}** ({r['median_total']:.1f}) | "
                         + " | ".join(cells) + " |")
        if "native" in results:
            n = results["native"]["mean_total"]
            for other in ("xsnow", "wine"):
                if other in results and results[other]["mean_total"] > 0:
                    lines.append(f"\nnative / {LABELS[other]}: {n / results[other]['mean_total']:.2f} "
                                 f"(medians: {results['native']['median_total'] / results[other]['median_total']:.2f})")
            # The program's own CPU while it is out of the way, against its own running.
            own = results["native"]["mean"].get("program", 0)
            for other in ("paused", "locked"):
                if other in results and own > 0:
                    mine = results[other]["mean"].get("program", 0)
                    lines.append(f"\n{LABELS[other]}: the program's own CPU {mine:.3f} % of a "
                                 f"core, {100 * mine / own:.2f} % of its own running")
    return "\n".join(lines) + "\n"


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--warmup", type=float, default=10)
    ap.add_argument("--idle", type=float, default=20)
    ap.add_argument("--out", type=Path, default=ROOT / "build" / "x11-cpu")
    ap.add_argument("--native", type=Path, default=ROOT / "build" / "linux" / "wintrel")
    ap.add_argument("--exe", type=Path, default=ROOT / "build" / "perf-win" / "wintrel.exe")
    ap.add_argument("--prefix", type=Path, default=ROOT / "build" / "wine-prefix-x11")
    ap.add_argument("--only", default=",".join(SUBJECTS))
    args = ap.parse_args()
    args.only = [x for x in args.only.split(",") if x]
    if any(x not in SUBJECTS for x in args.only):
        ap.error(f"--only takes {','.join(SUBJECTS)}")
    args.out.mkdir(parents=True, exist_ok=True)
    args.prefix = args.prefix.resolve()
    log = lambda m: print(m, file=sys.stderr, flush=True)  # noqa: E731
    started = time.strftime("%Y-%m-%d %H:%M")
    load = os.getloadavg()[0]
    try:
        results = {mode: measure_mode(args, compositor, log)
                   for mode, compositor in (("no compositor", False), ("with picom", True))}
    except Failure as f:
        print(f"FAIL: {f}")
        return 1
    text = (f"Measured {started}, Xvfb {W}x{H}, openbox, {args.warmup:.0f} s warm-up, "
            f"{args.seconds:.0f} s measured, load average at the start: {load:.2f}\n" + table(results))
    print(text)
    (args.out / "table.md").write_text(text)
    (args.out / "raw.json").write_text(json.dumps(results, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs the program once, for a person to see: the native one, or a Windows program of
the build under Wine.

    tests/e2e/run_once.py --native build/linux/wintrel --display
        the native program in the current session (Wayland or X11: it chooses its back
        end, or WINTREL_BACKEND does), until it ends (Esc, or the tray icon's menu);
        exits with the program's exit code.
    tests/e2e/run_once.py --native build/linux/wintrel --virtual [--seconds 6]
        on a virtual X display (Xvfb, openbox, a plain desktop): waits for the snow,
        lets it fall for the given seconds, saves a screenshot (its path is printed),
        then ends the program with Esc.
    tests/e2e/run_once.py --native build/linux/wintrel --virtual --wayland [--seconds 6]
        the same on headless sway, through the Wayland back end. As root it runs as a user
        of its own that is removed afterwards (sway refuses root; see wayland_harness.py),
        and a click on a flake and Esc end it; as another user it runs as that user, and
        SIGTERM ends it.
    tests/e2e/run_once.py --exe build/windows/wintrel.exe --display
        on the current X display, over the real desktop, until the program ends
        (Esc, or the tray menu's second item); exits with the program's exit code.
    tests/e2e/run_once.py --exe build/windows/wintrel.exe --virtual [--seconds 6]
        on a virtual X display inside Wine's desktop: waits for the program's window,
        lets it run for the given seconds, saves a screenshot (its path is printed),
        then ends the program with Esc.
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_harness import Failure, Session, prepare_prefix, wine_env  # noqa: E402
from run_e2e import wait_overlay  # noqa: E402
import x11_native  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]


def on_display(exe: Path, prefix: Path) -> int:
    env = wine_env(prefix, os.environ["DISPLAY"])
    env.pop("LC_ALL")  # the user's own locale
    prefix.parent.mkdir(parents=True, exist_ok=True)
    prepare_prefix(env, prefix, (0, 0), virtual_desktop=False)
    print(f"running {exe.name} on {env['DISPLAY']}: Esc, or the tray icon's menu, ends it", flush=True)
    return subprocess.run(["wine", str(exe)], env=env, cwd=exe.parent).returncode


def in_virtual_display(exe: Path, prefix: Path, out: Path, seconds: float) -> int:
    with Session(exe.parent, prefix, out, log=lambda m: print(m, flush=True)) as session:
        program = session.launch(exe)
        wait_overlay(session, program)
        time.sleep(seconds)  # shown for the time asked for: a demonstration, not a check
        shot = session.screenshot(exe.stem)
        session.key("Escape")
        code = program.wait_exit(20)
        print(f"screenshot: {shot.path}")
        print(f"{exe.name} ended with exit code {code}")
        return code


def native_on_display(binary: Path) -> int:
    where = os.environ.get("WAYLAND_DISPLAY") or os.environ.get("DISPLAY")
    print(f"running {binary.name} on {where}: a click on a flake and Esc, or the tray icon's "
          "menu, ends it", flush=True)
    return subprocess.run([str(binary), "--verbose"]).returncode


def native_on_headless_sway(binary: Path, out: Path, seconds: float) -> int:
    """The program on headless sway, a screenshot after `seconds` of snow."""
    import wayland_harness as wh
    import wayland_program as wp
    out.mkdir(parents=True, exist_ok=True)
    shot_path = out / "wintrel-wayland.png"
    if os.geteuid() == 0:
        wh.enter_private_namespaces()  # re-runs this script in its own namespaces
        wp.set_binary(binary)
        s = wh.WaylandSession("sway", out / "session")
        try:
            s.start()
            print(f"running {binary.name} on headless sway for {seconds:.0f} s", flush=True)
            prog = wp.Program(s)
            wp.snowing_on(s, "HEADLESS-1", "wintrel-wayland")
            time.sleep(seconds)  # shown for the time asked for: a demonstration, not a check
            shot = wp.output_shot(s, "HEADLESS-1", "wintrel-wayland")
            subprocess.run(["convert", "-size", f"{shot.w}x{shot.h}", "-depth", "8", "rgb:-",
                            f"PNG24:{shot_path}"], input=shot.rgb, check=True, timeout=60)
            wp.click_flake(s, prog, "flake-click", (40, 40, s.width - 40, s.height - 40))
            s.key("Escape")
            wh.wait_for("the program to end after Esc", lambda: not prog.alive(), 20, 0.1)
            code = prog.proc.returncode
        finally:
            s.close()
    else:
        code = sway_as_this_user(binary, shot_path, seconds)
    print(f"screenshot: {shot_path}")
    print(f"{binary.name} ended with exit code {code}")
    return code


def sway_as_this_user(binary: Path, shot_path: Path, seconds: float) -> int:
    import tempfile
    import wayland_harness as wh
    runtime = Path(tempfile.mkdtemp(prefix="wintrel-run-"))
    conf = runtime / "sway.conf"
    conf.write_text("output * bg #%02X%02X%02X solid_color\n"
                    "output HEADLESS-1 mode --custom %dx%d@60Hz\n" % (*wh.DESKTOP, wh.W, wh.H))
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY")}
    env.update(XDG_RUNTIME_DIR=str(runtime), WLR_BACKENDS="headless", WLR_RENDERER="pixman",
               WLR_LIBINPUT_NO_DEVICES="1", WLR_HEADLESS_OUTPUTS="1")
    sway = subprocess.Popen(["sway", "-c", str(conf)], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    prog = None
    try:
        sock = wh.wait_for("sway's socket", lambda: sorted(
            p.name for p in runtime.glob("wayland-[0-9]*") if not p.name.endswith(".lock")), 30,
            0.05)[0]
        env["WAYLAND_DISPLAY"] = sock
        print(f"running {binary.name} on headless sway for {seconds:.0f} s", flush=True)
        prog = subprocess.Popen([str(binary), "--verbose"], env=env)
        time.sleep(seconds + 2)  # shown for the time asked for: a demonstration, not a check
        subprocess.run(["grim", str(shot_path)], env=env, check=True, timeout=60)
        prog.terminate()
        return prog.wait(20)
    finally:
        if prog and prog.poll() is None:
            prog.kill()
        sway.terminate()
        sway.wait(10)
        subprocess.run(["rm", "-rf", str(runtime)])


def native_in_virtual_display(binary: Path, out: Path, seconds: float) -> int:
    out.mkdir(parents=True, exist_ok=True)
    s = x11_native.Session(out)
    try:
        s.start_x()
        s.start("openbox")
        s.wait_wm()
        s.run("hsetroot", "-solid", "#%02X%02X%02X" % x11_native.DESKTOP)
        print(f"running {binary.name} on a virtual display ({s.display}) for {seconds:.0f} s", flush=True)
        prog = s.start(str(binary), stderr=open(out / "wintrel.stderr", "w"))
        win = s.wait_overlay()
        x11_native.wait_for("flakes on screen", lambda: x11_native.flakes(s.shot("wintrel"))[0] > 200,
                            20, 0.5)
        time.sleep(seconds)  # shown for the time asked for: a demonstration, not a check
        s.shot("wintrel")
        s.key_to(win, "Escape")
        try:
            code = prog.wait(20)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within 20 s of Esc") from None
        print(f"screenshot: {out / 'wintrel.png'}")
        print(f"{binary.name} ended with exit code {code}")
        return code
    finally:
        s.close()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    program = parser.add_mutually_exclusive_group(required=True)
    program.add_argument("--exe", type=Path, help="a Windows program, run under Wine")
    program.add_argument("--native", type=Path, help="the native program")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--display", action="store_true")
    mode.add_argument("--virtual", action="store_true")
    parser.add_argument("--seconds", type=float, default=6)
    parser.add_argument("--wayland", action="store_true",
                        help="--virtual: on headless sway rather than Xvfb")
    parser.add_argument("--out", type=Path, default=ROOT / "build" / "run")
    args = parser.parse_args()
    try:
        if args.native:
            binary = args.native.resolve()
            if args.display:
                return native_on_display(binary)
            if args.wayland:
                return native_on_headless_sway(binary, args.out, args.seconds)
            return native_in_virtual_display(binary, args.out, args.seconds)
        exe = args.exe.resolve()
        if args.display:
            return on_display(exe, ROOT / "build" / "wine-prefix-display")
        return in_virtual_display(exe, ROOT / "build" / "wine-prefix", args.out, args.seconds)
    except Failure as error:
        print(f"error: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())

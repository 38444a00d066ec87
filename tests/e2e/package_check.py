#!/usr/bin/env python3
"""Checks the packages that scripts/package.sh makes, as a user meets them.

    tests/e2e/package_check.py deb [--package build/packages/wintrel_<v>_amd64.deb]
        lintian (no error, no warning); the package installed with dpkg -i; the version
        from `wintrel --version` and everywhere else; --help, a wrong option and a closed
        output; the menu entry (desktop-file-validate), the AppStream file (appstreamcli
        validate), the icons at every size (the 32-pixel one the program's icon, pixel for
        pixel); --autostart on and off, also into a missing, a read-only and an odd-named
        folder; the installed program found on PATH and started on Xvfb: snow falls, Esc
        ends it with 0; then dpkg -r, after which no file of the package is left. The
        package is removed again whatever fails on the way (run as root, or with sudo).
    tests/e2e/package_check.py zip [--package build/packages/wintrel-<v>-win64.zip]
                                   [--build-dir build/windows]
        the zip's files; the exe's version resource read back (pefile); the exe run from
        the unpacked zip under Wine: its overlay comes, Esc ends it with 0.

The version they must all show is the one in the top CMakeLists.txt. Screenshots and logs
go to build/package-check/. Prints PASS or FAIL with the reason; exit code 0 or 1.
"""

from __future__ import annotations

import argparse
import gzip
import json
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_harness import Failure, wait_for  # noqa: E402
import x11_native  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
NOBODY = 65534


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    m = re.search(r"project\(wintrel VERSION ([0-9][0-9.]*)", text)
    if not m:
        raise Failure("no version in CMakeLists.txt's project()")
    return m.group(1)


def copyright_line() -> str:
    return next(line for line in (ROOT / "LICENSE").read_text().splitlines()
                if line.startswith("Copyright "))


def note(text: str) -> None:
    print(f"  {text}", flush=True)


def run(*cmd, check: bool = True, **kw) -> subprocess.CompletedProcess:
    kw.setdefault("capture_output", True)
    kw.setdefault("text", True)
    kw.setdefault("timeout", 120)
    r = subprocess.run(list(cmd), **kw)
    if check and r.returncode != 0:
        raise Failure(f"{' '.join(map(str, cmd))} ended with {r.returncode}:\n"
                      f"{r.stdout}{r.stderr}".rstrip())
    return r


# --- the Debian package

SUDO = [] if os.geteuid() == 0 else ["sudo", "-n"]


def dpkg(*args: str) -> subprocess.CompletedProcess:
    """dpkg as root, waiting (up to 5 minutes) while another package tool holds its lock."""
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    deadline = time.monotonic() + 300
    while True:
        r = run(*SUDO, "dpkg", *args, check=False, env=env, timeout=300)
        if r.returncode != 0 and "lock" in r.stderr and time.monotonic() < deadline:
            time.sleep(2)  # another package tool is at work: try again until the deadline
            continue
        return r


def installed() -> bool:
    r = run("dpkg-query", "-W", "-f=${Status}", "wintrel", check=False)
    return r.returncode == 0 and "installed" in r.stdout.split()[-1:]


def package_paths(deb: Path) -> tuple[list[str], list[str]]:
    """The package's files and folders, as absolute paths."""
    files, dirs = [], []
    for line in run("dpkg-deb", "-c", str(deb)).stdout.splitlines():
        mode, path = line.split()[0], line.split()[-1]
        path = "/" + path.lstrip("./")
        if path == "/":
            continue
        (dirs if mode.startswith("d") else files).append(path.rstrip("/"))
    return files, dirs


def check_version_output(version: str) -> list[str]:
    where = shutil.which("wintrel")
    if where != "/usr/bin/wintrel":
        raise Failure(f"wintrel on PATH is {where}, not the package's /usr/bin/wintrel")
    r = run("wintrel", "--version")
    first = r.stdout.splitlines()[0] if r.stdout else ""
    if first != f"wintrel {version}" or copyright_line() not in r.stdout:
        raise Failure(f"wintrel --version said {r.stdout!r}")
    return [f"wintrel --version: {first!r}, exit code 0"]


def check_options() -> list[str]:
    notes = []
    r = run("wintrel", "--help")
    for needed in ("Usage: wintrel", "--autostart", "Esc", "WINTREL_BACKEND", "255"):
        if needed not in r.stdout:
            raise Failure(f"wintrel --help does not mention {needed}")
    notes.append(f"wintrel --help: {len(r.stdout.splitlines())} lines, exit code 0")
    r = run("wintrel", "--snow", check=False)
    if r.returncode != 2 or "unknown option '--snow'" not in r.stderr or r.stdout:
        raise Failure(f"wintrel --snow: exit code {r.returncode}, said {r.stdout + r.stderr!r}")
    notes.append(f"wintrel --snow: exit code 2, {r.stderr.splitlines()[0]!r}")
    r = run("sh", "-c", "wintrel --help >&-", check=False)
    if r.returncode != 1 or "cannot write to standard output" not in r.stderr:
        raise Failure(f"wintrel --help with standard output closed: exit code {r.returncode}, "
                      f"said {r.stderr!r}")
    notes.append(f"wintrel --help with standard output closed: exit code 1, "
                 f"{r.stderr.strip()!r}")
    r = run("wintrel", check=False, env=dict(os.environ, WINTREL_BACKEND="x12", DISPLAY=""))
    if r.returncode != 2 or "WINTREL_BACKEND=x12" not in r.stderr:
        raise Failure(f"WINTREL_BACKEND=x12: exit code {r.returncode}, said {r.stderr!r}")
    r = run("wintrel", check=False, env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
    if r.returncode != 1 or not r.stderr.startswith("wintrel: "):
        raise Failure(f"without a display: exit code {r.returncode}, said {r.stderr!r}")
    notes.append("WINTREL_BACKEND=x12: exit code 2; no display: exit code 1, "
                 f"{r.stderr.strip()!r}")
    return notes


def check_entries(files: list[str], version: str) -> list[str]:
    desktop = "/usr/share/applications/wintrel.desktop"
    run("desktop-file-validate", desktop)
    metainfo = [f for f in files if f.startswith("/usr/share/metainfo/")]
    if len(metainfo) != 1:
        raise Failure(f"AppStream files: {metainfo}")
    r = run("appstreamcli", "validate", "--no-net", metainfo[0], check=False)
    if r.returncode != 0:
        raise Failure(f"appstreamcli validate {metainfo[0]}:\n{r.stdout}{r.stderr}")
    text = Path(metainfo[0]).read_text()
    if f'<release version="{version}"' not in text or "<launchable type=\"desktop-id\">wintrel.desktop" not in text:
        raise Failure(f"{metainfo[0]} does not name version {version} and wintrel.desktop")
    entry = Path(desktop).read_text()
    for line in ("Exec=wintrel", "Icon=wintrel", "Type=Application"):
        if f"\n{line}\n" not in entry:
            raise Failure(f"{desktop} has no {line}")
    with gzip.open("/usr/share/man/man1/wintrel.1.gz", "rt") as man:
        head = man.read(400)
    if f'"wintrel {version}"' not in head:
        raise Failure(f"the manual page does not carry version {version}")
    return [f"{desktop}: desktop-file-validate has nothing to say",
            f"{metainfo[0]}: appstreamcli validate: {r.stdout.strip().splitlines()[-1]}",
            f"the AppStream file and the manual page carry version {version}"]


def png_header(path: Path) -> tuple[int, int, int, int]:
    data = path.read_bytes()[:33]
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise Failure(f"{path} is not a PNG")
    w, h, depth, colour = struct.unpack(">IIBB", data[16:26])
    return w, h, depth, colour


def check_icons(files: list[str]) -> list[str]:
    icons = sorted((f for f in files if f.startswith("/usr/share/icons/hicolor/")),
                   key=lambda f: int(f.split("/")[5].split("x")[0]))
    sizes = []
    for icon in icons:
        m = re.fullmatch(r"/usr/share/icons/hicolor/(\d+)x(\d+)/apps/wintrel\.png", icon)
        if not m or m.group(1) != m.group(2):
            raise Failure(f"an icon in an odd place: {icon}")
        w, h, depth, colour = png_header(Path(icon))
        if (w, h) != (int(m.group(1)),) * 2 or depth != 8 or colour != 6:
            raise Failure(f"{icon}: {w}x{h}, depth {depth}, colour type {colour}")
        sizes.append(w)
    for needed in (16, 32, 48, 256):
        if needed not in sizes:
            raise Failure(f"no {needed}x{needed} icon; there are {sizes}")
    rgba = [run("convert", str(p), "-depth", "8", "RGBA:-", text=False).stdout
            for p in ("/usr/share/icons/hicolor/32x32/apps/wintrel.png", ROOT / "assets" / "wintrel.ico")]
    if rgba[0] != rgba[1] or len(rgba[0]) != 32 * 32 * 4:
        raise Failure("the 32x32 icon is not the program's icon (assets/wintrel.ico)")
    return [f"icons at {', '.join(map(str, sizes))} pixels, 8-bit RGBA; the 32-pixel one is "
            "the program's own icon, pixel for pixel"]


def exec_argv(value: str) -> list[str]:
    """The arguments of a desktop entry's Exec value, read as the desktop entry rules say:
    the string escapes first, then the quoting, then %% for a percent sign."""
    plain = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(
        m.group(1), m.group(1) if m.group(1) == "\\" else "\\" + m.group(1)), value)
    args, current, quoted, started, i = [], "", False, False, 0
    while i < len(plain):
        c = plain[i]
        if quoted and c == "\\" and i + 1 < len(plain) and plain[i + 1] in "\"`$\\":
            current += plain[i + 1]
            i += 2
            continue
        if c == '"':
            quoted, started = not quoted, True
        elif c == " " and not quoted:
            if current or started:
                args.append(current)
            current, started = "", False
        else:
            current += c
        i += 1
    if quoted:
        raise Failure(f"an unclosed quote in Exec={value}")
    if current or started:
        args.append(current)
    return [a.replace("%%", "%") for a in args]


def entry_value(text: str, key: str) -> str:
    for line in text.splitlines():
        if line.startswith(key + "="):
            return line[len(key) + 1:]
    raise Failure(f"no {key} in the entry:\n{text}")


def check_autostart() -> list[str]:
    """--autostart on and off in a new home, then into folders that are missing, read-only
    (as an ordinary user: root may write anywhere) and oddly named."""
    notes = []
    # In a folder of its own under /tmp that an ordinary user can reach (the clone's
    # folder may not let one through).
    base = Path(tempfile.mkdtemp(prefix="wintrel-autostart-"))
    base.chmod(0o755)
    try:
        return check_autostart_in(base, notes)
    finally:
        subprocess.run(["chmod", "-R", "u+w", str(base)], check=False)
        shutil.rmtree(base, ignore_errors=True)


def check_autostart_in(base: Path, notes: list[str]) -> list[str]:
    clean = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}

    home = base / "new-home"  # not there yet: the folders are made
    env = dict(clean, HOME=str(home), XDG_CONFIG_DIRS=str(base / "xdg"))
    entry = home / ".config" / "autostart" / "wintrel.desktop"
    r = run("wintrel", "--autostart", "on", env=env)
    run("desktop-file-validate", str(entry))
    text = entry.read_text()
    if exec_argv(entry_value(text, "Exec")) != ["/usr/bin/wintrel"]:
        raise Failure(f"the entry starts {entry_value(text, 'Exec')}")
    notes.append(f"--autostart on, no ~/.config yet: {r.stdout.strip()!r}; the entry is valid")
    r = run("wintrel", "--autostart=off", env=env)
    if entry.exists():
        raise Failure("--autostart off left the entry")
    notes.append(f"--autostart off: {r.stdout.strip()!r}")

    # An administrator's entry for everyone: off writes a hidden one for this user.
    admin = base / "xdg" / "autostart" / "wintrel.desktop"
    admin.parent.mkdir(parents=True)
    shutil.copy("/usr/share/applications/wintrel.desktop", admin)
    run("wintrel", "--autostart=off", env=env)
    if entry_value(entry.read_text(), "Hidden") != "true":
        raise Failure("--autostart off did not hide the administrator's entry")
    run("desktop-file-validate", str(entry))
    notes.append("--autostart off with an administrator's entry: a valid hidden entry")

    # Faults, as an ordinary user (root may write anywhere): a read-only home, and a home
    # that is missing where it cannot be made.
    user = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] \
        if os.geteuid() == 0 else []
    writable = base / "user-home"
    writable.mkdir()
    if user:
        os.chown(writable, NOBODY, NOBODY)
    r = run(*user, "wintrel", "--autostart", "on", env=dict(clean, HOME=str(writable)))
    if not (writable / ".config" / "autostart" / "wintrel.desktop").is_file():
        raise Failure(f"as an ordinary user into a writable home: {r.stdout}{r.stderr}")
    notes.append("as an ordinary user into a writable home: written")
    readonly = base / "read-only-home"
    readonly.mkdir(mode=0o555)
    readonly.chmod(0o555)
    for what, where in (("a read-only home", readonly),
                        ("a home that is not there, in a read-only folder", readonly / "gone")):
        r = run(*user, "wintrel", "--autostart", "on", check=False,
                env=dict(clean, HOME=str(where)))
        if r.returncode != 1 or not r.stderr.startswith("wintrel: cannot ") or r.stdout:
            raise Failure(f"{what}: exit code {r.returncode}, said {r.stdout + r.stderr!r}")
        notes.append(f"{what}: exit code 1, {r.stderr.strip()!r}")
    r = run("wintrel", "--autostart", "on", check=False,
            env={k: v for k, v in clean.items() if k != "HOME"})
    if r.returncode != 1 or "HOME" not in r.stderr:
        raise Failure(f"no HOME: exit code {r.returncode}, said {r.stderr!r}")
    notes.append(f"no HOME: exit code 1, {r.stderr.strip()!r}")

    # The program run from a folder whose name needs quoting in an entry.
    odd = base / 'snow "fall" $HOME 100%' / "wintrel"
    odd.parent.mkdir()
    shutil.copy("/usr/bin/wintrel", odd)
    run(str(odd), "--autostart=on", env=dict(clean, HOME=str(base / "odd-home")))
    entry = base / "odd-home" / ".config" / "autostart" / "wintrel.desktop"
    run("desktop-file-validate", str(entry))
    exec_value = entry_value(entry.read_text(), "Exec")
    if exec_argv(exec_value) != [str(odd)]:
        raise Failure(f"Exec={exec_value} reads as {exec_argv(exec_value)}, not {odd}")
    notes.append(f"from {odd.parent.name!r}: Exec={exec_value}, valid, and reads back as the path")
    return notes


def check_snow(out: Path) -> list[str]:
    """The installed program, found on PATH, on a bare Xvfb: snow falls, Esc ends it."""
    s = x11_native.Session(out)
    try:
        s.start_x()
        s.run("hsetroot", "-solid", "#%02X%02X%02X" % x11_native.DESKTOP)
        prog = s.start("wintrel", stderr=open(out / "wintrel.stderr", "w"))
        win = s.wait_overlay()
        wait_for("flakes on screen", lambda: x11_native.flakes(s.shot("installed"))[0] > 200, 20, 0.5)
        count, keys, _, brightness = x11_native.flakes(s.shot("installed"))
        if keys:
            raise Failure(f"{keys} key-coloured pixels on screen")
        s.key_to(win, "Escape")
        try:
            code = prog.wait(10)
        except subprocess.TimeoutExpired:
            raise Failure("Esc did not end the installed program within 10 s") from None
        if code != 0:
            raise Failure(f"Esc ended the installed program with {code}")
        return [f"wintrel from PATH on Xvfb: {count} flake pixels (mean brightness "
                f"{brightness:.0f}), screenshot {out / 'installed.png'}; Esc ended it with 0"]
    finally:
        s.close()


def check_deb(deb: Path, out: Path) -> int:
    version = project_version()
    if not deb.is_file():
        print(f"FAIL the Debian package: {deb} does not exist (scripts/package.sh --deb makes it)")
        return 1
    for tool in ("lintian", "desktop-file-validate", "appstreamcli", "dpkg-deb", "setpriv",
                 "Xvfb", "xdotool", "hsetroot", "import", "convert"):
        if not shutil.which(tool):
            print(f"FAIL missing tool: {tool} (scripts/install-deps.sh installs it)")
            return 1
    if installed():
        print("FAIL wintrel is installed already: remove it first (dpkg -r wintrel); "
              "this check installs and removes its own")
        return 1
    files, dirs = package_paths(deb)
    dirs_before = {d for d in dirs if os.path.isdir(d)}
    put_in = False

    def steps():
        nonlocal put_in
        if deb.name != f"wintrel_{version}_amd64.deb":
            raise Failure(f"the package is named {deb.name}, not for version {version}")
        fields = {k: run("dpkg-deb", "-f", str(deb), k).stdout.strip()
                  for k in ("Package", "Version", "Architecture", "Depends")}
        if fields["Version"] != version or fields["Package"] != "wintrel":
            raise Failure(f"the package's fields: {fields}")
        for lib in ("libc6", "libx11-6", "libpng16-16", "libgtk-3-0"):
            if lib not in fields["Depends"]:
                raise Failure(f"Depends lacks {lib}: {fields['Depends']}")
        note(f"{deb.name}: version {version}, depends on {fields['Depends']}")
        r = run("lintian", "--fail-on", "error,warning", "--info", str(deb), check=False,
                timeout=300)
        tags = [line for line in r.stdout.splitlines() if re.match(r"^[EWIP]: ", line)]
        if r.returncode != 0:
            raise Failure("lintian:\n" + "\n".join(tags or r.stdout.splitlines() + r.stderr.splitlines()))
        note(f"lintian: no error or warning ({len(tags)} other remarks: {'; '.join(tags) or 'none'})")

        put_in = True
        r = dpkg("-i", str(deb))
        if r.returncode != 0:
            raise Failure(f"dpkg -i: {r.stdout}{r.stderr}")
        note("dpkg -i: installed")
        for check in (lambda: check_version_output(version), check_options,
                      lambda: check_entries(files, version), lambda: check_icons(files),
                      check_autostart, lambda: check_snow(out)):
            for text in check():
                note(text)
        put_in = False
        r = dpkg("-r", "wintrel")
        if r.returncode != 0:
            raise Failure(f"dpkg -r: {r.stdout}{r.stderr}")
        left = [f for f in files if os.path.lexists(f)]
        left += [d for d in dirs if d not in dirs_before and os.path.isdir(d)]
        if left or installed():
            raise Failure(f"after dpkg -r: left behind {left}, installed: {installed()}")
        note(f"dpkg -r: removed; none of its {len(files)} files and no folder of its own left")
        return []

    try:
        return x11_native.report("the Debian package, installed, used and removed", steps)
    finally:
        if put_in or installed():
            r = dpkg("-r", "wintrel")
            print(f"  (removed the package after the failure: dpkg -r said {r.returncode})")


# --- the Windows zip

# Run by Debian's own Python, for which python3-pefile is installed (the python3 on PATH
# may be another one).
READ_VERSION = r"""
import json, sys, pefile
pe = pefile.PE(sys.argv[1])
fixed = pe.VS_FIXEDFILEINFO[0]
numbers = [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
           fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF]
strings = {}
for info in getattr(pe, "FileInfo", [[]])[0]:
    for table in getattr(info, "StringTable", []):
        for k, v in table.entries.items():
            strings[k.decode()] = v.decode()
kinds = [pefile.RESOURCE_TYPE.get(e.id, str(e.id)) for e in pe.DIRECTORY_ENTRY_RESOURCE.entries]
print(json.dumps([numbers, strings, kinds]))
"""


def version_resource(exe: Path) -> tuple[tuple[int, ...], dict[str, str], list[str]]:
    """The exe's version numbers, version strings and resource kinds, read by pefile."""
    numbers, strings, kinds = json.loads(run("/usr/bin/python3", "-c", READ_VERSION, str(exe)).stdout)
    return tuple(numbers), strings, kinds


def check_zip(package: Path, build_dir: Path, out: Path) -> int:
    version = project_version()
    if not package.is_file():
        print(f"FAIL the Windows zip: {package} does not exist (scripts/package.sh --zip makes it)")
        return 1

    def steps():
        notes = []
        if package.name != f"wintrel-{version}-win64.zip":
            raise Failure(f"the zip is named {package.name}, not for version {version}")
        top = f"wintrel-{version}-win64"
        with zipfile.ZipFile(package) as z:
            names = sorted(n for n in z.namelist() if not n.endswith("/"))
            expected = sorted(f"{top}/{n}" for n in ("wintrel.exe", "README.txt", "LICENSE.txt"))
            if names != expected:
                raise Failure(f"the zip holds {names}, not {expected}")
            unpacked = out / "unpacked"
            shutil.rmtree(unpacked, ignore_errors=True)
            z.extractall(unpacked)
        folder = unpacked / top
        readme = (folder / "README.txt").read_bytes()
        if b"\r\n" not in readme or b"\n" in readme.replace(b"\r\n", b""):
            raise Failure("README.txt does not have Windows line ends")
        text = readme.decode("utf-8-sig")
        for needed in (f"Wintrel {version}", "shell:startup", "Esc", "notification area"):
            if needed not in text:
                raise Failure(f"README.txt does not mention {needed!r}")
        if copyright_line() not in (folder / "LICENSE.txt").read_text():
            raise Failure("LICENSE.txt is not the licence")
        notes.append(f"{package.name}: {', '.join(n.split('/', 1)[1] for n in names)}")

        numbers, strings, kinds = version_resource(folder / "wintrel.exe")
        want = {"ProductName": "Wintrel", "ProductVersion": version, "FileVersion": version,
                "LegalCopyright": copyright_line(), "OriginalFilename": "wintrel.exe"}
        wrong = {k: strings.get(k) for k, v in want.items() if strings.get(k) != v}
        if numbers != tuple(int(p) for p in (version + ".0.0.0").split(".")[:4]) or wrong \
                or not strings.get("FileDescription"):
            raise Failure(f"the version resource: {numbers}, {strings}")
        for kind in ("RT_ICON", "RT_GROUP_ICON", "RT_MANIFEST", "RT_VERSION"):
            if kind not in kinds:
                raise Failure(f"wintrel.exe has no {kind} resource (it has {kinds})")
        notes.append("version resource: " + ", ".join(f"{k} {strings[k]!r}" for k in sorted(strings))
                     + f"; file version {'.'.join(map(str, numbers))}; with icon and manifest")

        from run_e2e import end_with_escape, wait_overlay
        from wine_harness import Session
        with Session(build_dir, ROOT / "build" / "wine-prefix", out / "wine",
                     log=lambda m: print(m, flush=True)) as session:
            program = session.launch(folder / "wintrel.exe")
            overlay = wait_overlay(session, program)
            shot = session.screenshot("unpacked-wintrel")
            end_with_escape(session, program)
        notes.append(f"under Wine from the unpacked zip: overlay {overlay.rect}, screenshot "
                     f"{shot.path}; Esc ended it with 0")
        return notes

    return x11_native.report("the Windows zip, its version and a run under Wine", steps)


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("kind", choices=["deb", "zip"])
    ap.add_argument("--package", type=Path)
    ap.add_argument("--build-dir", type=Path, default=ROOT / "build" / "windows")
    ap.add_argument("--out", type=Path, default=ROOT / "build" / "package-check")
    args = ap.parse_args()
    version = project_version()
    out = (args.out / args.kind).resolve()
    out.mkdir(parents=True, exist_ok=True)
    # Ended from outside, the check still removes what it installed.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda *_: sys.exit(1))
    if args.kind == "deb":
        deb = args.package or ROOT / "build" / "packages" / f"wintrel_{version}_amd64.deb"
        return check_deb(deb.resolve(), out)
    package = args.package or ROOT / "build" / "packages" / f"wintrel-{version}-win64.zip"
    return check_zip(package.resolve(), args.build_dir.resolve(), out)


if __name__ == "__main__":
    sys.exit(main())

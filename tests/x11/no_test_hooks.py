#!/usr/bin/env python3
"""The program users run carries none of the read-back check of the end-to-end tests.

Each marker of that check (its environment variable, its report's fields, its class) is
looked for in the test build, where it must be found (so that the search itself is shown
to work), and in the program, where it must not be: as text in the file (what `strings`
shows) and among its symbols (what `nm` shows).

usage: no_test_hooks.py PROGRAM TEST_BUILD
"""

import subprocess
import sys

TEXTS = [b"WINTREL_X11_READBACK", b"mismatched=", b"exposed_uploads="]
SYMBOLS = ["Readback"]


def symbols(path: str) -> str:
    return subprocess.run(["nm", "-C", path], capture_output=True, text=True, check=True).stdout


def main() -> int:
    program, test_build = sys.argv[1], sys.argv[2]
    blobs = {p: open(p, "rb").read() for p in (program, test_build)}
    names = {p: symbols(p) for p in (program, test_build)}
    bad = []
    for text in TEXTS:
        if text not in blobs[test_build]:
            bad.append(f"{text.decode()!r} not found in the test build {test_build}")
        if text in blobs[program]:
            bad.append(f"{text.decode()!r} found in the program {program}")
    for name in SYMBOLS:
        if name not in names[test_build]:
            bad.append(f"no symbol {name!r} in the test build {test_build}")
        if name in names[program]:
            bad.append(f"a symbol {name!r} in the program {program}")
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Plants small faults in one source file, one at a time, and tells which the tests catch.

    scripts/mutants.py platform/runtime/runtime_impl.cpp --seed 7 --count 25

Each fault is one of: a relational operator swapped (< <= > >= == !=), an integer literal
off by one, a call or assignment statement deleted, an if/while condition negated, two
adjacent call statements swapped. The sample draws a kind at random, then a place of that
kind, so that the many literals do not crowd the other kinds out (--uniform draws places
alike over all kinds instead); a fault that does not compile, or that gives the same text
as another, is set aside and another one drawn.

With --tree REF the faults go into a copy of that commit under build/mutants/ (built there
once), so that the working tree can change meanwhile. Otherwise, for every fault the file
is changed in place (the original is kept beside it as
FILE.mutant-orig until it is written back, also after Ctrl-C; a later run puts back a copy
left by a run that was killed), only the test programs built from the file are rebuilt
(ninja, in an already configured build folder: `cmake --preset linux` and one build
first), and they are run with a time limit: gtest programs directly, stopping at their
first failure, other tests through ctest. A fault is caught when a test fails, crashes or
runs out of time. At the end the original is back, the list of survivors is printed with
their diffs, and the tests are rebuilt from the original.

A developer's tool, not a step of the test suite. On 2 cores a fault costs 5 to 30 s
(compile one file, link the test programs built from it, run them until the first
failure); 25 faults of the runtime about 4 minutes, once the tree is built. Survivors are
to be read: some are equivalent (a swap of two calls whose order nothing can see, a
statement that repeats what the line before did), and they are listed with their diffs.
"""

from __future__ import annotations

import argparse
import difflib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

KINDS = ("relational", "literal", "delete", "negate", "swap")


@dataclass
class Mutant:
    kind: str
    start: int  # offset in the original text
    end: int
    replacement: str
    line: int
    what: str
    # A second edit (the swap of two statements is two edits).
    start2: int = -1
    end2: int = -1
    replacement2: str = ""

    def apply(self, text: str) -> str:
        edits = [(self.start, self.end, self.replacement)]
        if self.start2 >= 0:
            edits.append((self.start2, self.end2, self.replacement2))
        for s, e, r in sorted(edits, reverse=True):
            text = text[:s] + r + text[e:]
        return text


# ---------------------------------------------------------------- reading the source


def code_mask(text: str) -> list[bool]:
    """True for every character that is code: not in a comment, a string or character
    literal, or a preprocessor line."""
    n = len(text)
    mask = [True] * n
    i = 0
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            i += 1
            continue
        if line_start and c == "#":
            # A preprocessor line, with its continuations.
            j = i
            while j < n:
                k = text.find("\n", j)
                if k < 0:
                    k = n
                if k > 0 and text[k - 1] == "\\":
                    j = k + 1
                    continue
                j = k
                break
            for k in range(i, j):
                mask[k] = False
            i = j
            continue
        line_start = c == "\n"
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            for k in range(i, j):
                mask[k] = False
            i = j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                mask[k] = False
            i = j
            continue
        m = re.match(r'R"([^(\s]*)\(', text[i:])
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + m.group(1) + '"'
            j = text.find(close, i + m.end())
            j = n if j < 0 else j + len(close)
            for k in range(i, j):
                mask[k] = False
            i = j
            continue
        if c in "\"'":
            # A digit separator (1'000) is no character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            j = min(n, j + 1)
            for k in range(i, j):
                mask[k] = False
            i = j
            continue
        i += 1
    return mask


def is_code(mask: list[bool], start: int, end: int) -> bool:
    return all(mask[start:end])


def line_of(text: str, pos: int) -> int:
    return text.count("\n", 0, pos) + 1


def match_paren(text: str, mask: list[bool], open_pos: int) -> int:
    """The offset just past the bracket that closes the one at open_pos, or -1."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = []
    for i in range(open_pos, len(text)):
        if not mask[i]:
            continue
        c = text[i]
        if c in pairs:
            stack.append(pairs[c])
        elif c in ")]}":
            if not stack or stack[-1] != c:
                return -1
            stack.pop()
            if not stack:
                return i + 1
    return -1


def statement_end(text: str, mask: list[bool], start: int) -> int:
    """The offset just past the ';' that ends the statement starting at `start` (brackets
    balanced), or -1 when a '{' or '}' at depth 0 comes first."""
    depth = 0
    for i in range(start, len(text)):
        if not mask[i]:
            continue
        c = text[i]
        if c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
            if depth < 0:
                return -1
        elif c in "{}" and depth == 0:
            return -1
        elif c == ";" and depth == 0:
            return i + 1
    return -1


KEYWORDS = {
    "return", "const", "constexpr", "static", "auto", "if", "else", "for", "while", "do", "switch",
    "case", "default", "break", "continue", "goto", "using", "namespace", "typedef", "struct",
    "class", "enum", "template", "typename", "delete", "new", "throw", "co_return", "inline",
    "unsigned", "signed", "int", "bool", "char", "double", "float", "void", "long", "short",
    "friend", "public", "private", "protected", "operator", "static_assert", "virtual", "explicit",
}

CALL_RE = re.compile(r"(?:[A-Za-z_]\w*(?:\(\))?(?:\.|->|::))*([A-Za-z_]\w*)\(")
ASSIGN_RE = re.compile(
    r"(\*?[A-Za-z_][\w.\->\[\]]*(?:\[[^\]\n]*\])?)\s*(=|\+=|-=|\*=|/=|%=|\|=|&=|\^=|<<=|>>=)\s"
)
INCDEC_RE = re.compile(r"(?:\+\+|--)[A-Za-z_][\w.\->\[\]]*;|[A-Za-z_][\w.\->\[\]]*(?:\+\+|--);")


def statements(text: str, mask: list[bool]) -> list[tuple[int, int, str]]:
    """Expression statements that are a call or an assignment: (start, end, 'call'|'assign').
    They begin at the start of a line or after `if (...)`, `else`, `case ...:` or
    `default:` on the same line."""
    found = []
    for m in re.finditer(r"^[ \t]*", text, re.M):
        pos = m.end()
        if pos >= len(text) or not mask[pos]:
            continue
        # Skip prefixes that put a statement on the same line.
        while True:
            rest = text[pos:]
            p = re.match(r"(?:else\s+)?(?:if|while|for)\s*\(", rest)
            if p:
                close = match_paren(text, mask, pos + p.end() - 1)
                if close < 0:
                    break
                q = close
                while q < len(text) and text[q] == " ":
                    q += 1
                if q >= len(text) or text[q] in "{\n":
                    break
                pos = q
                continue
            p = re.match(r"else\s+(?!if\b)", rest)
            if p and not rest.startswith("else {") and not rest.startswith("else\n"):
                pos += p.end()
                continue
            p = re.match(r"(?:case\s[^:\n]*|default)\s*:\s+(?=\S)", rest)
            if p and "::" not in p.group(0):
                pos += p.end()
                continue
            break
        rest = text[pos:pos + 300]
        kind = None
        c = CALL_RE.match(rest)
        if c and c.group(1) not in KEYWORDS and rest.split("(", 1)[0].split("::")[0] not in KEYWORDS:
            close = match_paren(text, mask, pos + c.end() - 1)
            if close > 0:
                after = text[close:close + 1]
                if after == ";":
                    kind = "call"
                elif after in ".-":  # a chained call: a.b().c(); keep it as one call
                    kind = "call"
        if kind is None:
            a = ASSIGN_RE.match(rest)
            if a and a.group(1).split(".")[0].split("->")[0] not in KEYWORDS:
                kind = "assign"
            elif INCDEC_RE.match(rest):
                kind = "assign"
        if kind is None:
            continue
        end = statement_end(text, mask, pos)
        if end < 0 or not is_code(mask, pos, end):
            # A statement with a lambda or a comment inside is left alone.
            continue
        found.append((pos, end, kind))
    return found


# ---------------------------------------------------------------- the sites of each kind


def sites(text: str) -> dict[str, list[Mutant]]:
    mask = code_mask(text)
    out: dict[str, list[Mutant]] = {k: [] for k in KINDS}

    def excluded_line(pos: int) -> bool:
        ls = text.rfind("\n", 0, pos) + 1
        le = text.find("\n", pos)
        line = text[ls:le if le >= 0 else len(text)]
        return "static_assert" in line

    # Relational operators between spaces, as the formatter lays out binary operators.
    swaps = {"<": ["<=", ">"], "<=": ["<", ">="], ">": [">=", "<"], ">=": [">", "<="],
             "==": ["!="], "!=": ["=="]}
    for m in re.finditer(r"(?<= )(<=|>=|==|!=|<|>)(?= )", text):
        if not is_code(mask, m.start(), m.end()) or excluded_line(m.start()):
            continue
        # `template <typename T> ` and the like: no comparison.
        before = text[max(0, m.start() - 12):m.start()]
        if before.rstrip().endswith("template"):
            continue
        for r in swaps[m.group(1)]:
            out["relational"].append(Mutant("relational", m.start(), m.end(), r, line_of(text, m.start()),
                                            f"'{m.group(1)}' -> '{r}'"))

    # Integer literals.
    for m in re.finditer(r"(?<![\w.'])(0[xX][0-9a-fA-F']+|\d[\d']*)([uUlL]*)(?![\w.'])", text):
        if not is_code(mask, m.start(), m.end()) or excluded_line(m.start()):
            continue
        digits = m.group(1).replace("'", "")
        value = int(digits, 16) if digits.lower().startswith("0x") else int(digits, 10)
        if digits.startswith("0") and len(digits) > 1 and not digits.lower().startswith("0x"):
            continue  # octal: leave it
        for v in ([value + 1, value - 1] if value > 0 else [value + 1]):
            lit = (hex(v) if digits.lower().startswith("0x") else str(v)) + m.group(2)
            out["literal"].append(Mutant("literal", m.start(), m.end(), lit, line_of(text, m.start()),
                                         f"{m.group(0)} -> {lit}"))

    # Statements deleted, and adjacent calls swapped.
    stmts = statements(text, mask)
    for s, e, kind in stmts:
        body = " ".join(text[s:e].split())
        out["delete"].append(Mutant("delete", s, e, ";", line_of(text, s),
                                    f"deleted {kind}: {body[:70]}"))
    for (s1, e1, k1), (s2, e2, k2) in zip(stmts, stmts[1:]):
        if k1 != "call" or k2 != "call":
            continue
        gap = text[e1:s2]
        # Next to each other: only white space between, on consecutive lines at one indent.
        if gap.strip() or gap.count("\n") != 1:
            continue
        ls1 = text.rfind("\n", 0, s1) + 1
        ls2 = text.rfind("\n", 0, s2) + 1
        if text[ls1:s1] != text[ls2:s2] or text[ls1:s1].strip():
            continue
        a, b = text[s1:e1], text[s2:e2]
        if a == b:
            continue
        out["swap"].append(Mutant("swap", s1, e1, b, line_of(text, s1),
                                  f"swapped: {' '.join(a.split())[:40]} <-> {' '.join(b.split())[:40]}",
                                  s2, e2, a))

    # Conditions of if and while negated (after an init-statement, only the condition).
    for m in re.finditer(r"\b(if|while)\s*\(", text):
        if not is_code(mask, m.start(), m.end()):
            continue
        if text[max(0, m.start() - 9):m.start()].strip().endswith("constexpr"):
            continue
        open_pos = m.end() - 1
        close = match_paren(text, mask, open_pos)
        if close < 0:
            continue
        inner_start = open_pos + 1
        depth = 0
        for i in range(open_pos + 1, close - 1):
            if not mask[i]:
                continue
            if text[i] in "([{":
                depth += 1
            elif text[i] in ")]}":
                depth -= 1
            elif text[i] == ";" and depth == 0:
                inner_start = i + 1
        cond = text[inner_start:close - 1].strip()
        lead = len(text[inner_start:close - 1]) - len(text[inner_start:close - 1].lstrip())
        s = inner_start + lead
        e = s + len(cond)
        out["negate"].append(Mutant("negate", s, e, f"!({cond})", line_of(text, s),
                                    f"{m.group(1)} ({' '.join(cond.split())[:60]}) negated"))
    return out


# ---------------------------------------------------------------- the build and the tests


def run(cmd, cwd=None, timeout=None, capture=True):
    return subprocess.run(cmd, cwd=cwd, timeout=timeout, text=True,
                          stdout=subprocess.PIPE if capture else None,
                          stderr=subprocess.STDOUT if capture else None)


def object_of(build: Path, source: Path) -> str:
    commands = json.loads((build / "compile_commands.json").read_text())
    for c in commands:
        if Path(c["file"]).resolve() == source.resolve():
            out = c.get("output")
            if out:
                return out
            m = re.search(r"-o\s+(\S+)", c["command"])
            if m:
                return m.group(1)
    raise SystemExit(f"{source} is not compiled in {build}")


def dependents(build: Path, target: str) -> set[str]:
    """Every build output that depends on `target`, through ninja's graph."""
    seen: set[str] = set()
    todo = [target]
    while todo:
        batch, todo = todo[:200], todo[200:]
        r = run(["ninja", "-C", str(build), "-t", "query", *batch])
        section = None
        for line in r.stdout.splitlines():
            if not line.startswith(" "):
                section = None
                continue
            s = line.strip()
            if s in ("input:", "outputs:", "validations:"):
                section = s
                continue
            if section == "outputs:" and s not in seen:
                seen.add(s)
                todo.append(s)
    return seen


@dataclass
class TestPlan:
    gtest_programs: list[str] = field(default_factory=list)  # paths relative to the build
    ctest_names: list[str] = field(default_factory=list)
    targets: list[str] = field(default_factory=list)  # ninja targets to rebuild


def plan(build: Path, source: Path) -> TestPlan:
    obj = object_of(build, source)
    outs = {o for o in dependents(build, obj) if not o.endswith((".o", ".a"))}
    info = json.loads(run(["ctest", "--test-dir", str(build), "--show-only=json-v1"]).stdout)
    if any(t["name"].endswith("_NOT_BUILT") for t in info.get("tests", [])):
        # The test programs list their tests once built: build everything once.
        print("building the tree once ...", flush=True)
        r = run(["ninja", "-C", str(build)])
        if r.returncode != 0:
            raise SystemExit(r.stdout[-3000:] + "\nthe tree does not build")
        info = json.loads(run(["ctest", "--test-dir", str(build), "--show-only=json-v1"]).stdout)
    p = TestPlan()
    needed = set()
    for t in info.get("tests", []):
        cmd = t.get("command") or []
        if not cmd:
            continue
        rel = [os.path.relpath(a, build) if os.path.isabs(a) else a for a in cmd]
        if rel[0] in outs and any(a.startswith("--gtest_filter") for a in cmd[1:]):
            if rel[0] not in p.gtest_programs:
                p.gtest_programs.append(rel[0])
            needed.add(rel[0])
            continue
        # Other tests that run a program built from the file (directly, or named in an
        # argument of a script) go through ctest.
        used = [o for o in outs if any(a == o or a.endswith("=" + o) or a.endswith("/" + o) for a in rel)]
        if used:
            p.ctest_names.append(t["name"])
            needed.update(used)
    p.targets = sorted(needed)
    return p


def build_targets(build: Path, targets: list[str], jobs: int) -> tuple[bool, str]:
    r = run(["ninja", "-C", str(build), f"-j{jobs}", *targets])
    return r.returncode == 0, r.stdout


FAILED_RE = re.compile(r"^\[  FAILED  \] (\S+\.\S+)", re.M)


def run_tests(build: Path, p: TestPlan, timeout: float, fail_fast: bool) -> tuple[bool, str]:
    """(caught, what failed)."""
    for exe in p.gtest_programs:
        # Where ctest runs it: the folder of its CMakeLists, which is the program's.
        path = (build / exe).resolve()
        args = [str(path), "--gtest_brief=1"]
        if fail_fast:
            args.append("--gtest_fail_fast")
        try:
            r = run(args, cwd=path.parent, timeout=timeout)
        except subprocess.TimeoutExpired:
            return True, f"{exe}: timed out after {timeout:.0f} s"
        if r.returncode != 0:
            failed = FAILED_RE.findall(r.stdout)
            if failed:
                uniq = list(dict.fromkeys(failed))
                return True, f"{Path(exe).name}: {', '.join(uniq[:4])}" + (" ..." if len(uniq) > 4 else "")
            return True, f"{Path(exe).name}: exit code {r.returncode} (crash)"
    if p.ctest_names:
        regex = "^(" + "|".join(re.escape(n) for n in p.ctest_names) + ")$"
        try:
            r = run(["ctest", "--test-dir", str(build), "-R", regex, "--timeout", str(int(timeout))],
                    timeout=timeout * 2)
        except subprocess.TimeoutExpired:
            return True, "ctest: timed out"
        if r.returncode != 0:
            failed = re.findall(r"\d+ - (\S+) \(", r.stdout)
            return True, "ctest: " + ", ".join(failed[:4])
    return False, ""


# ---------------------------------------------------------------- the run


class Restorer:
    """Keeps the original next to the file and puts it back, also on a signal."""

    def __init__(self, path: Path):
        self.path = path
        self.backup = path.with_name(path.name + ".mutant-orig")
        if self.backup.exists():
            print(f"putting back {path} from {self.backup}, left by a run that was stopped")
            shutil.copy2(self.backup, path)
            self.backup.unlink()
        self.original = path.read_bytes()
        self.changed = False
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, self._on_signal)

    def write(self, text: str):
        if not self.backup.exists():
            self.backup.write_bytes(self.original)
        self.changed = True
        self.path.write_text(text)

    def restore(self):
        if self.changed or self.backup.exists():
            self.path.write_bytes(self.original)
            if self.backup.exists():
                self.backup.unlink()
            self.changed = False

    def _on_signal(self, signum, frame):
        self.restore()
        print(f"\nstopped by signal {signum}; {self.path} is back as it was", file=sys.stderr)
        sys.exit(130)


def draw(all_sites: dict[str, list[Mutant]], rng: random.Random, uniform: bool):
    """Mutants in the order of the sample: a kind at random, then a place of that kind."""
    pools = {k: list(v) for k, v in all_sites.items() if v}
    for v in pools.values():
        rng.shuffle(v)
    while pools:
        if uniform:
            total = sum(len(v) for v in pools.values())
            pick = rng.randrange(total)
            for k, v in pools.items():
                if pick < len(v):
                    break
                pick -= len(v)
        else:
            k = rng.choice(sorted(pools))
        yield pools[k].pop()
        if not pools[k]:
            del pools[k]


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("source", help="the source file to plant faults in")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=20, help="faults that compile, to try")
    ap.add_argument("--build-dir", default="build/linux")
    ap.add_argument("--tree", help="plant the faults in a copy of this commit (built under "
                    "build/mutants/) rather than in the working tree")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--timeout", type=float, default=0,
                    help="seconds per test program (default: 5 x its clean run, at least 30)")
    ap.add_argument("--uniform", action="store_true",
                    help="draw places uniformly over all kinds instead of a kind first")
    ap.add_argument("--kinds", default=",".join(KINDS), help="comma-separated subset of " + ",".join(KINDS))
    ap.add_argument("--lines", default="", help="only places on these lines, e.g. 120-180")
    ap.add_argument("--only", help="run only the test programs (and ctest tests) whose names "
                    "match this regular expression: quicker, but it may miss what others catch")
    ap.add_argument("--list", action="store_true", help="print the sample without running it")
    ap.add_argument("--all-failures", action="store_true",
                    help="run every test of a caught fault (slower) to list all that fail")
    ap.add_argument("--json", help="write the results here")
    args = ap.parse_args()
    if args.json:
        args.json = str(Path(args.json).resolve())

    os.chdir(ROOT)
    if args.tree:
        # A copy of the tree at that commit, with its own build, so that the sample measures
        # what was committed, whatever the working tree holds meanwhile.
        sha = run(["git", "rev-parse", "--verify", args.tree + "^{commit}"]).stdout.strip()
        if not re.fullmatch(r"[0-9a-f]{40}", sha):
            print(f"{args.tree} names no commit", file=sys.stderr)
            return 2
        scratch = ROOT / "build" / "mutants" / f"tree-{sha[:12]}"
        if not (scratch / "CMakeLists.txt").exists():
            scratch.mkdir(parents=True, exist_ok=True)
            archive = subprocess.Popen(["git", "archive", sha], stdout=subprocess.PIPE)
            subprocess.run(["tar", "-x", "-C", str(scratch)], stdin=archive.stdout, check=True)
            archive.wait()
        os.chdir(scratch)
        print(f"in a copy of {args.tree} ({sha[:12]}): {scratch}")
    source = Path(args.source)
    build = Path(args.build_dir)
    if args.tree and not (build / "build.ninja").exists():
        r = run(["cmake", "--preset", "linux"])
        if r.returncode != 0:
            print(r.stdout[-3000:], file=sys.stderr)
            return 2
    if not (build / "build.ninja").exists():
        print(f"{build} is not configured: run `cmake --preset linux` and build once", file=sys.stderr)
        return 2
    restorer = Restorer(source)
    text = restorer.original.decode()
    kinds = [k for k in args.kinds.split(",") if k]
    all_sites = {k: v for k, v in sites(text).items() if k in kinds}
    if args.lines:
        lo, _, hi = args.lines.partition("-")
        lo, hi = int(lo), int(hi or lo)
        all_sites = {k: [m for m in v if lo <= m.line <= hi] for k, v in all_sites.items()}
    print(f"{source}: " + ", ".join(f"{len(v)} {k}" for k, v in all_sites.items()) + " places")
    rng = random.Random(args.seed)

    if args.list:
        seen = set()
        shown = 0
        for m in draw(all_sites, rng, args.uniform):
            t = m.apply(text)
            if t in seen:
                continue
            seen.add(t)
            shown += 1
            print(f"  {shown:3d}. line {m.line:4d} {m.kind:10s} {m.what}")
            if shown >= args.count:
                break
        return 0

    p = plan(build, source)
    if args.only:
        # A quick look: only these programs (the figures then say less than a full run).
        keep = re.compile(args.only)
        p.gtest_programs = [g for g in p.gtest_programs if keep.search(Path(g).name)]
        p.ctest_names = [n for n in p.ctest_names if keep.search(n)]
        p.targets = [t for t in p.targets if keep.search(Path(t).name)]
    if not p.targets:
        print(f"no test is built from {source}", file=sys.stderr)
        return 2
    print(f"rebuilds: {' '.join(p.targets)}")
    print(f"runs: {' '.join(Path(g).name for g in p.gtest_programs)}"
          + (f" and {len(p.ctest_names)} ctest tests" if p.ctest_names else ""))
    ok, log = build_targets(build, p.targets, args.jobs)
    if not ok:
        print(log[-3000:])
        print("the clean tree does not build", file=sys.stderr)
        return 2
    # A clean run, program by program; the quickest run first for every fault.
    times = {}
    for exe in p.gtest_programs + ([None] if p.ctest_names else []):
        one = TestPlan([exe] if exe else [], [] if exe else p.ctest_names, [])
        t0 = time.monotonic()
        caught, what = run_tests(build, one, 3600, False)
        times[exe] = time.monotonic() - t0
        if caught:
            print(f"the clean tree fails its tests ({what}); nothing to measure", file=sys.stderr)
            return 2
    p.gtest_programs.sort(key=lambda e: times[e])
    clean = sum(times.values())
    timeout = args.timeout or max(30.0, 5 * max(times.values()))
    print("clean run: " + ", ".join(f"{Path(e).name if e else 'ctest'} {t:.1f} s" for e, t in times.items())
          + f"; limit per program {timeout:.0f} s")

    results = []
    seen = {text}
    started = time.monotonic()
    try:
        for m in draw(all_sites, rng, args.uniform):
            if len(results) >= args.count:
                break
            mutated = m.apply(text)
            if mutated in seen:
                continue
            seen.add(mutated)
            restorer.write(mutated)
            t = time.monotonic()
            ok, log = build_targets(build, p.targets, args.jobs)
            if not ok:
                restorer.restore()
                print(f"  -- line {m.line:4d} {m.kind:10s} {m.what}: does not compile, drawn again")
                continue
            c, what = run_tests(build, p, timeout, not args.all_failures)
            restorer.restore()
            diff = "".join(difflib.unified_diff(text.splitlines(True), mutated.splitlines(True),
                                                str(source), str(source) + " (planted)", n=1))
            results.append({"kind": m.kind, "line": m.line, "what": m.what, "caught": c,
                            "by": what, "diff": diff, "seconds": round(time.monotonic() - t, 1)})
            print(f"  {len(results):3d}. line {m.line:4d} {m.kind:10s} {m.what}\n"
                  f"       {'caught by ' + what if c else 'SURVIVED'}", flush=True)
    finally:
        restorer.restore()

    n = len(results)
    k = sum(r["caught"] for r in results)
    survivors = [r for r in results if not r["caught"]]
    print(f"\n{source}, seed {args.seed}: {k} of {n} caught"
          + (f" ({100 * k / n:.0f} %)" if n else "")
          + f", {time.monotonic() - started:.0f} s")
    by_kind = {}
    for r in results:
        a = by_kind.setdefault(r["kind"], [0, 0])
        a[0] += r["caught"]
        a[1] += 1
    print("  " + ", ".join(f"{kind} {a[0]}/{a[1]}" for kind, a in sorted(by_kind.items())))
    for r in survivors:
        print(f"\nsurvivor, line {r['line']} ({r['kind']}): {r['what']}\n{r['diff']}")
    if args.json:
        Path(args.json).write_text(json.dumps({"source": str(source), "seed": args.seed, "caught": k,
                                               "total": n, "results": results}, indent=1))
    # Leave the build as the original source makes it.
    build_targets(build, p.targets, args.jobs)
    return 0


if __name__ == "__main__":
    sys.exit(main())

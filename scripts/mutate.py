#!/usr/bin/env python3
"""Plants single-line faults in the sources one at a time and reports the ones
no test catches.

For each fault the script writes the changed line into the source file, builds
the test program of the file's folder (tests/<folder>, target test_<folder>) in
its own build tree, runs that folder's tests (ctest label <folder>, and the
labels given with --labels besides) and puts the file back. A fault that no test fails on "survives"; the survivors are
listed with file, line and the change at the end.

What it plants, on one line at a time:
  relational   <  <->  <=,  >  <->  >=,  ==  <->  !=
  constant     an integer literal moved by one (down, or 0 and 1 up)
  condition    the condition of an if made true or false, of a while false
  skip-call    a checked call left out: `!f(x)` and `f(x) != k` become false
               (the call reported success without running)
  drop-one     a `+ 1` or `- 1` left out

Which lines: the named files or folders (--files), else the lines changed since
--base (working tree against that revision). Without either the base is
origin/main, else the newest tag, else the merge-base with main when HEAD is
on another branch, else HEAD~1.

Every file is put back whatever happens: after each fault, on any exception,
on Ctrl-C, SIGTERM or SIGHUP. The file's original bytes are also kept under
<build>/mutate-backup while it is changed, and a later run puts back whatever
a killed run left there before it starts. The run ends by checking that the
working tree's sources match what they were at the start.
"""

import argparse
import fnmatch
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SOURCE_EXTS = (".cpp", ".h")
# Folders whose sources are not faulted: the tests themselves and the
# benchmark and fuzz programs.
SKIP_FOLDERS = {"tests", "bench", "fuzz", "cmake", "scripts"}


# ---------------------------------------------------------------------------
# Finding what to fault


def run(cmd, **kw):
    return subprocess.run(cmd, cwd=ROOT, text=True, capture_output=True, **kw)


def git_ok(*args):
    return run(["git", *args]).returncode == 0


def default_base():
    if git_ok("rev-parse", "--verify", "-q", "origin/main"):
        return "origin/main"
    tag = run(["git", "describe", "--tags", "--abbrev=0"])
    if tag.returncode == 0 and tag.stdout.strip():
        return tag.stdout.strip()
    branch = run(["git", "rev-parse", "--abbrev-ref", "HEAD"]).stdout.strip()
    if branch != "main" and git_ok("rev-parse", "--verify", "-q", "main"):
        mb = run(["git", "merge-base", "HEAD", "main"]).stdout.strip()
        head = run(["git", "rev-parse", "HEAD"]).stdout.strip()
        if mb and mb != head:
            return mb
    return "HEAD~1"


def is_source(path):
    if not path.endswith(SOURCE_EXTS) or "/" not in path:
        return False
    return path.split("/", 1)[0] not in SKIP_FOLDERS


def changed_lines(base):
    """{path: set(line numbers)} of the lines the working tree changed since base."""
    diff = run(["git", "diff", "-U0", "--no-color", "--no-ext-diff", base, "--"])
    if diff.returncode != 0:
        sys.exit("mutate: git diff against %s failed: %s" % (base, diff.stderr.strip()))
    lines = {}
    path = None
    for text in diff.stdout.splitlines():
        if text.startswith("+++ "):
            name = text[4:]
            path = name[2:] if name.startswith("b/") else None
            if path is not None and not is_source(path):
                path = None
        elif text.startswith("@@") and path is not None:
            m = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", text)
            start, count = int(m.group(1)), int(m.group(2) or "1")
            lines.setdefault(path, set()).update(range(start, start + count))
    return lines


def named_files(patterns):
    tracked = run(["git", "ls-files"]).stdout.split()
    untracked = run(["git", "ls-files", "--others", "--exclude-standard"]).stdout.split()
    known = [p for p in tracked + untracked if is_source(p) and os.path.exists(os.path.join(ROOT, p))]
    files = {}
    for pattern in patterns:
        pattern = os.path.relpath(os.path.abspath(pattern), ROOT) if os.path.isabs(pattern) else pattern
        pattern = pattern.rstrip("/")
        hits = [p for p in known if p == pattern or p.startswith(pattern + "/") or fnmatch.fnmatch(p, pattern)]
        if not hits:
            sys.exit("mutate: no source file matches %r" % pattern)
        for p in hits:
            files[p] = None  # every line
    return files


# ---------------------------------------------------------------------------
# The faults


def code_mask(lines):
    """Per line, the text with string and character literals and comments
    blanked out (same length), so that faults land in code only. Preprocessor
    lines are blanked whole."""
    out = []
    in_block = False
    for line in lines:
        chars = list(line)
        i, n = 0, len(line)
        if not in_block and line.lstrip().startswith("#"):
            out.append(" " * n)
            continue
        while i < n:
            if in_block:
                end = line.find("*/", i)
                stop = n if end < 0 else end + 2
                for k in range(i, stop):
                    chars[k] = " "
                in_block = end < 0
                i = stop
                continue
            c = line[i]
            if line.startswith("//", i):
                for k in range(i, n):
                    chars[k] = " "
                break
            if line.startswith("/*", i):
                in_block = True
                continue
            if c == '"' and re.search(r'R$', line[:i]) and re.match(r'"([^(]*)\(', line[i:]):
                # A raw string on one line; one spanning lines is rare in this
                # code and its body is left unfaulted up to the line end.
                delim = re.match(r'"([^(]*)\(', line[i:]).group(1)
                end = line.find(")" + delim + '"', i)
                stop = n if end < 0 else end + len(delim) + 2
                for k in range(i, stop):
                    chars[k] = " "
                i = stop
                continue
            if c in "\"'":
                # A digit separator (1'000) is not a character literal.
                if c == "'" and i > 0 and line[i - 1].isalnum() and re.match(r"'[0-9a-fA-F]", line[i:]):
                    i += 1
                    continue
                k = i + 1
                while k < n and line[k] != c:
                    k += 2 if line[k] == "\\" else 1
                for j in range(i, min(k + 1, n)):
                    chars[j] = " "
                i = k + 1
                continue
            i += 1
        out.append("".join(chars))
    return out


REL_SWAP = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
REL_RE = re.compile(r"(?<= )(<=|>=|==|!=|<|>)(?= )")
NUM_RE = re.compile(r"(?<![\w.'])(0[xX][0-9a-fA-F']+|\d[\d']*)([uUlL]*)(?![\w.'])")
DROP_RE = re.compile(r" ([+-]) 1(?![\w.'])")
CALL = r"[A-Za-z_][\w]*(?:(?:::|\.|->)[A-Za-z_]\w*)*\("
CALL_RE = re.compile(r"(?<![\w.>:])" + CALL)
SKIP_LINE_RE = re.compile(r"^\s*(static_assert|template\b|using\b|namespace\b|#)")


def closing_paren(code, open_at):
    depth = 0
    for k in range(open_at, len(code)):
        if code[k] == "(":
            depth += 1
        elif code[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return -1


def literal_value(text):
    t = text.replace("'", "")
    return int(t, 16) if t[:2] in ("0x", "0X") else int(t, 10)


def faults_of_line(line, code):
    """(kind, change, column, new line) for every fault planted on this line."""
    if SKIP_LINE_RE.match(code) or not code.strip():
        return []
    found = []

    for m in REL_RE.finditer(code):
        op = m.group(1)
        new = line[: m.start()] + REL_SWAP[op] + line[m.end() :]
        found.append(("relational", "'%s' -> '%s'" % (op, REL_SWAP[op]), m.start(), new))

    for m in NUM_RE.finditer(code):
        text, suffix = m.group(1), m.group(2)
        value = literal_value(text)
        hexa = text[:2] in ("0x", "0X")
        # One way only: a bound moved down by one (0 and 1 up), which a test
        # of the bound's edge catches as surely as the other way.
        moved = value + 1 if value <= 1 else value - 1
        shown = ("0x%X" % moved) if hexa else str(moved)
        new = line[: m.start()] + shown + suffix + line[m.end() :]
        found.append(("constant", "%s -> %s" % (text + suffix, shown + suffix), m.start(), new))

    for m in DROP_RE.finditer(code):
        new = line[: m.start()] + line[m.end() :]
        found.append(("drop-one", "'%s 1' dropped" % m.group(1), m.start(), new))

    for m in re.finditer(r"\b(if|while) \(", code):
        open_at = m.end() - 1
        close = closing_paren(code, open_at)
        if close < 0:
            continue
        inner = code[open_at + 1 : close]
        if ";" in inner:  # if (init; cond): leave the init, fault the condition
            semi = inner.rfind(";")
            cond_start = open_at + 1 + semi + 1
            while cond_start < close and code[cond_start] == " ":
                cond_start += 1
        else:
            cond_start = open_at + 1
        cond = line[cond_start:close]
        if cond.strip() in ("true", "false", ""):
            continue
        values = ("true", "false") if m.group(1) == "if" else ("false",)
        for value in values:
            new = line[:cond_start] + value + line[close:]
            shown = cond if len(cond) <= 50 else cond[:47] + "..."
            found.append(("condition", "%s (%s) -> %s (%s)" % (m.group(1), shown, m.group(1), value), cond_start, new))

    for m in CALL_RE.finditer(code):
        open_at = m.end() - 1
        close = closing_paren(code, open_at)
        if close < 0:
            continue
        name = code[m.start() : open_at]
        if name.split("::")[-1] in ("if", "while", "for", "switch", "return", "sizeof", "static_cast", "alignof"):
            continue
        start = m.start()
        before = code[:start].rstrip()
        after = code[close + 1 :]
        check = re.match(r" (!=|<|<=|==|>=|>) (-?\w+)", after)
        if before.endswith("!") and not before.endswith("!="):
            bang = code.rfind("!", 0, start)
            new = line[:bang] + "false" + line[close + 1 :]
        elif check:
            op, k = check.group(1), check.group(2)
            fails = op in ("!=", "<", "<=") or (op == "==" and k in ("-1", "0", "nullptr", "false"))
            new = line[:start] + ("false" if fails else "true") + line[close + 1 + check.end() :]
        else:
            continue
        if not re.search(r"(\bif \(|\bwhile \(|&&|\|\||=|return)", code[:start]):
            continue
        found.append(("skip-call", "%s(...) skipped as if it succeeded" % name, start, new))
    return found


class Fault:
    def __init__(self, path, line_no, kind, change, column, new_line, old_line):
        self.path, self.line_no, self.kind, self.change = path, line_no, kind, change
        self.column, self.new_line, self.old_line = column, new_line, old_line
        self.outcome, self.detail = None, ""

    def key(self):
        # Stable across edits that move the line: the file, the line's text,
        # the column and the change, not the line number.
        text = "%s|%s|%d|%s|%s" % (self.path, self.old_line.strip(), self.column, self.kind, self.change)
        return int(hashlib.sha1(text.encode()).hexdigest()[:8], 16)

    def where(self):
        return "%s:%d" % (self.path, self.line_no)


def faults_in(path, wanted_lines):
    with open(os.path.join(ROOT, path), encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    lines = text.split("\n")
    masked = code_mask(lines)
    faults = []
    for k, (line, code) in enumerate(zip(lines, masked)):
        if wanted_lines is not None and (k + 1) not in wanted_lines:
            continue
        for kind, change, col, new in faults_of_line(line, code):
            if new != line:
                faults.append(Fault(path, k + 1, kind, change, col, new, line))
    return faults


# ---------------------------------------------------------------------------
# Keeping the sources whole


class Restorer:
    """Puts every faulted file back: after each fault, at exit and on signals."""

    def __init__(self, backup_dir):
        self.backup_dir = backup_dir
        self.current = None  # (path, original bytes)

    def recover_leftovers(self):
        if not os.path.isdir(self.backup_dir):
            return
        for dirpath, _, names in os.walk(self.backup_dir):
            for name in names:
                saved = os.path.join(dirpath, name)
                rel = os.path.relpath(saved, self.backup_dir)
                with open(saved, "rb") as f:
                    data = f.read()
                self._write(rel, data)
                os.remove(saved)
                print("mutate: put back %s from an earlier run that was stopped" % rel, file=sys.stderr)

    def _write(self, rel, data):
        target = os.path.join(ROOT, rel)
        with open(target, "wb") as f:
            f.write(data)
        # A fresh time stamp, so that every build tree compiles the restored
        # text again rather than keeping an object made from a fault.
        now = time.time_ns()
        os.utime(target, ns=(now, now))

    def plant(self, path, original, faulted):
        saved = os.path.join(self.backup_dir, path)
        os.makedirs(os.path.dirname(saved), exist_ok=True)
        with open(saved, "wb") as f:
            f.write(original)
            f.flush()
            os.fsync(f.fileno())
        self.current = (path, original)
        self._write(path, faulted)

    def restore(self):
        if self.current is None:
            return
        path, original = self.current
        self._write(path, original)
        saved = os.path.join(self.backup_dir, path)
        if os.path.exists(saved):
            os.remove(saved)
        self.current = None


class Stop(Exception):
    pass


def on_signal(signum, _frame):
    raise Stop("signal %d" % signum)


def tree_state(paths):
    digests = {}
    for p in sorted(paths):
        with open(os.path.join(ROOT, p), "rb") as f:
            digests[p] = hashlib.sha1(f.read()).hexdigest()
    return digests


# ---------------------------------------------------------------------------
# Building and testing


def folder_of(path):
    return path.split("/", 1)[0]


def has_tests(folder):
    return os.path.isdir(os.path.join(ROOT, "tests", folder))


def configure(build):
    if os.path.exists(os.path.join(build, "CMakeCache.txt")):
        return
    # Optimised lightly (fast to compile, fast to run), asserts as in a
    # release, warnings not errors: a fault that only draws a warning is still
    # built and tested.
    cmd = [
        "cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
        "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG", "-DMARLUNE_WERROR=OFF",
    ]
    r = subprocess.run(cmd, text=True, capture_output=True)
    if r.returncode != 0:
        sys.exit("mutate: cmake configure failed:\n" + r.stdout[-3000:] + r.stderr[-3000:])


# Labels run besides each folder's own (--labels).
EXTRA_LABELS = []


def labels_of(folder):
    labels = [folder] if has_tests(folder) else []
    return labels + [label for label in EXTRA_LABELS if label not in labels]


def build_tests(build, folder, jobs):
    targets = []
    for label in labels_of(folder):
        if has_tests(label):
            targets += ["--target", "test_" + label]
    r = subprocess.run(["cmake", "--build", build, *targets, "-j", str(jobs)], text=True,
                       capture_output=True)
    return r.returncode == 0, r.stdout[-4000:] + r.stderr[-4000:]


FAILED_RE = re.compile(r"^\s*\d+ - (\S+) \((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception|[^)]*)\)", re.M)


# No file a test writes may grow past this: a fault that makes a test write without end (a
# printout that never stops) fails that test with SIGXFSZ instead of filling the disk.
MAX_TEST_FILE_BYTES = 1 << 30


def limit_file_size():
    import resource
    resource.setrlimit(resource.RLIMIT_FSIZE, (MAX_TEST_FILE_BYTES, MAX_TEST_FILE_BYTES))


def scratch_dirs():
    """The tests' scratch folders in the temporary directory (tests/… make them as marlune_*)."""
    tmp = os.environ.get("TMPDIR", "/tmp")
    try:
        return [os.path.join(tmp, n) for n in os.listdir(tmp) if n.startswith("marlune_")]
    except OSError:
        return []


def scratch_pid(path):
    """The process number a scratch folder is named with (marlune_<kind>_<pid>_…), or 0."""
    m = re.match(r"marlune_[a-z]+_(\d+)(?:_|$)", os.path.basename(path))
    return int(m.group(1)) if m else 0


def process_alive(pid):
    if pid <= 0:
        return True  # not named by a process: left alone
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def run_tests(build, folder, jobs, timeout):
    cmd = [
        "ctest", "--test-dir", build, "-L", "^(%s)$" % "|".join(labels_of(folder)), "-j", str(jobs),
        "--timeout", str(timeout), "--stop-on-failure", "--no-tests=error",
    ]
    scratch_before = set(scratch_dirs())
    try:
        r = subprocess.run(cmd, text=True, capture_output=True, timeout=timeout * 4 + 60,
                           preexec_fn=limit_file_size)
    except subprocess.TimeoutExpired:
        return False, "ctest did not finish"
    finally:
        # A test that a fault made hang or crash is killed before it removes its tables. Only
        # folders of processes that have ended go: another suite may be running beside this one.
        for d in set(scratch_dirs()) - scratch_before:
            if not process_alive(scratch_pid(d)):
                shutil.rmtree(d, ignore_errors=True)
    if r.returncode == 0:
        return True, ""
    # ctest lists the tests that did not run (skipped) before the failed ones: name a failed one.
    failed = r.stdout.split("The following tests FAILED:", 1)
    m = FAILED_RE.search(failed[1] if len(failed) == 2 else r.stdout)
    return False, ("%s (%s)" % (m.group(1), m.group(2))) if m else "tests failed"


# ---------------------------------------------------------------------------


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--files", nargs="*", default=[], help="files or folders to fault (all their lines)")
    p.add_argument("--base", default="", help="fault the lines changed since this revision")
    p.add_argument("--build", default=os.path.join(ROOT, "build-mutate"), help="build tree of its own")
    p.add_argument("--jobs", type=int, default=6)
    p.add_argument("--sample", type=float, default=1.0,
                   help="fraction of the faults to plant (0-1], chosen by a hash of the fault, so the "
                        "same faults are chosen again after unrelated edits")
    p.add_argument("--max", type=int, default=0, help="plant at most this many faults in each folder (the same ones again after edits elsewhere)")
    p.add_argument("--minutes", type=float, default=0, help="stop planting after this many minutes")
    p.add_argument("--timeout", type=int, default=0, help="seconds a test may take (default: from the first run)")
    p.add_argument("--labels", default="",
                   help="ctest labels to run besides the faulted folder's own (comma or space separated), "
                        "for code whose tests live in a folder above it")
    p.add_argument("--kinds", default="", help="comma-separated kinds to plant (default all)")
    p.add_argument("--list", action="store_true", help="list the faults without planting them")
    p.add_argument("--report", default="", help="also write the report to this file")
    args = p.parse_args()

    os.chdir(ROOT)
    EXTRA_LABELS.extend(label for label in re.split(r"[,\s]+", args.labels) if label)
    build = os.path.abspath(args.build)
    restorer = Restorer(os.path.join(build, "mutate-backup"))
    restorer.recover_leftovers()

    if args.files:
        targets = named_files(args.files)
        scope = "files " + " ".join(args.files)
    else:
        base = args.base or default_base()
        targets = changed_lines(base)
        scope = "lines changed since %s" % base
    faults = []
    for path in sorted(targets):
        faults += faults_in(path, targets[path])
    if args.kinds:
        kinds = set(args.kinds.split(","))
        faults = [f for f in faults if f.kind in kinds]
    untested = sorted({folder_of(f.path) for f in faults if not labels_of(folder_of(f.path))})
    faults = [f for f in faults if labels_of(folder_of(f.path))]
    total = len(faults)
    if args.sample < 1.0:
        faults = [f for f in faults if f.key() % 10000 < args.sample * 10000]
    if args.max:
        chosen = []
        for folder in sorted({folder_of(f.path) for f in faults}):
            chosen += sorted((f for f in faults if folder_of(f.path) == folder), key=Fault.key)[: args.max]
        faults = sorted(chosen, key=lambda f: (f.path, f.line_no, f.column))
    print("mutate: %s: %d faults, %d to plant" % (scope, total, len(faults)))
    if untested:
        print("mutate: no test folder for %s: not faulted" % ", ".join(untested))
    if args.list:
        for f in faults:
            print("  %s: %s: %s" % (f.where(), f.kind, f.change))
        return 0
    if not faults:
        return 0

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, on_signal)
    start_state = tree_state({f.path for f in faults})
    started = time.time()
    stopped = ""
    try:
        configure(build)
        timeouts = {}
        for folder in sorted({folder_of(f.path) for f in faults}):
            ok, log = build_tests(build, folder, args.jobs)
            if not ok:
                sys.exit("mutate: test_%s does not build without a fault:\n%s" % (folder, log))
            t0 = time.time()
            ok, detail = run_tests(build, folder, args.jobs, args.timeout or 600)
            if not ok:
                sys.exit("mutate: the %s tests fail without a fault: %s" % (folder, detail))
            timeouts[folder] = args.timeout or max(20, int((time.time() - t0) * 3) + 10)

        by_file = {}
        for f in faults:
            by_file.setdefault(f.path, []).append(f)
        done = 0
        for path, group in by_file.items():
            full = os.path.join(ROOT, path)
            with open(full, "rb") as fh:
                original = fh.read()
            lines = original.decode("utf-8", "surrogateescape").split("\n")
            folder = folder_of(path)
            for f in group:
                if args.minutes and time.time() - started > args.minutes * 60:
                    stopped = "time is up after %d of %d faults" % (done, len(faults))
                    break
                faulted = list(lines)
                faulted[f.line_no - 1] = f.new_line
                restorer.plant(path, original, "\n".join(faulted).encode("utf-8", "surrogateescape"))
                try:
                    built, _ = build_tests(build, folder, args.jobs)
                    if not built:
                        f.outcome = "not built"
                    else:
                        passed, detail = run_tests(build, folder, args.jobs, timeouts[folder])
                        f.outcome = "survived" if passed else "caught"
                        f.detail = detail
                finally:
                    restorer.restore()
                done += 1
                print("[%d/%d %ds] %s: %s: %s" % (done, len(faults), time.time() - started, f.where(), f.change,
                                                  f.outcome + (" by " + f.detail if f.detail else "")), flush=True)
            if stopped:
                break
    except Stop as e:
        stopped = "stopped by %s" % e
    finally:
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        restorer.restore()
        if tree_state(start_state.keys()) != start_state:
            print("mutate: WARNING: a source differs from its state at the start", file=sys.stderr)
        # The build tree holds objects compiled from the last fault; build the
        # restored sources now so the tree is whole for the next run.
        for folder in sorted({folder_of(f.path) for f in faults}):
            build_tests(build, folder, args.jobs)

    report = make_report(faults, scope, stopped)
    print(report)
    if args.report:
        with open(args.report, "w") as fh:
            fh.write(report)
    return 0


def make_report(faults, scope, stopped):
    out = ["", "mutate: %s" % scope]
    if stopped:
        out.append("mutate: %s" % stopped)
    survivors = [f for f in faults if f.outcome == "survived"]
    if survivors:
        out.append("Faults no test caught:")
        for f in survivors:
            out.append("  %s: %s: %s" % (f.where(), f.kind, f.change))
    out.append("")
    out.append("%-12s %8s %8s %9s %10s" % ("folder", "planted", "caught", "survived", "not built"))
    folders = sorted({folder_of(f.path) for f in faults if f.outcome})
    for folder in folders + ["all"]:
        mine = [f for f in faults if f.outcome and (folder == "all" or folder_of(f.path) == folder)]
        count = lambda o: sum(1 for f in mine if f.outcome == o)
        planted = count("caught") + count("survived")
        out.append("%-12s %8d %8d %9d %10d" % (folder, planted, count("caught"), count("survived"),
                                               count("not built")))
    out.append("(planted counts the faults that built; 'not built' ones the compiler refused)")
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:
        # The reader went away (| head); every file was put back on the way out.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        sys.exit(1)

#!/usr/bin/env python3
"""Time from starting a program in tmux to its first full screen, beside the sqlite3 shell.

Usage: first_screen_bench.py [--runs N] PROGRAM_COMMAND NEEDLE [PROGRAM_COMMAND NEEDLE ...]

Each command is started in a new tmux window (80 x 25, UTF-8) of a private server; the time runs
from the start until the pane's output holds NEEDLE (escape sequences left out), which tmux's
control mode reports as the output arrives, so no polling interval adds to it. The commands take
turns, so that the machine's load falls on all of them alike. Prints each command's median and
range in milliseconds, and its ratio to the first command's median.
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ESCAPES = re.compile(rb"\x1b(\[[0-9;?>=]*[ -/]*[@-~]|\][^\x07]*\x07|[()][0-9A-Za-z]|[=>78DEHMNOZc])")


def unescape(data):
    # Control mode writes bytes below 32 and the backslash as \ooo.
    return re.sub(rb"\\([0-7]{3})", lambda m: bytes([int(m.group(1), 8)]), data)


def time_one(client, command, needle, window):
    seen = b""
    start = time.perf_counter()
    client.stdin.write(f"new-window -d -n w{window} {quote(command)}\n".encode())
    client.stdin.flush()
    while True:
        line = client.stdout.readline()
        if not line:
            raise RuntimeError("tmux ended")
        if line.startswith(b"%output "):
            seen += ESCAPES.sub(b"", unescape(line.split(b" ", 2)[2].rstrip(b"\n")))
            if needle in seen:
                elapsed = time.perf_counter() - start
                client.stdin.write(f"kill-window -t w{window}\n".encode())
                client.stdin.flush()
                return elapsed


def quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def main(argv):
    runs = 30
    if len(argv) > 2 and argv[1] == "--runs":
        runs = int(argv[2])
        argv = argv[2:]
    pairs = list(zip(argv[1::2], (n.encode() for n in argv[2::2])))
    if not pairs:
        print(__doc__)
        return 2
    socket = os.path.join(tempfile.mkdtemp(), "tmux")
    env = dict(os.environ, LANG="C.UTF-8")
    subprocess.run(["tmux", "-S", socket, "-f", "/dev/null", "new-session", "-d", "-x", "80",
                    "-y", "25"], check=True, env=env)
    client = subprocess.Popen(["tmux", "-S", socket, "-C", "attach"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, env=env)
    times = [[] for _ in pairs]
    window = 0
    try:
        for _ in range(runs + 2):  # the first two warm the caches and are dropped
            for i, (command, needle) in enumerate(pairs):
                window += 1
                times[i].append(time_one(client, command, needle, window))
    finally:
        subprocess.run(["tmux", "-S", socket, "kill-server"], env=env)
    base = statistics.median(times[0][2:])
    for (command, _), t in zip(pairs, times):
        t = t[2:]
        m = statistics.median(t)
        print(f"{m * 1000:7.2f} ms  ({min(t) * 1000:.2f} .. {max(t) * 1000:.2f})  "
              f"{m / base:5.2f}x  {command}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

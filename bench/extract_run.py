#!/usr/bin/env python3
"""Runs tidewire-extract on every page of a folder, one after another, and reports the time
per page and the peak memory: the resident size of the program and its web engine helpers
together, sampled every 10 ms. Usage: extract_run.py PROGRAM FOLDER"""
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def tree_rss_kib(root):
    """Resident KiB of `root` and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    total, stack = 0, [root]
    while stack:
        pid = stack.pop()
        stack.extend(children.get(pid, []))
        try:
            with open(f"/proc/{pid}/status") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def main():
    program, folder = sys.argv[1], Path(sys.argv[2])
    pages = sorted(folder.glob("*.html"))
    times, peaks, failures, lengths = [], [], 0, []
    for page in pages:
        started = time.monotonic()
        # The answer goes to a file: a pipe nobody reads while sampling would fill and stall it.
        with tempfile.TemporaryFile() as answer:
            child = subprocess.Popen([program, "--json", "--base",
                                      "https://news.example.org/a/b.html", str(page)],
                                     stdout=answer, stderr=subprocess.DEVNULL)
            peak = 0
            while child.poll() is None:
                peak = max(peak, tree_rss_kib(child.pid))
                time.sleep(0.01)
            answer.seek(0)
            out = answer.read()
        times.append(time.monotonic() - started)
        peaks.append(peak)
        if child.returncode != 0:
            failures += 1
        else:
            lengths.append(len(out))
    print(f"pages: {len(pages)}, failed: {failures}")
    print(f"time per page: mean {statistics.mean(times):.3f} s, median "
          f"{statistics.median(times):.3f} s, max {max(times):.3f} s, total {sum(times):.1f} s")
    print(f"peak memory (program and web engine helpers): mean {statistics.mean(peaks) / 1024:.0f} MiB, "
          f"max {max(peaks) / 1024:.0f} MiB")
    if lengths:
        print(f"answer size: mean {statistics.mean(lengths) / 1024:.0f} KiB")


if __name__ == "__main__":
    main()

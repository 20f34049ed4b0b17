#!/usr/bin/env python3
"""Runs a command RUNS times (default 3) with its output discarded and prints
the best wall time and the best CPU time (user + system of the process and
its children) in seconds.  On a shared machine the CPU time is the steadier
figure; both are printed so that a ratio of either can be taken.
    bench/timed.py [--runs N] COMMAND ARGS..."""
import os
import subprocess
import sys
import time

args = sys.argv[1:]
runs = 3
if args[:1] == ["--runs"]:
    runs, args = int(args[1]), args[2:]
walls, cpus = [], []
for _ in range(runs):
    before = os.times()
    start = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    walls.append(time.perf_counter() - start)
    after = os.times()
    cpus.append((after.children_user - before.children_user) + (after.children_system - before.children_system))
print(f"{min(walls):.4f} {min(cpus):.4f}")

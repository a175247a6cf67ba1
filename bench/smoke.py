#!/usr/bin/python3
"""Runs one benchmark program as a smoke: one short pass (TARVELO_BENCH_SMOKE=1,
a short minimum time for the benchmarks that pick their own iteration count).

Fails when the program exits with a nonzero status, when a benchmark reports an
error (SkipWithError), or when the program prints no figure: no benchmark at
all, or one with neither a time nor a counter. A figure that misses its goal
does not fail: figures depend on the machine.

usage: smoke.py BENCHMARK_PROGRAM [ARGS...]
"""

import json
import math
import os
import subprocess
import sys
import tempfile


def figures(entry):
    """The numbers a benchmark entry reports (times and counters)."""
    skip = {"family_index", "per_family_instance_index", "repetitions", "repetition_index", "threads",
            "iterations"}
    found = []
    for key, value in entry.items():
        if key in skip or isinstance(value, bool) or not isinstance(value, (int, float)):
            continue
        if math.isfinite(value):
            found.append(key)
    return found


def check(report):
    """Problems found in a benchmark program's JSON report ([] when none)."""
    problems = []
    entries = report.get("benchmarks", [])
    if not entries:
        problems.append("no benchmark ran")
    for entry in entries:
        name = entry.get("name", "?")
        if entry.get("error_occurred"):
            problems.append(f"{name}: {entry.get('error_message', 'an error')}")
            continue
        counted = [k for k in figures(entry) if k not in ("real_time", "cpu_time")]
        if entry.get("real_time", 0) <= 0 and not counted:
            problems.append(f"{name}: no figure")
    return problems


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = argv[1]
    env = dict(os.environ, TARVELO_BENCH_SMOKE="1")
    with tempfile.TemporaryDirectory(prefix="tarvelo_bench_smoke_") as folder:
        out = os.path.join(folder, "report.json")
        command = [program, "--benchmark_min_time=0.01", f"--benchmark_out={out}",
                   "--benchmark_out_format=json"] + argv[2:]
        status = subprocess.run(command, env=env, check=False).returncode
        report = {}
        try:
            with open(out, encoding="utf-8") as f:
                report = json.load(f)
        except (OSError, ValueError) as e:
            print(f"smoke: {program}: no report ({e})", file=sys.stderr)
            return 1
    problems = check(report)
    if status != 0:
        problems.insert(0, f"exit status {status}")
    for p in problems:
        print(f"smoke: {os.path.basename(program)}: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""What a bridged exchange costs against a direct one, under wine: the vexa
library's GetVersionNum (one write, one read) through each path, each call
timed by the program (tools/spy/tests/exchange_bench.cpp), the paths taken in
turn for several rounds so that a change in the machine's load falls on all.

    python3 tools/bridge/tests/bench.py [--calls N] [--rounds R] [--before DIR]

Needs the win64 build (the bridge, both hosts and their layouts) and the
win32 build's reader_bench (the 32-bit program beside the 32-bit virtual
reader). --before DIR adds the bridged paths of another build of the bridge,
laid out as build/win64/tools/bridge is (a copy of it made before a change),
so that both are measured side by side in one run.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
WINE = os.path.join(ROOT, "cmake", "wine-run.sh")
LINE = re.compile(r"min ([\d.]+) p10 ([\d.]+) median ([\d.]+) p90 ([\d.]+) p99 ([\d.]+) mean ([\d.]+)")
FIELDS = ("min", "p10", "median", "p90", "p99")


def paths(bridge, before):
    win32 = os.path.join(ROOT, "build", "win32", "tools", "spy", "reader", "reader_bench.exe")
    rows = [
        ("direct: 64-bit program, 64-bit virtual reader", os.path.join(bridge, "direct", "bridge_bench_direct.exe")),
        ("bridged: 64-bit host, 64-bit virtual reader", os.path.join(bridge, "bridge_bench.exe")),
        ("direct: 32-bit program, 32-bit virtual reader", win32),
        ("bridged: 32-bit host, 32-bit virtual reader", os.path.join(bridge, "x86-layout", "bridge_bench.exe")),
    ]
    if before:
        rows += [
            ("before: bridged, 64-bit host", os.path.join(before, "bridge_bench.exe")),
            ("before: bridged, 32-bit host", os.path.join(before, "x86-layout", "bridge_bench.exe")),
        ]
    return rows


def run(program, calls):
    done = subprocess.run([WINE, program, str(calls)], capture_output=True, text=True, timeout=1800,
                          cwd=os.path.dirname(program))
    found = LINE.search(done.stdout)
    if done.returncode or not found:
        sys.exit(f"bench: {program} failed ({done.returncode}): {done.stdout}{done.stderr}")
    return dict(zip(FIELDS, map(float, found.groups()[:len(FIELDS)])))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--calls", type=int, default=2000)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--before", help="another build's tools/bridge directory")
    a = p.parse_args()
    rows = paths(os.path.join(ROOT, "build", "win64", "tools", "bridge"),
                 os.path.abspath(a.before) if a.before else None)
    missing = [program for _, program in rows if not os.path.isfile(program)]
    if missing:
        sys.exit("bench: not built: " + ", ".join(missing))
    results = {name: [] for name, _ in rows}
    for r in range(a.rounds):
        for name, program in rows:
            results[name].append(run(program, a.calls))
            print(f"round {r + 1}: {name}: median {results[name][-1]['median']:.1f} us", file=sys.stderr)
    # Each figure is the median over the rounds of that figure.
    print(f"{a.calls} calls a round, {a.rounds} rounds; us per call, the median of the rounds' figures\n")
    print("| path | " + " | ".join(FIELDS) + " |")
    print("|---|" + "---|" * len(FIELDS))
    for name, _ in rows:
        figures = [statistics.median(each[f] for each in results[name]) for f in FIELDS]
        print(f"| {name} | " + " | ".join(f"{x:.1f}" for x in figures) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())

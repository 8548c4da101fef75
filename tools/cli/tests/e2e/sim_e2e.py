#!/usr/bin/env python3
"""vexa sim across processes: one vexa scans the field in a loop while
other runs put a card in, take it out and put it back; the scanner must see
the card arrive each time, so it saw it leave in between. Then the listing
and the refusals, each one error line with its exit status.

    sim_e2e.py --vexa BUILD/vexa [--runner WRAPPER]
"""
import argparse
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time

from program_runs import run_program

UID = "0A0B0C0D"
CARD = {"cards": [{"type": "mifare-classic-1k", "uid": UID, "name": "badge"}]}
USAGE, FAILED = 2, 1
SCAN_SECONDS = 900     # the scanner's own end, should the test fail to end it (wine starts slowly)
ARRIVAL_SECONDS = 60   # for an arrival to show (wine starts slowly)
# Long enough for the scanner's next poll (every 200 ms) to find the field
# empty, on a busy machine.
GONE_SECONDS = 3


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vexa", required=True)
    parser.add_argument("--runner")
    args = parser.parse_args()
    prefix = ([args.runner] if args.runner else []) + [args.vexa]
    env = {k: v for k, v in os.environ.items() if not k.startswith("VEXA_SIM_")}
    problems = []

    def run(words, status=0, out=None, err=None):
        done = run_program(prefix + words, 300, env=env)
        stderr = done.stderr.strip()
        what = " ".join(words)
        if done.returncode != status:
            problems.append(f"{what}: exit {done.returncode}, expected {status}: {stderr}")
        if out and out not in done.stdout:
            problems.append(f"{what}: stdout lacks {out!r}: {done.stdout!r}")
        if status != 0 and (len(stderr.splitlines()) != 1 or (err and err not in stderr)):
            problems.append(f"{what}: stderr is not one line with {err!r}: {stderr!r}")
        return done.stdout

    with tempfile.TemporaryDirectory() as work:
        field = os.path.join(work, "field.json")
        card = os.path.join(work, "badge.json")
        with open(card, "w") as f:
            json.dump(CARD, f)
        with open(field, "w") as f:
            json.dump({"cards": []}, f)

        scanner = subprocess.Popen(prefix + ["--sim", field, "--json", "scan", "--loop", "--timeout",
                                             str(SCAN_SECONDS)],
                                   env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(l) for l in scanner.stdout], daemon=True).start()

        def arrival(what):
            end = time.monotonic() + ARRIVAL_SECONDS
            while time.monotonic() < end:
                try:
                    line = lines.get(timeout=1)
                except queue.Empty:
                    continue
                if UID in line:
                    return
            problems.append(f"the scanning process did not see the card {what}")

        try:
            run(["sim", "put", card, "--field", field], out=UID)
            arrival("put into the field")
            run(["sim", "take", UID, "--field", field], out=UID)
            time.sleep(GONE_SECONDS)
            run(["sim", "put", card, "--field", field])
            arrival("put back after it was taken (so it saw it leave)")
        finally:
            scanner.kill()
            scanner.wait()

        listing = json.loads(run(["--json", "sim", "list", "--field", field]))
        if [c["uid"] for c in listing["cards"]] != [UID] or listing["cards"][0]["name"] != "badge":
            problems.append(f"sim list: {listing}")
        run(["sim", "take", "01020304", "--field", field], FAILED, err="no card with UID 01020304")
        run(["sim", "take", "0x", "--field", field], USAGE, err="not hex")
        run(["sim", "take", "--field", field], USAGE, err="give a UID or --all")
        run(["sim", "put", os.path.join(work, "none.json"), "--field", field], USAGE, err="none.json")
        run(["--sim", field, "sim", "take", "--all"], out=UID)
        run(["sim", "list", "--field", field], out="the field holds no card")

    for p in problems:
        print("FAIL", p)
    print("sim_e2e:", "ok" if not problems else f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

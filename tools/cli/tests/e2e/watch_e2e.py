#!/usr/bin/env python3
"""A watcher in one process sees a card that another process puts into the
virtual reader's shared field and takes away again: one arrived and one
left event, with the card's family and UID, and the watcher ends by itself.

    watch_e2e.py --vexa VEXA [--runner WINE] -- WATCHER [ARGS...]

The watcher is started with VEXA_SIM_FIELD naming the field file, and must
print one JSON line per event ({"event", "family", "uid", ...}; other lines
are ignored) and exit 0 after its second event. Its arguments may hold
{field}, replaced by the field file's path. The card is put and taken by
`vexa sim put` and `vexa sim take` (run with --runner, e.g. under wine).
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

CARD = {'type': 'mifare-classic-1k', 'uid': 'A1B2C3D4'}
FAMILY, UID = 'type_a', 'A1B2C3D4'
NO_SIM_COMMAND = 77  # the exit status ctest counts as skipped
EVENT_WAIT = 30  # seconds for each event, on a busy machine and under wine
CYCLES_BEFORE_PUT = 1.0  # seconds: the watcher has looked at an empty field


def lines_of(stream, into):
    for line in stream:
        into.put(line)
    into.put(None)


def next_event(lines, deadline):
    """The next JSON event line, or None at the end or the deadline."""
    while True:
        try:
            line = lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            return None
        if line is None:
            return None
        try:
            doc = json.loads(line)
        except ValueError:
            continue
        if isinstance(doc, dict) and 'event' in doc:
            return doc


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--vexa', required=True)
    p.add_argument('--runner', default='')
    p.add_argument('command', nargs=argparse.REMAINDER)
    a = p.parse_args()
    watcher = a.command[1:] if a.command[:1] == ['--'] else a.command
    runner = a.runner.split() if a.runner else []
    probe = run_program([*runner, a.vexa, 'help', 'sim'], 120)
    if probe.returncode != 0:
        print('SKIP: this vexa has no sim command to put cards into a shared field')
        return NO_SIM_COMMAND
    problems = []
    with tempfile.TemporaryDirectory(prefix='vexa-watch-') as work:
        field = os.path.join(work, 'field.json')
        card = os.path.join(work, 'card.json')
        with open(field, 'w', encoding='utf-8') as f:
            json.dump({'cards': []}, f)
        with open(card, 'w', encoding='utf-8') as f:
            json.dump({'cards': [CARD]}, f)
        env = {k: v for k, v in os.environ.items() if not k.startswith('VEXA_SIM_')}
        env['VEXA_SIM_FIELD'] = field

        def sim(*args):
            done = run_program([*runner, a.vexa, '--sim', field, 'sim', *args], 120, env=env)
            if done.returncode != 0:
                problems.append(f'vexa sim {" ".join(args)}: exit {done.returncode}: {done.stderr.strip()}')

        command = [arg.replace('{field}', field) for arg in watcher]
        proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        lines = queue.Queue()
        threading.Thread(target=lines_of, args=(proc.stdout, lines), daemon=True).start()
        try:
            time.sleep(CYCLES_BEFORE_PUT)
            sim('put', card)
            arrived = next_event(lines, time.monotonic() + EVENT_WAIT)
            sim('take', UID)
            left = next_event(lines, time.monotonic() + EVENT_WAIT)
            status = proc.wait(timeout=EVENT_WAIT)
        except subprocess.TimeoutExpired:
            proc.kill()
            status = proc.wait()
            problems.append('the watcher did not end after its second event')
        err = proc.stderr.read()
        for name, event in (('arrived', arrived), ('left', left)):
            if event is None:
                problems.append(f'no {name} event')
            elif (event['event'], event['family'], event['uid']) != (name, FAMILY, UID):
                problems.append(f'expected {name} {FAMILY} {UID}, got {event}')
        if next_event(lines, time.monotonic()) is not None:
            problems.append('more than two events')
        if status != 0:
            problems.append(f'watcher exit status {status}: {err.strip()}')
    for problem in problems:
        print('FAIL', problem)
    print(f'{0 if problems else 1} passed, {1 if problems else 0} failed')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

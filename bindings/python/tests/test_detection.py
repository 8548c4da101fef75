"""Waiting for cards and watching them: the shared cases of
api/detection_cases.json, the cards of the built-in field, and timing and
cancellation in a process whose field is empty."""
import asyncio
import json
import os
import re
import statistics
import subprocess
import sys
import threading
import time

import pytest

import vexa
from vexa._detection import DetectedCard, Tracker

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'api',
                     'detection_cases.json')
FAMILY = {'a': 'type_a', 'b': 'type_b', 'v': 'iso15693'}
TAG_UID = bytes.fromhex('E004015012345678')
TIMEOUT, RUNS, SPREAD = 0.2, 10, 0.10  # wait_for_card ends within 10 % of its timeout
INTERVAL, CANCEL_AFTER = 0.5, 0.1


def _cases():
    with open(CASES, encoding='utf-8') as f:
        return json.load(f)['cases']


def _card(text):
    letter, uid = text.split(':')
    return DetectedCard(FAMILY[letter], bytes.fromhex(uid), '', None)


@pytest.mark.parametrize('case', _cases(), ids=lambda c: c['name'])
def test_the_shared_cases(case):
    tracker = Tracker()
    events = []
    for n, cycle in enumerate(case['cycles']):
        for event, card in tracker.cycle([_card(c) for c in cycle]):
            letter = next(k for k, v in FAMILY.items() if v == card.family)
            events.append([n, event, f'{letter}:{card.uid.hex().upper()}'])
    assert events == case['events']


def test_the_built_in_field_arrives_once_and_stays(reader):
    found = {}
    for event in reader.watch(timeout=0.2, interval=0.02):  # some ten cycles
        assert event.event == vexa._detection.ARRIVED and event.time.tzinfo is not None
        assert re.fullmatch(r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z  arrived  ' + re.escape(str(event.card)),
                            str(event))
        found.setdefault(event.card.family, []).append(event.card.uid.hex().upper())
    # Type A cards that earlier tests left halted answer only one at a time
    # (see the .NET test for all three, from a fresh field).
    assert found['type_a'] and len(set(found['type_a'])) == len(found['type_a'])
    assert (found['type_b'], found['iso15693']) == (['1B2C3D4E'], [TAG_UID.hex().upper()])


@pytest.mark.parametrize('families, family', [('v', 'iso15693'), (['type_b'], 'type_b')])
def test_wait_for_card_of_a_family(reader, families, family):
    card = reader.wait_for_card(timeout=1, families=families)
    assert card.family == family
    if family == 'iso15693':  # shown as vexa watch shows it
        assert str(card) == 'ISO/IEC 15693  E0 04 01 50 12 34 56 78  ISO/IEC 15693 tag'
    assert asyncio.run(reader.wait_for_card_async(timeout=1, families=families)).key == card.key


@pytest.mark.parametrize('args', [{'interval': 0.001}, {'families': 'x'}, {'families': []},
                                  {'timeout': -1}])
def test_bad_arguments_are_refused_before_any_exchange(reader, args):
    with pytest.raises(ValueError):
        reader.wait_for_card(**args)


# Run in a process of its own, whose virtual reader has an empty field.
EMPTY_FIELD_CHILD = r'''
import asyncio, json, sys, threading, time
import vexa
vexa.virtual_reader(sys.argv[1])
reader = vexa.Reader()
timeout, runs, interval, cancel_after = map(float, sys.argv[2:6])
times, bare = [], []
for _ in range(int(runs)):
    start = time.monotonic()
    try:
        reader.wait_for_card(timeout=timeout)
    except vexa.CardTimeoutError as e:
        assert isinstance(e, TimeoutError) and isinstance(e, vexa.VexaError)
    times.append(time.monotonic() - start)
    start = time.monotonic()
    threading.Event().wait(timeout)
    bare.append(time.monotonic() - start - timeout)
cancel, set_at = threading.Event(), []
def cancel_later():
    set_at.append(time.monotonic())
    cancel.set()
threading.Timer(cancel_after, cancel_later).start()
assert reader.wait_for_card(interval=interval, cancel=cancel) is None
cancelled = time.monotonic() - set_at.pop()
cancel.clear()
threading.Timer(cancel_after, cancel_later).start()
assert list(reader.watch(interval=interval, cancel=cancel)) == []
watch_cancelled = time.monotonic() - set_at.pop()

async def cancelled_task():
    task = asyncio.ensure_future(reader.wait_for_card_async(interval=interval))
    await asyncio.sleep(cancel_after)
    start = time.monotonic()
    task.cancel()
    try:
        await task
    except asyncio.CancelledError:
        return time.monotonic() - start
async_cancelled = asyncio.run(cancelled_task())
print(json.dumps({'times': times, 'bare': bare, 'cancelled': cancelled, 'watch_cancelled': watch_cancelled,
                  'async_cancelled': async_cancelled}))
'''


@pytest.fixture(scope='module')
def empty_field_run(tmp_path_factory):
    field = tmp_path_factory.mktemp('field') / 'empty.json'
    field.write_text('{"cards": []}')
    env = {k: v for k, v in os.environ.items() if not k.startswith('VEXA_SIM_')}
    run = subprocess.run([sys.executable, '-c', EMPTY_FIELD_CHILD, str(field), str(TIMEOUT),
                          str(RUNS), str(INTERVAL), str(CANCEL_AFTER)],
                         capture_output=True, text=True, env=env, timeout=60)
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


def test_wait_for_card_times_out_within_a_tenth_of_its_timeout(empty_field_run):
    """Never early; late by no more than a tenth, beyond what a bare wait run
    in turn with it overshoots, in the median run. A loaded machine may hold
    up any single wake-up; a fault of the wait (a cycle begun past the
    deadline, a whole extra interval) shows in every run."""
    times, bare = empty_field_run['times'], empty_field_run['bare']
    print(f'wait_for_card({TIMEOUT}) over {RUNS} runs: {min(times):.4f} to {max(times):.4f} s; '
          f'a bare wait overshoots by up to {max(bare):.4f} s')
    assert min(times) >= TIMEOUT
    assert statistics.median(times) - TIMEOUT <= SPREAD * TIMEOUT + statistics.median(bare)


@pytest.mark.parametrize('form', ['cancelled', 'watch_cancelled'])
def test_cancelling_returns_within_one_interval(empty_field_run, form):
    """Counted from the moment the event is set."""
    assert 0 <= empty_field_run[form] < INTERVAL


def test_cancelling_the_async_wait_returns_at_once(empty_field_run):
    assert empty_field_run['async_cancelled'] < INTERVAL


# ---- across processes: a watcher sees a card another process puts into the
# shared field and takes away (the virtual reader's put and take) ----
WATCHER_CHILD = r'''
import json, sys
import vexa
vexa.virtual_reader(sys.argv[1])
for n, e in enumerate(vexa.Reader().watch(interval=0.05, timeout=60), 1):
    print(json.dumps({'event': e.event, 'family': e.card.family, 'uid': e.card.uid.hex().upper()}),
          flush=True)
    if n == 2:
        break
'''
SIM_CHILD = r'''
import ctypes, sys
import vexa
reader = vexa.virtual_reader(sys.argv[1])
path, verb, what = (a.encode() for a in sys.argv[1:4])
text, length = ctypes.create_string_buffer(4096), ctypes.c_int()
put_or_take = reader.handle.vexaSimPut if verb == b'put' else reader.handle.vexaSimTake
result = put_or_take(path, what, text, len(text), ctypes.byref(length))
sys.exit(f'{verb.decode()}: {result}: {text.value.decode()}' if result else 0)
'''
SHARED_CARD = {'type': 'iso15693', 'uid': 'E004010000000001'}
EVENT_WAIT = 30


def test_a_watcher_in_another_process_sees_a_card_put_and_taken(tmp_path):
    field, card = tmp_path / 'field.json', tmp_path / 'card.json'
    field.write_text('{"cards": []}')
    card.write_text(json.dumps({'cards': [SHARED_CARD]}))
    env = {k: v for k, v in os.environ.items() if not k.startswith('VEXA_SIM_')}

    def sim(*args):
        subprocess.run([sys.executable, '-c', SIM_CHILD, str(field), *args], env=env, check=True,
                       timeout=EVENT_WAIT)

    watcher = subprocess.Popen([sys.executable, '-c', WATCHER_CHILD, str(field)], env=env,
                               stdout=subprocess.PIPE, text=True)
    try:
        time.sleep(INTERVAL)  # the watcher has seen the field empty
        sim('put', str(card))
        arrived = json.loads(watcher.stdout.readline())
        sim('take', SHARED_CARD['uid'])
        left = json.loads(watcher.stdout.readline())
        assert watcher.wait(timeout=EVENT_WAIT) == 0
    finally:
        watcher.kill()
    uid = SHARED_CARD['uid']
    assert (arrived, left) == ({'event': 'arrived', 'family': 'iso15693', 'uid': uid},
                               {'event': 'left', 'family': 'iso15693', 'uid': uid})

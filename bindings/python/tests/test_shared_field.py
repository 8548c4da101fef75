"""Cards put into and taken out of a field file through the package, seen
by a Reader in the same process and in another. Each side runs in a fresh
interpreter, whose virtual reader uses the test's field file."""
import json
import os
import subprocess
import sys
import textwrap

import pytest

import vexa

UID = '0A0B0C0D'
CARD = {'type': 'mifare-classic-1k', 'uid': UID, 'name': 'badge'}
SECONDS = 60

# The process under test: puts and takes in its own field, then waits for
# what another process puts and takes.
CHILD = textwrap.dedent('''
    import sys, time
    import vexa
    field, card = sys.argv[1], sys.argv[2]
    reader_field = vexa.virtual_reader(field)
    reader = vexa.Reader()

    def present():
        try:
            return reader.classic.read(1).serial.hex().upper()
        except vexa.VexaError:
            return None

    def wait_for(state):
        end = time.monotonic() + %d
        while present() != state and time.monotonic() < end:
            time.sleep(0.05)
        return present() == state

    assert present() is None, 'an empty field'
    assert [c['uid'] for c in reader_field.put(card)] == ['%s']
    assert present() == '%s', 'put here, seen here'
    assert reader_field.take(bytes.fromhex('%s'))[0]['name'] == 'badge'
    assert present() is None, 'taken here'
    print('ready', flush=True)
    assert wait_for('%s'), 'put by another process'
    print('seen', flush=True)
    assert wait_for(None), 'taken by another process'
    print('gone', flush=True)
''' % (SECONDS, UID, UID, UID, UID))


def test_put_and_take_reach_a_reader_here_and_in_another_process(tmp_path, reader):
    field = tmp_path / 'field.json'
    field.write_text(json.dumps({'cards': []}))
    card = tmp_path / 'badge.json'
    card.write_text(json.dumps({'cards': [CARD]}))
    env = {k: v for k, v in os.environ.items() if not k.startswith('VEXA_SIM_')}
    child = subprocess.Popen([sys.executable, '-c', CHILD, str(field), str(card)], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # This process's virtual reader has the built-in field; the field
    # functions work on any field file.
    shared = vexa.SharedField(vexa.virtual_reader().handle, field)
    try:
        assert child.stdout.readline().strip() == 'ready', child.stderr.read()
        shared.put({'type': 'mifare-classic-1k', 'uid': UID})
        assert child.stdout.readline().strip() == 'seen', child.stderr.read()
        assert shared.cards() == [{'uid': UID, 'type': 'mifare-classic-1k', 'name': ''}]
        shared.take(UID)
        assert child.stdout.readline().strip() == 'gone', child.stderr.read()
        assert child.wait(SECONDS) == 0
    finally:
        child.kill()


@pytest.mark.parametrize('call, result, message', [
    (lambda f: f.take('01020304'), vexa._field.NO_SUCH_CARD, ''),
    (lambda f: f.take('not hex'), vexa._field.BAD_INPUT, ''),
    (lambda f: f.put('/nonexistent/card.json'), vexa._field.BAD_INPUT, '/nonexistent/card.json'),
    # An entry is named as the caller gave it, not by the file passing it on.
    (lambda f: f.put({'type': 'mifare-classic-9k', 'uid': UID}), vexa._field.BAD_INPUT,
     "the card entry's type: unknown card type"),
])
def test_failures_raise_field_error_with_their_code(tmp_path, call, result, message):
    field = tmp_path / 'field.json'
    field.write_text(json.dumps({'cards': []}))
    with pytest.raises(vexa.FieldError) as failure:
        call(vexa.SharedField(vexa.virtual_reader().handle, field))
    assert failure.value.result == result
    assert '\n' not in str(failure.value)
    assert str(failure.value).startswith(message), str(failure.value)


# A field file that does not exist yet: a call says so, and a put makes it.
MISSING_FIELD_CHILD = textwrap.dedent('''
    import sys
    import vexa
    field, card = sys.argv[1], sys.argv[2]
    reader_field = vexa.virtual_reader(field)
    reader = vexa.Reader()
    try:
        reader.classic.read(1)
        raise SystemExit('a call succeeded without a field file')
    except vexa.VexaError as e:
        assert 'does not exist' in str(e) and field in str(e), str(e)
    reader_field.put(card)
    print(reader.classic.read(1).serial.hex().upper())
''')


def test_a_missing_field_file_is_named_until_a_put_makes_it(tmp_path):
    card = tmp_path / 'badge.json'
    card.write_text(json.dumps({'cards': [CARD]}))
    env = {k: v for k, v in os.environ.items() if not k.startswith('VEXA_SIM_')}
    done = subprocess.run([sys.executable, '-c', MISSING_FIELD_CHILD, str(tmp_path / 'field.json'),
                           str(card)], env=env, capture_output=True, text=True, timeout=SECONDS)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == UID

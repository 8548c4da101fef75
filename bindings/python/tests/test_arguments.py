"""Arguments out of their parameter's range are refused with a ValueError
naming the parameter, and nothing reaches the reader: through Reader and
through the ctypes functions of the loaded library alike."""
import ctypes
import random

import pytest

import vexa
from vexa import _arguments

BLOCK = bytes(16)
KEY = vexa.DEFAULT_KEY


def raw(reader, name, *args):
    return getattr(reader.library, name)(*args)


def buffer(size):
    return (ctypes.c_ubyte * size)()


OUT_OF_RANGE = [
    # byte parameters: no longer cut to their low 8 bits
    ('byte past 255', lambda r: r.classic.write(301, BLOCK), 'firstBlock is 301'),
    ('byte below 0', lambda r: r.classic.read(-1), 'firstBlock is -1'),
    ('page past 255', lambda r: r.ultralight.read(260), 'page is 260'),
    ('mode past 255', lambda r: r.typea.request(256), 'mode is 256'),
    ('afi past 255', lambda r: r.iso15693.write_afi(0x100), 'afi is 256'),
    ('not an int', lambda r: r.ultralight.read(4.0), 'page takes an int'),
    # int parameters: the C int's range
    ('int past INT_MAX', lambda r: r.call('ISO15693_WriteUserInfo', param=0, count=2**31,
                                          data=b''), 'count is 2147483648'),
    ('int below INT_MIN', lambda r: r.call('GetRecData', reserved=-2**31 - 1), 'reserved is'),
    ('value past 32 bits', lambda r: r.classic.init_value(5, 2**31), 'value is 2147483648'),
    # blocks no card has, replies no buffer holds
    ('Classic run past block 255', lambda r: r.classic.read(250, 10), 'blocks 250 to 259'),
    ('15693 blocks past a reply', lambda r: r.iso15693.read(0, 40), '160'),
    ('15693 statuses past a reply', lambda r: r.iso15693.security_status(0, 126), 'block_count'),
    ('15693 reply length unknown', lambda r: r.iso15693.transceive(b'\x02\xA5\x04'),
     'reply_length'),
    ('Type A command too short for the status', lambda r: r.typea.transceive(b'\x00'),
     'command has 1 bytes'),
    # buffers of the wrong size or content
    ('short key', lambda r: r.classic.read(1, key=KEY[:5]), 'key takes 6 bytes, got 5'),
    ('long page', lambda r: r.ultralight.write(4, b'12345'), 'data takes 4 bytes, got 5'),
    ('count and data differ', lambda r: r.call('ISO15693_WriteUserInfo', param=0, count=4,
                                               data=b'ab'), 'data takes 4 bytes, got 2'),
    ('key byte past 255', lambda r: r.classic.read(1, key=[255] * 5 + [256]), 'key[5] is 256'),
    ('input left out', lambda r: r.call('SetSerNum'), 'serialNumber is missing'),
    # the raw ctypes functions
    ('raw byte past 255', lambda r: raw(r, 'UL_HLRead', 0, 260, buffer(7), buffer(16)),
     'UL_HLRead: page is 260'),
    ('raw buffer too small', lambda r: raw(r, 'MF_Read', 0, 1, 2, buffer(6), buffer(16)),
     'MF_Read: data holds 16 bytes; it takes 32'),
    ('raw null output', lambda r: raw(r, 'GetSerNum', None), 'serialNumber is null'),
]


@pytest.mark.parametrize('call, message', [case[1:] for case in OUT_OF_RANGE],
                         ids=[case[0] for case in OUT_OF_RANGE])
def test_an_argument_out_of_range_is_refused_and_nothing_is_sent(reader, sent, call, message):
    with pytest.raises((ValueError, TypeError), match=message.replace('[', r'\[')):
        call(reader)
    assert sent() == []


def test_arguments_in_range_are_sent(reader, sent):
    reader.ultralight.read(15)
    raw(reader, 'MF_Read', 0, 1, 1, (ctypes.c_ubyte * 6)(*KEY), buffer(16))
    raw(reader, 'ISO15693_ResetToReady', vexa.FLAGS_NON_ADDRESSED, None, buffer(1))  # uid unread
    assert len(sent()) == 3


def test_a_call_the_library_refuses_itself_reaches_no_buffer_check(reader):
    # blockCount 0: the library returns 10 without looking at the buffers
    assert raw(reader, 'MF_Read', 0, 1, 0, None, None) == vexa.native.RESULT_BAD_ARGUMENT
    with pytest.raises(vexa.ArgumentRefusedError, match='commandLength 251'):
        reader.typea.transceive(bytes(251))


def test_byte_sequences_convert_exactly_or_are_refused():
    """Random sequences of ints: bytes when every item is 0..255, else a
    ValueError naming the first item out of range."""
    function = vexa.native.FUNCTIONS['SetSerNum']
    param = function.params[0]
    draw = random.Random(15693)
    for _ in range(2000):
        items = [draw.choice((draw.randrange(256), draw.randrange(-2**40, 2**40)))
                 for _ in range(draw.randrange(9))]
        bad = [at for at, item in enumerate(items) if not 0 <= item <= 255]
        if bad:
            with pytest.raises(ValueError, match=rf'serialNumber\[{bad[0]}\] is {items[bad[0]]},'):
                _arguments.to_bytes(function, param, items)
        else:
            assert _arguments.to_bytes(function, param, items) == bytes(items)
    for wrong in (6, 'FFFFFF', [1.0]):
        with pytest.raises(TypeError):
            _arguments.to_bytes(function, param, wrong)

"""Replies come back whole, whatever bytes they end in: their length comes
from the reply's LEN or check byte, the function's contract or the card
protocol, never from the bytes the buffer held before the call."""
import random

import pytest

import vexa
from vexa import _replies

CLASSIC_SERIAL = bytes.fromhex('3A7F01C4')
ENDS_IN_FILL = bytes.fromhex('0102A5A5')
FREE_BLOCK = 20  # of the tag's 28
TAG_BLOCKS = 28
SELECT_APPLICATION = bytes.fromhex('00A4040006F07665786101')
FREE_OFFSET = 0x30  # in the 64-byte file


def test_iso15693_replies_ending_in_a5_are_kept_whole(reader):
    [tag] = reader.iso15693.inventory()
    reader.iso15693.write(FREE_BLOCK, ENDS_IN_FILL + ENDS_IN_FILL)
    flags = vexa.FLAGS_NON_ADDRESSED
    cases = [
        (bytes([flags, 0x20, FREE_BLOCK]), b'\0' + ENDS_IN_FILL),  # read single block
        (bytes([0x22, 0x20]) + tag.uid + bytes([FREE_BLOCK]), b'\0' + ENDS_IN_FILL),
        (bytes([flags, 0x23, FREE_BLOCK, 1]), b'\0' + ENDS_IN_FILL * 2),  # read multiple
        (bytes([flags, 0x2C, FREE_BLOCK, 1]), bytes(3)),  # security status of two blocks
        (bytes([flags, 0x20, TAG_BLOCKS]), bytes([0x01, 0x10])),  # error: block not available
        (bytes([flags, 0x26]), b'\0'),  # reset to ready
    ]
    for request, reply in cases:
        assert reader.iso15693.transceive(request) == reply, request.hex()
    info = reader.iso15693.transceive(bytes([flags, 0x2B]))
    assert len(info) == 15 and info[2:10] == tag.uid
    assert reader.iso15693.transceive(bytes([flags, 0xA5, 4]), reply_length=3) == bytes(
        [0x01, 0x01])  # an unsupported custom command gets an error reply


@pytest.mark.parametrize('content, response', [
    (bytes.fromhex('01020332'), bytes.fromhex('0102033290 00'.replace(' ', ''))),  # check byte A5
    (bytes.fromhex('A5A5A5A5'), bytes.fromhex('A5A5A5A59000')),
])
def test_typeb_responses_are_kept_whole(reader, content, response):
    reader.typeb.identity_serial()
    assert reader.typeb.transceive(SELECT_APPLICATION) == b'\x90\x00'
    update = bytes([0x00, 0xD6, 0x00, FREE_OFFSET, len(content)]) + content
    assert reader.typeb.transceive(update) == b'\x90\x00'
    read = bytes([0x00, 0xB0, 0x00, FREE_OFFSET, len(content)])
    assert reader.typeb.transceive(read) == response


def test_fixed_length_replies(reader):
    atqb = reader.typeb.request()
    assert len(atqb) == vexa.native.ATQB_SIZE and atqb[:5] == bytes.fromhex('501B2C3D4E')
    assert reader.typeb.type_b() == b'\0'
    assert reader.device.version() == 'vexa virtual reader 1.0'


def test_restore_reply_ending_in_a5_is_kept_whole(reader):
    value = int.from_bytes(ENDS_IN_FILL, 'little', signed=True)
    reader.classic.init_value(6, value)
    reply = reader.classic.restore(vexa.KEY_A, bytes([6, 6]) + vexa.DEFAULT_KEY)
    assert reply == CLASSIC_SERIAL + ENDS_IN_FILL


def test_the_check_byte_gives_the_exact_length_of_any_reply():
    """Replies of every length with random data and status, copied into a
    zeroed buffer as TypeB_TransCOS copies them: data, then the XOR byte."""
    draw = random.Random(14443)
    for _ in range(3000):
        status = draw.randrange(256)
        data = bytes(draw.randrange(256) for _ in range(draw.randrange(127)))
        check = len(data) + 1 ^ status
        for byte in data:
            check ^= byte
        copied = data + bytes([check])
        buffer = copied + bytes(127 - len(copied))
        assert _replies.checked_length(buffer, status) == len(copied)
    assert _replies.checked_length(bytes(127), 0) is None  # nothing copied

"""Reading, writing and inventorying the virtual reader's built-in cards
through the installed package."""
import pytest

import vexa

GREETING = b'Hello from vexa!'
CLASSIC_SERIAL = bytes.fromhex('3A7F01C4')
ULTRALIGHT_SERIAL = bytes.fromhex('045C8A1A2B3C80')
TYPEB_SERIAL = bytes.fromhex('0123456789ABCDEF')
TAG_UID = bytes.fromhex('7856341250 0104E0'.replace(' ', ''))
TAG_BLOCKS = 28
DETAIL_AUTH_FAILED = 0x82
SW_OK = b'\x90\x00'
DETAIL_BAD_BLOCK = 0x84


def test_the_package_is_the_installed_one_with_its_own_library(reader):
    assert 'site-packages' in vexa.__file__
    assert reader.is_virtual_reader
    assert reader.device.version().startswith(vexa.native.VIRTUAL_READER_MARKER)


def test_classic_read_leaves_the_callers_key_alone(reader):
    key = bytearray(vexa.DEFAULT_KEY)
    card = reader.classic.read(1, key=key)
    assert (card.serial, card.data) == (CLASSIC_SERIAL, GREETING)
    assert key == vexa.DEFAULT_KEY  # the library put the serial over its copy


def test_classic_write_then_read_back(reader):
    blocks = bytes(range(32))
    assert reader.classic.write(8, blocks) == CLASSIC_SERIAL
    assert reader.classic.read(8, 2).data == blocks


def test_classic_value_block(reader):
    reader.classic.init_value(5, 100)
    assert reader.classic.increment(5, 20) == 120
    assert reader.classic.decrement(5, 150) == -30


def test_ultralight_pages(reader):
    assert reader.ultralight.request() == ULTRALIGHT_SERIAL
    assert reader.ultralight.write(8, b'\x01\x02\x03\x04') == ULTRALIGHT_SERIAL
    assert reader.ultralight.read(8).data[:4] == b'\x01\x02\x03\x04'


def test_typeb_identity_serial_and_apdus(reader):
    assert reader.typeb.identity_serial().serial == TYPEB_SERIAL
    assert reader.typeb.transceive(bytes.fromhex('00A4040006F07665786101')) == SW_OK
    assert reader.typeb.transceive(bytes.fromhex('00B0000010')) == GREETING + SW_OK


def test_iso15693_inventory_read_write_and_system_info(reader):
    [card] = reader.iso15693.inventory()
    assert (card.uid, card.uid_text) == (TAG_UID, 'E004015012345678')
    assert reader.iso15693.read(0, 4) == GREETING
    reader.iso15693.write(10, b'abcdefgh', uid=card.uid)
    assert reader.iso15693.read(10, 2, uid=card.uid) == b'abcdefgh'
    info = reader.iso15693.system_info(uid=card.uid)
    assert (info.uid, info.block_count, info.block_size) == (TAG_UID, TAG_BLOCKS, 4)


@pytest.mark.parametrize('call, error, result, detail, meaning', [
    (lambda r: r.classic.read(1, key=b'\0' * 6), vexa.ReaderStatusError, 1, DETAIL_AUTH_FAILED,
     'wrong key'),
    (lambda r: r.ultralight.read(16), vexa.ArgumentRefusedError, 10, None, 'page 16'),
    (lambda r: r.classic.read(1, 16), vexa.ArgumentRefusedError, 10, None, 'blockCount 16'),
    (lambda r: r.iso15693.read(0, 0), vexa.ArgumentRefusedError, 1, None, 'blockCount 0'),
    (lambda r: r.iso15693.read(TAG_BLOCKS, 1), vexa.ReaderStatusError, 1, 0x10,
     'not available'),
])
def test_failures_raise_with_result_detail_and_meaning(reader, call, error, result, detail,
                                                       meaning):
    with pytest.raises(error) as raised:
        call(reader)
    assert (raised.value.result, raised.value.detail) == (result, detail)
    assert meaning in raised.value.meaning


def test_wrong_sized_key_is_refused_before_the_call(reader):
    with pytest.raises(ValueError, match='key takes 6 bytes'):
        reader.classic.read(1, key=b'\xff' * 5)


def test_a_closed_reader_refuses_calls(reader):  # reader: the virtual reader is loaded
    with vexa.Reader() as closing:
        assert closing.device.version().startswith(vexa.native.VIRTUAL_READER_MARKER)
    with pytest.raises(ValueError, match='GetVersionNum: the Reader is closed'):
        closing.device.version()

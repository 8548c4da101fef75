"""The scan entry point, with and without a reader, and the loader's
bitness check."""
import os
import struct
import subprocess
import sys

import pytest

from vexa import _loader


def scan(*args):
    return subprocess.run([sys.executable, '-m', 'vexa', *args], capture_output=True, text=True,
                          cwd='/')


def test_scan_lists_a_card_of_every_family_on_the_virtual_reader():
    run = scan('--virtual')
    assert run.returncode == 0, run.stderr
    assert [line.split(':')[0] for line in run.stdout.splitlines()] == [
        'reader', 'Type A', 'Ultralight', 'Type B', 'ISO 15693']


def test_scan_without_a_transport_says_the_transport_is_missing():
    run = scan()
    assert run.returncode == 1
    assert 'no reader' in run.stderr and 'transport library is missing' in run.stderr
    assert 'the transport library libtevra.so was not found' in run.stderr
    assert 'vexa doctor' in run.stderr


@pytest.mark.parametrize('beside, found', [(False, False), (True, True)])
def test_the_transport_is_looked_for_beside_the_library(tmp_path, beside, found):
    # A fresh interpreter, so that no transport is loaded in it already.
    if beside:
        (tmp_path / 'libtevra.so').write_bytes(b'')
    code = 'import sys; from vexa import _loader; print(_loader.transport_can_be_found(sys.argv[1]))'
    env = {k: v for k, v in os.environ.items() if k != 'LD_LIBRARY_PATH'}
    run = subprocess.run([sys.executable, '-c', code, str(tmp_path / 'libvexa.so')],
                         capture_output=True, text=True, cwd='/', env=env)
    assert run.stdout.strip() == str(found), run.stderr


def pe(machine):
    header = bytearray(0x80)
    header[:2] = b'MZ'
    struct.pack_into('<I', header, 0x3C, 0x40)
    header[0x40:0x44] = b'PE\0\0'
    struct.pack_into('<H', header, 0x44, machine)
    return bytes(header)


def elf(elf_class):
    return b'\x7fELF' + bytes([elf_class]) + bytes(59)


@pytest.mark.parametrize('name, content, bits, needed', [
    ('vexa.dll', pe(0x014C), 32, None),
    ('vexa.dll', pe(0x014C), 64, 'the 64-bit vexa.dll (the vexa wheel for win_amd64)'),
    ('vexa.dll', pe(0x8664), 32, 'the 32-bit vexa.dll (the vexa wheel for win32)'),
    ('libvexa.so', elf(1), 64, 'a 64-bit libvexa.so'),
    ('libvexa.so', elf(2), 64, None),
])
def test_a_library_of_the_other_bitness_names_the_one_needed(tmp_path, name, content, bits,
                                                             needed):
    path = tmp_path / name
    path.write_bytes(content)
    if needed is None:
        _loader.check_bitness(path, bits)
    else:
        with pytest.raises(_loader.LibraryLoadError, match=needed.replace('(', r'\(').replace(')', r'\)')):
            _loader.check_bitness(path, bits)

#!/usr/bin/env python3
"""Drives the reader through the vexa Python package: inventories the
ISO/IEC 15693 tags, reads a MIFARE Classic block under key A and asks the
Type B card for its identity serial number.

    pip install vexa-1.0.0-py3-none-<platform>.whl
    python3 vexa_example.py [PATH_TO_LIBRARY]

Without a path the package loads the library it carries. Add --virtual to
try it on the virtual reader that ships in the wheel.
"""
import sys

import vexa


def main(args):
    if '--virtual' in args:
        args.remove('--virtual')
        vexa.virtual_reader()
    reader = vexa.Reader(library=args[0] if args else None)
    try:
        print('reader:', reader.device.version())
        for tag in reader.iso15693.inventory():
            print('tag:', tag.uid_text, f'DSFID 0x{tag.dsfid:02X}')
        # The package hands the library a copy of the key, which MF_Read
        # overwrites with the card's serial number; DEFAULT_KEY stays as it is.
        card = reader.classic.read(1, key=vexa.DEFAULT_KEY, key_mode=vexa.KEY_A)
        print('card:', card.serial.hex().upper(), 'block 1:', card.data.decode('ascii', 'replace'))
        print('identity serial:', reader.typeb.identity_serial().serial.hex().upper())
    except vexa.VexaError as e:
        print(e, file=sys.stderr)  # e.result, e.detail and e.meaning say what went wrong
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

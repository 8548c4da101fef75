"""python -m vexa: scans the reader's field for cards of every family."""
import argparse
import sys
from typing import Callable, List, Optional

from . import LibraryLoadError, Reader, VexaError, virtual_reader


def scan(reader: Reader) -> List[str]:
    """One line per card found, and one per family that found none."""
    lines = []

    def look(family: str, find: Callable[[], List[str]]) -> None:
        try:
            lines.extend(f'{family}: {found}' for found in find())
        except VexaError as e:
            lines.append(f'{family}: none ({e.meaning or e})')

    look('Type A', lambda: [reader.typea.get_serial().serial.hex().upper()])
    look('Ultralight', lambda: [reader.ultralight.request().hex().upper()])
    look('Type B', lambda: [reader.typeb.identity_serial().serial.hex().upper()])
    look('ISO 15693', lambda: [f'{c.uid_text} DSFID 0x{c.dsfid:02X}'
                               for c in reader.iso15693.inventory()])
    return lines


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog='python -m vexa', description=__doc__)
    parser.add_argument('--virtual', action='store_true',
                        help='use the virtual reader that ships in the package')
    parser.add_argument('--field', help='the virtual reader\'s field file (JSON)')
    parser.add_argument('--transport-dir', help='the directory holding Tevra.dll (Windows)')
    args = parser.parse_args(argv)
    try:
        if args.virtual or args.field:
            virtual_reader(field=args.field)
        reader = Reader(transport_dir=args.transport_dir)
        print(f'reader: {reader.device.version()}')
    except (LibraryLoadError, VexaError) as e:
        print(f'vexa: no reader: {e}', file=sys.stderr)
        return 1
    for line in scan(reader):
        print(line)
    return 0


if __name__ == '__main__':
    sys.exit(main())

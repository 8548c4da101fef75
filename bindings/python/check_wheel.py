#!/usr/bin/env python3
"""Checks a built wheel: its tag (for Linux, the newest glibc its libraries
need), the package's modules, the native library and virtual reader of the
right format and bitness inside it, stripped, its licence files and its size.

    check_wheel.py --wheel-dir DIR --platform win32|win_amd64|linux --version X.Y.Z [--readelf PATH]
"""
import argparse
import glob
import os
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import build_wheel  # noqa: E402
sys.path.insert(0, os.path.join(HERE, '..', '..', 'packaging'))
import release_checks  # noqa: E402
from vexa._loader import binary_bits  # noqa: E402

MODULES = ('__init__.py', '__main__.py', '_arguments.py', '_detection.py', '_detection_facts.py',
           '_field.py', '_loader.py', '_native.py', '_replies.py', 'errors.py', 'reader.py', 'py.typed')
BITS = {'win32': 32, 'win_amd64': 64, 'linux': 64}
PE_MAGIC, ELF_MAGIC = b'MZ', b'\x7fELF'


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--wheel-dir', required=True)
    parser.add_argument('--platform', required=True, choices=sorted(BITS))
    parser.add_argument('--version', required=True)
    parser.add_argument('--readelf')
    args = parser.parse_args()
    wheels = [os.path.basename(w) for w in glob.glob(os.path.join(args.wheel_dir, '*.whl'))]
    if len(wheels) != 1:
        sys.exit(f'check_wheel: expected one wheel in {args.wheel_dir}, found {wheels}')
    name = wheels[0]
    problems = []
    natives = {'libvexa.so': ELF_MAGIC, 'virtual-reader/libtevra.so': ELF_MAGIC}
    if args.platform != 'linux':
        natives = {'vexa.dll': PE_MAGIC, 'virtual-reader/Tevra.dll': PE_MAGIC}
    with zipfile.ZipFile(os.path.join(args.wheel_dir, name)) as wheel, \
            tempfile.TemporaryDirectory() as scratch:
        entries = set(wheel.namelist())
        paths = [wheel.extract(f'vexa/_lib/{n}', scratch) for n in natives
                 if f'vexa/_lib/{n}' in entries]
        tag = build_wheel.wheel_platform(args.platform, paths, args.readelf)
        if name != f'vexa-{args.version}-py3-none-{tag}.whl':
            problems.append(f'the name should end in -{args.version}-py3-none-{tag}.whl')
        if f'Tag: py3-none-{tag}' not in wheel.read('vexa-%s.dist-info/WHEEL' % args.version).decode():
            problems.append(f'WHEEL does not carry the tag {tag}')
        problems += [f'missing vexa/{m}' for m in MODULES if f'vexa/{m}' not in entries]
        for native, magic in natives.items():
            entry = f'vexa/_lib/{native}'
            if entry not in entries:
                problems.append(f'missing {entry}')
                continue
            path = wheel.extract(entry, scratch)
            with open(path, 'rb') as f:
                if not f.read(len(magic)) == magic or binary_bits(path) != BITS[args.platform]:
                    problems.append(f'{entry} is not a {BITS[args.platform]}-bit library of '
                                    f'{args.platform}')
        stray = [e for e in entries if e.startswith('vexa/_lib/') and
                 e[len('vexa/_lib/'):] not in natives]
        problems += [f'not expected: {e}' for e in stray]
    with open(os.path.join(args.wheel_dir, name), 'rb') as f:
        problems += release_checks.problems_of_wheel(tag, f.read())
    if problems:
        sys.exit(f'check_wheel: {name}: ' + '; '.join(problems))
    print(f'{name}: {len(entries)} entries, libraries for {args.platform}')


if __name__ == '__main__':
    main()

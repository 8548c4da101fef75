#!/usr/bin/env python3
"""Builds the vexa wheel for one platform, offline, from this directory and
the native libraries of one build.

    build_wheel.py --library PATH --virtual-reader PATH --platform NAME --objcopy PATH
                   [--readelf PATH] --out DIR --work DIR

NAME is win32, win_amd64 or linux. The native libraries go in stripped
(objcopy --strip-unneeded: their debug information is in the package's
-debug archive); the Linux wheel is tagged manylinux for the newest glibc
symbol version its libraries need (read with readelf). The wheel carries
LICENSE and THIRD-PARTY-NOTICES as its licence files.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, '..', '..')
SOURCES = ('pyproject.toml', 'setup.py', 'README.md', 'vexa')
LICENCE_FILES = {'LICENSE': os.path.join(TOP, 'LICENSE'),
                 'THIRD-PARTY-NOTICES': os.path.join(TOP, 'packaging', 'THIRD-PARTY-NOTICES')}
LINUX_ARCH = 'x86_64'
LIBRARY_NAMES = {'win32': 'vexa.dll', 'win_amd64': 'vexa.dll', 'linux': 'libvexa.so'}
TRANSPORT_NAMES = {'win32': 'Tevra.dll', 'win_amd64': 'Tevra.dll', 'linux': 'libtevra.so'}


# A version a library needs, as readelf -V lists it: "Name: GLIBC_2.34".
GLIBC_NEED = re.compile(r'Name: GLIBC_([0-9]+)\.([0-9]+)')


def glibc_needed(paths, readelf):
    """The newest glibc symbol version (major, minor) that any of `paths` needs."""
    needed = []
    for path in paths:
        run = subprocess.run([readelf, '-V', '--wide', path], capture_output=True, text=True)
        if run.returncode:
            sys.exit(f'build_wheel: {readelf} -V {path}: {run.stderr.strip()}')
        needed += [(int(major), int(minor)) for major, minor in GLIBC_NEED.findall(run.stdout)]
    if not needed:
        sys.exit(f'build_wheel: {", ".join(map(str, paths))} need no glibc symbol version')
    return max(needed)


def wheel_platform(platform_name, binaries=(), readelf=None):
    """The wheel's platform tag: win32, win_amd64, or manylinux_X_Y_x86_64
    for the newest glibc that `binaries` need."""
    if platform_name != 'linux':
        return platform_name
    if not readelf:
        sys.exit('build_wheel: the Linux wheel needs --readelf to find the glibc it needs')
    major, minor = glibc_needed(binaries, readelf)
    return f'manylinux_{major}_{minor}_{LINUX_ARCH}'


def strip(objcopy, path):
    run = subprocess.run([objcopy, '--strip-unneeded', path], capture_output=True, text=True)
    if run.returncode:
        sys.exit(f'build_wheel: {objcopy} --strip-unneeded {path}: {run.stderr.strip()}')


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--platform', required=True, choices=sorted(LIBRARY_NAMES))
    for name in ('library', 'virtual-reader', 'objcopy', 'out', 'work'):
        parser.add_argument(f'--{name}', required=True)
    parser.add_argument('--readelf', help='readelf, for the Linux wheel\'s glibc tag')
    args = parser.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    for name in SOURCES:
        source, target = os.path.join(HERE, name), os.path.join(args.work, name)
        if os.path.isdir(source):
            shutil.copytree(source, target, ignore=shutil.ignore_patterns('__pycache__', '_lib'))
        else:
            shutil.copy2(source, target)
    for name, source in LICENCE_FILES.items():
        shutil.copyfile(source, os.path.join(args.work, name))
    lib_dir = os.path.join(args.work, 'vexa', '_lib')
    os.makedirs(os.path.join(lib_dir, 'virtual-reader'))
    # Followed through links: the wheel holds the one real file.
    natives = {args.library: os.path.join(lib_dir, LIBRARY_NAMES[args.platform]),
               args.virtual_reader: os.path.join(lib_dir, 'virtual-reader',
                                                 TRANSPORT_NAMES[args.platform])}
    for source, target in natives.items():
        shutil.copyfile(source, target)
        strip(args.objcopy, target)

    os.makedirs(args.out, exist_ok=True)
    for old in os.listdir(args.out):
        if old.endswith('.whl'):
            os.remove(os.path.join(args.out, old))
    tag = wheel_platform(args.platform, natives.values(), args.readelf)
    env = dict(os.environ, VEXA_WHEEL_PLATFORM=tag)
    build = subprocess.run([sys.executable, '-m', 'build', '--no-isolation', '--wheel',
                            '--outdir', os.path.abspath(args.out), '.'],
                           cwd=args.work, env=env, capture_output=True, text=True)
    if build.returncode:
        sys.exit(f'build_wheel: the build failed:\n{build.stdout}{build.stderr}')
    print(os.listdir(args.out)[0])


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Builds the vexa wheel for one platform, offline, from this directory and
the native libraries of one build.

    build_wheel.py --library PATH --virtual-reader PATH --platform NAME --out DIR --work DIR
    build_wheel.py --platform NAME --print-tag

NAME is win32, win_amd64 or linux; the Linux wheel is tagged manylinux for
the glibc this machine has.
"""
import argparse
import os
import platform
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = ('pyproject.toml', 'setup.py', 'README.md', 'vexa')
LINUX_ARCH = 'x86_64'
LIBRARY_NAMES = {'win32': 'vexa.dll', 'win_amd64': 'vexa.dll', 'linux': 'libvexa.so'}
TRANSPORT_NAMES = {'win32': 'Tevra.dll', 'win_amd64': 'Tevra.dll', 'linux': 'libtevra.so'}


def wheel_platform(platform_name):
    if platform_name != 'linux':
        return platform_name
    libc, version = platform.libc_ver()
    if libc != 'glibc':
        sys.exit(f'build_wheel: a Linux wheel needs glibc, found {libc or "none"}')
    major, minor = version.split('.')[:2]
    return f'manylinux_{major}_{minor}_{LINUX_ARCH}'


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--platform', required=True, choices=sorted(LIBRARY_NAMES))
    parser.add_argument('--print-tag', action='store_true', help='print the wheel tag and stop')
    parser.add_argument('--library')
    parser.add_argument('--virtual-reader')
    parser.add_argument('--out')
    parser.add_argument('--work')
    args = parser.parse_args()
    if args.print_tag:
        print(wheel_platform(args.platform))
        return
    if not all((args.library, args.virtual_reader, args.out, args.work)):
        parser.error('--library, --virtual-reader, --out and --work are needed to build')

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    for name in SOURCES:
        source, target = os.path.join(HERE, name), os.path.join(args.work, name)
        if os.path.isdir(source):
            shutil.copytree(source, target, ignore=shutil.ignore_patterns('__pycache__', '_lib'))
        else:
            shutil.copy2(source, target)
    lib_dir = os.path.join(args.work, 'vexa', '_lib')
    os.makedirs(os.path.join(lib_dir, 'virtual-reader'))
    # Followed through links: the wheel holds the one real file.
    shutil.copyfile(args.library, os.path.join(lib_dir, LIBRARY_NAMES[args.platform]))
    shutil.copyfile(args.virtual_reader,
                    os.path.join(lib_dir, 'virtual-reader', TRANSPORT_NAMES[args.platform]))

    os.makedirs(args.out, exist_ok=True)
    for old in os.listdir(args.out):
        if old.endswith('.whl'):
            os.remove(os.path.join(args.out, old))
    env = dict(os.environ, VEXA_WHEEL_PLATFORM=wheel_platform(args.platform))
    build = subprocess.run([sys.executable, '-m', 'build', '--no-isolation', '--wheel',
                            '--outdir', os.path.abspath(args.out), '.'],
                           cwd=args.work, env=env, capture_output=True, text=True)
    if build.returncode:
        sys.exit(f'build_wheel: the build failed:\n{build.stdout}{build.stderr}')
    print(os.listdir(args.out)[0])


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""The archive README's first sessions, as a new user runs them: the archive
is unpacked into an empty folder and each of the README's command blocks of
this system runs there as written, with nothing of this build set in the
environment. Each session must end well (the card sessions printing the
virtual reader's greeting); run again without the virtual reader, the card
programs must say that the transport library was not found and name
`vexa doctor`.

Linux: every `sh` block, with bash. Windows: every `bat` block whose
toolchain this machine has, under wine's cmd: the tool's, and the MinGW one
with its `gcc` line run by this machine's cross compiler.

    run_first_sessions.py --archive FILE --work DIR --platform linux|win32|win64
                          [--emulator WINE] [--cc CROSS_GCC]
"""
import argparse
import os
import re
import shutil
import sys
import tarfile
import zipfile

# The end-to-end scripts' way of running a program, under wine too (it runs
# a program again when wine fails to start it).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools',
                                'cli', 'tests', 'e2e'))
from program_runs import run_program  # noqa: E402

GREETING = 'Hello from vexa!'
MISSING = ('was not found', 'vexa doctor')
SERIAL = re.compile(r'[0-9A-F]{2}( [0-9A-F]{2}){3}')
BLOCK = re.compile(r'^```(sh|bat)\n(.*?)^```', re.M | re.S)
# Set by this build's tests or a developer's shell; a user's has none of them.
CLEARED = ('LD_LIBRARY_PATH', 'VEXA_SIM_FIELD', 'VEXA_SIM_PERSIST', 'VEXA_SIM_TRACE',
           'PYTHONPATH', 'WINEPATH', 'PKG_CONFIG_PATH', 'CMAKE_PREFIX_PATH')
WINDOWS_TOOLCHAINS = ('py', 'csc', 'fpc')
TIMEOUT = 300


class Problems(list):
    """The problems found, and how many sessions ran."""
    ran = 0


def unpack(archive, work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if archive.endswith('.zip'):
        with zipfile.ZipFile(archive) as z:
            z.extractall(work)
            # zipfile drops the permission bits: give back the programs'.
            for info in z.infolist():
                mode = info.external_attr >> 16
                if mode:
                    os.chmod(os.path.join(work, info.filename), mode & 0o777)
    else:
        with tarfile.open(archive) as t:
            t.extractall(work)
    (top,) = os.listdir(work)
    return os.path.join(work, top)


def environment():
    env = {k: v for k, v in os.environ.items() if k not in CLEARED}
    env['PIP_DISABLE_PIP_VERSION_CHECK'] = '1'
    env['PIP_NO_INDEX'] = '1'  # offline: the wheel has no dependencies
    env['WINEDEBUG'] = '-all'
    return env


def run(command, root, env):
    done = run_program(command, TIMEOUT, cwd=root, env=env)
    return done.returncode, done.stdout + done.stderr


def expect_session(label, code, output, problems):
    problems.ran += 1
    if code != 0:
        problems.append(f'{label} failed ({code}):\n{output}')
    elif 'scan' in label:
        if not SERIAL.search(output):
            problems.append(f'{label} found no card:\n{output}')
    elif GREETING not in output:
        problems.append(f'{label} did not print "{GREETING}":\n{output}')


def expect_missing(label, code, output, problems):
    if code == 0 or not all(text in output for text in MISSING):
        problems.append(f'{label} without the virtual reader did not say that the transport '
                        f'library was not found and name vexa doctor ({code}):\n{output}')


def without_virtual_reader(lines):
    """The block's environment lines and its last command, with nothing
    that brings in the virtual reader."""
    setup = [l.replace(' --virtual-reader', '') for l in lines[:-1]
             if l.startswith(('eval ', 'call '))]
    return setup + [re.sub(r' --virtual\b', '', lines[-1])]


def linux(readme, root, env, problems):
    for _, block in BLOCK.findall(readme):
        lines = block.strip().splitlines()
        label = lines[-1]
        code, output = run(['bash', '-ec', '\n'.join(lines)], root, env)
        expect_session(label, code, output, problems)
        if code == 0 and 'scan' not in label:
            code, output = run(['bash', '-ec', '\n'.join(without_virtual_reader(lines))], root, env)
            expect_missing(label, code, output, problems)


def windows(readme, root, env, emulator, cc, problems):
    for _, block in BLOCK.findall(readme):
        lines = block.strip().splitlines()
        if any(l.split()[0].startswith(WINDOWS_TOOLCHAINS) for l in lines):
            continue
        label = lines[-1]
        compiled = [l for l in lines if l.startswith('gcc ')]
        if compiled and not cc:
            continue
        for line in compiled:
            arguments = [a.replace('\\', '/') for a in line.split()[1:]]
            code, output = run([cc] + arguments, root, env)
            if code:
                problems.append(f'{line} failed ({code}):\n{output}')
        rest = [l for l in lines if not l.startswith('gcc ')]
        code, output = run([emulator, 'cmd', '/c', ' && '.join(rest)], root, env)
        expect_session(label, code, output, problems)
        if code == 0 and 'scan' not in label:
            missing = ' && '.join(without_virtual_reader(rest))
            code, output = run([emulator, 'cmd', '/c', missing], root, env)
            expect_missing(label, code, output, problems)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--archive', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--platform', required=True, choices=('linux', 'win32', 'win64'))
    parser.add_argument('--emulator')
    parser.add_argument('--cc')
    args = parser.parse_args()
    root = unpack(args.archive, args.work)
    with open(os.path.join(root, 'README.md'), encoding='utf-8') as f:
        readme = f.read()
    problems = Problems()
    if args.platform == 'linux':
        linux(readme, root, environment(), problems)
    else:
        windows(readme, root, environment(), args.emulator, args.cc, problems)
    if not problems.ran:
        problems.append('no session of the README could run here')
    if problems:
        sys.exit('the README\'s first sessions:\n' + '\n'.join(problems))
    print(f'{os.path.basename(args.archive)}: the README\'s {problems.ran} first sessions work')


if __name__ == '__main__':
    main()

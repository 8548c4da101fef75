#!/usr/bin/env python3
"""Installs the wheel into a fresh virtual environment, offline, and runs
the binding's tests with that environment's Python, away from the sources.

    run_in_venv.py --wheel-dir DIR --venv DIR [pytest arguments]

The environment sees the system's site-packages for pytest only.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--wheel-dir', required=True)
    parser.add_argument('--venv', required=True)
    args, pytest_args = parser.parse_known_args()
    wheels = glob.glob(os.path.join(args.wheel_dir, 'vexa-*.whl'))
    if len(wheels) != 1:
        sys.exit(f'run_in_venv: expected one wheel in {args.wheel_dir}, found {wheels}')
    shutil.rmtree(args.venv, ignore_errors=True)
    subprocess.run([sys.executable, '-m', 'venv', '--system-site-packages', args.venv], check=True)
    python = os.path.join(args.venv, 'bin', 'python')
    subprocess.run([python, '-m', 'pip', 'install', '--quiet', '--no-index', '--no-deps',
                    wheels[0]], check=True)
    env = {k: v for k, v in os.environ.items() if not k.startswith('VEXA_SIM_')}
    env.pop('PYTHONPATH', None)
    run = subprocess.run([python, '-m', 'pytest', '-p', 'no:cacheprovider', HERE, *pytest_args],
                         cwd=args.venv, env=env)
    return run.returncode


if __name__ == '__main__':
    sys.exit(main())

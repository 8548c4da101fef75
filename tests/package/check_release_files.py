#!/usr/bin/env python3
"""The files a release publishes from one build, as a user downloads them:
SHA256SUMS covers every file beside it; each archive is within its size
budget, holds README.md, LICENSE and THIRD-PARTY-NOTICES at its top and no
unstripped binary (nor does the wheel inside it); each wheel beside the
archives passes the wheel checks (stripped, licence files, size).

    check_release_files.py --archives DIR --package FILE
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                                'packaging'))
import release_checks  # noqa: E402

TOP_FILES = ('README.md',) + release_checks.LICENCE_FILES
# The repository's own front page, which an archive must not carry.
SOURCE_README_MARK = 'scripts/main.sh'


def problems_of_archive(path):
    with open(path, 'rb') as f:
        data = f.read()
    name = os.path.basename(path)
    members = (release_checks.zip_members(data) if name.endswith('.zip')
               else release_checks.tar_members(data))
    problems = release_checks.problems_of_members(name, members)
    if len(data) > release_checks.BUDGET_ARCHIVE:
        problems.append(f'{name}: {len(data)} bytes, over its budget of '
                        f'{release_checks.BUDGET_ARCHIVE}')
    top = name[:-len('.zip')] if name.endswith('.zip') else name[:-len('.tar.gz')]
    for file in TOP_FILES:
        if f'{top}/{file}' not in members:
            problems.append(f'{name}: no {file} at its top')
    readme = members.get(f'{top}/README.md', b'').decode('utf-8', 'replace')
    if SOURCE_README_MARK in readme:
        problems.append(f'{name}: README.md is the source repository\'s, not the package\'s')
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--archives', required=True)
    parser.add_argument('--package', required=True)
    args = parser.parse_args()
    problems = release_checks.problems_of_sums(args.archives)
    names = sorted(os.listdir(args.archives))
    if args.package not in names:
        problems.append(f'no {args.package} in {args.archives}')
    for name in names:
        path = os.path.join(args.archives, name)
        if name.endswith('.whl'):
            with open(path, 'rb') as f:
                problems += release_checks.problems_of_wheel(name, f.read())
        elif name.endswith(('.zip', '.tar.gz')) and '-debug.' not in name:
            problems += problems_of_archive(path)
    if problems:
        sys.exit('release files:\n  ' + '\n  '.join(problems))
    print(f'{args.archives}: {", ".join(names)}: ok')


if __name__ == '__main__':
    main()

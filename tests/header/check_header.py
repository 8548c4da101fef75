#!/usr/bin/env python3
"""Checks include/vexa.h against the catalogue, api/functions.def: every
export has a comment right above its declaration whose parameter lines give
the row's parameters in order with their kinds and sizes, and whose Refuses,
Detail, Foreign reply and Overwrites lines state the row's facts.

    python3 tests/header/check_header.py [vexa.h]
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, '..', '..')
sys.path.insert(0, os.path.join(ROOT, 'api'))
import catalogue  # noqa: E402

LABELS = ('Returns', 'Refuses', 'Detail', 'Foreign reply', 'Overwrites')

_PARAM = re.compile(r'^(\w+) +(byte|int|in|out|in/out)(?:, (\S+) bytes?)?: ')
_LABEL = re.compile(r'^(%s): (.*)$' % '|'.join(LABELS))


def expected_facts(f):
    return {
        'params': [(p.name, catalogue.KIND_TEXT[p.kind], p.size.text() if p.size else '') for p in f.params],
        'Refuses': '; '.join(r.describe(f) for r in f.refusals) or 'nothing',
        'Detail': f'{f.detail}[0]' if f.detail != 'none' else 'none',
        'Foreign reply': catalogue.FOREIGN_NAMES[f.foreign],
        'Overwrites': f.overwrites or 'nothing',
    }


def comment_before(text, name):
    """The lines of the comment that ends right above name's declaration."""
    m = re.search(r'/\*((?:(?!\*/).)*)\*/\s*VEXA_API int VEXA_CALL %s\(' % name, text, re.S)
    if not m:
        return None
    lines = [re.sub(r'^\s*\* ?', '', line) for line in m.group(1).split('\n')]
    return [line.rstrip() for line in lines if line.strip()]


def stated_facts(lines):
    """Parameter lines and labelled lines; continuation lines (indented)
    belong to the line above them."""
    entries = []
    for line in lines:
        if line.startswith(' ') and entries:
            entries[-1] += ' ' + line.strip()
        else:
            entries.append(line)
    facts = {'params': []}
    for entry in entries:
        p = _PARAM.match(entry)
        label = _LABEL.match(entry)
        if p:
            facts['params'].append((p.group(1), p.group(2), p.group(3) or ''))
        elif label:
            facts[label.group(1)] = label.group(2).rstrip('.')
    return facts


def check(header_path):
    with open(header_path, encoding='utf-8') as source:
        text = source.read()
    problems = []
    for f in catalogue.load():
        lines = comment_before(text, f.name)
        if lines is None:
            problems.append(f'{f.name}: no comment right above its declaration')
            continue
        if not lines[0].startswith(f'{f.name}: '):
            problems.append(f'{f.name}: its comment does not begin with "{f.name}: "')
        stated = stated_facts(lines)
        for key, value in expected_facts(f).items():
            if stated.get(key) != value:
                problems.append(f'{f.name}: {key} states {stated.get(key)!r}, '
                                f'the catalogue {value!r}')
    return problems


def main(argv):
    header = argv[1] if len(argv) > 1 else os.path.join(ROOT, 'include', 'vexa.h')
    problems = check(header)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    print(f'{header}: every function\'s comment agrees with the catalogue')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

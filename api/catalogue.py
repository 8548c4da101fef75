#!/usr/bin/env python3
"""Reads api/functions.def, the catalogue of the library's exports.

    import catalogue
    for f in catalogue.load():
        print(f.ordinal, f.name, [p.name for p in f.params])

As a script:
    python3 api/catalogue.py                          one line per export
    python3 api/catalogue.py markdown                 docs/functions.md on stdout
    python3 api/catalogue.py markdown --write FILE    ... written to FILE
    python3 api/catalogue.py markdown --check FILE    fails when FILE differs
    python3 api/catalogue.py check                    parse and check only
"""
import os
import re
import sys
from dataclasses import dataclass, field
from typing import List, Optional

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_PATH = os.path.join(HERE, 'functions.def')

FAMILIES = ('link', 'reader', 'typea', 'classic', 'ultralight', 'typeb', 'iso15693')
# foreign token -> the number the function returns (None: the reply's status)
FOREIGN = {'no_reply': 5, 'no_reply_iso15693': 2, 'status': None, 'none': None}
CODES = {'bad_argument': 10, 'zero_argument': 1}
CODE_NAMES = {'bad_argument': 'VEXA_RESULT_BAD_ARGUMENT', 'zero_argument': 'VEXA_RESULT_ZERO_ARGUMENT'}
# How include/vexa.h and docs/functions.md name each foreign result.
FOREIGN_NAMES = {
    'no_reply': 'VEXA_RESULT_NO_REPLY',
    'no_reply_iso15693': 'VEXA_RESULT_NO_REPLY_ISO15693',
    'status': "the foreign reply's status (1 after a failed exchange)",
    'none': 'no exchange',
}
KIND_TEXT = {'byte': 'byte', 'int': 'int', 'in': 'in', 'out': 'out', 'inout': 'in/out'}
KINDS = ('byte', 'int', 'in', 'out', 'inout')
BUFFER_KINDS = ('in', 'out', 'inout')
INT_MIN = -2**31
INT_MAX = 2**31 - 1
BYTE_MAX = 0xFF
SLOT_BYTES = 4  # every 32-bit stdcall argument slot

_ROW = re.compile(r'^VEXA_FUNCTION\((\d+), (\w+), (\d+), (\w+), (\w+), (\w+), "([^"]*)", '
                  r'\((.*?)\), \((.*)\)\)\s*$')
_PARAM = re.compile(r'VEXA_PARAM\((\w+), (\w+), "([^"]*)"\)')
_REFUSE = re.compile(r'VEXA_REFUSE\((\w+), (INT_MIN|-?\w+), (-?\w+), (\w+), '
                     r'(VEXA_ALWAYS|VEXA_WHEN\((\w+), (==|!=), (\w+)\))\)')
_SIZE = re.compile(r'^(?:(\d+)|<=(\d+)|(\d+)\*(\w+)|(\w+)|max\((\w+),(\d+)\))$')


@dataclass
class Param:
    name: str
    kind: str  # byte, int, in, out, inout
    size: str  # "" for byte and int; see functions.def for the rules

    @property
    def is_buffer(self):
        return self.kind in BUFFER_KINDS

    def most_bytes(self, args=None):
        """The bytes the buffer needs; `args` maps parameter names to values
        for the sizes that depend on another parameter."""
        m = _SIZE.match(self.size)
        exact, at_most, factor, per, name, max_name, floor = m.groups()
        if exact or at_most:
            return int(exact or at_most)
        args = args or {}
        if factor:
            return int(factor) * max(args.get(per, 0), 0)
        if name:
            return max(args.get(name, 0), 0)
        return max(args.get(max_name, 0), int(floor))


@dataclass
class Refusal:
    param: str
    lowest: int
    highest: int
    code: str  # bad_argument or zero_argument
    when: Optional[tuple] = None  # (other parameter, '==' or '!=', value) or None

    @property
    def result(self):
        return CODES[self.code]

    def applies(self, args):
        if self.when is None:
            return True
        other, op, value = self.when
        return (args[other] == value) == (op == '==')

    def text(self):
        """Short form: "blockCount 1..15, else 10"."""
        if self.lowest == INT_MIN:
            accepted = f'{self.param} <= {self.highest}'
        else:
            accepted = f'{self.param} {self.lowest}..{self.highest}'
        if self.when:
            accepted += f' when {self.when[0]} {self.when[1]} 0x{self.when[2]:02X}'
        return f'{accepted}, else {self.result}'

    def describe(self, function):
        """The refusal as include/vexa.h and docs/functions.md state it."""
        if self.lowest == INT_MIN:
            refused = f'{self.param} above {self.highest}'
        elif function.param(self.param).kind == 'byte' and (self.lowest, self.highest) == (1, BYTE_MAX):
            refused = f'{self.param} 0'
        else:
            refused = f'{self.param} outside {self.lowest}..{self.highest}'
        if self.when:
            other, op, value = self.when
            refused += f' when {other} is {"" if op == "==" else "not "}0x{value:02X}'
        return f'{refused}: {CODE_NAMES[self.code]}'


@dataclass
class Function:
    ordinal: int
    name: str
    arg_bytes: int
    family: str
    foreign: str
    detail: str  # parameter name or 'none'
    overwrites: str
    refusals: List[Refusal] = field(default_factory=list)
    params: List[Param] = field(default_factory=list)

    @property
    def foreign_result(self):
        return FOREIGN[self.foreign]

    def param(self, name):
        return next(p for p in self.params if p.name == name)


def _number(text):
    return INT_MIN if text == 'INT_MIN' else int(text, 0)


def _parse_row(line):
    m = _ROW.match(line)
    if not m:
        raise ValueError(f'malformed row: {line}')
    ordinal, name, arg_bytes, family, foreign, detail, overwrites, refusals, params = m.groups()
    f = Function(int(ordinal), name, int(arg_bytes), family, foreign, detail, overwrites)
    f.params = [Param(*p) for p in _PARAM.findall(params)]
    if _PARAM.sub('', params).strip():
        raise ValueError(f'{name}: malformed parameter list')
    for r in _REFUSE.finditer(refusals):
        when = (r.group(6), r.group(7), _number(r.group(8))) if r.group(6) else None
        f.refusals.append(Refusal(r.group(1), _number(r.group(2)), _number(r.group(3)),
                                  r.group(4), when))
    if _REFUSE.sub('', refusals).strip():
        raise ValueError(f'{name}: malformed refusals')
    return f


def check(functions):
    """Raises ValueError on a row that breaks the catalogue's own rules."""
    for index, f in enumerate(functions, start=1):
        where = f'{f.name} (ordinal {f.ordinal})'
        if f.ordinal != index:
            raise ValueError(f'{where}: ordinals must run 1, 2, 3 ... in order')
        if f.family not in FAMILIES:
            raise ValueError(f'{where}: unknown family {f.family}')
        if f.foreign not in FOREIGN:
            raise ValueError(f'{where}: unknown foreign result {f.foreign}')
        if f.arg_bytes != SLOT_BYTES * len(f.params):
            raise ValueError(f'{where}: {f.arg_bytes} argument bytes for {len(f.params)} slots')
        names = [p.name for p in f.params]
        for p in f.params:
            if p.kind not in KINDS:
                raise ValueError(f'{where}: {p.name} has unknown kind {p.kind}')
            if p.is_buffer != bool(p.size):
                raise ValueError(f'{where}: {p.name}: a size belongs to buffers only')
            if p.is_buffer:
                m = _SIZE.match(p.size)
                if not m:
                    raise ValueError(f'{where}: {p.name}: unknown size rule {p.size}')
                for ref in (m.group(4), m.group(5), m.group(6)):
                    if ref and ref not in names:
                        raise ValueError(f'{where}: {p.name}: size names unknown {ref}')
        if f.detail != 'none' and f.detail not in names:
            raise ValueError(f'{where}: detail names unknown parameter {f.detail}')
        for r in f.refusals:
            if r.param not in names or r.code not in CODES:
                raise ValueError(f'{where}: bad refusal {r}')
            if r.when and r.when[0] not in names:
                raise ValueError(f'{where}: refusal depends on unknown {r.when[0]}')
        for target in re.findall(r'(\w+)\[', f.overwrites):
            if target not in names or f.param(target).kind not in ('in', 'inout'):
                raise ValueError(f'{where}: overwrites {target}, which is no caller input')
    return functions


def load(path=DEFAULT_PATH):
    """The catalogue's rows, in ordinal order, as Function objects."""
    with open(path, encoding='utf-8') as source:
        rows = [_parse_row(line.rstrip('\n')) for line in source
                if line.startswith('VEXA_FUNCTION(')]
    return check(rows)




def markdown(functions):
    """docs/functions.md, written from the catalogue."""
    lines = [
        '# The 42 functions',
        '',
        '<!-- Written by `python3 api/catalogue.py markdown` from api/functions.def;',
        '     a test fails when this file differs. Edit the catalogue, not this. -->',
        '',
        'One row per export, in ordinal order. Each function\'s full contract',
        '(what it writes on which status, its results beyond the status) is its',
        'comment in `include/vexa.h`.',
        '',
        '- **Parameters**: byte, int, or a caller buffer (in, out, in/out) with its',
        '  size in bytes; `<=N` is the most the function writes.',
        '- **Foreign reply**: the result when the reply comes from another address',
        '  or the exchange with the transport fails (no buffer is written then);',
        '  *status* is that reply\'s status byte, 1 after a failed exchange.',
        '- **Refuses**: the arguments checked before anything is sent, with the',
        '  result they give (10 out of range, 1 zero).',
        '- **Detail**: the buffer whose first byte receives the reply\'s first data',
        '  byte on status 1, when nothing else is written.',
        '- **Overwrites**: the caller\'s input bytes that reply data may replace.',
        '',
        '| # | Function | Family | Parameters | Foreign reply | Refuses | Detail | Overwrites |',
        '|---|---|---|---|---|---|---|---|',
    ]
    for f in functions:
        params = ', '.join(
            f'`{p.name}` {KIND_TEXT[p.kind]}' + (f' {p.size}' if p.size else '') for p in f.params)
        refusals = '; '.join(r.describe(f) for r in f.refusals)
        foreign = FOREIGN_NAMES[f.foreign]
        if f.foreign_result is not None:
            foreign = f'{f.foreign_result} ({foreign})'
        detail = f'`{f.detail}[0]`' if f.detail != 'none' else ''
        overwrites = f'`{f.overwrites}`' if f.overwrites else ''
        lines.append(f'| {f.ordinal} | `{f.name}` | {f.family} | {params or "none"} | '
                     f'{foreign} | {refusals} | {detail} | {overwrites} |')
    return '\n'.join(lines) + '\n'


def main(argv):
    command = argv[1] if len(argv) > 1 else 'list'
    functions = load()
    if command == 'markdown':
        text = markdown(functions)
        if len(argv) == 4 and argv[2] == '--write':
            with open(argv[3], 'w', encoding='utf-8') as out:
                out.write(text)
        elif len(argv) == 4 and argv[2] == '--check':
            with open(argv[3], encoding='utf-8') as committed:
                if committed.read() != text:
                    sys.exit(f'{argv[3]} differs from the catalogue; write it again with\n'
                             f'  python3 api/catalogue.py markdown --write {argv[3]}')
        else:
            sys.stdout.write(text)
    elif command == 'check':
        print(f'{len(functions)} functions')
    elif command == 'list':
        for f in functions:
            print(f.ordinal, f.name, f.arg_bytes, f.family, f.foreign, f.detail)
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv)

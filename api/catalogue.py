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
import tempfile
from dataclasses import dataclass, field
from typing import List, Optional, Tuple

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_PATH = os.path.join(HERE, 'functions.def')
EXCHANGES_PATH = os.path.join(HERE, 'exchanges.def')
RESULTS_PATH = os.path.join(HERE, 'results.def')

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
_EXCHANGE = re.compile(r'^VEXA_EXCHANGE\((\w+), (none|0x[0-9A-Fa-f]{2}), '
                       r'(counted|VEXA_LEN\((\w+), (\d+)\)), \((.*?)\), \((.*)\)\)\s*$')
_CONDITION = r'(VEXA_ALWAYS|VEXA_WHEN\((\w+), (==|!=), (\w+)\))'
_FIELD = re.compile(r'VEXA_FIELD\((\w+), "([^"]*)", ' + _CONDITION + r'\)'
                    r'|VEXA_CONSTANT\((\w+), (\w+)\)|VEXA_CHOSEN\((\w+), (\w+)\)')
_SPECIAL = re.compile(r'VEXA_SPECIAL\((\d+), (\w+), (statuses|reply), "([^"]*)"\)')
_RESULT_CODE = re.compile(r'^VEXA_RESULT_CODE\((\d+), (\w+), "([^"]*)"\)\s*$')
# How a request field's size may be given: its bytes follow from the call.
FIELD_SIZE_KINDS = ('fixed', 'times', 'param')
SPECIAL_ROLES = ('statuses', 'reply')
_SIZE = re.compile(r'^(?:(\d+)|<=(\d+)|(\d+)\*(\w+)|(\w+)|max\((\w+),(\d+)\))$')


SIZE_KINDS = ('fixed', 'at_most', 'times', 'param', 'max')


@dataclass(frozen=True)
class Size:
    """A buffer's size, parsed once from its rule:
    fixed N, at_most N ("<=N"), times N param ("N*param"), param, max param N
    ("max(param,N)")."""
    kind: str
    n: int = 0
    param: Optional[str] = None

    @staticmethod
    def parse(text):
        m = _SIZE.match(text)
        if not m:
            raise ValueError(f'unknown size rule {text}')
        exact, at_most, factor, per, name, max_name, floor = m.groups()
        if exact:
            return Size('fixed', int(exact))
        if at_most:
            return Size('at_most', int(at_most))
        if factor:
            return Size('times', int(factor), per)
        if name:
            return Size('param', 1, name)
        return Size('max', int(floor), max_name)

    def bytes(self, args=None):
        """The bytes for these arguments (a count below 0 counts as none);
        `args` maps parameter names to values."""
        if self.param is None:
            return self.n
        value = max((args or {}).get(self.param, 0), 0)
        if self.kind == 'max':
            return max(value, self.n)
        return self.n * value

    def text(self):
        """The rule as the catalogue writes it."""
        return {'fixed': f'{self.n}', 'at_most': f'<={self.n}', 'times': f'{self.n}*{self.param}',
                'param': f'{self.param}', 'max': f'max({self.param},{self.n})'}[self.kind]


@dataclass
class Param:
    name: str
    kind: str  # byte, int, in, out, inout
    size: Optional[Size]  # None for byte and int

    @property
    def is_buffer(self):
        return self.kind in BUFFER_KINDS

    def most_bytes(self, args=None):
        """The bytes the buffer needs; `args` maps parameter names to values
        for the sizes that depend on another parameter."""
        return self.size.bytes(args)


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
class Field:
    """One part of a request after the command code."""
    name: str
    source: str  # param, constant or chosen
    param: Optional[str]  # the parameter it comes from (param, chosen)
    size: Size  # the bytes it takes
    value: Optional[int] = None  # a constant's byte
    when: Optional[tuple] = None  # (other parameter, '==' or '!=', value): sent only then

    def sent(self, args):
        """Whether the field is sent with these arguments."""
        if self.when is None:
            return True
        other, op, value = self.when
        return (args.get(other) == value) == (op == '==')


@dataclass
class Special:
    """A result whose meaning from one function is its own."""
    number: int
    name: str  # the code's name in api/results.def
    role: str  # statuses or reply
    meaning: str


@dataclass
class ResultCode:
    number: int
    name: str  # VEXA_RESULT_<name>
    text: str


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
    # From api/exchanges.def:
    command: Optional[int] = None  # None: the function sends nothing
    len_from: Optional[Tuple[str, int]] = None  # (int parameter, above); None: counted
    request: List['Field'] = field(default_factory=list)
    specials: List['Special'] = field(default_factory=list)

    @property
    def overwritten(self):
        """The overwrites as (parameter, first index, last index)."""
        ranges = []
        for name, first, last in re.findall(r'(\w+)\[(\d+)(?:\.\.(\d+))?\]', self.overwrites):
            ranges.append((name, int(first), int(last or first)))
        return ranges

    def read_when(self, param):
        """(parameter, value): an input the request carries only when that
        parameter has that value, and which the function otherwise leaves
        unread; None when it is read whenever the call is made."""
        fields = [f for f in self.request if f.param == param and f.source == 'param']
        if len(fields) == 1 and fields[0].when and fields[0].when[1] == '==':
            return (fields[0].when[0], fields[0].when[2])
        return None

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
    f.params = [Param(n, k, Size.parse(size) if size else None)
                for n, k, size in _PARAM.findall(params)]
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
            if p.is_buffer and p.size.param and p.size.param not in names:
                raise ValueError(f'{where}: {p.name}: size names unknown {p.size.param}')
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


def _condition(other, op, value):
    """A VEXA_WHEN's (other, op, value), or None for VEXA_ALWAYS."""
    return (other, op, _number(value)) if other else None


def _parse_exchange(line, f):
    """Adds a row of api/exchanges.def to its function `f`."""
    m = _EXCHANGE.match(line)
    if not m:
        raise ValueError(f'malformed exchange row: {line}')
    name, command, _, len_param, len_above, request, specials = m.groups()
    if name != f.name:
        raise ValueError(f'exchange row {name} where {f.name} belongs')
    f.command = None if command == 'none' else int(command, 16)
    f.len_from = (len_param, int(len_above)) if len_param else None
    for g in _FIELD.finditer(request):
        param, size, _, other, op, value, constant, byte, chosen, by = g.groups()
        if param:
            f.request.append(Field(param, 'param', param, Size.parse(size),
                                   when=_condition(other, op, value)))
        elif constant:
            f.request.append(Field(constant, 'constant', None, Size('fixed', 1), _number(byte)))
        else:
            f.request.append(Field(chosen, 'chosen', by, Size('fixed', 1)))
    if _FIELD.sub('', request).strip():
        raise ValueError(f'{name}: malformed request')
    f.specials = [Special(int(n), code, role, meaning)
                  for n, code, role, meaning in _SPECIAL.findall(specials)]
    if _SPECIAL.sub('', specials).strip():
        raise ValueError(f'{name}: malformed results')


def check_exchanges(functions, codes):
    """Raises ValueError on an exchange row that breaks the rules."""
    numbers = {c.name: c.number for c in codes}
    for f in functions:
        where = f'{f.name} (ordinal {f.ordinal})'
        names = [p.name for p in f.params]
        if (f.command is None) != (f.foreign == 'none'):
            raise ValueError(f'{where}: a command code belongs to the functions that exchange')
        if f.len_from and (f.len_from[0] not in names or f.param(f.len_from[0]).kind != 'int'):
            raise ValueError(f'{where}: LEN follows {f.len_from[0]}, which is no int parameter')
        for field_ in f.request:
            for ref in (field_.param, field_.size.param, field_.when and field_.when[0]):
                if ref and ref not in names:
                    raise ValueError(f'{where}: request field {field_.name} names unknown {ref}')
            if field_.size.kind not in FIELD_SIZE_KINDS:
                raise ValueError(f'{where}: request field {field_.name} has no exact size')
            if field_.source == 'param' and not f.param(field_.param).is_buffer \
                    and field_.size != Size('fixed', 1):
                raise ValueError(f'{where}: {field_.name} is one byte')
            if field_.source == 'constant' and not 0 <= field_.value <= BYTE_MAX:
                raise ValueError(f'{where}: constant {field_.name} is no byte')
        for sp in f.specials:
            if numbers.get(sp.name) != sp.number:
                raise ValueError(f'{where}: result {sp.number} is not {sp.name} in results.def')
    return functions


def load_results(path=RESULTS_PATH):
    """The library's own result codes (api/results.def), in file order."""
    codes = []
    with open(path, encoding='utf-8') as source:
        for line in source:
            if line.startswith('VEXA_RESULT_CODE('):
                m = _RESULT_CODE.match(line.rstrip('\n'))
                if not m:
                    raise ValueError(f'malformed result row: {line.strip()}')
                codes.append(ResultCode(int(m.group(1)), m.group(2), m.group(3)))
    if len({c.number for c in codes}) != len(codes) or len({c.name for c in codes}) != len(codes):
        raise ValueError(f'{path}: a number or name given twice')
    return codes


def load(path=DEFAULT_PATH, exchanges=EXCHANGES_PATH, results=RESULTS_PATH):
    """The catalogue's rows, in ordinal order, as Function objects, with each
    one's exchange (api/exchanges.def) filled in."""
    with open(path, encoding='utf-8') as source:
        rows = [_parse_row(line.rstrip('\n')) for line in source
                if line.startswith('VEXA_FUNCTION(')]
    check(rows)
    with open(exchanges, encoding='utf-8') as source:
        lines = [line.rstrip('\n') for line in source if line.startswith('VEXA_EXCHANGE(')]
    if len(lines) != len(rows):
        raise ValueError(f'{exchanges}: {len(lines)} rows for {len(rows)} functions')
    for line, f in zip(lines, rows):
        _parse_exchange(line, f)
    return check_exchanges(rows, load_results(results))


def markdown(functions, codes):
    """docs/functions.md, written from the catalogue."""
    lines = [
        '# The 42 functions',
        '',
        '<!-- Written by `python3 api/catalogue.py markdown` from api/functions.def,',
        '     api/exchanges.def and api/results.def;',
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
        '- **Request**: the command code, then the bytes after it: a parameter\'s',
        '  bytes (`name`, with their count when not 1 and the condition they are',
        '  sent under), a constant byte (`name=0xNN`) or a byte chosen by a',
        '  parameter (`name(by)`); LEN counts the code and these bytes unless given.',
        '- **Own results**: results whose meaning from this function is its own.',
        '',
        '| # | Function | Family | Parameters | Foreign reply | Refuses | Detail | Overwrites '
        '| Request | Own results |',
        '|---|---|---|---|---|---|---|---|---|---|',
    ]
    for f in functions:
        params = ', '.join(
            f'`{p.name}` {KIND_TEXT[p.kind]}' + (f' {p.size.text()}' if p.size else '') for p in f.params)
        refusals = '; '.join(r.describe(f) for r in f.refusals)
        foreign = FOREIGN_NAMES[f.foreign]
        if f.foreign_result is not None:
            foreign = f'{f.foreign_result} ({foreign})'
        detail = f'`{f.detail}[0]`' if f.detail != 'none' else ''
        overwrites = f'`{f.overwrites}`' if f.overwrites else ''
        own = '; '.join(f'{sp.number}: {sp.meaning}' for sp in f.specials)
        lines.append(f'| {f.ordinal} | `{f.name}` | {f.family} | {params or "none"} | '
                     f'{foreign} | {refusals} | {detail} | {overwrites} | {request_text(f)} | {own} |')
    lines += ['', '## Result codes', '',
              'The library\'s own codes (`VEXA_RESULT_*` in `include/vexa.h`) and what the',
              'tool and the bindings say of each; a function\'s own results above say more.',
              '', '| Code | Name | Meaning |', '|---|---|---|']
    lines += [f'| {c.number} | `VEXA_RESULT_{c.name}` | {c.text} |' for c in codes]
    return '\n'.join(lines) + '\n'


def request_text(f):
    """A request in the short form docs/functions.md gives."""
    if f.command is None:
        return 'none'
    parts = [f'0x{f.command:02X}']
    for x in f.request:
        if x.source == 'constant':
            text = f'{x.name}=0x{x.value:02X}'
        elif x.source == 'chosen':
            text = f'{x.name}({x.param})'
        else:
            text = x.name if x.size == Size('fixed', 1) else f'{x.name}[{x.size.text()}]'
        if x.when:
            text += f' if {x.when[0]} {x.when[1]} 0x{x.when[2]:02X}'
        parts.append(f'`{text}`')
    if f.len_from:
        parts.append(f'(LEN {f.len_from[0]} + {f.len_from[1]})')
    return ' '.join(parts)

# ------------------------------------------------------------- C++ view ----

CPP_KIND = {'byte': 'kByte', 'int': 'kInt', 'in': 'kIn', 'out': 'kOut', 'inout': 'kInOut'}
CPP_TYPE = {'byte': 'unsigned char', 'int': 'int', 'in': 'const unsigned char*',
            'out': 'unsigned char*', 'inout': 'unsigned char*'}
CPP_FOREIGN = {'no_reply': 'kNoReply', 'no_reply_iso15693': 'kNoReplyIso15693',
               'status': 'kStatus', 'none': 'kNone'}
CPP_SIZE = {'fixed': 'kFixed', 'at_most': 'kAtMost', 'times': 'kTimes', 'param': 'kParam',
            'max': 'kMax'}
CPP_SOURCE = {'param': 'kParam', 'constant': 'kConstant', 'chosen': 'kChosen'}
CPP_ROLE = {'statuses': 'kStatuses', 'reply': 'kReply'}

CPP_TYPES = """\
enum class Kind : std::uint8_t { kByte, kInt, kIn, kOut, kInOut };
// The result when the reply comes from another address or the exchange fails.
enum class Foreign : std::uint8_t {
  kNoReply,          // VEXA_RESULT_NO_REPLY
  kNoReplyIso15693,  // VEXA_RESULT_NO_REPLY_ISO15693
  kStatus,           // the foreign reply's status byte, sign-extended (1 after a failed exchange)
  kNone,             // the function makes no exchange
};
// A size: none (byte and int), n bytes, at most n, n times a parameter, a
// parameter (n is 1), or the larger of a parameter and n.
enum class SizeKind : std::uint8_t { kNone, kFixed, kAtMost, kTimes, kParam, kMax };
enum class Source : std::uint8_t { kParam, kConstant, kChosen };
// statuses: returned in place of every reader status but 0; reply: also
// returned for a reply that does not answer the request.
enum class Role : std::uint8_t { kStatuses, kReply };

inline constexpr int kNoParameter = -1;
inline constexpr int kNoCommand = -1;
inline constexpr std::int64_t kIntMin = INT_MIN;

struct Size {
  SizeKind kind = SizeKind::kNone;
  int n = 0;
  int param = kNoParameter;  // the parameter it depends on, by position
};
struct Param {
  std::string_view name;
  Kind kind;
  Size size;
  constexpr bool isBuffer() const { return kind == Kind::kIn || kind == Kind::kOut || kind == Kind::kInOut; }
  constexpr bool isInput() const { return kind == Kind::kIn || kind == Kind::kInOut; }
};
// Where a refusal's range holds, or a request field is sent: always
// (param kNoParameter), or when parameter `param` compares equal (or
// unequal) with `value`.
struct Condition {
  int param = kNoParameter;
  bool equal = true;
  int value = 0;
  constexpr bool always() const { return param == kNoParameter; }
};
// A value of `param` outside lowest..highest returns `result`, sending nothing.
struct Refusal {
  int param;
  std::int64_t lowest;
  std::int64_t highest;
  int result;
  Condition when;
};
// Bytes first..last of caller input `param` that reply data may replace.
struct Overwrite {
  int param;
  int first;
  int last;
};
// One part of the request after the command code.
struct Field {
  std::string_view name;
  Source source;
  int param;  // the parameter it comes from (kParam, kChosen)
  Size size;  // kFixed, kTimes or kParam
  int value;  // a constant's byte
  Condition when;
};
// A result whose meaning from this function is its own.
struct Special {
  int result;
  std::string_view name;  // VEXA_RESULT_<name>
  Role role;
  std::string_view meaning;
};
struct ResultCode {
  int number;
  std::string_view name;  // VEXA_RESULT_<name>
  std::string_view text;
};
struct Function {
  int ordinal;
  std::string_view name;
  int argBytes;
  std::string_view family;
  Foreign foreign;
  int detail;  // the parameter whose [0] receives D[0] on status 1, or kNoParameter
  std::string_view overwritesText;
  std::span<const Overwrite> overwrites;
  std::span<const Refusal> refusals;
  std::span<const Param> params;
  int command;  // the command code, or kNoCommand
  // LEN: 1 + the request's bytes when lenParam is kNoParameter, else the low
  // byte of the int parameter's value plus lenAbove.
  int lenParam;
  int lenAbove;
  std::span<const Field> request;
  std::span<const Special> specials;

  constexpr int indexOf(std::string_view param) const {
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (params[i].name == param) return static_cast<int>(i);
    }
    return kNoParameter;
  }
  // The result this function gives for the reader's status 1.
  constexpr int resultOfStatusOne() const {
    for (const Special& s : specials) {
      if (s.role == Role::kStatuses) return s.result;
    }
    return 1;
  }
  constexpr const Special* special(int result) const {
    for (const Special& s : specials) {
      if (s.result == result) return &s;
    }
    return nullptr;
  }
  // The refusal of `param` whose condition holds when the parameter it
  // names has `otherValue` (an unconditional one holds always).
  constexpr const Refusal* refusal(std::string_view param, int otherValue = 0) const {
    for (const Refusal& r : refusals) {
      if (params[static_cast<std::size_t>(r.param)].name != param) continue;
      if (r.when.always() || (otherValue == r.when.value) == r.when.equal) return &r;
    }
    return nullptr;
  }
  constexpr bool refusesWith(int result) const {
    for (const Refusal& r : refusals) {
      if (r.result == result) return true;
    }
    return false;
  }
};
"""


def _cpp_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def _cpp_size(f, size):
    if size is None:
        return 'Size{}'
    param = f.params.index(f.param(size.param)) if size.param else 'kNoParameter'
    return f'Size{{SizeKind::{CPP_SIZE[size.kind]}, {size.n}, {param}}}'


def _cpp_condition(f, when):
    if not when:
        return 'Condition{}'
    other, op, value = when
    return f'Condition{{{_index(f, other)}, {"true" if op == "==" else "false"}, {value}}}'


def _index(f, name):
    return [p.name for p in f.params].index(name)


def _cpp_bound(value):
    return 'kIntMin' if value == INT_MIN else str(value)


def cpp(functions, codes):
    """api/catalogue_rows.h: the catalogue as constexpr rows for C++."""
    out = ['// The catalogue of the library\'s exports as constexpr rows: api/functions.def,',
           '// api/exchanges.def and api/results.def, read once by api/catalogue.py.',
           '// Written by `python3 api/catalogue.py cpp --write api/catalogue_rows.h`; a test',
           '// fails when this file differs. Edit the catalogue, not this.',
           '// clang-format off', '#pragma once', '', '#include <array>', '#include <climits>', '#include <cstddef>',
           '#include <cstdint>', '#include <span>', '#include <string_view>', '',
           'namespace vexa::catalogue {', '', CPP_TYPES]
    out.append('enum class Fn {')
    out += [f'  {f.name},' for f in functions]
    out += ['};', f'inline constexpr std::size_t kFunctionCount = {len(functions)};', '',
            '// The library\'s own result codes and their texts.',
            f'inline constexpr std::array<ResultCode, {len(codes)}> kResultCodes = {{{{']
    out += [f'    {{{c.number}, "{c.name}", {_cpp_string(c.text)}}},' for c in codes]
    out += ['}};', '', 'namespace rows {', '']

    def table(kind, name, items):
        if not items:
            return None
        out.append(f'inline constexpr {kind} k{name}[] = {{')
        out.extend(f'    {item},' for item in items)
        out.append('};')
        return f'k{name}'

    spans = {}
    for f in functions:
        spans[f.name] = (
            table('Param', f'{f.name}Params',
                  [f'{{"{p.name}", Kind::{CPP_KIND[p.kind]}, {_cpp_size(f, p.size)}}}'
                   for p in f.params]),
            table('Refusal', f'{f.name}Refusals',
                  [f'{{{_index(f, r.param)}, {_cpp_bound(r.lowest)}, {_cpp_bound(r.highest)}, '
                   f'{r.result}, {_cpp_condition(f, r.when)}}}' for r in f.refusals]),
            table('Overwrite', f'{f.name}Overwrites',
                  [f'{{{_index(f, n)}, {a}, {b}}}' for n, a, b in f.overwritten]),
            table('Field', f'{f.name}Request',
                  [f'{{"{x.name}", Source::{CPP_SOURCE[x.source]}, '
                   f'{_index(f, x.param) if x.param else "kNoParameter"}, {_cpp_size(f, x.size)}, '
                   f'{x.value or 0}, {_cpp_condition(f, x.when)}}}' for x in f.request]),
            table('Special', f'{f.name}Specials',
                  [f'{{{sp.number}, "{sp.name}", Role::{CPP_ROLE[sp.role]}, {_cpp_string(sp.meaning)}}}'
                   for sp in f.specials]))
    out += ['', '}  // namespace rows', '',
            f'inline constexpr std::array<Function, {len(functions)}> kFunctions = {{{{']
    for f in functions:
        params, refusals, overwrites, request, specials = (
            f'std::span(rows::{name})' if name else '{}' for name in spans[f.name])
        detail = _index(f, f.detail) if f.detail != 'none' else 'kNoParameter'
        command = f'0x{f.command:02X}' if f.command is not None else 'kNoCommand'
        len_param, len_above = ((_index(f, f.len_from[0]), f.len_from[1]) if f.len_from
                                else ('kNoParameter', 0))
        out.append(f'    {{{f.ordinal}, "{f.name}", {f.arg_bytes}, "{f.family}", '
                   f'Foreign::{CPP_FOREIGN[f.foreign]}, {detail}, {_cpp_string(f.overwrites)}, '
                   f'{overwrites}, {refusals}, {params}, {command}, {len_param}, {len_above}, '
                   f'{request}, {specials}}},')
    out += ['}};', '',
            'constexpr const Function& function(Fn fn) { return kFunctions[static_cast<std::size_t>(fn)]; }',
            'constexpr std::string_view functionName(Fn fn) { return function(fn).name; }',
            'constexpr const ResultCode* resultCode(int number) {',
            '  for (const ResultCode& c : kResultCodes) {',
            '    if (c.number == number) return &c;',
            '  }',
            '  return nullptr;',
            '}', '',
            '}  // namespace vexa::catalogue', '',
            '// X(name, (declarations), (names), (types)) for every function, in ordinal',
            '// order: for code that declares or calls all 42 (parameter types as in vexa.h).',
            '#define VEXA_CATALOGUE_SIGNATURES(X) \\']
    for f in functions:
        decls = ', '.join(f'{CPP_TYPE[p.kind]} {p.name}' for p in f.params)
        names = ', '.join(p.name for p in f.params)
        types = ', '.join(CPP_TYPE[p.kind] for p in f.params)
        out.append(f'  X({f.name}, ({decls}), ({names}), ({types})) \\')
    out[-1] = out[-1][:-2]
    return '\n'.join(out) + '\n'



OUTPUTS = {'markdown': ('docs/functions.md', 'markdown'), 'cpp': ('api/catalogue_rows.h', 'cpp')}


def _write_atomically(target, text):
    directory = os.path.dirname(os.path.abspath(target))
    handle, temporary = tempfile.mkstemp(dir=directory, prefix=os.path.basename(target) + '.',
                                         suffix='.tmp')
    try:
        with os.fdopen(handle, 'w', encoding='utf-8', newline='') as out:
            out.write(text)
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise


def main(argv):
    command = argv[1] if len(argv) > 1 else 'list'
    functions = load()
    if command in OUTPUTS:
        text = markdown(functions, load_results()) if command == 'markdown' \
            else cpp(functions, load_results())
        if len(argv) == 4 and argv[2] == '--write':
            _write_atomically(argv[3], text)
        elif len(argv) == 4 and argv[2] == '--check':
            with open(argv[3], encoding='utf-8', newline='') as committed:
                if committed.read() != text:
                    sys.exit(f'{argv[3]} differs from the catalogue; write it again with\n'
                             f'  python3 api/catalogue.py {command} --write {argv[3]}')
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

"""Checks the arguments of a library call before the library sees them.

ctypes would wrap a byte argument of 301 to 45 and hand over any buffer
without asking its size; these checks refuse such a call with a ValueError
that names the function, the parameter and the range, so that nothing is
sent. What each parameter takes comes from the catalogue's rows in
_native.FUNCTIONS: its kind (a byte is 0..255, an int the C int's range) and,
for a buffer, its size rule.
"""
import ctypes
import operator
from typing import Dict, Mapping, Optional, Sequence

BYTE_RANGE = (0, 0xFF)
INT_RANGE = (-2**31, 2**31 - 1)
SCALAR_RANGES = {'byte': BYTE_RANGE, 'int': INT_RANGE}
INPUT_KINDS = ('in', 'inout')


def scalar(function, param, value) -> int:
    """A byte or int argument as an int within its C type's range."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f'{function.name}: {param.name} takes an int, '
                        f'not {type(value).__name__}') from None
    lowest, highest = SCALAR_RANGES[param.kind]
    if not lowest <= number <= highest:
        raise ValueError(f'{function.name}: {param.name} is {number}, outside {param.kind} '
                         f'range {lowest} to {highest}')
    return number


def scalars(function, args: Mapping[str, object]) -> Dict[str, int]:
    """Every byte and int argument of a call given by name, checked."""
    values = {}
    for p in function.params:
        if p.kind in SCALAR_RANGES:
            if p.name not in args:
                raise TypeError(f'{function.name}: {p.name} is missing')
            values[p.name] = scalar(function, p, args[p.name])
    return values


def refusal(function, ints: Mapping[str, int]):
    """The library's own refusal of these arguments, or None. The library then
    returns the refusal's result, sends nothing and touches no buffer."""
    for r in function.refusals:
        applies = r.when is None or ((ints[r.when[0]] == r.when[2]) == (r.when[1] == '=='))
        if applies and not r.lowest <= ints[r.param] <= r.highest:
            return r
    return None


def needed(param, ints: Mapping[str, int]) -> int:
    """The bytes a buffer must hold, by its size (for "at most N", the N the
    library may write)."""
    size = param.size
    if size.param is None:
        return size.n
    value = max(ints[size.param], 0)
    return max(value, size.n) if size.kind == 'max' else size.n * value


def sent(param, ints: Mapping[str, int]) -> Optional[int]:
    """The bytes of an input buffer that the library sends: the number the
    caller's bytes must come to, or None when the size gives only a most."""
    size = param.size
    if size.kind == 'at_most':
        return None
    if size.kind == 'max':
        return max(ints[size.param], 0)
    return needed(param, ints)


def may_be_null(param, ints: Mapping[str, int]) -> bool:
    """Whether the library leaves this input unread for these arguments."""
    if param.read_when is None:
        return False
    other, value = param.read_when
    return ints[other] != value


def to_bytes(function, param, value) -> bytes:
    """A caller's bytes (bytes, bytearray, memoryview or a sequence of ints
    0..255) as bytes; anything else is refused naming the parameter."""
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    if isinstance(value, (str, int)) or not isinstance(value, Sequence):
        raise TypeError(f'{function.name}: {param.name} takes bytes, '
                        f'not {type(value).__name__}')
    items = []
    for at, item in enumerate(value):
        try:
            number = operator.index(item)
        except TypeError:
            raise TypeError(f'{function.name}: {param.name}[{at}] is not an int') from None
        if not BYTE_RANGE[0] <= number <= BYTE_RANGE[1]:
            raise ValueError(f'{function.name}: {param.name}[{at}] is {number}, outside byte '
                             f'range {BYTE_RANGE[0]} to {BYTE_RANGE[1]}')
        items.append(number)
    return bytes(items)


def extent(buffer) -> Optional[int]:
    """The bytes a ctypes argument reaches, where ctypes knows them: an
    array, a structure, or byref() of one. None for a bare pointer."""
    target = getattr(buffer, '_obj', buffer)  # byref(x) keeps x as _obj
    if isinstance(target, (ctypes.Array, ctypes.Structure, ctypes.Union)):
        return ctypes.sizeof(target)
    return None


def check_call(function, args: Sequence[object]) -> None:
    """Refuses a positional call of `function` whose arguments do not fit:
    a byte or int out of its range, a null buffer the library reads or
    writes, a buffer smaller than its size rule. Buffers are not checked
    when the library refuses the call itself (it touches none then)."""
    if len(args) != len(function.params):
        raise TypeError(f'{function.name} takes {len(function.params)} arguments, '
                        f'got {len(args)}')
    named = dict(zip((p.name for p in function.params), args))
    ints = scalars(function, named)
    if refusal(function, ints):
        return
    for p in function.params:
        if p.kind in SCALAR_RANGES:
            continue
        size = needed(p, ints)
        buffer = named[p.name]
        if buffer is None:
            if size and not (p.kind == 'in' and may_be_null(p, ints)):
                raise ValueError(f'{function.name}: {p.name} is null; it takes {size} bytes')
            continue
        reach = extent(buffer)
        if reach is not None and reach < size:
            raise ValueError(f'{function.name}: {p.name} holds {reach} bytes; '
                             f'it takes {size}')


class CheckedFunction:
    """A library function that checks its arguments (check_call) before it
    calls the library. Everything else (argtypes, restype, the name) is the
    ctypes function's."""

    def __init__(self, raw, function):
        self.__dict__['_raw'] = raw
        self.__dict__['_function'] = function

    def __call__(self, *args):
        check_call(self._function, args)
        return self._raw(*args)

    def __getattr__(self, name):
        return getattr(self._raw, name)

    def __setattr__(self, name, value):
        setattr(self._raw, name, value)


def checked(raw, function) -> CheckedFunction:
    """`raw` wrapped once (declaring a library twice does not wrap twice)."""
    if isinstance(raw, CheckedFunction):
        raw = raw._raw
    return CheckedFunction(raw, function)

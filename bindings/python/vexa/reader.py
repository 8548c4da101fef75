"""Reader: the library's functions by family, with bytes, ints and small
dataclasses in and out and exceptions for every failure."""
import ctypes
import operator
from dataclasses import dataclass
from typing import Dict, List, Mapping, Optional, Sequence, Tuple, Union

from . import _arguments, _native, _replies
from ._detection import Detection
from ._loader import (PathLike, load_library, transport_can_be_found, transport_missing_text,
                      virtual_field_missing)
from .errors import (ArgumentRefusedError, NoReplyError, ReaderStatusError, TransportMissingError,
                     VexaError)

BytesLike = Union[bytes, bytearray, memoryview, Sequence[int]]

# Bytes whose meaning is the reader's (the same on the virtual reader).
KEY_A = 0x00
KEY_B = 0x01
DEFAULT_KEY = b'\xff' * 6
MODE_WAKE_UP = 0x00  # halted cards answer too
MODE_IDLE = 0x01  # idle cards only
LEAVE_SELECTED = 0x00  # MF_Getsnr, TYPEB_SFZSNR: what happens after reading
HALT_AFTER = 0x01
FLAGS_NON_ADDRESSED = 0x02  # ISO/IEC 15693: high data rate, no UID sent
FLAGS_ADDRESSED = _native.ISO15693_FLAGS_ADDRESSED

STATUS_FAILED = 1  # the status whose detail byte some functions pass on
CLASSIC_BLOCK_SIZE = 16
VICINITY_BLOCK_SIZE = 4
VICINITY_RECORD_SIZE = 10  # response flags, DSFID, UID
SECURITY_COUNT_ECHO = 1  # ISO15693_GetMulSecurity: the count comes back ahead of the statuses
VALUE_SIZE = 4
SERIAL_SIZE_TYPEA = 4
TYPEA_REPLY_DATA_AT = 2  # MF_TypeATransCOSCmd's response: LEN, status, then the data
# Every buffer is zeros before the call. The lengths of replies come from the
# reply's LEN or check byte, the function's contract or the card protocol
# (see _replies), never from where the zeros begin.
FILL = 0x00
CLASSIC_CARD = 'block of the largest MIFARE Classic card (4K)'
VICINITY_BLOCKS = 'block number an ISO/IEC 15693 request carries'

_SCALARS = tuple(_arguments.SCALAR_RANGES)


def _param(function: str, name: str) -> _native.Param:
    return next(p for p in _native.FUNCTIONS[function].params if p.name == name)


# The most data bytes a reply's LEN byte lets a function copy.
LONGEST_REPLY_DATA = _arguments.needed(_param('ISO15693_Read', 'blockData'), {})


def _within(name: str, value: int, lowest: int, highest: int, why: str) -> None:
    """A family's bound, checked before anything is sent."""
    if not lowest <= value <= highest:
        raise ValueError(f'{name} is {value}, outside {lowest} to {highest} ({why})')


def _run_within(first: object, count: object, last: int, what: str) -> None:
    """Blocks first .. first + count - 1 end at block `last` at the latest.
    (A first block or count out of its own range is left to the call's
    checks, which name the parameter.)"""
    if (isinstance(first, int) and isinstance(count, int) and 0 <= first <= last and count >= 1
            and first + count - 1 > last):
        raise ValueError(f'blocks {first} to {first + count - 1} run past block {last}, '
                         f'the last {what}')


def _bytes(function: str, param: str, value: object) -> bytes:
    """A caller's bytes for a parameter, refused naming it when they are not
    bytes or ints 0..255."""
    return _arguments.to_bytes(_native.FUNCTIONS[function], _param(function, param), value)


@dataclass(frozen=True)
class TypeACard:
    """A Type A card's serial number and the reply byte before it."""
    info: int
    serial: bytes


@dataclass(frozen=True)
class CardData:
    """Data read from a card, with the serial number the reader reported."""
    serial: bytes
    data: bytes


@dataclass(frozen=True)
class TypeBSerial:
    """A Type B identity card's 8-byte serial number and the byte before it."""
    info: int
    serial: bytes


@dataclass(frozen=True)
class VicinityCard:
    """An ISO/IEC 15693 card found by an inventory. `uid` is as the card
    sends it (least significant byte first), ready for addressed commands."""
    flags: int
    dsfid: int
    uid: bytes

    @property
    def uid_text(self) -> str:
        """The UID as it is usually written, most significant byte first."""
        return self.uid[::-1].hex().upper()


@dataclass(frozen=True)
class SystemInfo:
    """An ISO/IEC 15693 card's system information."""
    flags: int
    info_flags: int
    uid: bytes
    dsfid: int
    afi: int
    block_count: int
    block_size: int
    ic_reference: int

    @classmethod
    def parse(cls, raw: bytes) -> 'SystemInfo':
        uid_end = 2 + 8
        blocks, size = raw[uid_end + 2], raw[uid_end + 3]
        return cls(raw[0], raw[1], raw[2:uid_end], raw[uid_end], raw[uid_end + 1],
                   blocks + 1, (size & 0x1F) + 1, raw[uid_end + 4])


class Reader(Detection):
    """The reader, driven through the vexa library.

        reader = vexa.Reader()
        print(reader.device.version())
        for card in reader.iso15693.inventory():
            print(card.uid_text)

    `library` is a vexa library to load instead of the package's own;
    `transport_dir` (Windows) the directory holding Tevra.dll, by default the
    application's. Calls are serialised by the library itself.
    """

    def __init__(self, library: Optional[PathLike] = None,
                 transport_dir: Optional[PathLike] = None):
        self.library = load_library(library, transport_dir)
        self._library_path = library
        self._virtual: Optional[bool] = None
        self._closed = False
        self.device = Device(self)
        self.typea = TypeA(self)
        self.classic = Classic(self)
        self.ultralight = Ultralight(self)
        self.typeb = TypeB(self)
        self.iso15693 = Iso15693(self)

    def close(self) -> None:
        """Ends this Reader's use: a later call through it raises ValueError.
        The library opens the transport for each call and holds nothing
        between calls, so there is nothing else to release."""
        self._closed = True

    def __enter__(self) -> 'Reader':
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    @property
    def is_virtual_reader(self) -> bool:
        """Whether the transport is the virtual reader, whose status and
        detail codes the errors can explain (asked once)."""
        if self._virtual is None:
            try:
                self._virtual = self.device.version().startswith(_native.VIRTUAL_READER_MARKER)
            except VexaError:
                self._virtual = False
        return self._virtual

    def call(self, name: str, **args) -> Dict[str, bytes]:
        """Calls one library function by name. Byte and int parameters are
        given by name; buffer parameters as bytes (inputs) or left out
        (outputs). Every buffer is a fresh copy, so no caller's bytes are
        overwritten. Returns every buffer's bytes after the call; raises a
        VexaError for a result other than 0."""
        result, out = self.call_raw(name, **args)
        if result != _native.RESULT_OK:
            raise self._error(_native.FUNCTIONS[name], result, args, out)
        return out

    def call_raw(self, name: str, **args) -> Tuple[int, Dict[str, bytes]]:
        """As call(), but returns the result with the buffers and raises
        nothing for it. Arguments that do not fit their parameter raise a
        ValueError (or TypeError) naming it, before anything is sent: a byte
        outside 0..255, an int outside the C int's range, input bytes other
        than the number the function sends."""
        if self._closed:
            raise ValueError(f'{name}: the Reader is closed')
        function = _native.FUNCTIONS[name]
        ints = _arguments.scalars(function, args)
        refused = _arguments.refusal(function, ints)  # the library touches no buffer then
        buffers = {}
        for p in function.params:
            if p.kind in _SCALARS:
                continue
            size = 0 if refused else _arguments.needed(p, ints)
            given = args.get(p.name)
            if p.kind not in _arguments.INPUT_KINDS:
                if given is not None:
                    raise TypeError(f'{name}: {p.name} is written by the call, not given')
            elif given is None:
                if _arguments.sent(p, ints) and not _arguments.may_be_null(p, ints):
                    raise TypeError(f'{name}: {p.name} is missing')
            else:
                given = _arguments.to_bytes(function, p, given)
                expected = _arguments.sent(p, ints)
                if refused:
                    given = b''
                elif expected is not None and len(given) != expected:
                    raise ValueError(f'{name}: {p.name} takes {expected} bytes, '
                                     f'got {len(given)}')
                elif len(given) > size:
                    raise ValueError(f'{name}: {p.name} takes at most {size} bytes, '
                                     f'got {len(given)}')
            size = max(size, 1)
            buffer = (ctypes.c_ubyte * size)(*([FILL] * size))
            if given:
                ctypes.memmove(buffer, given, len(given))
            buffers[p.name] = buffer
        values = [ints[p.name] if p.name in ints else buffers[p.name] for p in function.params]
        result = getattr(self.library, name)(*values)
        return result, {key: bytes(buffer) for key, buffer in buffers.items()}

    def _error(self, function: _native.Function, result: int, args: Mapping[str, object],
               out: Mapping[str, bytes]) -> VexaError:
        ints = _arguments.scalars(function, args)
        for r in function.refusals:
            applies = r.when is None or ((ints[r.when[0]] == r.when[2]) == (r.when[1] == '=='))
            value = ints[r.param]
            if applies and result == r.result and not r.lowest <= value <= r.highest:
                return ArgumentRefusedError(
                    function.name, result, None,
                    f'{_native.RESULT_MEANINGS[result]} ({r.param} {value}, '
                    f'accepted {max(r.lowest, 0)} to {r.highest})')
        if function.foreign_result is not None and result == function.foreign_result:
            meaning = _native.RESULT_MEANINGS[result]
            if not transport_can_be_found(self._library_path):
                return TransportMissingError(function.name, result, None,
                                             f'{transport_missing_text()} ({meaning})')
            missing_field = virtual_field_missing()
            return NoReplyError(function.name, result, None,
                                f'{meaning}: {missing_field}' if missing_field else meaning)
        for special in function.specials:
            if special.role == 'statuses' and result == special.result:
                return ReaderStatusError(function.name, result, None, special.meaning)
        detail = None
        if result == STATUS_FAILED and function.detail:
            detail = out[function.detail][0]
        # A virtual reader without its field file answers no exchange, which
        # some functions report as a status of 1.
        return ReaderStatusError(function.name, result, detail,
                                 virtual_field_missing() or self._meaning(result, detail))

    def _meaning(self, status: int, detail: Optional[int]) -> Optional[str]:
        if not self.is_virtual_reader:
            return None
        text = _native.VIRTUAL_READER_STATUS_MEANINGS.get(status & 0xFF)
        if detail is not None and detail in _native.VIRTUAL_READER_DETAIL_MEANINGS:
            text = f'{text}: {_native.VIRTUAL_READER_DETAIL_MEANINGS[detail]}'
        return text


class _Family:
    def __init__(self, reader: Reader):
        self._reader = reader

    def _call(self, name: str, **args) -> Dict[str, bytes]:
        return self._reader.call(name, **args)


class Device(_Family):
    """The reader itself: version, serial number, address, speed, LED, buzzer."""

    def version(self) -> str:
        # A text: it ends at its terminator, or where the copy ended in the
        # zeroed buffer; a text holds no zero byte.
        data = self._call('GetVersionNum')['version']
        return data.split(b'\0')[0].decode('ascii', 'replace')

    def serial_number(self) -> bytes:
        return self._call('GetSerNum')['serialNumber']

    def set_serial_number(self, serial: BytesLike) -> int:
        return self._call('SetSerNum', serialNumber=serial)['replyByte'][0]

    def set_address(self, address: int) -> int:
        """The reader's new bus address (the library keeps sending to 0)."""
        return self._call('SetDeviceAddress', address=address)['replyByte'][0]

    def set_speed(self, speed_code: int) -> int:
        return self._call('SetBandrate', speedCode=speed_code)['replyByte'][0]

    def write_user_info(self, param: int, data: BytesLike) -> None:
        data = _bytes('ISO15693_WriteUserInfo', 'data', data)
        self._call('ISO15693_WriteUserInfo', param=param, count=len(data), data=data)

    def led(self, param1: int, param2: int) -> int:
        return self._call('ControlLED', param1=param1, param2=param2)['replyByte'][0]

    def buzzer(self, param1: int, param2: int) -> int:
        return self._call('ControlBuzzer', param1=param1, param2=param2)['replyByte'][0]


class TypeA(_Family):
    """ISO/IEC 14443 Type A: request, anticollision, select, halt."""

    def request(self, mode: int = _native.MF_REQUEST_WAKEUP) -> bytes:
        """The answer to request (ATQA), 2 bytes."""
        return self._call('MF_Request', mode=mode)['answer']

    def anticollision(self) -> TypeACard:
        out = self._call('MF_Anticoll')
        return TypeACard(out['info'][0], out['serial'])

    def select(self, serial: BytesLike) -> bytes:
        """Selects the card; returns the reader's 4 reply bytes."""
        return self._call('MF_Select', serial=serial)['serial']

    def halt(self) -> None:
        self._call('MF_Halt')

    def get_serial(self, mode: int = MODE_WAKE_UP, after: int = LEAVE_SELECTED) -> TypeACard:
        """Request, anticollision and select in one step."""
        out = self._call('MF_Getsnr', param1=mode, param2=after)
        return TypeACard(out['info'][0], out['serial'])

    def transceive(self, command: BytesLike) -> bytes:
        """Sends `command` to the card through the reader and returns the
        reply's data bytes (at most as many as the command has, less two)."""
        command = _bytes('MF_TypeATransCOSCmd', 'command', command)
        if len(command) < TYPEA_REPLY_DATA_AT:
            raise ValueError(f'command has {len(command)} bytes; it needs {TYPEA_REPLY_DATA_AT} at '
                             f'least, since the library copies back as many bytes as it has and '
                             f"the reply's status is the second")
        args = {'command': command, 'commandLength': len(command)}
        length, out = self._reader.call_raw('MF_TypeATransCOSCmd', **args)
        function = _native.FUNCTIONS['MF_TypeATransCOSCmd']
        if _arguments.refusal(function, {'commandLength': len(command)}):
            raise self._reader._error(function, length, args, out)
        response = out['response']
        # The result is the reply's LEN byte, copied to response[0]; a foreign
        # reply gives 5 and copies nothing, so response[0] keeps its zero.
        if response[0] != length & 0xFF:
            raise NoReplyError('MF_TypeATransCOSCmd', length, None,
                               _native.RESULT_MEANINGS[_native.RESULT_NO_REPLY])
        status = response[1]
        if status != _native.RESULT_OK:
            detail = response[TYPEA_REPLY_DATA_AT] if status == STATUS_FAILED else None
            raise ReaderStatusError('MF_TypeATransCOSCmd', status, detail,
                                    self._reader._meaning(status, detail))
        # LEN counts the status and the data: LEN - 1 data bytes, of which
        # the buffer (as long as the command) holds what fits.
        return response[TYPEA_REPLY_DATA_AT:response[0] + 1]


class Classic(_Family):
    """MIFARE Classic blocks and value blocks. Keys are 6 bytes; the
    library's overwriting of the key with the serial number never reaches
    the caller's bytes."""

    def read(self, first_block: int, block_count: int = 1, key: BytesLike = DEFAULT_KEY,
             key_mode: int = KEY_A) -> CardData:
        _run_within(first_block, block_count, _native.CLASSIC_LAST_BLOCK, CLASSIC_CARD)
        out = self._call('MF_Read', keyMode=key_mode, firstBlock=first_block,
                         blockCount=block_count, key=key)
        return CardData(out['key'][:SERIAL_SIZE_TYPEA], out['data'])

    def write(self, first_block: int, data: BytesLike, key: BytesLike = DEFAULT_KEY,
              key_mode: int = KEY_A) -> bytes:
        """Writes whole blocks; returns the card's serial number."""
        data = _bytes('MF_Write', 'data', data)
        if not data or len(data) % CLASSIC_BLOCK_SIZE:
            raise ValueError(f'data must be whole {CLASSIC_BLOCK_SIZE}-byte blocks')
        _run_within(first_block, len(data) // CLASSIC_BLOCK_SIZE, _native.CLASSIC_LAST_BLOCK,
                    CLASSIC_CARD)
        out = self._call('MF_Write', keyMode=key_mode, firstBlock=first_block,
                         blockCount=len(data) // CLASSIC_BLOCK_SIZE, key=key, data=data)
        return out['key'][:SERIAL_SIZE_TYPEA]

    def init_value(self, block: int, value: int, key: BytesLike = DEFAULT_KEY,
                   key_mode: int = KEY_A) -> None:
        self._call('MF_InitValue', keyMode=key_mode, block=block, key=key,
                   value=_value_bytes(value))

    def decrement(self, block: int, amount: int, key: BytesLike = DEFAULT_KEY,
                  key_mode: int = KEY_A) -> int:
        """Returns the block's new value."""
        out = self._call('MF_Dec', keyMode=key_mode, block=block, key=key,
                         value=_value_bytes(amount))
        return int.from_bytes(out['value'], 'little', signed=True)

    def increment(self, block: int, amount: int, key: BytesLike = DEFAULT_KEY,
                  key_mode: int = KEY_A) -> int:
        """Returns the block's new value."""
        out = self._call('MF_Inc', keyMode=key_mode, block=block, key=key,
                         value=_value_bytes(amount))
        return int.from_bytes(out['value'], 'little', signed=True)

    def restore(self, param: int, data: BytesLike) -> bytes:
        """The reader's restore command; returns the reply's data bytes: the
        card's serial number, then the value restored."""
        data = _bytes('MF_Restore', 'data', data)
        reply = self._call('MF_Restore', param=param, count=len(data), data=data)['data']
        return reply[:_native.RESTORE_REPLY_SIZE]


def _value_bytes(value: int) -> bytes:
    """A MIFARE value: signed 32 bits, least significant byte first."""
    lowest, highest = _arguments.INT_RANGE
    _within('value', operator.index(value), lowest, highest, 'a signed 32-bit value')
    return value.to_bytes(VALUE_SIZE, 'little', signed=True)


class Ultralight(_Family):
    """MIFARE Ultralight pages (4 bytes each; a read returns four)."""

    def request(self, mode: int = MODE_WAKE_UP) -> bytes:
        """The card's 7-byte serial number."""
        return self._call('UL_Request', mode=mode)['serial']

    def read(self, page: int, mode: int = MODE_WAKE_UP) -> CardData:
        out = self._call('UL_HLRead', mode=mode, page=page)
        return CardData(out['serial'], out['data'])

    def write(self, page: int, data: BytesLike, mode: int = MODE_WAKE_UP) -> bytes:
        """Writes one 4-byte page; returns the card's serial number."""
        return self._call('UL_HLWrite', mode=mode, page=page, data=data)['serial']


class TypeB(_Family):
    """ISO/IEC 14443 Type B."""

    def request(self) -> bytes:
        """The answer to request (ATQB)."""
        return self._call('TypeB_Request')['answer'][:_native.ATQB_SIZE]

    def type_b(self) -> bytes:
        """The reader's Type B command 0x0A: halts the active card; returns
        its answer."""
        return self._call('Type_B')['answer'][:_native.HLTB_ANSWER_SIZE]

    def identity_serial(self, mode: int = MODE_WAKE_UP, after: int = LEAVE_SELECTED) -> TypeBSerial:
        out = self._call('TYPEB_SFZSNR', param1=mode, param2=after)
        return TypeBSerial(out['info'][0], out['serial'])

    def transceive(self, command: BytesLike) -> bytes:
        """Sends `command` (an APDU) to the card; returns its response."""
        command = _bytes('TypeB_TransCOS', 'command', command)
        response = self._call('TypeB_TransCOS', command=command,
                              commandLength=len(command))['response']
        # The bytes copied are the data and the reply's XOR byte, whose
        # value tells how many there are.
        copied = _replies.checked_length(response, _native.RESULT_OK)
        if copied is None:
            raise NoReplyError('TypeB_TransCOS', _native.RESULT_OK, None,
                               'no length of the reply agrees with its check byte')
        return response[:copied - 1]


class Iso15693(_Family):
    """ISO/IEC 15693 vicinity cards. Commands that take `uid` address that
    card (flags 0x22); without it they go to any card (flags 0x02). `flags`
    overrides either."""

    def inventory(self) -> List[VicinityCard]:
        out = self._call('ISO15693_Inventory')
        count = out['cardCount'][0]
        records = out['cardRecords']
        if count * VICINITY_RECORD_SIZE > len(records):  # the library copied none of them
            raise NoReplyError('ISO15693_Inventory', _native.RESULT_OK, None,
                               f'the reply counts {count} cards; a reply holds at most '
                               f'{len(records) // VICINITY_RECORD_SIZE}')
        return [VicinityCard(records[at], records[at + 1], records[at + 2:at + VICINITY_RECORD_SIZE])
                for at in range(0, count * VICINITY_RECORD_SIZE, VICINITY_RECORD_SIZE)]

    def _addressing(self, uid: Optional[BytesLike], flags: Optional[int]):
        if flags is None:
            flags = FLAGS_ADDRESSED if uid is not None else FLAGS_NON_ADDRESSED
        return {'flags': flags, 'uid': uid}

    def stay_quiet(self, uid: BytesLike, flags: Optional[int] = None) -> int:
        return self._call('ISO15693_StayQuiet', **self._addressing(uid, flags))['replyByte'][0]

    def select(self, uid: BytesLike, flags: Optional[int] = None) -> int:
        return self._call('ISO15693_Select', **self._addressing(uid, flags))['replyByte'][0]

    def reset_to_ready(self, uid: Optional[BytesLike] = None, flags: Optional[int] = None) -> int:
        return self._call('ISO15693_ResetToReady', **self._addressing(uid, flags))['replyByte'][0]

    def read(self, first_block: int, block_count: int = 1, uid: Optional[BytesLike] = None,
             flags: Optional[int] = None, block_size: int = VICINITY_BLOCK_SIZE) -> bytes:
        """`block_count` blocks of the tag's `block_size` bytes."""
        _within('block_size', block_size, 1, LONGEST_REPLY_DATA, 'bytes of one block')
        _run_within(first_block, block_count, _native.ISO15693_LAST_BLOCK, VICINITY_BLOCKS)
        if isinstance(block_count, int):
            _within('block_count * block_size', block_count * block_size, 0, LONGEST_REPLY_DATA,
                    'the data bytes a reply holds')
        out = self._call('ISO15693_Read', firstBlock=first_block, blockCount=block_count,
                         **self._addressing(uid, flags))
        return out['blockData'][:block_count * block_size]

    def write(self, first_block: int, data: BytesLike, uid: Optional[BytesLike] = None,
              flags: Optional[int] = None) -> None:
        data = _bytes('ISO15693_Write', 'blockData', data)
        if not data or len(data) % VICINITY_BLOCK_SIZE:
            raise ValueError(f'data must be whole {VICINITY_BLOCK_SIZE}-byte blocks')
        _run_within(first_block, len(data) // VICINITY_BLOCK_SIZE, _native.ISO15693_LAST_BLOCK,
                    VICINITY_BLOCKS)
        self._call('ISO15693_Write', firstBlock=first_block,
                   blockCount=len(data) // VICINITY_BLOCK_SIZE, blockData=data,
                   **self._addressing(uid, flags))

    def lock(self, block: int, uid: Optional[BytesLike] = None, flags: Optional[int] = None) -> None:
        self._call('ISO15693_Lock', block=block, **self._addressing(uid, flags))

    def security_status(self, first_block: int, block_count: int,
                        uid: Optional[BytesLike] = None, flags: Optional[int] = None) -> bytes:
        """One security status byte per block."""
        _run_within(first_block, block_count, _native.ISO15693_LAST_BLOCK, VICINITY_BLOCKS)
        if isinstance(block_count, int):
            _within('block_count', block_count, 0, LONGEST_REPLY_DATA - SECURITY_COUNT_ECHO,
                    'blocks whose status a reply holds after the echoed count')
        out = self._call('ISO15693_GetMulSecurity', firstBlock=first_block,
                         blockCount=block_count, **self._addressing(uid, flags))
        return out['securityStatus'][SECURITY_COUNT_ECHO:SECURITY_COUNT_ECHO + block_count]

    def write_afi(self, afi: int, uid: Optional[BytesLike] = None, flags: Optional[int] = None) -> None:
        self._call('ISO15693_WriteAFI', afi=afi, **self._addressing(uid, flags))

    def lock_afi(self, uid: Optional[BytesLike] = None, flags: Optional[int] = None) -> None:
        self._call('ISO15693_LockAFI', **self._addressing(uid, flags))

    def write_dsfid(self, dsfid: int, uid: Optional[BytesLike] = None,
                    flags: Optional[int] = None) -> None:
        self._call('ISO15693_WriteDSFID', dsfid=dsfid, **self._addressing(uid, flags))

    def lock_dsfid(self, uid: Optional[BytesLike] = None, flags: Optional[int] = None) -> None:
        self._call('ISO15693_LockDSFID', **self._addressing(uid, flags))

    def system_info(self, uid: Optional[BytesLike] = None,
                    flags: Optional[int] = None) -> SystemInfo:
        return SystemInfo.parse(self._call('ISO15693_GetSysInfo',
                                           **self._addressing(uid, flags))['sysInfo'])

    def transceive(self, command: BytesLike, reply_length: Optional[int] = None,
                   block_size: int = VICINITY_BLOCK_SIZE) -> bytes:
        """Sends a request of your own making (flags, command code, then the
        UID in the addressed form and the parameters); returns the tag's
        reply from its response flags on. The library does not say how long
        the reply is: for the commands of ISO/IEC 15693-3 its length follows
        from the request (reads by `block_size`, the tag's) or from the reply
        itself (system information, errors); for others give `reply_length`,
        the reply's bytes when the tag carries the command out."""
        command = _bytes('ISO15693_TransCOSCmd', 'command', command)
        if reply_length is None:
            _within('block_size', block_size, 1, LONGEST_REPLY_DATA, 'bytes of one block')
            length = _replies.iso15693_reply_length(command, block_size)
        else:
            length = operator.index(reply_length)
        if length is not None:
            _within('the reply length', length, 0, LONGEST_REPLY_DATA,
                    'the data bytes a reply holds')
        response = self._call('ISO15693_TransCOSCmd', command=command,
                              commandLength=len(command))['response']
        if length != 0 and _replies.is_error_reply(response):
            length = _replies.ERROR_REPLY_SIZE
        elif length is None:
            length = _replies.system_info_length(response)
        return response[:length]

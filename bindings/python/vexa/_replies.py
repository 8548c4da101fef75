"""How many bytes of a reply buffer are the reply, for the functions that do
not report the count: from the reply's own check byte (TypeB_TransCOS), or
from the reply formats of ISO/IEC 15693-3 (ISO15693_TransCOSCmd). Never from
the values the buffer held before the call."""
from typing import Optional

from . import _native

BYTE_MASK = 0xFF
LONGEST_CHECKED_REPLY = 127  # TypeB_TransCOS copies at most 127 bytes

# ISO/IEC 15693-3: request flags, response flags, command codes, reply parts.
REQUEST_HEAD = _native.ISO15693_REQUEST_HEAD
FLAG_INVENTORY = _native.ISO15693_FLAG_INVENTORY
FLAG_ADDRESS = _native.ISO15693_FLAG_ADDRESS
FLAG_OPTION = _native.ISO15693_FLAG_OPTION
FLAG_ERROR = _native.ISO15693_FLAG_ERROR
UID_SIZE = _native.ISO15693_UID_SIZE
RESPONSE_FLAGS_SIZE = _native.ISO15693_RESPONSE_FLAGS_SIZE
ERROR_REPLY_SIZE = _native.ISO15693_ERROR_REPLY_SIZE
SECURITY_STATUS_SIZE = _native.ISO15693_SECURITY_STATUS_SIZE
INVENTORY = _native.ISO15693_INVENTORY
STAY_QUIET = _native.ISO15693_STAY_QUIET
READ_SINGLE_BLOCK = _native.ISO15693_READ_SINGLE_BLOCK
READ_MULTIPLE_BLOCKS = _native.ISO15693_READ_MULTIPLE_BLOCKS
GET_SYSTEM_INFO = _native.ISO15693_GET_SYSTEM_INFO
GET_MULTIPLE_SECURITY = _native.ISO15693_GET_MULTIPLE_SECURITY
FLAGS_ONLY_REPLIES = _native.ISO15693_FLAGS_ONLY_REPLIES
INVENTORY_REPLY_SIZE = _native.ISO15693_INVENTORY_REPLY_SIZE
SYSTEM_INFO_HEAD = _native.ISO15693_SYSTEM_INFO_HEAD
SYSTEM_INFO_PARTS = _native.ISO15693_SYSTEM_INFO_PARTS
INFO_FLAGS_AT = 1


def checked_length(copied: bytes, status: int) -> Optional[int]:
    """The number of bytes TypeB_TransCOS copied, found by the reply's check
    byte. The function copies L bytes (L the reply's LEN byte): the data,
    then the frame's XOR byte, which covers the address 0, L, the status and
    the data; so the XOR of the L bytes copied is L ^ status. In a buffer
    that held zeros before the call, bytes past the copy add nothing to the
    XOR, so no length past L passes that test and the longest that does is
    L. None when none does: nothing was copied, or the reply is corrupt."""
    running, found = 0, None
    for length, byte in enumerate(copied[:LONGEST_CHECKED_REPLY], start=1):
        running ^= byte
        if running == length ^ (status & BYTE_MASK):
            found = length
    return found


def _parameters_at(request: bytes) -> int:
    """Where a request's parameters start: after the flags, the command
    code and (in the addressed form) the UID."""
    flags = request[0]
    addressed = flags & FLAG_ADDRESS and not flags & FLAG_INVENTORY
    return REQUEST_HEAD + (UID_SIZE if addressed else 0)


def iso15693_reply_length(request: bytes, block_size: int) -> Optional[int]:
    """The bytes of the reply to `request` when the tag carries it out, as
    ISO/IEC 15693-3 fixes them (reads by `block_size`); None for get system
    information, whose reply says its own length (system_info_length).
    ValueError for a request too short for its command, or a command whose
    reply length the standard leaves to the tag (custom, proprietary)."""
    if len(request) < REQUEST_HEAD:
        raise ValueError(f'an ISO/IEC 15693 request has flags and a command code, '
                         f'got {len(request)} bytes')
    flags, command = request[0], request[1]
    params = request[_parameters_at(request):]
    per_block = block_size + (SECURITY_STATUS_SIZE if flags & FLAG_OPTION else 0)
    if command == INVENTORY:
        return INVENTORY_REPLY_SIZE
    if command == STAY_QUIET:
        return 0
    if command in FLAGS_ONLY_REPLIES:
        return RESPONSE_FLAGS_SIZE
    if command == GET_SYSTEM_INFO:
        return None
    if command == READ_SINGLE_BLOCK:
        return RESPONSE_FLAGS_SIZE + per_block
    if command in (READ_MULTIPLE_BLOCKS, GET_MULTIPLE_SECURITY):
        if len(params) < 2:
            raise ValueError(f'command 0x{command:02X} needs a first block and a block count')
        blocks = params[1] + 1
        each = per_block if command == READ_MULTIPLE_BLOCKS else SECURITY_STATUS_SIZE
        return RESPONSE_FLAGS_SIZE + blocks * each
    raise ValueError(f'ISO/IEC 15693 leaves the reply length of command 0x{command:02X} to the '
                     f'tag: give reply_length')


def system_info_length(reply: bytes) -> int:
    """The bytes of a get system information reply, by its information flags."""
    info_flags = reply[INFO_FLAGS_AT]
    return SYSTEM_INFO_HEAD + sum(size for flag, size in SYSTEM_INFO_PARTS.items()
                                  if info_flags & flag)


def is_error_reply(reply: bytes) -> bool:
    """An ISO/IEC 15693 response with the error flag: flags and error code."""
    return bool(reply[0] & FLAG_ERROR)

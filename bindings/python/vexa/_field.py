"""Cards into and out of the virtual reader's field while programs use it:
the virtual reader's own vexaSimPut, vexaSimTake and vexaSimList, which the
vexa tool calls too (docs/virtual-reader.md)."""
import ctypes
import json
import os
import tempfile
from pathlib import Path
from typing import Any, Dict, List, Optional, Union

PathLike = Union[str, 'os.PathLike[str]']

# The result codes of the field functions (vexa_virtual_reader.h, sim_result).
DONE = 0
NOT_DONE = 1
NO_SUCH_CARD = 2
BAD_INPUT = 3

# Room for the report of any field: a field file holds at most 1 MiB.
_REPORT_SIZE = 4 << 20
_ENCODING = 'utf-8'


class FieldError(OSError):
    """A field function failed: `result` is its code (NOT_DONE, NO_SUCH_CARD,
    BAD_INPUT), the message its one line naming the file and the reason."""

    def __init__(self, result: int, message: str):
        self.result = result
        super().__init__(message)


def _declare(handle: ctypes.CDLL) -> None:
    if getattr(handle, '_vexa_field_declared', False):
        return
    text = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32,
            ctypes.POINTER(ctypes.c_int32)]
    handle.vexaSimPut.argtypes = text
    handle.vexaSimTake.argtypes = text
    handle.vexaSimList.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32,
                                   ctypes.POINTER(ctypes.c_int32)]
    for function in (handle.vexaSimPut, handle.vexaSimTake, handle.vexaSimList):
        function.restype = ctypes.c_int32
    handle._vexa_field_declared = True


def _encoded(path: Optional[PathLike]) -> Optional[bytes]:
    """A path as the field functions take it: UTF-8."""
    return os.fsdecode(path).encode(_ENCODING) if path else None


def _about_entry(message: str, name: str) -> str:
    """A field function's message about the one-card file `name` made from an
    entry, said of the entry: "the card entry's type: unknown card type"."""
    prefix = f'{name}: cards[0]'
    if not message.startswith(prefix):
        return message
    rest = message[len(prefix):]
    return ("the card entry's " + rest[1:]) if rest.startswith('.') else 'the card entry' + rest


def _call(function, *arguments) -> List[Dict[str, str]]:
    text = ctypes.create_string_buffer(_REPORT_SIZE)
    length = ctypes.c_int32(0)
    result = function(*arguments, text, _REPORT_SIZE, ctypes.byref(length))
    line = text.value.decode(_ENCODING, errors='replace')
    if result != DONE:
        raise FieldError(result, line)
    return json.loads(line)


class SharedField:
    """The field file `field` (None: the one VEXA_SIM_FIELD names), changed
    through the virtual reader loaded as `handle`. Every process whose
    virtual reader uses the field sees each change at its next exchange."""

    def __init__(self, handle: ctypes.CDLL, field: Optional[PathLike]):
        _declare(handle)
        self._handle = handle
        self.field = Path(field) if field else None

    def put(self, card: Union[PathLike, Dict[str, Any]]) -> List[Dict[str, str]]:
        """Puts the cards of a card image or field file into the field, or a
        card described as a field file's entry ({"type": ..., "uid": ...}).
        A card with a UID already in the field replaces it. Returns the cards
        put: [{"uid", "type", "name"}]."""
        if isinstance(card, dict):
            return self._put_entry(card)
        return _call(self._handle.vexaSimPut, _encoded(self.field), _encoded(card))

    def _put_entry(self, entry: Dict[str, Any]) -> List[Dict[str, str]]:
        # Beside the field, so that an image the entry names is found as the
        # field would find it.
        directory = self.field.parent if self.field else None
        descriptor, name = tempfile.mkstemp(suffix='.json', prefix='.vexa-card-',
                                            dir=directory)
        try:
            with os.fdopen(descriptor, 'w', encoding=_ENCODING) as f:
                json.dump({'cards': [entry]}, f)
            return _call(self._handle.vexaSimPut, _encoded(self.field), _encoded(name))
        except FieldError as e:
            # The message names the passing file; the caller gave an entry.
            raise FieldError(e.result, _about_entry(str(e), name)) from None
        finally:
            os.unlink(name)

    def take(self, uid: Union[str, bytes, None] = None) -> List[Dict[str, str]]:
        """Takes the card with this UID (hex text or bytes; a Type B card's
        PUPI) out of the field, or every card when `uid` is None. Returns the
        cards taken; FieldError(NO_SUCH_CARD) when none has the UID."""
        if isinstance(uid, (bytes, bytearray)):
            uid = uid.hex()
        return _call(self._handle.vexaSimTake, _encoded(self.field),
                     uid.encode(_ENCODING) if uid is not None else None)

    def cards(self) -> List[Dict[str, str]]:
        """Every card in the field, in its order: [{"uid", "type", "name"}]."""
        return _call(self._handle.vexaSimList, _encoded(self.field))

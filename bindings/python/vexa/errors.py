"""The exceptions a Reader raises: one per kind of failed call."""
from typing import Optional


class VexaError(Exception):
    """A library call that did not succeed.

    `function` is the library function, `result` the number it returned,
    `detail` the reader's detail byte (for a status of 1, where the function
    passes one on), and `meaning` what the result and detail mean, where
    that is known.
    """

    def __init__(self, function: str, result: int, detail: Optional[int] = None,
                 meaning: Optional[str] = None):
        self.function = function
        self.result = result
        self.detail = detail
        self.meaning = meaning
        text = f'{function} returned {result}'
        if detail is not None:
            text += f' (detail 0x{detail:02X})'
        if meaning:
            text += f': {meaning}'
        super().__init__(text)


class NoReplyError(VexaError):
    """No usable reply: the exchange with the transport failed, the reply
    came from another address, or it does not answer the request."""


class TransportMissingError(NoReplyError):
    """No reply because the reader's transport library (Tevra.dll,
    libtevra.so) cannot be found: nothing reached the reader. The message
    names the file and `vexa doctor`, which shows where the library looks."""


class ArgumentRefusedError(VexaError, ValueError):
    """The library refused an argument out of its range; nothing was sent."""


class ReaderStatusError(VexaError):
    """The reader answered with a status other than success. Its meaning is
    the reader's; it is given for the virtual reader, whose codes are known."""

    @property
    def status(self) -> int:
        return self.result

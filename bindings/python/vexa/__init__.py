"""vexa: the 13.56 MHz contactless card reader from Python.

    import vexa
    reader = vexa.Reader()
    print(reader.device.version())
    card = reader.classic.read(1)          # block 1 under the default key A
    print(card.serial.hex(), card.data)

The native library ships inside the package and is loaded by its full path;
the reader's transport (Tevra.dll, libtevra.so) is the application's. For
tests without a reader, call vexa.virtual_reader() first.
"""
from . import _native as native
from ._detection import CardEvent, CardTimeoutError, DetectedCard
from ._field import FieldError, SharedField
from ._loader import (LibraryLoadError, VirtualReader, load_library, transport_can_be_found,
                      virtual_reader)
from .errors import (ArgumentRefusedError, NoReplyError, ReaderStatusError, TransportMissingError,
                     VexaError)
from .reader import (DEFAULT_KEY, FLAGS_ADDRESSED, FLAGS_NON_ADDRESSED, HALT_AFTER, KEY_A, KEY_B,
                     LEAVE_SELECTED, MODE_IDLE, MODE_WAKE_UP, CardData, Reader, SystemInfo,
                     TypeACard, TypeBSerial, VicinityCard)

__version__ = '1.0.0'

__all__ = [
    'ArgumentRefusedError', 'CardData', 'CardEvent', 'CardTimeoutError', 'DEFAULT_KEY',
    'DetectedCard', 'FLAGS_ADDRESSED', 'FLAGS_NON_ADDRESSED', 'FieldError', 'SharedField',
    'HALT_AFTER', 'KEY_A', 'KEY_B', 'LEAVE_SELECTED', 'LibraryLoadError', 'MODE_IDLE',
    'MODE_WAKE_UP', 'NoReplyError', 'Reader', 'ReaderStatusError', 'SystemInfo',
    'TransportMissingError', 'TypeACard', 'TypeBSerial', 'VexaError', 'VicinityCard',
    'VirtualReader', 'load_library', 'native', 'transport_can_be_found', 'virtual_reader',
]

"""Finding and loading the native library that ships inside the package."""
import ctypes
import os
import struct
import sys
from pathlib import Path
from typing import Optional, Union

from . import _native
from ._field import SharedField

PathLike = Union[str, 'os.PathLike[str]']

LIBRARY_DIR = Path(__file__).resolve().parent / '_lib'
VIRTUAL_READER_DIR = LIBRARY_DIR / 'virtual-reader'
IS_WINDOWS = sys.platform == 'win32'
LIBRARY_FILE = 'vexa.dll' if IS_WINDOWS else 'libvexa.so'
TRANSPORT_FILE = 'Tevra.dll' if IS_WINDOWS else 'libtevra.so'
INTERPRETER_BITS = struct.calcsize('P') * 8
WHEEL_FOR_BITS = {32: 'win32', 64: 'win_amd64'}

# Executable headers: where the machine field lies and what it says.
_PE_POINTER_AT = 0x3C
_PE_SIGNATURE = b'PE\0\0'
_PE_MACHINE_BITS = {0x014C: 32, 0x8664: 64}
_ELF_MAGIC = b'\x7fELF'
_ELF_CLASS_AT = 4
_ELF_CLASS_BITS = {1: 32, 2: 64}


class LibraryLoadError(OSError):
    """The native library cannot be loaded into this interpreter."""


def binary_bits(path: PathLike) -> Optional[int]:
    """32 or 64 for a PE or ELF file, None for anything else."""
    with open(path, 'rb') as f:
        head = f.read(4096)
    if head[:2] == b'MZ' and len(head) >= _PE_POINTER_AT + 4:
        at = struct.unpack_from('<I', head, _PE_POINTER_AT)[0]
        if head[at:at + 4] == _PE_SIGNATURE:
            return _PE_MACHINE_BITS.get(struct.unpack_from('<H', head, at + 4)[0])
    if head[:4] == _ELF_MAGIC:
        return _ELF_CLASS_BITS.get(head[_ELF_CLASS_AT])
    return None


def check_bitness(path: PathLike, interpreter_bits: int = INTERPRETER_BITS) -> None:
    """Raises LibraryLoadError, naming the library this interpreter needs,
    when the file at `path` is built for the other bitness."""
    bits = binary_bits(path)
    if bits is None or bits == interpreter_bits:
        return
    if IS_WINDOWS or str(path).lower().endswith('.dll'):
        needed = (f'the {interpreter_bits}-bit vexa.dll (the vexa wheel for '
                  f'{WHEEL_FOR_BITS[interpreter_bits]}); a {interpreter_bits}-bit '
                  f'application also needs a {interpreter_bits}-bit Tevra.dll')
    else:
        needed = f'a {interpreter_bits}-bit libvexa.so'
    raise LibraryLoadError(f'{path} is a {bits}-bit library and this Python is '
                           f'{interpreter_bits}-bit: it needs {needed}')


def application_dir() -> Path:
    """The directory of the running script (the working directory when
    Python runs interactively): where Windows applications keep Tevra.dll."""
    script = sys.argv[0] if sys.argv and sys.argv[0] not in ('', '-c') else ''
    return Path(script).resolve().parent if script else Path.cwd()


_loaded = {}
_dll_directories = []


def load_library(library: Optional[PathLike] = None,
                 transport_dir: Optional[PathLike] = None) -> ctypes.CDLL:
    """Loads the vexa library (by default the one inside this package, by its
    full path) with all 42 functions declared, once per path.

    On Windows the directory holding Tevra.dll is added to the DLL search
    path: `transport_dir`, or the application's directory by default.
    """
    path = Path(library) if library else LIBRARY_DIR / LIBRARY_FILE
    path = path.resolve()
    if path in _loaded:
        return _loaded[path]
    if not path.is_file():
        raise LibraryLoadError(f'{path}: no such library; this vexa package holds no '
                               f'native library for {sys.platform}')
    check_bitness(path)
    if IS_WINDOWS:
        directory = Path(transport_dir) if transport_dir else application_dir()
        if directory.is_dir():
            _dll_directories.append(os.add_dll_directory(str(directory)))
        # vexa.dll asks for Tevra.dll by its bare name with the standard search
        # order, which leaves out added directories; a module of that name
        # already loaded is the one it gets, so load it from there first.
        transport = directory / TRANSPORT_FILE
        if transport.is_file() and not _virtual:
            check_bitness(transport)
            _loaded[transport.resolve()] = ctypes.WinDLL(str(transport))
        lib = ctypes.WinDLL(str(path))  # __stdcall on 32-bit; the one convention on 64-bit
    else:
        lib = ctypes.CDLL(str(path))
    _native.declare(lib)
    _loaded[path] = lib
    return lib


_RTLD_NOLOAD = getattr(os, 'RTLD_NOLOAD', 0)
_SEARCH_BUFFER = 1024
SEARCHED = ('the program\'s directory, the system directories, PATH' if IS_WINDOWS else
            'LD_LIBRARY_PATH, the directory of libvexa.so, the system\'s library directories')


def _free(handle: int) -> None:
    import _ctypes
    (_ctypes.FreeLibrary if IS_WINDOWS else _ctypes.dlclose)(handle)


def transport_can_be_found(library: Optional[PathLike] = None) -> bool:
    """Whether a transport of the reader (Tevra.dll, libtevra.so) is loaded
    in this process or lies where the vexa library at `library` asks the
    loader for it by its bare name; nothing stays loaded by the question."""
    if IS_WINDOWS:
        kernel32 = ctypes.WinDLL('kernel32', use_last_error=True)
        if kernel32.GetModuleHandleW(TRANSPORT_FILE):
            return True
        found = ctypes.create_unicode_buffer(_SEARCH_BUFFER)
        return bool(kernel32.SearchPathW(None, TRANSPORT_FILE, None, _SEARCH_BUFFER, found, None))
    try:
        _free(ctypes.CDLL(TRANSPORT_FILE, mode=os.RTLD_LAZY | _RTLD_NOLOAD)._handle)
        return True
    except OSError:
        pass
    # libvexa.so looks in its own directory too (its RUNPATH).
    directory = Path(library).resolve().parent if library else LIBRARY_DIR
    if (directory / TRANSPORT_FILE).is_file():
        return True
    try:
        _free(ctypes.CDLL(TRANSPORT_FILE, mode=os.RTLD_LAZY)._handle)
        return True
    except OSError:
        return False


def virtual_field_missing() -> Optional[str]:
    """When this process loaded the virtual reader for a field file that does
    not exist, the one line that says so; else None. (The virtual reader
    answers no exchange then.)"""
    field = _virtual[0].field.field if _virtual else None
    if field is None or field.exists():
        return None
    return (f'the virtual reader\'s field file {field} does not exist '
            '(put a card in first, e.g. with virtual_reader().put(), or write the file)')


def transport_missing_text() -> str:
    """The one line that says the transport was not found, and what to run."""
    return (f'the transport library {TRANSPORT_FILE} was not found where vexa looks for it '
            f'({SEARCHED}); run `vexa doctor` to see where that is')


class VirtualReader:
    """The virtual reader loaded into this process (see virtual_reader()).

    put(), take() and cards() change and show its field file while programs
    use it (vexa._field.SharedField); every process whose virtual reader
    uses the file, this one included, sees a change at its next exchange."""

    def __init__(self, path: Path, handle: ctypes.CDLL, field: Optional[PathLike] = None):
        self.path = path
        self.handle = handle
        self.field = SharedField(handle, field)

    def put(self, card):
        """See SharedField.put: a card image, a field file or a card's entry."""
        return self.field.put(card)

    def take(self, uid=None):
        """See SharedField.take: the card with this UID, or every card."""
        return self.field.take(uid)

    def cards(self):
        """See SharedField.cards: every card in the field."""
        return self.field.cards()

    def __enter__(self) -> 'VirtualReader':
        return self

    def __exit__(self, *exc) -> None:
        """The reader stays loaded: its field lives as long as the process."""


_virtual = []


def virtual_reader(field: Optional[PathLike] = None, persist: bool = False,
                   trace: bool = False) -> VirtualReader:
    """Opt-in for tests and demonstrations: loads the virtual reader that
    ships in this package, so that the library's own lookup of the transport
    by its bare name finds it, already loaded, instead of a real reader.

    `field` is a JSON field file (VEXA_SIM_FIELD), `persist` writes changes
    back to it, `trace` prints every frame on stderr. The virtual reader
    reads its settings at the first exchange of the process and keeps its
    field for the rest of it; call this before the first call to a card.
    """
    if _virtual:
        return _virtual[0]
    settings = {'VEXA_SIM_FIELD': os.fspath(field) if field else None,
                'VEXA_SIM_PERSIST': '1' if persist else None,
                'VEXA_SIM_TRACE': '1' if trace else None}
    for name, value in settings.items():
        if value is not None:
            os.environ[name] = value
    path = VIRTUAL_READER_DIR / TRANSPORT_FILE
    if not path.is_file():
        raise LibraryLoadError(f'{path}: this vexa package holds no virtual reader')
    check_bitness(path)
    handle = ctypes.WinDLL(str(path)) if IS_WINDOWS else ctypes.CDLL(str(path))
    _virtual.append(VirtualReader(path, handle, field or os.environ.get('VEXA_SIM_FIELD')))
    return _virtual[0]

"""What every package a user installs from must satisfy, checked on the
files themselves: stripped binaries (no debug sections in an ELF or PE
file), the size budgets, the licence files, and SHA256SUMS. Used by the
wheel and NuGet builders and by the package tests; `problems_*` functions
return a list of one-line problems, empty when all is well.
"""
import hashlib
import io
import os
import struct
import tarfile
import zipfile

# Size budgets in bytes, of the file as downloaded.
MIB = 1024 * 1024
BUDGET_LINUX_WHEEL = 3 * MIB // 2
BUDGET_ARCHIVE = 4 * MIB
LICENCE_FILES = ('LICENSE', 'THIRD-PARTY-NOTICES')
DEBUG_PREFIXES = ('.debug', '.zdebug')

_ELF_MAGIC = b'\x7fELF'
_PE_POINTER_AT = 0x3C
_COFF_SYMBOL_SIZE = 18


def _elf_section_names(data):
    wide = data[4] == 2
    order = '<' if data[5] == 1 else '>'
    if wide:
        shoff, = struct.unpack_from(order + 'Q', data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from(order + 'HHH', data, 0x3A)
        name_at, offset_at, offset_format = 0, 0x18, 'Q'
    else:
        shoff, = struct.unpack_from(order + 'I', data, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from(order + 'HHH', data, 0x2E)
        name_at, offset_at, offset_format = 0, 0x10, 'I'
    if shoff == 0 or shnum == 0:
        return []

    def header(index):
        at = shoff + index * shentsize
        name, = struct.unpack_from(order + 'I', data, at + name_at)
        offset, = struct.unpack_from(order + offset_format, data, at + offset_at)
        return name, offset

    _, strings = header(shstrndx)
    names = []
    for index in range(shnum):
        name, _ = header(index)
        end = data.index(b'\0', strings + name)
        names.append(data[strings + name:end].decode('ascii', 'replace'))
    return names


def _pe_section_names(data):
    pe, = struct.unpack_from('<I', data, _PE_POINTER_AT)
    count, = struct.unpack_from('<H', data, pe + 6)
    symbols, symbol_count = struct.unpack_from('<II', data, pe + 12)
    optional_size, = struct.unpack_from('<H', data, pe + 20)
    table = pe + 24 + optional_size
    string_table = symbols + symbol_count * _COFF_SYMBOL_SIZE
    names = []
    for index in range(count):
        raw = data[table + index * 40:table + index * 40 + 8].rstrip(b'\0')
        if raw.startswith(b'/') and symbols:  # a long name, in the COFF string table
            at = string_table + int(raw[1:])
            raw = data[at:data.index(b'\0', at)]
        names.append(raw.decode('ascii', 'replace'))
    return names


def is_binary(data):
    return data[:4] == _ELF_MAGIC or data[:2] == b'MZ'


def debug_sections(data):
    """The debug sections of an ELF or PE image given as bytes."""
    names = _elf_section_names(data) if data[:4] == _ELF_MAGIC else _pe_section_names(data)
    return [n for n in names if n.startswith(DEBUG_PREFIXES)]


def problems_of_members(label, members):
    """Every binary among `members` (name -> bytes) unstripped, and every
    wheel among them checked as problems_of_wheel does."""
    problems = []
    for name, data in members.items():
        if name.endswith('.whl'):
            problems += problems_of_wheel(f'{label}: {name}', data)
        elif is_binary(data) and not name.endswith('.debug'):
            found = debug_sections(data)
            if found:
                problems.append(f'{label}: {name} is not stripped ({", ".join(found[:3])})')
    return problems


def zip_members(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}


def tar_members(data):
    with tarfile.open(fileobj=io.BytesIO(data)) as t:
        return {m.name: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}


def problems_of_wheel(label, data):
    """A wheel: stripped binaries, its licence files named as License-File
    and present, the size budget of a Linux wheel."""
    members = zip_members(data)
    problems = problems_of_members(label, members)
    metadata = [n for n in members if n.endswith('.dist-info/METADATA')]
    if len(metadata) != 1:
        return problems + [f'{label}: no one METADATA']
    text = members[metadata[0]].decode('utf-8')
    info = metadata[0].rsplit('/', 1)[0]
    for name in LICENCE_FILES:
        if f'License-File: {name}' not in text.splitlines():
            problems.append(f'{label}: METADATA has no License-File: {name}')
        if f'{info}/{name}' not in members and f'{info}/licenses/{name}' not in members:
            problems.append(f'{label}: {info} holds no {name}')
    if 'manylinux' in label and len(data) > BUDGET_LINUX_WHEEL:
        problems.append(f'{label}: {len(data)} bytes, over its budget of {BUDGET_LINUX_WHEEL}')
    return problems


def problems_of_sums(directory):
    """SHA256SUMS in `directory` names every other file there, each with its sum."""
    sums_file = os.path.join(directory, 'SHA256SUMS')
    if not os.path.isfile(sums_file):
        return [f'{directory}: no SHA256SUMS']
    problems, named = [], set()
    with open(sums_file, encoding='utf-8') as f:
        for line in f:
            digest, _, name = line.rstrip('\n').partition('  ')
            named.add(name)
            path = os.path.join(directory, name)
            if not os.path.isfile(path):
                problems.append(f'SHA256SUMS names {name}, which is not there')
                continue
            with open(path, 'rb') as g:
                if hashlib.sha256(g.read()).hexdigest() != digest:
                    problems.append(f'SHA256SUMS: the sum of {name} is wrong')
    present = {n for n in os.listdir(directory)
               if n != 'SHA256SUMS' and os.path.isfile(os.path.join(directory, n))}
    problems += [f'SHA256SUMS does not cover {n}' for n in sorted(present - named)]
    return problems


def write_sums(directory, names):
    """Writes SHA256SUMS over `names` in `directory`, replaced atomically."""
    lines = []
    for name in sorted(names):
        with open(os.path.join(directory, name), 'rb') as f:
            lines.append(f'{hashlib.sha256(f.read()).hexdigest()}  {name}\n')
    temporary = os.path.join(directory, 'SHA256SUMS.tmp')
    with open(temporary, 'w', encoding='utf-8') as f:
        f.writelines(lines)
    os.replace(temporary, os.path.join(directory, 'SHA256SUMS'))

"""The release checks find what they are for: debug sections in ELF and PE
files (PE's long section names included), a wheel without its licence
files, and a SHA256SUMS that is wrong or incomplete."""
import hashlib
import io
import os
import shutil
import subprocess
import sys
import zipfile

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import release_checks  # noqa: E402

PROGRAM = 'int vexa_answer(void) { return 42; }\n'
COMPILERS = {'elf': 'gcc', 'pe32': 'i686-w64-mingw32-gcc', 'pe64': 'x86_64-w64-mingw32-gcc'}


def library(tmp_path, kind, debug):
    if not shutil.which(COMPILERS[kind]):
        pytest.skip(f'no {COMPILERS[kind]}')
    source = tmp_path / 'answer.c'
    source.write_text(PROGRAM)
    out = tmp_path / f'answer-{kind}-{debug}.so'
    flags = ['-g'] if debug else ['-s']
    subprocess.run([COMPILERS[kind], '-shared', '-fPIC', *flags, str(source), '-o', str(out)],
                   check=True)
    return out.read_bytes()


@pytest.mark.parametrize('kind', sorted(COMPILERS))
@pytest.mark.parametrize('debug', [True, False])
def test_debug_sections_are_found_exactly_when_there(tmp_path, kind, debug):
    found = release_checks.debug_sections(library(tmp_path, kind, debug))
    assert ('.debug_info' in found) == debug, found


def wheel(members):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w') as z:
        for name, data in members.items():
            z.writestr(name, data)
    return buffer.getvalue()


@pytest.mark.parametrize('licence_lines, files, missing', [
    ('License-File: LICENSE\nLicense-File: THIRD-PARTY-NOTICES\n',
     ('LICENSE', 'THIRD-PARTY-NOTICES'), []),
    ('License-File: LICENSE\n', ('LICENSE',), ['METADATA has no License-File: THIRD-PARTY-NOTICES',
                                               'holds no THIRD-PARTY-NOTICES']),
])
def test_a_wheel_names_and_carries_its_licence_files(licence_lines, files, missing):
    info = 'vexa-1.0.0.dist-info'
    members = {f'{info}/METADATA': 'Name: vexa\n' + licence_lines}
    members.update({f'{info}/{f}': 'text' for f in files})
    problems = release_checks.problems_of_wheel('w', wheel(members))
    assert len(problems) == len(missing) and all(
        any(m in p for p in problems) for m in missing), problems


@pytest.mark.parametrize('change, expected', [
    (None, None),
    ('wrong sum', 'the sum of a.zip is wrong'),
    ('extra file', 'does not cover b.whl'),
    ('file gone', 'names a.zip, which is not there'),
])
def test_sha256sums_cover_every_file_with_its_sum(tmp_path, change, expected):
    (tmp_path / 'a.zip').write_bytes(b'archive')
    release_checks.write_sums(tmp_path, ['a.zip'])
    if change == 'wrong sum':
        (tmp_path / 'a.zip').write_bytes(b'changed')
    elif change == 'extra file':
        (tmp_path / 'b.whl').write_bytes(b'wheel')
    elif change == 'file gone':
        (tmp_path / 'a.zip').unlink()
    problems = release_checks.problems_of_sums(tmp_path)
    assert problems == ([] if expected is None else [p for p in problems if expected in p]), problems
    assert bool(problems) == (expected is not None)
    if change is None:
        digest = hashlib.sha256(b'archive').hexdigest()
        assert (tmp_path / 'SHA256SUMS').read_text() == f'{digest}  a.zip\n'

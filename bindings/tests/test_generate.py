"""The generator: every language declares every function, and a change of
a catalogue row shows in every binding."""
import copy
import os
import re
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import generate  # noqa: E402

DECLARATION = {
    'python': r'library\.(\w+)\.argtypes = ',
    'dotnet': r'public static int (\w+)\(',
    'vb6': r'Public Declare PtrSafe Function (\w+) Lib "vexa\.dll"',  # the VBA 7 branch
    'pascal': r"external VexaLibrary name '(\w+)';",
}


@pytest.fixture(scope='module')
def sources():
    return generate.load_sources()


@pytest.mark.parametrize('language', sorted(DECLARATION))
def test_every_function_is_declared_once_in_every_language(sources, language):
    text = generate.WRITERS[language](sources)
    declared = re.findall(DECLARATION[language], text)
    assert sorted(declared) == sorted(f.name for f in sources.functions)


@pytest.mark.parametrize('language, expected', [
    ('python', "Param('secret', 'inout', Size('at_most', 99))"),
    ('dotnet', 'byte[] secret'),
    ('vb6', 'ByRef secret As Byte'),
    ('pascal', 'secret: PByte'),
])
def test_a_changed_row_shows_in_every_binding(sources, language, expected):
    changed = copy.deepcopy(sources)
    row = next(f for f in changed.functions if f.name == 'MF_Read')
    key = row.param('key')
    key.name, key.size = 'secret', generate.catalogue.Size('at_most', 99)
    before = generate.WRITERS[language](sources)
    after = generate.WRITERS[language](changed)
    assert expected in after and expected not in before
    assert 'secret: inout, up to 99 bytes' in after


@pytest.mark.parametrize('language, expected', [
    ('python', 'RESULT_NO_REPLY = 5'),
    ('dotnet', 'public const int ResultNoReply = 5;'),
    ('vb6', 'Public Const VEXA_RESULT_NO_REPLY As Long = 5'),
    ('pascal', 'VEXA_RESULT_NO_REPLY = 5;'),
])
def test_result_codes_come_from_the_header(sources, language, expected):
    assert expected in generate.WRITERS[language](sources)


@pytest.mark.parametrize('language, expected', [
    ('python', "RESULT_NO_REPLY: 'the reader is away',"),
    ('python', "Special(4, 'REQUEST_FAILED', 'statuses', 'none here')"),
    ('dotnet', '{ ResultNoReply, "the reader is away" },'),
    ('dotnet_facts', 'new Special(4, "REQUEST_FAILED", "statuses", "none here")'),
])
def test_result_texts_come_from_the_catalogue(sources, language, expected):
    changed = copy.deepcopy(sources)
    next(r for r in changed.results if r.name == 'NO_REPLY').text = 'the reader is away'
    next(f for f in changed.functions if f.name == 'MF_Request').specials[0].meaning = 'none here'
    assert expected in generate.WRITERS[language](changed)
    assert expected not in generate.WRITERS[language](sources)


@pytest.mark.parametrize('language, checks', [
    ('python', ["Param('uid', 'in', Size('fixed', 8), ('flags', 34))",
                "Param('uid', 'in', Size('fixed', 8)), Param('replyByte'"]),
    ('dotnet', ['if (!(blockCount < 1 || blockCount > 15))',
                'Need("MF_Read", "data", data, 16 * blockCount, false);',
                'Need("ISO15693_Read", "uid", uid, 8, flags != 34);']),
    ('pascal', ["CheckByte('MF_Read', 'firstBlock', firstBlock);",
                "CheckBuffer('ISO15693_Read', 'uid', uid, 8, flags <> 34);",
                'Result := Exported_MF_Read(Byte(keyMode), Byte(firstBlock), Byte(blockCount), '
                'key, data);']),
])
def test_the_checks_come_from_the_rows(sources, language, checks):
    text = generate.WRITERS[language](sources)
    for check in checks:
        assert check in text


def test_outputs_are_replaced_whole_and_leave_nothing_behind(tmp_path):
    stale = tmp_path / generate.OUTPUTS['vb6']
    stale.parent.mkdir(parents=True)
    stale.write_text('old')
    stale.chmod(0o640)
    assert generate.main(['--root', str(tmp_path)]) == 0
    assert generate.main(['--root', str(tmp_path), '--check']) == 0
    assert stale.stat().st_mode & 0o777 == 0o640
    written = sorted(p.name for p in tmp_path.rglob('*') if p.is_file())
    assert written == sorted(os.path.basename(p) for p in generate.OUTPUTS.values())


def test_vb6_module_declares_the_same_functions_for_vba7_with_ptrsafe_and_for_vb6_without(sources):
    lines = generate.WRITERS['vb6'](sources).split('\r\n')
    assert [line for line in lines if line.startswith('#')] == ['#If VBA7 Then', '#Else', '#End If']
    start, middle, end = (lines.index(line) for line in ('#If VBA7 Then', '#Else', '#End If'))
    outside = lines[:start] + lines[end:]
    vba7 = [line for line in lines[start:middle] if 'Declare' in line]
    vb6 = [line for line in lines[middle:end] if 'Declare' in line]
    assert not [line for line in outside if 'Declare' in line]
    assert len(vba7) == len(sources.functions)
    assert all(line.startswith('Public Declare PtrSafe Function ') for line in vba7)
    assert not [line for line in vb6 if 'PtrSafe' in line or 'LongPtr' in line]  # VB6 knows neither
    assert [line.replace('PtrSafe ', '').replace('LongPtr', 'Long') for line in vba7] == vb6

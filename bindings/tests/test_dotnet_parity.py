"""Vexa.Reader (.NET) offers every public operation of vexa.Reader (Python),
with the same error classes in the same hierarchy. The Python side is read
from the package's classes, the .NET side from the documentation file the
compiler writes for every public member of Vexa.Net.dll (VEXA_DOTNET_DOC)."""
import dataclasses
import inspect
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'python'))
import vexa  # noqa: E402
from vexa import _loader, errors, reader  # noqa: E402

DOTNET_DIR = os.path.join(HERE, '..', 'dotnet')
# Python names whose .NET counterpart is not the name in PascalCase.
RENAMED = {
    'TypeACard': 'CardSerial',  # one class for both serial numbers and the byte before them
    'TypeBSerial': 'CardSerial',
    'SystemInfo.parse': 'SystemInfo.#ctor',
    # Waiting and watching are extension methods and a watcher class in .NET.
    'Reader.wait_for_card': 'Detection.WaitForCard',
    'Reader.wait_for_card_async': 'Detection.WaitForCardAsync',
    'Reader.watch': 'CardWatcher.#ctor',
    'Reader.watch_async': 'CardWatcher.Start',
    'Reader.close': 'Reader.Dispose',
}
# .NET classes have one parent: where Python's error has two, the one .NET
# callers catch it by.
DOTNET_PARENT = {'CardTimeoutException': 'TimeoutException'}
ERROR_BASES = (errors.VexaError, _loader.LibraryLoadError)


def pascal(name):
    return ''.join(part[:1].upper() + part[1:] for part in name.split('_'))


def public(cls):
    return sorted(n for n, _ in inspect.getmembers(cls) if not n.startswith('_'))


@pytest.fixture(scope='module')
def members():
    """Every documented member of Vexa.Net.dll by its name without the kind
    prefix or the parameter list, e.g. Vexa.Reader.TypeBFamily.Transceive."""
    path = os.environ.get('VEXA_DOTNET_DOC')
    if not path:
        pytest.fail('VEXA_DOTNET_DOC names no Vexa.Net.xml (ctest sets it)')
    if not os.path.isfile(path):
        pytest.fail(f'{path}: no such file (build the target vexa_dotnet first)')
    names = set()
    for member in ElementTree.parse(path).getroot().iter('member'):
        names.add(re.sub(r'^\w:|\(.*$', '', member.get('name')))
    return names


def python_operations():
    """(Python name, .NET name) of every public operation: the Reader's own,
    each family's, the constants, and the fields of the result classes."""
    pairs = [(f'Reader.{n}', 'Vexa.' + RENAMED.get(f'Reader.{n}', f'Reader.{pascal(n)}'))
             for n in public(reader.Reader)]
    for family in reader._Family.__subclasses__():
        pairs.append((f'Reader.{family.__name__}', f'Vexa.Reader.{family.__name__}Family'))
        pairs += [(f'{family.__name__}.{n}', f'Vexa.Reader.{family.__name__}Family.{pascal(n)}')
                  for n in public(family)]
    pairs += [(n, f'Vexa.Reader.{pascal(n.lower())}') for n in vexa.__all__ if n.isupper()]
    for cls in (reader.TypeACard, reader.CardData, reader.TypeBSerial, reader.VicinityCard,
                reader.SystemInfo):
        target = RENAMED.get(cls.__name__, cls.__name__)
        names = [f.name for f in dataclasses.fields(cls)] + [
            n for n in public(cls) if n not in {f.name for f in dataclasses.fields(cls)}]
        for n in names:
            key = f'{cls.__name__}.{n}'
            pairs.append((key, 'Vexa.' + RENAMED.get(key, f'{target}.{pascal(n)}')))
    return pairs


@pytest.mark.parametrize('python_name, dotnet_name', python_operations())
def test_every_python_operation_has_a_dotnet_counterpart(members, python_name, dotnet_name):
    assert dotnet_name in members, f'{python_name} has no {dotnet_name}'


def dotnet_bases():
    """{class: base class} of every class the .NET sources declare with a base."""
    bases = {}
    for name in os.listdir(DOTNET_DIR):
        if name.endswith('.cs'):
            with open(os.path.join(DOTNET_DIR, name), encoding='utf-8') as source:
                bases.update(re.findall(r'public (?:sealed )?class (\w+)\s*:\s*(\w+)', source.read()))
    return bases


def descendants(cls):
    return [cls] + [d for sub in cls.__subclasses__() for d in descendants(sub)]


@pytest.mark.parametrize('error', sorted(
    {c for base in ERROR_BASES for c in descendants(base)}, key=lambda c: c.__name__))
def test_every_python_error_class_has_a_dotnet_one_with_the_same_parent(error):
    dotnet = error.__name__.replace('Error', 'Exception')
    parents = [b for b in error.__bases__ if issubclass(b, ERROR_BASES)]
    expected = parents[0].__name__.replace('Error', 'Exception') if parents else 'Exception'
    expected = DOTNET_PARENT.get(dotnet, expected)
    assert dotnet_bases().get(dotnet) == expected

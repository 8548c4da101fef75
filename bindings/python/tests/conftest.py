"""The tests drive the installed vexa package against the virtual reader
that ships in its wheel, with the reader's built-in field."""
import pytest

import vexa


@pytest.fixture(scope='session')
def reader():
    vexa.virtual_reader()
    return vexa.Reader()

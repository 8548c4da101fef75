"""The tests drive the installed vexa package against the virtual reader
that ships in its wheel, with the reader's built-in field. The reader traces
every frame on stderr, so that a test can see what was sent (`sent`)."""
import pytest

import vexa

FRAME_SENT = ': -> '  # a trace line of a frame handed to the reader


@pytest.fixture(scope='session')
def reader():
    vexa.virtual_reader(trace=True)
    return vexa.Reader()


@pytest.fixture
def sent(capfd):
    """sent(): the frames traced since the last call (or the test's start)."""
    def frames():
        return [line for line in capfd.readouterr().err.splitlines() if FRAME_SENT in line]
    frames()
    return frames

"""Waiting for cards and watching them come and go: one detection cycle
(which exchanges find the cards of each family), the tracker that turns the
cycles into arrived and left events, and the Reader's wait_for_card, watch
and their asyncio forms. The cycle's constants are in _detection_facts,
generated from api/detection.json."""
import asyncio
import datetime
import threading
import time
from dataclasses import dataclass
from typing import (TYPE_CHECKING, AsyncIterator, Dict, Iterable, Iterator, List, Optional,
                    Sequence, Tuple)

from . import _detection_facts as facts
from . import _native
from .errors import ReaderStatusError, VexaError

if TYPE_CHECKING:
    from .reader import Reader

ARRIVED = 'arrived'
LEFT = 'left'
FAMILIES = {f.name: f for f in facts.FAMILIES}
BY_LETTER = {f.letter: f for f in facts.FAMILIES}
CASCADE_TAG = 0x88  # a serial from anticollision that begins so is the first part of a 7-byte UID
PUPI_AT, PUPI_SIZE = 1, 4  # the PUPI's place in the ATQB
STATUS_FAILED = 1  # what the reader says when no card answered a request
MS = 1000.0


class CardTimeoutError(VexaError, TimeoutError):
    """No card answered within the time given."""

    def __init__(self, timeout: float):
        self.timeout = timeout
        meaning = f'no card answered within {timeout:g} s'
        VexaError.__init__(self, 'wait_for_card', 0, None, meaning)
        self.args = (meaning,)  # no library call failed: no result to name


@dataclass(frozen=True)
class DetectedCard:
    """A card a detection cycle found. `uid` is as it is usually written
    (an ISO/IEC 15693 UID most significant byte first); `card` is what the
    Reader's family gives for it: TypeACard (the anticollision's serial),
    the ATQB (bytes) of a Type B card, or VicinityCard."""
    family: str  # type_a, type_b, iso15693
    uid: bytes
    kind: str
    card: object

    @property
    def key(self) -> Tuple[str, bytes]:
        return self.family, self.uid

    @property
    def random_uid(self) -> bool:
        f = FAMILIES[self.family]
        return f.always_random or (len(self.uid) == f.random_uid_size
                                   and self.uid[0] == f.random_first_byte)

    def __str__(self) -> str:
        """'Type A  3A 7F 01 C4  MIFARE Classic 1K', as vexa watch prints it."""
        return f'{FAMILIES[self.family].title}  {self.uid.hex(" ").upper()}  {self.kind}'


@dataclass(frozen=True)
class CardEvent:
    """A card that arrived or left; `time` is when the cycle saw it (UTC)."""
    event: str  # arrived, left
    card: DetectedCard
    time: datetime.datetime

    def __str__(self) -> str:
        """'2026-12-13T16:02:03.456Z  arrived  Type A  3A 7F 01 C4  ...'."""
        when = self.time.strftime('%Y-%m-%dT%H:%M:%S') + f'.{self.time.microsecond // 1000:03d}Z'
        return f'{when}  {self.event}  {self.card}'


class Tracker:
    """Turns what each cycle found into events (see api/detection.json):
    present cards keep their identity, a card is gone after `miss_threshold`
    silent cycles, and a random UID that changes while its card keeps
    answering stays the same card."""

    def __init__(self, miss_threshold: int = facts.MISS_THRESHOLD):
        self.miss_threshold = miss_threshold
        self._present: Dict[Tuple[str, bytes], DetectedCard] = {}
        self._misses: Dict[Tuple[str, bytes], int] = {}

    @property
    def present(self) -> List[DetectedCard]:
        return list(self._present.values())

    def cycle(self, found: Sequence[DetectedCard]) -> List[Tuple[str, DetectedCard]]:
        seen = {c.key for c in found}
        new = [c for c in dict((c.key, c) for c in found).values() if c.key not in self._present]
        self._pair_changed_random_uids(seen, new)
        events = []
        for key in list(self._present):
            if key in seen:
                self._misses[key] = 0
                continue
            self._misses[key] += 1
            if self._misses[key] >= self.miss_threshold:
                events.append((LEFT, self._present.pop(key)))
                del self._misses[key]
        for card in new:
            if card.key not in self._present:
                self._present[card.key] = card
                self._misses[card.key] = 0
                events.append((ARRIVED, card))
        return events

    def _pair_changed_random_uids(self, seen, new: List[DetectedCard]) -> None:
        for family in FAMILIES:
            gone = [k for k, c in self._present.items() if c.family == family and c.random_uid
                    and k not in seen and self._misses[k] == 0]
            came = [c for c in new if c.family == family and c.random_uid]
            if len(gone) == 1 and len(came) == 1:
                # Rebuild the dict in order, the new UID in the old one's place.
                self._present = {(came[0].key if k == gone[0] else k): (came[0] if k == gone[0] else c)
                                 for k, c in self._present.items()}
                self._misses[came[0].key] = self._misses.pop(gone[0])
                new.remove(came[0])


def _no_card(error: VexaError) -> bool:
    """Whether a failed request means only that no card answered."""
    if not isinstance(error, ReaderStatusError):
        return False
    if error.function == 'MF_Request':
        return error.result == _native.RESULT_REQUEST_FAILED
    return error.result == STATUS_FAILED


def _activated(reader: 'Reader', serial: bytes, atqa: Optional[bytes], info: int,
               found: List[DetectedCard], known_card: Optional[object] = None) -> bool:
    """Selects the card with this cascade level 1 serial and halts it (so
    that the next idle-only request finds the others); adds it to `found`.
    False when it does not answer, or is in `found` already."""
    try:
        selected = reader.typea.select(serial)
        reader.typea.halt()
    except VexaError as e:
        if _no_card(e):
            return False  # it left during its activation
        raise
    uid = bytes(serial[1:] + selected if serial[0] == CASCADE_TAG else serial)
    if any(c.uid == uid for c in found):
        return False  # a card that does not stay halted, or one found already
    kind = _typea_kind(atqa, uid) if atqa is not None and info == 1 else _typea_kind(None, uid)
    found.append(DetectedCard('type_a', uid, kind, known_card))
    return True


def _type_a(reader: 'Reader', known: Sequence[DetectedCard] = ()) -> List[DetectedCard]:
    """The cards found before (halted by that cycle) each woken and selected
    by their serial; then the new ones, which come into the field idle, by
    idle-only requests; with none known the first request is a wake-up one,
    which a card another program halted answers too."""
    from .reader import MODE_IDLE, MODE_WAKE_UP
    found: List[DetectedCard] = []
    for card in known:
        try:
            reader.typea.request(MODE_WAKE_UP)
        except VexaError as e:
            if _no_card(e):
                break  # no Type A card answers at all
            raise
        _activated(reader, card.card.serial, None, 0, found, card.card)
    mode = MODE_IDLE if known else MODE_WAKE_UP
    while len(found) < facts.MOST_TYPEA_CARDS:
        try:
            atqa = reader.typea.request(mode)
            serial = reader.typea.anticollision()
        except VexaError as e:
            if _no_card(e):
                break
            raise
        if not _activated(reader, serial.serial, atqa, serial.info, found, serial):
            break
        mode = MODE_IDLE
    return found


def _typea_kind(atqa: Optional[bytes], uid: bytes) -> str:
    """What the ATQA of a card that answered alone, and the UID, tell."""
    f = FAMILIES['type_a']
    if len(uid) == f.random_uid_size and uid[0] == f.random_first_byte:
        return facts.RANDOM_UID_KIND
    return facts.TYPEA_KINDS.get((bytes(atqa or b''), len(uid)), facts.OTHER_TYPEA_KIND)


def _type_b(reader: 'Reader', known=()) -> List[DetectedCard]:
    try:
        atqb = reader.typeb.request()
    except VexaError as e:
        if _no_card(e):
            return []
        raise
    return [DetectedCard('type_b', atqb[PUPI_AT:PUPI_AT + PUPI_SIZE], 'Type B card', atqb)]


def _iso15693(reader: 'Reader', known=()) -> List[DetectedCard]:
    try:
        tags = reader.iso15693.inventory()
    except VexaError as e:
        if _no_card(e):
            return []
        raise
    return [DetectedCard('iso15693', t.uid[::-1], 'ISO/IEC 15693 tag', t) for t in tags]


_CYCLES = {'type_a': _type_a, 'type_b': _type_b, 'iso15693': _iso15693}


def families_of(families: Optional[Iterable[str]]) -> Tuple[str, ...]:
    """The families to look for, in the cycle's order: names (type_a) or
    letters (a, b, v); all of them by default."""
    if families is None:
        return tuple(FAMILIES)
    wanted = set()
    for name in ([families] if isinstance(families, str) else families):
        family = BY_LETTER.get(name) or FAMILIES.get(name)
        if family is None:
            raise ValueError(f'family {name!r} is none of '
                             + ', '.join(f'{f.name} ({f.letter})' for f in facts.FAMILIES))
        wanted.add(family.name)
    if not wanted:
        raise ValueError('no family to look for')
    return tuple(f for f in FAMILIES if f in wanted)


def interval_of(interval: Optional[float]) -> float:
    """Seconds between cycles, checked against the cycle's bounds."""
    if interval is None:
        return facts.INTERVAL_DEFAULT_MS / MS
    lowest, highest = facts.INTERVAL_LOWEST_MS / MS, facts.INTERVAL_HIGHEST_MS / MS
    if not lowest <= interval <= highest:
        raise ValueError(f'interval is {interval} s, outside {lowest:g} to {highest:g} s')
    return float(interval)


def timeout_of(timeout: Optional[float]) -> Optional[float]:
    if timeout is not None and not timeout >= 0:
        raise ValueError(f'timeout is {timeout} s; it must be 0 or more')
    return timeout


def detect(reader: 'Reader', families: Sequence[str],
           known: Sequence[DetectedCard] = ()) -> List[DetectedCard]:
    """One detection cycle: every card of these families that answers.
    `known` are the cards present since an earlier cycle (Tracker.present)."""
    found: List[DetectedCard] = []
    for family in families:
        found += _CYCLES[family](reader, [c for c in known if c.family == family])
    return found


def _now() -> datetime.datetime:
    return datetime.datetime.now(datetime.timezone.utc)


class Detection:
    """The Reader's methods that wait for cards (mixed into Reader)."""

    def wait_for_card(self, timeout: Optional[float] = None, families: Optional[Iterable[str]] = None,
                      interval: Optional[float] = None,
                      cancel: Optional[threading.Event] = None) -> Optional[DetectedCard]:
        """Polls until a card answers and returns it (the first one the cycle
        found; one already in the field is returned at once). Raises
        CardTimeoutError after `timeout` seconds (None: no end); returns None
        when `cancel` is set, within one poll interval."""
        names, pause, timeout = families_of(families), interval_of(interval), timeout_of(timeout)
        cancel = cancel or threading.Event()
        deadline = None if timeout is None else time.monotonic() + timeout
        while not cancel.is_set():
            found = detect(self, names)
            if found:
                return found[0]
            now = time.monotonic()
            if deadline is not None and now >= deadline:
                raise CardTimeoutError(timeout)
            cancel.wait(pause if deadline is None else min(pause, deadline - now))
            if deadline is not None and time.monotonic() >= deadline and not cancel.is_set():
                raise CardTimeoutError(timeout)  # no cycle is started past the deadline
        return None

    def watch(self, families: Optional[Iterable[str]] = None, interval: Optional[float] = None,
              timeout: Optional[float] = None, cancel: Optional[threading.Event] = None,
              miss_threshold: int = facts.MISS_THRESHOLD) -> Iterator[CardEvent]:
        """The cards arriving and leaving, as CardEvents, until `timeout`
        seconds have passed (None: no end), `cancel` is set (within one poll
        interval) or the iterator is closed. Failures of the reader are
        raised."""
        names, pause, timeout = families_of(families), interval_of(interval), timeout_of(timeout)
        if miss_threshold < 1:
            raise ValueError(f'miss_threshold is {miss_threshold}; it must be 1 or more')
        return self._watching(names, pause, timeout, cancel or threading.Event(), miss_threshold)

    def _watching(self, names, pause, timeout, cancel, miss_threshold) -> Iterator[CardEvent]:
        tracker = Tracker(miss_threshold)
        deadline = None if timeout is None else time.monotonic() + timeout
        while not cancel.is_set():
            found = detect(self, names, tracker.present)
            at = _now()
            for event, card in tracker.cycle(found):
                yield CardEvent(event, card, at)
            remaining = None if deadline is None else deadline - time.monotonic()
            if remaining is not None and remaining <= 0:
                return
            cancel.wait(pause if remaining is None else min(pause, remaining))

    async def wait_for_card_async(self, timeout: Optional[float] = None,
                                  families: Optional[Iterable[str]] = None,
                                  interval: Optional[float] = None) -> DetectedCard:
        """wait_for_card for asyncio: each cycle's exchanges run in a worker
        thread; cancelling the task ends the wait at once (a cycle under way
        finishes in its thread)."""
        names, pause, timeout = families_of(families), interval_of(interval), timeout_of(timeout)
        loop = asyncio.get_running_loop()
        deadline = None if timeout is None else loop.time() + timeout
        while True:
            found = await asyncio.to_thread(detect, self, names)
            if found:
                return found[0]
            now = loop.time()
            if deadline is not None and now >= deadline:
                raise CardTimeoutError(timeout)
            await asyncio.sleep(pause if deadline is None else min(pause, deadline - now))
            if deadline is not None and loop.time() >= deadline:
                raise CardTimeoutError(timeout)

    async def watch_async(self, families: Optional[Iterable[str]] = None,
                          interval: Optional[float] = None, timeout: Optional[float] = None,
                          miss_threshold: int = facts.MISS_THRESHOLD) -> AsyncIterator[CardEvent]:
        """watch for asyncio: `async for event in reader.watch_async()`."""
        names, pause, timeout = families_of(families), interval_of(interval), timeout_of(timeout)
        loop = asyncio.get_running_loop()
        tracker = Tracker(miss_threshold)
        deadline = None if timeout is None else loop.time() + timeout
        while True:
            found = await asyncio.to_thread(detect, self, names, tracker.present)
            at = _now()
            for event, card in tracker.cycle(found):
                yield CardEvent(event, card, at)
            remaining = None if deadline is None else deadline - loop.time()
            if remaining is not None and remaining <= 0:
                return
            await asyncio.sleep(pause if remaining is None else min(pause, remaining))

"""What the package's waits wait on, one per open Link: the library's event
descriptor (getLinkEventFd(), Linux), read by one waiter at a time, who
tells all the others; where there is none (Windows, or a library without
it), the library's count of exchanges (waitForExchange()); with neither, a
short sleep."""
from __future__ import annotations

import os
import select
import struct
import threading
import time
import weakref
from typing import Any, Callable, Union

# What the descriptor does not tell: a robot that a raw call took out of the
# robots in use (its delivery reset outside an exchange) while no robot
# reports. A wait returns after this long without an event, to look again.
QUIET_LOOK_S = 0.05
# A thread that waits while an event loop reads the descriptor looks for
# itself after at most this long, should the loop be held up (a blocking
# call in one of its callbacks): a late look, never a missed one.
FOLLOWER_STEP = 0.01
# Without the descriptor: the longest C wait for an exchange in one go, which
# holds off Ctrl-C that long (an exchange comes every 4 ms while the link runs).
EXCHANGE_WAIT_STEP = 0.005
# With neither: between two looks.
POLL_SECONDS = 0.001

_ONE_EVENT = struct.pack("=Q", 1)

Listener = Callable[[], None]
_Held = Union["weakref.WeakMethod[Listener]", Listener]


class LinkEvents:
    """The link's events for the package's waits. wait(seen, timeout)
    returns once count has passed `seen` (an event came: look again), or
    after the time-out; listeners run after each event that was taken from
    the descriptor, on the thread that took it.

    The descriptor is one counter for the whole process, which a read
    empties: so that no waiter takes an event from another, one thread at a
    time selects on it and reads it and the others wait on a condition that
    it notifies; while an event loop reads it (read_by(), see aio), every
    thread waits on that condition."""

    def __init__(self, library: Any) -> None:
        make = getattr(library, "getLinkEventFd", None)
        self.fd: int = make() if make is not None else -1
        self._wait_for_exchange = getattr(library, "waitForExchange", None)
        self.count = 0  # events taken from the descriptor
        self._lock = threading.Lock()
        self._changed = threading.Condition(self._lock)
        self._reading = False  # a thread selects on the descriptor
        self._loops: list[Any] = []  # the event loops that read it
        self._listeners: list[_Held] = []

    @property
    def has_descriptor(self) -> bool:
        return self.fd >= 0

    def read_by(self, loop: Any) -> None:
        """An event loop reads the descriptor from now on (its reader calls take())."""
        with self._lock:
            self._loops.append(loop)

    def not_read_by(self, loop: Any) -> None:
        with self._lock:
            self._loops = [other for other in self._loops if other is not loop]

    def _a_loop_reads(self) -> bool:
        # A closed loop reads no more (its program ended it during a close).
        return any(not loop.is_closed() for loop in self._loops)

    def current(self) -> int:
        """What wait() would return now: the `seen` of the next wait."""
        if self.fd >= 0:
            return self.count
        if self._wait_for_exchange is not None:
            now: int = self._wait_for_exchange(0, 0)
            return now
        return 0

    def listen(self, listener: Listener, weak: bool = False) -> None:
        """Runs listener() after each event taken; weak: for as long as the
        object of the method lives (a stream that its program let go of)."""
        held: _Held = weakref.WeakMethod(listener) if weak else listener
        with self._lock:
            self._listeners.append(held)

    def unlisten(self, listener: Listener) -> None:
        with self._lock:
            self._listeners = [h for h in self._listeners if self._resolve(h) != listener]

    @staticmethod
    def _resolve(held: _Held) -> Listener | None:
        if isinstance(held, weakref.WeakMethod):
            return held()
        return held

    def take(self) -> bool:
        """Reads the descriptor, if it holds an event (an event loop's
        reader calls this): counts it, wakes the waiting threads and runs
        the listeners. True when there was one."""
        try:
            os.read(self.fd, 8)
        except (BlockingIOError, InterruptedError):
            return False
        self._tell()
        return True

    def _tell(self) -> None:
        # The listeners first: a thread woken by the count finds what they took.
        with self._lock:
            listeners = [self._resolve(h) for h in self._listeners]
            if None in listeners:
                self._listeners = [h for h, f in zip(self._listeners, listeners) if f]
        try:
            for listener in listeners:
                if listener is not None:
                    listener()
        finally:
            with self._lock:
                self.count += 1
                self._changed.notify_all()

    def wake(self) -> None:
        """Ends every wait at once (the link is closing): an event of its own
        on the descriptor, which every reader sees."""
        if self.fd >= 0:
            try:
                os.write(self.fd, _ONE_EVENT)
            except OSError:
                pass  # the counter at its limit: readable all the same

    def forget(self) -> None:
        """In a child of fork(): the descriptor was the parent's."""
        self.fd = -1
        self._wait_for_exchange = None
        self._lock = threading.Lock()
        self._changed = threading.Condition(self._lock)
        self._reading = False
        self._loops = []
        self._listeners = []

    def looker(self) -> Callable[[float], object]:
        """A next_look(seconds_left) for a loop that looks at the library's
        state, then waits: each call returns once an event came after the
        previous one (the first: after this call), or at the time-out."""
        seen = self.current()

        def next_look(seconds_left: float) -> None:
            nonlocal seen
            seen = self.wait(seen, seconds_left)
        return next_look

    def wait(self, seen: int, timeout: float) -> int:
        """Returns count once it has passed `seen`, or after `timeout`
        seconds, or sooner (QUIET_LOOK_S at most: the caller looks again
        either way). Signal handlers, Ctrl-C's too, run meanwhile."""
        if self.fd < 0:
            return self._wait_without_descriptor(seen, timeout)
        deadline = time.monotonic() + min(timeout, QUIET_LOOK_S)
        while True:
            loop_held_up = False
            with self._lock:
                if self.count > seen:
                    return self.count
                left = deadline - time.monotonic()
                if left <= 0:
                    return self.count
                loop_reads = self._a_loop_reads()
                lead = not self._reading and not loop_reads
                if lead:
                    self._reading = True
                else:
                    self._changed.wait(min(left, FOLLOWER_STEP))
                    if self.count > seen:
                        return self.count
                    loop_held_up = loop_reads
            if lead:
                self._read_within(left)
            elif loop_held_up:
                self.take()

    def _read_within(self, seconds: float) -> None:
        took = False
        try:
            if select.select([self.fd], [], [], seconds)[0]:
                try:
                    os.read(self.fd, 8)
                    took = True
                except (BlockingIOError, InterruptedError):
                    pass
        finally:
            with self._lock:
                self._reading = False
                if not took:
                    self._changed.notify()  # the next thread's turn to read
        if took:
            self._tell()

    def _wait_without_descriptor(self, seen: int, timeout: float) -> int:
        step = min(timeout, EXCHANGE_WAIT_STEP)
        if self._wait_for_exchange is None:
            time.sleep(min(timeout, POLL_SECONDS))
            return seen + 1
        started = time.monotonic()
        count: int = self._wait_for_exchange(seen, max(0, round(step * 1e6)))
        if count <= seen:
            # Back early without an exchange (the link down): no spin.
            rest = step - (time.monotonic() - started)
            if rest > 0:
                time.sleep(rest)
        return count

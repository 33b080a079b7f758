"""asyncio: AsyncLink, whose robots' sends and whole-fleet sends are
awaited, and the robots' reports for `async for`. Every wait is the event
loop's: the library's event descriptor is one of the loop's readers
(loop.add_reader), so that a wait takes no thread and a cancellation ends it
at once. Where there is no descriptor (Windows, or a loop without readers)
one task of the link looks at the library's count of exchanges every 4 ms
instead, with the same results a little later.

    import asyncio
    from quibolink.aio import AsyncLink

    async def main():
        async with AsyncLink([11, 22]) as link:
            link[11].speed(30, 30)
            await link[22].send(green=100)
            async for report in link.reports():
                print(report.address, report.kind, report.fields)

    asyncio.run(main())"""
from __future__ import annotations

import asyncio
import threading
import weakref
from typing import TYPE_CHECKING, Any, Iterable, Iterator, Mapping, Optional, Sequence

from . import _checks, _messages
from ._delivery import EXCHANGE_SECONDS, Deliveries
from ._events import QUIET_LOOK_S
from ._structs import LinkStats
from .link import _CLOSING, _OPEN, DEFAULT_LINK_PRIORITY, Link, LinkState
from .reports import DEFAULT_BUFFER, RELOOK_S, Report, ReportStream
from .robot import DEFAULT_SEND_TIMEOUT, BaseRobot, checked_changes, complete_command

if TYPE_CHECKING:
    from types import TracebackType

__all__ = ["AsyncLink", "AsyncRobot", "AsyncReports"]

# How often a close made by another thread is looked at, meanwhile.
_OTHER_CLOSE_LOOK_S = 0.01


def _settle(waiter: asyncio.Future[None]) -> None:
    if not waiter.done():
        waiter.set_result(None)


class AsyncLink:
    """The radio link to a group of robots, for asyncio programs:

        async with AsyncLink([11, 22, 33]) as link:
            link[11].speed(30, 30)               # setters and readings as Robot's
            await link[22].send(green=100)       # waits for the delivery
            await link.send_all(red=0)           # the whole fleet, one wait

    The same link as Link, with the same arguments and checks (one link per
    library, at most 100 robots), whose waits are awaited: send(),
    send_complete() and send_all() raise NotDelivered and LinkClosed as
    Link's do, and a cancellation (task.cancel(), asyncio.wait_for(),
    Ctrl-C under asyncio.run()) ends a wait at once; the command it sent
    stays stored, and the link sends it on. No thread is started for a wait.

    The close (the `async with` block's end, close()) stops the robots as
    Link's does: wheel speeds 0 for every robot still in use (unless
    stop_on_close=False), one bounded wait for all of them (0.3 s with a
    few robots, 1.6 s with 100), a warning on the logger "quibolink" naming
    any that did not confirm, then the link's stop; the wait is the event
    loop's, and only the link's own stop (a few milliseconds) holds up the
    loop. A cancellation or Ctrl-C during the stop does not cut it short:
    it comes out of close() afterwards. A link still open when the
    interpreter exits is closed as Link's is.

    Its waits run in the event loop that started it. On Linux the library's
    event descriptor is one of that loop's readers while the link is open;
    without one (Windows' proactor loop, a library without
    getLinkEventFd()) the link's one task looks every 4 ms."""

    def __init__(self, addresses: Iterable[int], library: Any = None,
                 priority: int = DEFAULT_LINK_PRIORITY, stop_on_close: bool = True,
                 command_timeout: float | None = None) -> None:
        self._link = Link(addresses, library, priority, stop_on_close, command_timeout)
        self.addresses = self._link.addresses
        self.robots = tuple(AsyncRobot(self, address) for address in self.addresses)
        self._by_address = {robot.address: robot for robot in self.robots}
        self._loop: asyncio.AbstractEventLoop | None = None
        self._loop_thread = 0
        self._waiters: list[asyncio.Future[None]] = []
        self._streams: weakref.WeakSet[AsyncReports] = weakref.WeakSet()
        self._reader_fd = -1
        self._ticker: asyncio.Task[None] | None = None
        self._closing: asyncio.Future[None] | None = None

    def __repr__(self) -> str:
        return repr(self._link).replace("quibolink.Link", "quibolink.aio.AsyncLink", 1)

    def __getitem__(self, address: int) -> AsyncRobot:
        try:
            return self._by_address[address]
        except (KeyError, TypeError):
            raise KeyError(f"robot {address!r} is not on this link") from None

    def __contains__(self, address: object) -> bool:
        return address in self._link

    def __iter__(self) -> Iterator[AsyncRobot]:
        return iter(self.robots)

    def __len__(self) -> int:
        return len(self.robots)

    @property
    def library(self) -> Any:
        """The library the link drives (see Link)."""
        return self._link.library

    @property
    def phase(self) -> str:
        """"not started", "open", "closing" or "closed", as Link's."""
        return self._link.phase

    @property
    def closed(self) -> bool:
        """True once the link has been closed."""
        return self._link.closed

    @property
    def state(self) -> LinkState:
        """The link's state, as Link.state."""
        return self._link.state

    def stats(self) -> LinkStats:
        """The link's counters, as Link.stats()."""
        return self._link.stats()

    @property
    def proximity(self) -> memoryview:
        """Every robot's 8 proximity readings, as Link.proximity."""
        return self._link.proximity

    @property
    def proximity_ambient(self) -> memoryview:
        """Every robot's 8 ambient proximity readings, as Link.proximity_ambient."""
        return self._link.proximity_ambient

    @property
    def ground(self) -> memoryview:
        """Every robot's 4 ground readings, as Link.ground."""
        return self._link.ground

    @property
    def ground_ambient(self) -> memoryview:
        """Every robot's 4 ambient ground readings, as Link.ground_ambient."""
        return self._link.ground_ambient

    async def start(self) -> None:
        """Starts the link as Link.start() does, and makes its event
        descriptor one of the running loop's readers."""
        loop = asyncio.get_running_loop()
        self._link.start()
        try:
            events = self._link._events
            self._loop, self._loop_thread = loop, threading.get_ident()
            events.listen(self._heard)
            if events.has_descriptor:
                try:
                    loop.add_reader(events.fd, events.take)
                except NotImplementedError:
                    pass  # a loop without readers: the task below
                else:
                    self._reader_fd = events.fd
                    events.read_by(loop)
            if self._reader_fd < 0:
                self._ticker = loop.create_task(self._tick())
        except BaseException:
            self._stop_watching()
            self._link.close()
            raise

    async def close(self) -> None:
        """Stops the robots, then the link (see AsyncLink), and closes it
        for good; harmless when it is closed already. Ends the loop thread's
        pause (stopTransferData()), as Link.close() does."""
        if self._closing is not None:
            await asyncio.shield(self._closing)  # another task's close
            return
        link = self._link
        phase = link._claim_close()
        if phase == _CLOSING:
            while not link._closed.is_set():  # another thread's close
                await asyncio.sleep(_OTHER_CLOSE_LOOK_S)
            return
        if phase != _OPEN:
            self._stop_watching()
            return
        self._closing = asyncio.get_running_loop().create_future()
        self._wake()  # the other tasks' waits: the link is closing
        try:
            held = await self._stop_robots()
        except GeneratorExit:
            self._close_let_go_of()
            raise
        except BaseException:
            self._end_close()
            raise
        self._end_close()
        _messages.raise_held_ctrl_c()
        if held is not None:
            raise held

    def _end_close(self) -> None:
        self._stop_watching()
        if self._link._phase == _CLOSING:
            self._link._finish_close()
        if self._closing is not None:
            try:
                _settle(self._closing)
            except RuntimeError:
                pass  # its loop is closed: nobody can wait for it

    def _close_let_go_of(self) -> None:
        """The event loop let go of the close in its wait (the loop ended
        and the close's coroutine was closed): the stop goes on without it,
        unless the interpreter's exit has made it (see link.py)."""
        self._stop_watching()
        if self._link._phase == _CLOSING:
            try:
                self._link._stop_robots()
            finally:
                self._end_close()

    async def __aenter__(self) -> AsyncLink:
        await self.start()
        return self

    async def __aexit__(self, kind: type[BaseException] | None, error: BaseException | None,
                        traceback: TracebackType | None) -> None:
        await self.close()

    async def send_all(self, changes: Mapping[int, Mapping[str, Any]] | None = None, *,
                       timeout: float | None = None, **fields: Any) -> None:
        """Link.send_all(), awaited: every command stored, then one wait for
        all of them, NotDelivered naming the robots not delivered within
        `timeout` (by default what the number of robots in use needs, see
        Link.send_all()). A cancellation ends the wait at once; the
        commands stay stored."""
        self._in_its_loop()
        c, addresses, wait = self._link._store_all(changes, timeout, fields)
        missing = await self._delivered(c, addresses, wait)
        if missing:
            raise self._link._undelivered(missing, wait, len(addresses))

    def reports(self, buffer: int = DEFAULT_BUFFER) -> AsyncReports:
        """The robots' reports as they come, from now on, for `async for`:

            async for report in link.reports():
                print(report.address, report.kind, report.time, report.fields)

        as Link.reports(): one Report for each report the library decoded,
        oldest first, ending once the link is closed. The event loop takes
        new reports into the buffer at each event, whether or not the
        program is waiting for one; when it is full the oldest goes, counted
        in `dropped` (and `missed` counts the reports that the library's
        table had moved past)."""
        self._in_its_loop()
        return AsyncReports(self, buffer)

    # --- the waits ---

    def _in_its_loop(self) -> None:
        if self._loop is None or not self._link._is_open():
            return  # the call raises LinkClosed
        try:
            running = asyncio.get_running_loop()
        except RuntimeError:
            running = None
        if running is not self._loop:
            raise RuntimeError("an AsyncLink's waits run in the event loop that started it")

    def _heard(self) -> None:
        # On the thread that took the event: the loop's reader, or a thread
        # of the link's (a wait in a thread looks for itself meanwhile).
        # Never raises: a wait of a thread runs it.
        loop = self._loop
        if loop is None or loop.is_closed():
            return  # nothing waits in it any more
        if threading.get_ident() == self._loop_thread:
            self._wake()
            return
        try:
            loop.call_soon_threadsafe(self._wake)
        except RuntimeError:
            pass  # closed meanwhile

    def _wake(self) -> None:
        """An event: every wait looks again, every stream takes new reports."""
        waiters, self._waiters = self._waiters, []
        for waiter in waiters:
            _settle(waiter)
        for stream in list(self._streams):
            stream._heard()

    async def _next_event(self, timeout: float) -> None:
        """Returns after the next event, or after `timeout` seconds
        (QUIET_LOOK_S at most, for what the descriptor does not tell)."""
        loop = asyncio.get_running_loop()
        waiter: asyncio.Future[None] = loop.create_future()
        self._waiters.append(waiter)
        timer = loop.call_later(min(timeout, QUIET_LOOK_S), _settle, waiter)
        try:
            await waiter
        finally:
            timer.cancel()

    async def _delivered(self, library: Any, addresses: Sequence[int],
                         timeout: float) -> list[int]:
        """The robots not delivered (see Deliveries) after a wait of at most
        `timeout` seconds, or until the link closes."""
        loop = asyncio.get_running_loop()
        deadline = loop.time() + timeout
        deliveries = Deliveries(library, addresses)
        while self._link._is_open() and not deliveries.look():
            seconds_left = deadline - loop.time()
            if seconds_left < 0:
                break
            await self._next_event(seconds_left)
        return deliveries.missing()

    async def _stop_robots(self) -> Optional[BaseException]:
        """Link._stop_robots(), the wait the loop's; the cancellation or
        Ctrl-C that came meanwhile, for close() to raise."""
        link = self._link
        loop = asyncio.get_running_loop()
        deadline: float | None = None
        held: BaseException | None = None
        while True:
            try:
                in_use = link._stop_commands()
                if in_use is None:
                    return held
                if deadline is None:
                    deadline = loop.time() + link._stop_wait
                deliveries = Deliveries(link.library, in_use)
                while not deliveries.look():
                    seconds_left = deadline - loop.time()
                    if seconds_left < 0:
                        break
                    try:
                        await self._next_event(seconds_left)
                    except asyncio.CancelledError as error:
                        held = held or error  # the stop goes on, within its bound
                unconfirmed = deliveries.missing()
                break
            except KeyboardInterrupt as error:
                held = held or error  # once more from the start, within the same bound
        if unconfirmed:
            try:
                link._warn_unconfirmed(unconfirmed)
            except KeyboardInterrupt as error:
                held = held or error
        return held

    async def _tick(self) -> None:
        """Without the descriptor: an event whenever an exchange was made."""
        count_exchanges = getattr(self._link.library, "waitForExchange", None)
        seen = 0
        while True:
            await asyncio.sleep(EXCHANGE_SECONDS)
            if count_exchanges is not None:
                count = count_exchanges(seen, 0)
                if count == seen:
                    continue
                seen = count
            self._wake()

    def _stop_watching(self) -> None:
        events = self._link._events
        events.unlisten(self._heard)
        if self._reader_fd >= 0:
            loop = self._loop
            if loop is not None and not loop.is_closed():
                loop.remove_reader(self._reader_fd)
            self._reader_fd = -1
            events.not_read_by(loop)
        if self._ticker is not None:
            if not self._ticker.get_loop().is_closed():
                self._ticker.cancel()
            self._ticker = None


class AsyncRobot(BaseRobot):
    """One robot of an AsyncLink: the setters and readings of Robot (see
    BaseRobot), and sends that are awaited."""

    _shown_as = "quibolink.aio.AsyncRobot"

    def __init__(self, link: AsyncLink, address: int) -> None:
        super().__init__(link._link, address)
        self._async = link

    async def send(self, *, red: int | None = None, green: int | None = None,
                   blue: int | None = None, flags: Sequence[int] | None = None,
                   left: int | None = None, right: int | None = None,
                   small_leds: int | None = None,
                   timeout: float = DEFAULT_SEND_TIMEOUT) -> None:
        """Robot.send(), awaited: changes the fields given and waits until
        the robot has the whole command; NotDelivered after `timeout`
        seconds, LinkClosed at once when the link is closed meanwhile. A
        cancellation ends the wait at once; the command stays stored."""
        changes = checked_changes(dict(red=red, green=green, blue=blue, flags=flags, left=left,
                                       right=right, small_leds=small_leds))
        timeout = _checks.seconds("timeout", timeout)
        self._async._in_its_loop()
        await self._confirm(self._store_changes(changes), timeout)

    async def send_complete(self, red: int = 0, green: int = 0, blue: int = 0,
                            flags: Sequence[int] = (0, 0), left: int = 0, right: int = 0,
                            small_leds: int = 0, timeout: float = DEFAULT_SEND_TIMEOUT) -> None:
        """Robot.send_complete(), awaited: a complete command, every field
        not given 0, and a wait until the robot has it, as send()."""
        command = complete_command(red, green, blue, flags, left, right, small_leds)
        timeout = _checks.seconds("timeout", timeout)
        self._async._in_its_loop()
        await self._confirm(self._store_complete(command), timeout)

    async def _confirm(self, c: Any, timeout: float) -> None:
        if await self._async._delivered(c, [self.address], timeout):
            raise self._undelivered(timeout)


class AsyncReports(ReportStream):
    """The robots' reports for `async for` (AsyncLink.reports()): the event
    loop takes new reports into the buffer at each event of the link, and
    each step gives the oldest waiting or waits for one; the iteration ends
    once the link is closed. close() (or an `async with` block) ends it
    early; so does letting go of it."""

    def __init__(self, link: AsyncLink, buffer: int = DEFAULT_BUFFER) -> None:
        super().__init__(link._link, buffer)
        self._async = link
        self._arrival: asyncio.Future[None] | None = None
        self._relook: asyncio.TimerHandle | None = None
        self._ended = False
        link._streams.add(self)

    def __repr__(self) -> str:
        return (f"<quibolink.aio.AsyncReports {len(self._buffer)} buffered, "
                f"{self.dropped} dropped, {self.missed} missed>")

    def _heard(self) -> None:
        # In the loop, at an event of the link.
        if self._ended:
            return
        self._collect()
        loop = self._async._loop
        if self._torn and self._relook is None and loop is not None:
            self._relook = loop.call_later(RELOOK_S, self._look_again)
        if self._arrival is not None and (self._buffer or not self._link._is_open()):
            _settle(self._arrival)

    def _look_again(self) -> None:
        self._relook = None
        self._heard()

    def __aiter__(self) -> AsyncReports:
        return self

    async def __anext__(self) -> Report:
        while True:
            if self._buffer:
                return self._buffer.popleft()
            if self._ended or not self._link._is_open():
                self.close()
                raise StopAsyncIteration
            arrival: asyncio.Future[None] = asyncio.get_running_loop().create_future()
            self._arrival = arrival
            try:
                await arrival
            finally:
                self._arrival = None

    def close(self) -> None:
        """Ends the stream: the reports still buffered are let go of."""
        self._ended = True
        self._buffer.clear()
        self._async._streams.discard(self)
        if self._relook is not None:
            self._relook.cancel()
            self._relook = None
        if self._arrival is not None:
            _settle(self._arrival)

    async def __aenter__(self) -> AsyncReports:
        return self

    async def __aexit__(self, kind: type[BaseException] | None, error: BaseException | None,
                        traceback: TracebackType | None) -> None:
        self.close()

"""The package's own exceptions."""
from __future__ import annotations

from typing import Iterable


class NotDelivered(TimeoutError):
    """Commands did not reach their robots within the time-out, or the robots
    left the robots in use before they did: a TimeoutError. `addresses`
    names every robot not delivered, in the order they were sent to,
    `address` the first of them (the one robot of a send()), `timeout` the
    time-out in seconds and `sent` how many robots the call sent to."""

    def __init__(self, addresses: int | Iterable[int], timeout: float,
                 sent: int | None = None) -> None:
        self.addresses = (addresses,) if isinstance(addresses, int) else tuple(addresses)
        self.address = self.addresses[0]
        self.timeout = timeout
        self.sent = len(self.addresses) if sent is None else sent
        if len(self.addresses) == 1 and self.sent == 1:
            text = f"robot {self.address}: command not delivered within {timeout} s"
        else:
            text = (f"robots {', '.join(str(a) for a in self.addresses)}: commands not "
                    f"delivered within {timeout} s ({self.sent - len(self.addresses)} of "
                    f"{self.sent} delivered)")
        super().__init__(text)

    def __reduce__(self) -> tuple[object, ...]:
        # Pickled with its own arguments (multiprocessing sends exceptions).
        return (type(self), (self.addresses, self.timeout, self.sent))


class NotInUse(LookupError):
    """A robot of the link is no longer among the library's robots in use (a
    raw call of the library, such as setRobotAddresses(), took it out), so
    that it cannot be commanded or asked: a LookupError. `address` names it."""

    def __init__(self, address: int) -> None:
        super().__init__(f"robot {address} is not among the robots in use")
        self.address = address

    def __reduce__(self) -> tuple[object, ...]:
        return (type(self), (self.address,))


class LinkClosed(RuntimeError):
    """A Link, or one of its robots, was used when the link was not open:
    after its `with` block or close(), before it was started, or in a child
    process of fork(), where the parent's link is the parent's."""

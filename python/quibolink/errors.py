"""The package's own exceptions."""
from __future__ import annotations


class NotDelivered(Exception):
    """A command did not reach the robot within the time-out, or the robot
    left the robots in use before it did. `address` and `timeout` (seconds)
    say which command."""

    def __init__(self, address: int, timeout: float) -> None:
        super().__init__(f"robot {address}: command not delivered within {timeout} s")
        self.address, self.timeout = address, timeout


class LinkClosed(RuntimeError):
    """A Link, or one of its robots, was used when the link was not open:
    after its `with` block or close(), or before it was started."""


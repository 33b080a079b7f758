"""The library's lines in Python's logging, logger "quibolink": standard
error lines at WARNING, standard output lines at INFO. The handler is the
library's while a Link is open; the Link removes it when it closes, at the
latest at interpreter exit (the link module's atexit hook)."""
from __future__ import annotations

import logging
import threading
from typing import Any

from ._functions import MessageHandler

logger = logging.getLogger("quibolink")
STDERR = 2

# A Ctrl-C that came while a line of the main thread's own C call was logged:
# an exception cannot leave the callback, so the call's caller raises it.
_held_ctrl_c = False


def _log_line(line: bytes, stream: int, context: Any) -> None:
    # Called by the library on its line thread for the link's lines, on the
    # caller's thread for a start's or a stop's; ctypes takes the GIL, so the
    # link never waits for it. Nothing may leave it.
    global _held_ctrl_c
    try:
        logger.log(logging.WARNING if stream == STDERR else logging.INFO, "%s",
                   line.decode("utf-8", "replace"))
    except KeyboardInterrupt:
        if threading.current_thread() is threading.main_thread():
            _held_ctrl_c = True
    except BaseException:  # never into C
        pass


# Kept alive for the whole process: the library holds a pointer to it.
HANDLER = MessageHandler(_log_line)


def install(library: Any) -> None:
    """Makes the library's lines go to logging (when it has the handler)."""
    if hasattr(library, "setLinkMessageHandler"):
        library.setLinkMessageHandler(HANDLER, None)


def raise_held_ctrl_c() -> None:
    """Raises the KeyboardInterrupt that came during the last C call's lines."""
    global _held_ctrl_c
    if _held_ctrl_c:
        _held_ctrl_c = False
        raise KeyboardInterrupt


def remove(library: Any) -> None:
    """The library prints its lines itself again."""
    if hasattr(library, "setLinkMessageHandler"):
        library.setLinkMessageHandler(None, None)

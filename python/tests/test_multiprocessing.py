"""The package in a program that forks, as multiprocessing does by default on
Linux: the child finds the link down, the parent's Link there says it is the
parent's, and the child starts one of its own, while the parent's link goes
on delivering."""
import multiprocessing
import os
import time

import quibolink


def _child(parent_link, results):
    """In the child: the link as it finds it, what the parent's link says
    when used, then a link of its own."""
    found = quibolink.library().getLinkState()
    try:
        parent_link[11].speed(10, 10)
        told = "nothing"
    except quibolink.LinkClosed as error:
        told = str(error)
    with quibolink.Link([11]) as link:
        link[11].send(red=20, timeout=2)
        results.put((found, parent_link.closed, link.state, told, repr(parent_link)))
        time.sleep(0.2)  # the parent goes on meanwhile


def test_a_forked_child_finds_the_link_down_and_starts_its_own(simulator, arena):
    arena("11 300 200 0")
    fork = multiprocessing.get_context("fork")
    with quibolink.Link([11]) as link:
        link[11].send(green=50, timeout=2)
        results = fork.Queue()
        child = fork.Process(target=_child, args=(link, results), daemon=True)
        child.start()
        try:
            deadline = time.monotonic() + 20
            sent_meanwhile = 0
            while child.is_alive() and time.monotonic() < deadline:
                link[11].send(green=sent_meanwhile % 100, timeout=2)
                sent_meanwhile += 1
            child.join(1)
            assert child.exitcode == 0
        finally:
            if child.is_alive():
                child.kill()
        # The parent's Link is closed in the child, and the child's own runs.
        found, closed, state, told, shown = results.get(timeout=1)
        assert (found, closed, state) == (quibolink.LINK_DOWN, True, quibolink.LINK_RUNNING)
        assert told == (f"the link to robots [11] belongs to the parent process (pid "
                        f"{os.getpid()}); this child of fork() has none of its link: open a "
                        "Link here")
        assert shown == f"<quibolink.Link [11] closed, the parent process's (pid {os.getpid()})>"
        assert sent_meanwhile >= 1, "the parent delivered while the child ran"
        link[11].send(blue=10, timeout=2)
        assert link.state == quibolink.LINK_RUNNING

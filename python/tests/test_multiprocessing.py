"""The package in a program that forks, as multiprocessing does by default on
Linux: the child finds the link down and starts one of its own, while the
parent's link goes on delivering."""
import multiprocessing
import time

import quibolink


def _child(parent_link, results):
    """In the child: the link as it finds it, then a link of its own."""
    found = quibolink.library().getLinkState()
    with quibolink.Link([11]) as link:
        link[11].send(red=20, timeout=2)
        results.put((found, parent_link.closed, link.state))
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
        assert results.get(timeout=1) == (quibolink.LINK_DOWN, True, quibolink.LINK_RUNNING)
        assert sent_meanwhile >= 1, "the parent delivered while the child ran"
        link[11].send(blue=10, timeout=2)
        assert link.state == quibolink.LINK_RUNNING

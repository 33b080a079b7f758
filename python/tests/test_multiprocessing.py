"""The package in a program that forks, as multiprocessing does by default on
Linux: the child finds the link down and starts one of its own, while the
parent's link goes on delivering."""
import multiprocessing
import time

import quibolink


def _child(results):
    """In the child: the link as it finds it, then a link of its own."""
    found = quibolink.library().getLinkState()
    with quibolink.Link([11]) as link:
        link[11].send(red=20, timeout=2)
        results.put((found, link.state))


def test_a_forked_child_finds_the_link_down_and_starts_its_own(simulator, arena):
    arena("11 300 200 0")
    fork = multiprocessing.get_context("fork")
    with quibolink.Link([11]) as link:
        link[11].send(green=50, timeout=2)
        results = fork.Queue()
        child = fork.Process(target=_child, args=(results,), daemon=True)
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
        assert results.get(timeout=1) == (quibolink.LINK_DOWN, quibolink.LINK_RUNNING)
        assert sent_meanwhile >= 1, "the parent delivered while the child ran"
        link[11].send(blue=10, timeout=2)
        assert link.state == quibolink.LINK_RUNNING

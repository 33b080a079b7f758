"""Shared fixtures: the library under test (QUIBOLINK_LIBRARY, the
simulator variant when the suite runs), the public header, and arenas of
the simulated robots written out as scene files."""
import os

import pytest

import quibolink

HEADER = os.environ.get("QUIBOLINK_HEADER") or os.path.join(
    os.path.dirname(__file__), "..", "..", "lib", "include", "quibolink.h")


@pytest.fixture(scope="session")
def header_text():
    with open(HEADER) as f:
        return f.read()


@pytest.fixture(scope="session")
def simulator():
    """The simulator variant of the library, as QUIBOLINK_LIBRARY names it."""
    library = quibolink.load()
    if not library.quibolinkIsSimulator():
        pytest.fail(f"{library.path} is not the simulator variant: set QUIBOLINK_LIBRARY to "
                    "<build>/sim-lib/libquibolink.so.1")
    return library


@pytest.fixture
def arena(tmp_path, monkeypatch):
    """Writes a scene file with these robot lines ("ADDRESS X Y HEADING") and
    makes it the simulator's arena; only these robots answer. The simulator
    reads its settings when a link starts."""
    def make(*robots, extra=""):
        scene = tmp_path / "scene.txt"
        scene.write_text("table 1200 800\nwalls left bottom right top\n" + extra +
                         "".join(f"robot {r}\n" for r in robots) + "join off\n")
        monkeypatch.setenv("QUIBO_SIM_SCENE", str(scene))
        for name in ("QUIBO_SIM_ROBOTS", "QUIBO_SIM_LOSS", "QUIBO_SIM_ROBOT_LOSS",
                     "QUIBO_SIM_JOIN", "QUIBO_SIM_STEP_US"):
            monkeypatch.delenv(name, raising=False)
        return scene
    return make

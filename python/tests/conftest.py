"""Shared fixtures: the library under test (QUIBOLINK_LIBRARY, the
simulator variant when the suite runs), the public header, and arenas of
the simulated robots written out as scene files."""
import os
import shutil
import subprocess

import pytest

import quibolink

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
HEADER = os.environ.get("QUIBOLINK_HEADER") or os.path.join(ROOT, "lib", "include", "quibolink.h")


@pytest.fixture(scope="session")
def header_text():
    with open(HEADER) as f:
        return f.read()


@pytest.fixture(scope="session")
def struct_layout(tmp_path_factory):
    """{"QuiboLinkStats": size, "QuiboLinkStats.exchanges": (offset, size), ...}
    from tests/python/struct-layout.c: the program QUIBOLINK_STRUCT_LAYOUT
    names (the test suite builds it), else compiled here with cc."""
    program = os.environ.get("QUIBOLINK_STRUCT_LAYOUT")
    if not program:
        compiler = shutil.which("cc")
        if compiler is None:
            pytest.skip("no QUIBOLINK_STRUCT_LAYOUT and no C compiler")
        program = str(tmp_path_factory.mktemp("layout") / "struct-layout")
        source = os.path.join(ROOT, "tests", "python", "struct-layout.c")
        subprocess.run([compiler, "-std=c11", "-I", os.path.dirname(HEADER), source, "-o",
                        program], check=True)
    layout = {}
    for line in subprocess.run([program], check=True, capture_output=True,
                               text=True).stdout.splitlines():
        name, *numbers = line.split()
        layout[name] = tuple(int(n) for n in numbers) if len(numbers) > 1 else int(numbers[0])
    return layout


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

"""The Python package as `cmake --install` leaves it: imported from the
prefix, it loads the install tree's real library by default and its
simulator variant with load(simulator=True); the installed examples run on
the simulator. QUIBO_TEST_PREFIX names the prefix."""
import os
import re
import subprocess
import sys

import pytest

import quibolink

PREFIX = os.path.realpath(os.environ["QUIBO_TEST_PREFIX"])
LIBDIR = os.environ.get("QUIBO_TEST_LIBDIR", "lib")
DOCDIR = os.environ.get("QUIBO_TEST_DOCDIR", "share/doc/quibolink")


def test_the_package_comes_from_the_prefix():
    assert os.path.realpath(quibolink.__file__).startswith(PREFIX + os.sep)


@pytest.mark.parametrize("simulator, folder, answer", [
    (False, "", 0), (True, "quibolink/sim", 1)])
def test_each_variant_is_found_in_the_install_tree(monkeypatch, simulator, folder, answer):
    monkeypatch.delenv(quibolink.ENVIRONMENT_VARIABLE, raising=False)
    library = quibolink.load(simulator=simulator)
    expected = os.path.join(PREFIX, LIBDIR, folder, "libquibolink.so.1")
    assert os.path.realpath(library.path) == os.path.realpath(expected)
    assert library.quibolinkIsSimulator() == answer
    assert library.quibolinkVersion() == quibolink.library().quibolinkVersion()


# drive_to_wall.py finds its scene itself; command_fleet.py is given one.
@pytest.mark.parametrize("example, arguments, scene, status, last_line", [
    ("drive_to_wall.py", [], None, 0, "a wall ahead"),
    ("command_fleet.py", ["11", "22", "33", "44"], "robots-11-22-33.txt", 1,
     "3 of 4 robots have their command"),
])
def test_the_installed_examples_run_on_the_simulator(example, arguments, scene, status,
                                                     last_line):
    examples = os.path.join(PREFIX, DOCDIR, "examples")
    env = dict(os.environ, QUIBO_SIM_STEP_US="12000")
    env.pop("QUIBO_SIM_SCENE", None)
    if scene:
        env["QUIBO_SIM_SCENE"] = os.path.join(examples, "scenes", scene)
    env.pop(quibolink.ENVIRONMENT_VARIABLE, None)
    run = subprocess.run([sys.executable, os.path.join(examples, "python", example),
                          "--simulator", *arguments],
                         env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == status, run.stdout + run.stderr
    assert last_line in run.stdout.splitlines()[-1], run.stdout


def readme():
    with open(os.path.join(PREFIX, DOCDIR, "README.md")) as f:
        return f.read()


# What the install puts beside the README, as the source tree has it there.
BESIDE_THE_README = ("docs/", "examples/", "LICENSE", "CHANGELOG.md")


def test_the_readmes_links_to_the_docs_beside_it_work_in_the_install_tree():
    links = re.findall(r"\]\(([^)#:]+)\)", readme())
    beside = [link for link in links if link.startswith(BESIDE_THE_README)]
    assert "docs/simulator.md" in beside
    missing = [link for link in beside if not os.path.exists(os.path.join(PREFIX, DOCDIR, link))]
    assert missing == []


def test_the_readmes_install_table_names_every_program():
    section = readme().split("## Installing", 1)[1].split("\n## ", 1)[0]
    bindir = os.path.join(PREFIX, "bin")
    programs = sorted(p for p in os.listdir(bindir) if os.path.isfile(os.path.join(bindir, p)))
    assert programs
    assert [p for p in programs if f"`bin/{p}`" not in section] == []


def test_the_readmes_venv_commands_use_the_systems_python():
    commands = re.findall(r"([\w/.]*python3) -m venv", readme())
    assert commands and set(commands) == {"/usr/bin/python3"}

"""The Python package as `cmake --install` leaves it: imported from the
prefix, it loads the install tree's real library by default and its
simulator variant with load(simulator=True); the environment's choice wins
over the install tree's, and under the installed quibolink-sim a program
gets the simulator whatever it loads, in every install form; the installed
examples run on the simulator. QUIBO_TEST_PREFIX names the prefix."""
import json
import os
import re
import shutil
import subprocess
import sys
import textwrap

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


REAL = os.path.join(PREFIX, LIBDIR, "libquibolink.so.1")
SIMULATOR = os.path.join(PREFIX, LIBDIR, "quibolink", "sim", "libquibolink.so.1")


@pytest.fixture
def simulator_copy(tmp_path):
    """The simulator variant at a path of its own, to tell which one was taken."""
    copy = tmp_path / "elsewhere" / "libquibolink.so.1"
    copy.parent.mkdir()
    shutil.copy(SIMULATOR, copy)
    return str(copy)


@pytest.mark.parametrize("simulator", [False, True])
def test_quibolink_library_wins_over_the_install_tree(monkeypatch, simulator_copy, simulator):
    monkeypatch.setenv(quibolink.ENVIRONMENT_VARIABLE, simulator_copy)
    assert quibolink.load(simulator=simulator).path == simulator_copy
    assert quibolink.library_path() == simulator_copy
    assert repr(quibolink.library()) == \
        f"<quibolink.Library {simulator_copy}, the simulator variant>"
    monkeypatch.setenv(quibolink.ENVIRONMENT_VARIABLE, REAL)
    if simulator:
        with pytest.raises(OSError, match="is not the simulator variant"):
            quibolink.load(simulator=True)
    else:
        assert repr(quibolink.load()) == f"<quibolink.Library {REAL}, the real base station's>"


# What a program under the wrapper loads, in each way of asking for a library.
LOADS = textwrap.dedent("""
    import json, sys
    import quibolink
    loaded = {"default": quibolink.load().path, "is_simulator": quibolink.is_simulator(),
              "simulator=True": quibolink.load(simulator=True).path}
    try:
        quibolink.load(sys.argv[1])
        loaded["real by path"] = "loaded"
    except OSError as error:
        loaded["real by path"] = str(error)
    print(json.dumps(loaded))
""")


def install_form(form, tmp_path):
    """The folder to put on PYTHONPATH for the package in this form."""
    installed = os.path.dirname(os.path.dirname(os.path.realpath(quibolink.__file__)))
    if form == "cmake --install":
        return installed
    # pip's form, and the source tree's: the package without the install
    # tree's paths; the last form also has the real library beside it.
    copy = tmp_path / form.replace(" ", "-")
    shutil.copytree(os.path.join(installed, "quibolink"), copy / "quibolink",
                    ignore=shutil.ignore_patterns("_install_paths.py", "__pycache__"))
    if form == "a copy with the library beside it":
        shutil.copy(REAL, copy / "quibolink")
    return str(copy)


@pytest.mark.parametrize("form", ["cmake --install", "a copy of the package",
                                  "a copy with the library beside it"])
@pytest.mark.parametrize("library_variable", [None, "the real library", "another simulator"])
def test_under_quibolink_sim_a_program_gets_the_installed_simulator_and_nothing_else(
        tmp_path, simulator_copy, form, library_variable):
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUIBOLINK_")}
    env["PYTHONPATH"] = install_form(form, tmp_path)
    if library_variable:
        env[quibolink.ENVIRONMENT_VARIABLE] = \
            REAL if library_variable == "the real library" else simulator_copy
    run = subprocess.run([os.path.join(PREFIX, "bin", "quibolink-sim"), sys.executable, "-c",
                          LOADS, REAL], env=env, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    loaded = json.loads(run.stdout)
    assert loaded["is_simulator"] is True
    assert os.path.realpath(loaded["default"]) == os.path.realpath(SIMULATOR)
    assert os.path.realpath(loaded["simulator=True"]) == os.path.realpath(SIMULATOR)
    assert "not the simulator variant (QUIBOLINK_SIMULATOR" in loaded["real by path"]


# What quibolink-sim answers instead of running a program.
@pytest.mark.parametrize("arguments, status, stdout_start, stderr_start", [
    (["--help"], 0, "usage: quibolink-sim [PROGRAM", ""),
    (["-h"], 0, "usage: quibolink-sim [PROGRAM", ""),
    (["--robots", "11"], 2, "", "quibolink-sim: unknown option --robots\nusage: quibolink-sim"),
    (["no-such-program-here", "11"], 127, "", "quibolink-sim: no program no-such-program-here\n"),
])
def test_quibolink_sim_answers_its_own_options(arguments, status, stdout_start, stderr_start):
    run = subprocess.run([os.path.join(PREFIX, "bin", "quibolink-sim"), *arguments],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == status, run.stdout + run.stderr
    assert run.stdout.startswith(stdout_start) and (stdout_start or not run.stdout)
    assert run.stderr.startswith(stderr_start) and (stderr_start or not run.stderr)


# drive_to_wall.py finds its scene itself; command_fleet.py is given one.
@pytest.mark.parametrize("example, arguments, scene, status, last_line", [
    ("drive_to_wall.py", [], None, 0, "a wall ahead"),
    ("command_fleet.py", ["11", "22", "33", "44"], "robots-11-22-33.txt", 1,
     "3 of 4 robots have their command"),
    ("async_fleet.py", ["--seconds", "1", "11", "22", "33", "44"], "robots-11-22-33.txt", 1,
     "3 of 4 robots drove"),
])
def test_the_installed_examples_run_on_the_simulator(example, arguments, scene, status,
                                                     last_line):
    examples = os.path.join(PREFIX, DOCDIR, "examples")
    env = dict(os.environ, QUIBO_SIM_STEP_US="12000")
    env.pop("QUIBO_SIM_SCENE", None)
    if scene:
        env["QUIBO_SIM_SCENE"] = os.path.join(examples, "scenes", scene)
    env.pop(quibolink.ENVIRONMENT_VARIABLE, None)
    run = subprocess.run([sys.executable, os.path.join(PREFIX, DOCDIR, "python", "examples",
                                                       example),
                          "--simulator", *arguments],
                         env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == status, run.stdout + run.stderr
    assert last_line in run.stdout.splitlines()[-1], run.stdout


def readme():
    with open(os.path.join(PREFIX, DOCDIR, "README.md")) as f:
        return f.read()


# What the install puts beside the README, as the source tree has it there.
BESIDE_THE_README = ("docs/", "examples/", "python/README.md", "LICENSE", "CHANGELOG.md")


def test_the_readmes_links_to_the_docs_beside_it_work_in_the_install_tree():
    links = re.findall(r"\]\(([^)#:]+)\)", readme())
    beside = [link for link in links if link.startswith(BESIDE_THE_README)]
    assert "docs/simulator.md" in beside
    missing = [link for link in beside if not os.path.exists(os.path.join(PREFIX, DOCDIR, link))]
    assert missing == []


def test_the_readmes_install_table_names_every_program():
    section = readme().split("\n### Building and installing\n", 1)[1].split("\n#", 1)[0]
    bindir = os.path.join(PREFIX, "bin")
    programs = sorted(p for p in os.listdir(bindir) if os.path.isfile(os.path.join(bindir, p)))
    assert programs
    assert [p for p in programs if f"`bin/{p}`" not in section] == []


def test_the_readmes_venv_commands_use_the_systems_python():
    commands = re.findall(r"([\w/.]*python3) -m venv", readme())
    assert commands and set(commands) == {"/usr/bin/python3"}

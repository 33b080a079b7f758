"""The examples run from the source tree as the README shows them, on the
simulator variant QUIBOLINK_LIBRARY names."""
import ast
import os
import subprocess
import sys

import observed
import pytest

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")


def test_drive_to_wall_finds_its_scene_and_ends_at_the_wall(simulator):
    env = dict(os.environ, QUIBO_SIM_STEP_US="12000")
    env.pop("QUIBO_SIM_SCENE", None)
    run = subprocess.run([sys.executable, os.path.join(EXAMPLES, "drive_to_wall.py"),
                          "--simulator"], env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "a wall ahead" in run.stdout.splitlines()[-1]


def test_drive_to_wall_interrupted_after_1_s_leaves_the_robot_stopped(simulator, tmp_path,
                                                                      monkeypatch):
    monkeypatch.delenv("QUIBO_SIM_SCENE", raising=False)  # the example's own wall scene
    picture, record = tmp_path / "end.svg", tmp_path / "record.json"
    run = observed.run([os.path.join(EXAMPLES, "drive_to_wall.py"), "--simulator"], 3001,
                       picture, record, interrupt_on="simulated robots", interrupt_after=1.0)
    assert "a wall ahead" not in run.stdout, "the example was not interrupted on its way"
    observed.assert_stopped_within(0.3, picture, record, 60)


def test_async_fleet_watches_the_reports_and_names_the_robots_that_do_not_answer(
        simulator, arena):
    arena("11 300 200 0", "22 300 600 0")  # 44 never answers
    run = subprocess.run([sys.executable, os.path.join(EXAMPLES, "async_fleet.py"),
                          "--simulator", "--seconds", "1", "11", "22", "44"],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 1, run.stdout + run.stderr
    lines = run.stdout.splitlines()
    assert lines[0] == "not driving (no answer): 44"
    reports = int(lines[-1].split()[0])
    assert reports > 100 and "2 of 3 robots drove" in lines[-1], lines[-1]


@pytest.mark.parametrize("example", ["drive_to_wall.py", "command_fleet.py", "async_fleet.py"])
def test_help_says_what_the_example_does_in_whole_sentences(example):
    path = os.path.join(EXAMPLES, example)
    run = subprocess.run([sys.executable, path, "--help"], capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    with open(path) as f:
        summary = ast.get_docstring(ast.parse(f.read())).split("\n\n")[0]
    assert " ".join(summary.split()) in " ".join(run.stdout.split())

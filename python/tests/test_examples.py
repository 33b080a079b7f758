"""The examples run from the source tree as the README shows them, on the
simulator variant QUIBOLINK_LIBRARY names."""
import ast
import os
import subprocess
import sys

import pytest

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")


def test_drive_to_wall_finds_its_scene_and_ends_at_the_wall(simulator):
    env = dict(os.environ, QUIBO_SIM_STEP_US="12000")
    env.pop("QUIBO_SIM_SCENE", None)
    run = subprocess.run([sys.executable, os.path.join(EXAMPLES, "drive_to_wall.py"),
                          "--simulator"], env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "a wall ahead" in run.stdout.splitlines()[-1]


@pytest.mark.parametrize("example", ["drive_to_wall.py", "command_fleet.py"])
def test_help_says_what_the_example_does_in_whole_sentences(example):
    path = os.path.join(EXAMPLES, example)
    run = subprocess.run([sys.executable, path, "--help"], capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    with open(path) as f:
        summary = ast.get_docstring(ast.parse(f.read())).split("\n\n")[0]
    assert " ".join(summary.split()) in " ".join(run.stdout.split())

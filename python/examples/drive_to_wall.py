#!/usr/bin/env python3
"""Drives one robot ahead until its front proximity sensors see a wall, then
stops it and makes sure the stop has arrived.

    drive_to_wall.py [--simulator] [ADDRESS]     (default 3001)

--simulator runs it on the simulated robots of the install tree, in the
arena of examples/scenes/wall.txt (a wall ahead of robot 3001) unless
QUIBO_SIM_SCENE names another."""
import argparse
import os
import sys
import time

import quibolink

WALL_NEAR = 1000  # proximity reading that counts as "a wall ahead"
TIME_LIMIT = 30   # seconds
HERE = os.path.dirname(os.path.abspath(__file__))
# The C examples' scene: python/examples and examples/ are side by side in the
# source tree and in the installed documentation alike.
SCENE = os.path.join(HERE, "..", "..", "examples", "scenes", "wall.txt")


def use_wall_scene() -> None:
    """Makes the simulator's arena the wall scene, unless one is chosen."""
    if os.environ.get("QUIBO_SIM_SCENE"):
        return
    if os.path.exists(SCENE):
        os.environ["QUIBO_SIM_SCENE"] = os.path.normpath(SCENE)
        return
    sys.exit("drive_to_wall.py: no examples/scenes/wall.txt beside the example; "
             "set QUIBO_SIM_SCENE to a scene with a wall ahead of the robot")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("address", type=int, nargs="?", default=3001)
    parser.add_argument("--simulator", action="store_true")
    args = parser.parse_args()
    if args.simulator:
        use_wall_scene()
    quibolink.load(simulator=args.simulator)
    print(f"quibolink {quibolink.version()}, "
          f"{'simulated robots' if quibolink.is_simulator() else 'real base station'}")

    with quibolink.Link([args.address]) as link:
        robot = link[args.address]
        robot.speed(60, 60)
        started = time.monotonic()
        front = 0
        while time.monotonic() - started < TIME_LIMIT:
            proximity = robot.proximity  # sensors 0 and 7 look ahead
            front = max(proximity[0], proximity[7])
            if front > WALL_NEAR:
                break
            time.sleep(0.01)
        # The speeds at 0 and the rest as it stands, and a wait for it to arrive.
        try:
            robot.send(left=0, right=0, timeout=0.5)
        except quibolink.NotDelivered:
            print("the stop was not confirmed: is the robot on?")
        if front <= WALL_NEAR:
            print(f"no wall ahead within {TIME_LIMIT} s")
            return 1
        print(f"front proximity {front} after {time.monotonic() - started:.1f} s: "
              f"a wall ahead, stopped {robot.odometry[0]} mm from the start")
        return 0


if __name__ == "__main__":
    sys.exit(main())

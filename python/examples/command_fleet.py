#!/usr/bin/env python3
"""Gives every robot of a link its own colour and waits until each one has
it. A robot that does not confirm in time is tried again; one that never
answers is reported, and the others stay in use.

    command_fleet.py [--simulator] [ADDRESS ...]     (default 11 22 33 44)"""
import argparse
import sys

import quibolink

COLOURS = [(100, 0, 0), (0, 100, 0), (0, 0, 100), (100, 100, 0)]
TRIES = 3


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("addresses", type=int, nargs="*", default=[11, 22, 33, 44])
    parser.add_argument("--simulator", action="store_true")
    args = parser.parse_args()
    quibolink.load(simulator=args.simulator)

    missing = []
    with quibolink.Link(args.addresses) as link:
        for i, robot in enumerate(link):
            red, green, blue = COLOURS[i % len(COLOURS)]
            for attempt in range(1, TRIES + 1):
                try:
                    robot.send(red=red, green=green, blue=blue,
                               flags=(quibolink.FLAG1_FRONT_IRS, 0),
                               small_leds=quibolink.SMALL_LEDS_ALL, timeout=0.3)
                    print(f"robot {robot.address}: delivered (try {attempt})")
                    break
                except quibolink.NotDelivered:
                    pass
            else:
                # Switched off, asleep, out of range or a wrong address.
                print(f"robot {robot.address}: not delivered after {TRIES} tries")
                missing.append(robot.address)
        for robot in link:
            if robot.address not in missing:
                print(f"robot {robot.address}: link quality {robot.link_quality:.0f} %")
    print(f"{len(link) - len(missing)} of {len(link)} robots have their command")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())

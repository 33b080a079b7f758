"""A program as a user writes one, for `mypy --strict` (the test suite's
python.typing): the package's public names, used as their hints say. Not
run; the examples are checked the same way."""
from __future__ import annotations

import asyncio

import quibolink
from quibolink import Command, Link, LinkClosed, LinkState, NotDelivered, NotInUse, ReportKind
from quibolink.aio import AsyncLink, AsyncReports, AsyncRobot


def drive(addresses: list[int]) -> int:
    quibolink.load(simulator=True)
    with Link(addresses, priority=0, command_timeout=0.5) as link:
        robot = link[addresses[0]]
        robot.speed(40, 40)
        robot.color(0, 100, 0)
        robot.small_led(3, True)
        try:
            robot.send(green=100, flags=(quibolink.FLAG1_FRONT_IRS, 0), timeout=0.3)
            link.send_all({a: {"red": 50} for a in addresses})
            link.send_all(left=0, right=0, timeout=2)
        except NotDelivered as error:
            missing: tuple[int, ...] = error.addresses
            print(f"not delivered: {missing}, {error.timeout} s")
        except (NotInUse, LinkClosed) as error:
            print(error)
        command: Command = robot.command
        front: int = max(robot.proximity[0], robot.proximity[7])
        rows = link.proximity.tolist()
        state: LinkState = link.state
        quality: float = robot.link_quality
        print(command.left, front, rows, str(state), quality, link.stats().exchanges,
              robot.stats().reports, quibolink.version(), quibolink.library_path())
        lib = quibolink.library()
        print(lib.getRFQuality(robot.address))
    return 0 if isinstance(NotDelivered(1, 0.3), TimeoutError) else 1


def watch(addresses: list[int]) -> int:
    with Link(addresses) as link:
        with link.reports(buffer=100) as reports:
            for report in reports:
                kind: int = report.kind
                when: float = report.time
                if report.kind == ReportKind.PROXIMITY:
                    front: int = max(report.fields["proximity"][0], report.fields["proximity"][7])
                    print(report.address, front, when, str(ReportKind(kind)), report.number)
                if reports.dropped + reports.missed > 10:
                    break
    return 0


async def drive_async(addresses: list[int]) -> int:
    async with AsyncLink(addresses, priority=0) as link:
        robot: AsyncRobot = link[addresses[0]]
        robot.speed(40, 40)
        try:
            await robot.send(green=100, timeout=0.3)
            await robot.send_complete(red=10)
            await link.send_all({a: {"red": 50} for a in addresses})
            await asyncio.wait_for(link.send_all(left=0, right=0), 2)
        except NotDelivered as error:
            print(error.addresses)
        reports: AsyncReports = link.reports()
        async for report in reports:
            print(report.address, report.fields, reports.dropped, link.state, link.proximity)
            break
    await link.close()
    return 0


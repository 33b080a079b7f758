#!/usr/bin/python3
"""Figures of quibobridge on the simulator, on a loopback-only DDS domain of
its own (not a test: it prints what it measures).

  python3 bench/bridge/bridge-bench.py [BUILD_DIR]     (default: build/normal)

1. Latency from a RobotCommand write to the command's slot on the wire: one
   bridge with a tap on the simulated base station (quibo_wiretap_bridge);
   the client writes a new red LED level every 20 ms. With 100 robots a
   robot's slot comes every 25 exchanges (100 ms); with 4, every exchange,
   which leaves the bus and the bridge's own part.
2. RobotState samples per robot and second against the link's refresh rate
   (exchanges per second / groups of four robots), and the age of a state
   when the client takes it (it takes every millisecond) after its stamp.
3. CPU per bridge with 100 robots: four quibobridge processes on the
   simulator variant of the library and the swarm controller, split into the
   bridge's own thread, the link's thread (which runs the simulator too) and
   Cyclone DDS's threads.
4. Bursts of delivery requests to the same four bridges (the controller
   gone): requests written at once, one robot after the other, against the
   requests answered (and answered once), the last time with one bridge
   stopped (SIGSTOP) for 0.6 s during the burst.
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROBOTS = 100
SECONDS = 10
CLK_TCK = os.sysconf("SC_CLK_TCK")


def grid_scene(first, robots=ROBOTS):
    lines = ["table 2400 2400", "walls left right bottom top", "join off"]
    for i in range(robots):
        lines.append("robot %d %d %d %d" % (first + i, 165 + (i % 10) * 230,
                                            165 + (i // 10) * 230, (i * 37) % 360))
    return "\n".join(lines) + "\n"


def loopback_uri():
    tag = "quibobench-%d-%d" % (os.getpid(), time.monotonic_ns())
    return ('<CycloneDDS><Domain Id="%d"><General><Interfaces><NetworkInterface name="lo"/>'
            '</Interfaces><AllowMulticast>false</AllowMulticast></General><Discovery><Tag>%s'
            '</Tag><Peers><Peer address="127.0.0.1"/></Peers><ParticipantIndex>auto'
            '</ParticipantIndex></Discovery></Domain></CycloneDDS>'
            % (201 + os.getpid() % 30, tag))


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def latency_and_rates(build, tmp, env, robots):
    last = str(1000 + robots)
    scene = os.path.join(tmp, "scene1.txt")
    with open(scene, "w") as f:
        f.write(grid_scene(1001, robots))
    wire_log = os.path.join(tmp, "wire.log")
    pub_log = os.path.join(tmp, "pub.log")
    bridge_env = dict(env, QUIBO_SIM_SCENE=scene, QUIBO_BENCH_WIRE_LOG=wire_log)
    bridge = subprocess.Popen(
        [os.path.join(build, "bench/bridge/quibo_wiretap_bridge"), "--station", "bench",
         "--robots", "1001-" + last], env=bridge_env, stdout=subprocess.DEVNULL)
    try:
        client = subprocess.run(
            [os.path.join(build, "bench/bridge/quibo_bridge_bench_client"), "1001", last,
             str(SECONDS), pub_log], env=env, capture_output=True, text=True, timeout=120)
    finally:
        bridge.send_signal(signal.SIGTERM)
        bridge.wait(timeout=30)
    if client.returncode != 0:
        sys.exit("bench-client failed: " + client.stderr)
    figures = dict(line.split() for line in client.stdout.splitlines())

    wire = {}
    with open(wire_log) as f:
        for line in f:
            _, address, red, us = line.split()
            wire.setdefault((address, red), []).append(int(us))
    latencies = []
    with open(pub_log) as f:
        for line in f:
            _, address, red, us = line.split()
            seen = [t for t in wire.get((address, red), []) if t >= int(us)]
            if seen:
                latencies.append((min(seen) - int(us)) / 1000.0)
    return figures, latencies


def cpu_ticks(pid):
    """Ticks of the bridge's own thread, the link's thread(s) and the rest."""
    ticks = {"bridge": 0, "link": 0, "dds": 0}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        used = int(fields[11]) + int(fields[12])  # utime + stime
        if int(tid) == pid:
            ticks["bridge"] += used
        elif name.startswith("quibolink"):  # the library's threads: the link's and its lines'
            ticks["link"] += used
        else:
            ticks["dds"] += used
    return ticks


BURSTS = (100, 400, 800, 1600)
STOPPED_BURST = 800


def burst(build, env, size, stop=None):
    """Figures of one burst; stop: a bridge to hold stopped for 0.6 s meanwhile."""
    ranges = ["%d001-%d100" % (k, k) for k in range(1, 5)]
    client = subprocess.Popen(
        [os.path.join(build, "bench/bridge/quibo_bridge_burst_client"), str(size)] + ranges,
        env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    if client.stdout.readline().strip() != "ready":
        sys.exit("burst client failed")
    if stop:
        stop.send_signal(signal.SIGSTOP)
    client.stdin.write("go\n")
    client.stdin.flush()
    if stop:
        time.sleep(0.6)
        stop.send_signal(signal.SIGCONT)
    out, _ = client.communicate(timeout=120)
    words = out.split()
    return dict(zip(words[0::2], words[1::2]))


def cpu_per_bridge(build, tmp, env):
    bridges = []
    for k in range(1, 5):
        scene = os.path.join(tmp, "scene%d.txt" % k)
        with open(scene, "w") as f:
            f.write(grid_scene(k * 1000 + 1))
        bridges.append(subprocess.Popen(
            [os.path.join(build, "bridge/quibobridge"), "--station", "lab-%d" % k,
             "--robots", "%d001-%d100" % (k, k)],
            env=dict(env, QUIBO_SIM_SCENE=scene,
                     LD_LIBRARY_PATH=os.path.join(build, "sim-lib")),
            stdout=subprocess.DEVNULL))
    controller = subprocess.Popen([os.path.join(build, "examples/swarm/swarm-controller")],
                                  env=env, stdout=subprocess.DEVNULL)
    try:
        time.sleep(4)  # the claim window, then the robots on their way
        before = [cpu_ticks(b.pid) for b in bridges]
        controller_before = cpu_ticks(controller.pid)
        time.sleep(SECONDS)
        after = [cpu_ticks(b.pid) for b in bridges]
        controller_after = cpu_ticks(controller.pid)
        # The controller's commands would supersede the deliveries.
        controller.send_signal(signal.SIGTERM)
        controller.wait(timeout=30)
        bursts = [burst(build, env, size) for size in BURSTS]
        bursts.append(burst(build, env, STOPPED_BURST, stop=bridges[1]))
    finally:
        for p in bridges + [controller]:
            p.send_signal(signal.SIGTERM)
        for p in bridges + [controller]:
            p.wait(timeout=30)
    share = lambda a, b, key: 100.0 * (a[key] - b[key]) / CLK_TCK / SECONDS
    rows = [{key: share(a, b, key) for key in ("bridge", "link", "dds")}
            for a, b in zip(after, before)]
    controller_share = sum(share(controller_after, controller_before, k)
                           for k in ("bridge", "link", "dds"))
    return rows, controller_share, bursts


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/normal")
    env = dict(os.environ, CYCLONEDDS_URI=loopback_uri())
    with tempfile.TemporaryDirectory(prefix="quibo-bridge-bench-") as tmp:
        figures, latencies = latency_and_rates(build, tmp, env, ROBOTS)
        _, latencies_one_group = latency_and_rates(build, tmp, env, 4)
        rows, controller, bursts = cpu_per_bridge(build, tmp, env)

    groups = (ROBOTS + 3) // 4
    refresh = float(figures["exchange_rate"]) / groups
    print("quibobridge on the simulator, %d robots per bridge, %d s per measurement" %
          (ROBOTS, SECONDS))
    for robots, values in ((ROBOTS, latencies), (4, latencies_one_group)):
        if values:
            groups_of = (robots + 3) // 4
            print("RobotCommand write -> slot on the wire, %d robots: median %.1f ms, "
                  "p99 %.1f ms, max %.1f ms (%d commands; a robot's slot every %s)" %
                  (robots, statistics.median(values), percentile(values, 99), max(values),
                   len(values), "exchange" if groups_of == 1 else "%d exchanges" % groups_of))
    print("RobotState: %s samples per robot and second; link refresh %.2f reports per robot "
          "and second (%s exchanges/s over %d groups); %s samples per report" %
          (figures["states_per_robot_s"], refresh, figures["exchange_rate"], groups,
           figures["samples_per_report"]))
    print("RobotState stamp -> taken by a reader that takes every 1 ms: median %s ms, p99 %s ms" %
          (figures["state_age_median_ms"], figures["state_age_p99_ms"]))
    for k, row in enumerate(rows, 1):
        print("CPU of bridge lab-%d: %.1f %% of a core (its own thread %.1f %%, link thread "
              "with the simulator %.1f %%, Cyclone DDS threads %.1f %%)" %
              (k, sum(row.values()), row["bridge"], row["link"], row["dds"]))
    print("CPU of the swarm controller (400 robots): %.1f %% of a core" % controller)
    for k, b in enumerate(bursts):
        print("Burst of %s delivery requests to 4 bridges of 100 robots%s: %s answered, %s "
              "answered once; first result after %s ms, last after %s ms; %s writes failed" %
              (b["burst"], ", lab-2 stopped for 0.6 s" if k == len(BURSTS) else "",
               b["answered"], b["once"], b["first_ms"], b["all_ms"], b["write_failures"]))


if __name__ == "__main__":
    main()

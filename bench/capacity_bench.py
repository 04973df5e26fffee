"""Capacities: the steady solves and the time `Network.capacity` takes for a
few exits of GasLib-134 and GasLib-40, beside a plain bisection, and the
table of every exit on one and two threads.

    PYTHONPATH=build/py3:python python3 bench/capacity_bench.py [--gaslib DIR] [--day 2012-01-30] [--rounds 5]

GasLib-134 is read with one day of its nominations (from the nominations zip
in DIR, by default ../shared/networks/gaslib beside the repository; the
repository does not copy it); GasLib-40 with its own scenario, its supply at
6900 kPag (at its default 7000 kPag a node starts above its pmax and every
capacity is 0).  Figures per exit and direction: the capacity, the element
that binds and why, the steady solves and their Newton iterations, the
median wall time of the capacity over the rounds, and that time as a
multiple of one steady solve of the network from the flat start
(`solve_arrays`, the core alone) and of one `Network.solve()` (the tables
too).  The bisection column counts the solves of the script an engineer
writes without it: the extra doubled from 1 % of the throughput until a
bound breaks or no answer is found, then halved to the same 1e-6 of the
value, every solve from the flat start.
"""

import argparse
import os
import sys
import tempfile
import time
import zipfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

from yardstick import LoadWatch, median, table  # noqa: E402

EXITS_134 = ("node_ld14", "node_ld1", "node_ld22", "node_ld8", "node_ld39")
EXITS_40 = ("sink_29", "sink_3", "sink_12")


def timed(call, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        answer = call()
        times.append(time.perf_counter() - start)
    return median(times), answer


def within(network, extra, at, sign):
    """Whether the network with ``extra`` more demand at node ``at`` has an
    answer with every node within its bounds."""
    from ductrix import NetworkError
    demand = np.array(network.tables["nodes"]["demand"], dtype=float)
    demand[at] += sign * extra
    try:
        out = network.with_nodes(demand=demand).solve_arrays()
    except NetworkError:
        return False
    nodes = network.tables["nodes"]
    pressure = out["nodes.pressure"]
    with np.errstate(invalid="ignore"):
        return not ((pressure < nodes["pmin"]).any() or (pressure > nodes["pmax"]).any())


def bisection_solves(network, node, direction):
    """The solves of a plain bisection to 1e-6 of the value."""
    at = network._node_index[node]
    sign = 1.0 if direction == "demand" else -1.0
    demand = np.array(network.tables["nodes"]["demand"], dtype=float)
    low, high, solves = 0.0, 0.01 * demand[demand > 0].sum(), 0
    while True:
        solves += 1
        if not within(network, high, at, sign):
            break
        low, high = high, 2 * high
    while high - low > 1e-6 * max(low, 1e-9):
        middle = 0.5 * (low + high)
        solves += 1
        if within(network, middle, at, sign):
            low = middle
        else:
            high = middle
    return solves


def rows_for(network, nodes, rounds):
    solve_time, _ = timed(lambda: network.solve_arrays(), max(rounds, 20))
    tables_time, _ = timed(lambda: network.solve(), max(rounds, 20))
    rows = []
    for node in nodes:
        for direction in ("demand", "supply"):
            watch = LoadWatch()
            seconds, found = timed(lambda: network.capacity(node, direction), rounds)
            rows.append([node, direction, "%.1f" % found.value, found.binding or "-", found.limit or "-",
                         str(found.solves), str(found.iterations), str(bisection_solves(network, node, direction)),
                         "%.1f" % (seconds * 1e3), "%.1f" % (seconds / solve_time),
                         "%.1f" % (seconds / tables_time), "%.2f" % watch.others()])
    return rows, solve_time, tables_time


HEADERS = ["exit", "direction", "std m3/h", "binding", "limit", "solves", "Newton", "bisection", "ms",
           "x solve", "x solve()", "others"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--gaslib", default=os.path.join(os.path.dirname(ROOT), "shared", "networks", "gaslib"))
    parser.add_argument("--day", default="2012-01-30")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    from ductrix import Network
    archive = os.path.join(args.gaslib, "GasLib-134", "GasLib-134-nominations.zip")
    if not os.path.exists(archive):
        print("GasLib-134's nominations are not at %s: give --gaslib DIR" % archive)
        return 1
    print("Python %s, %s" % (sys.version.split()[0], time.strftime("%Y-%m-%d %H:%M")))
    with zipfile.ZipFile(archive) as members, tempfile.TemporaryDirectory() as scratch:
        scenario = os.path.join(scratch, args.day + ".scn")
        with open(scenario, "wb") as target:
            target.write(members.read("Nominations-134/%s.scn" % args.day))
        network = Network.read_gaslib(os.path.join(args.gaslib, "GasLib-134", "GasLib-134-v2.net"), scenario)
    rows, solve_time, tables_time = rows_for(network, EXITS_134, args.rounds)
    print("\n1. GasLib-134, nomination %s: one steady solve %.2f ms (solve_arrays), %.2f ms (solve())"
          % (args.day, solve_time * 1e3, tables_time * 1e3))
    print(table(HEADERS, rows, ["<", "<", ">", "<", "<"] + [">"] * 7))

    for workers in (1, 2):
        watch = LoadWatch()
        seconds, found = timed(lambda: network.capacities(workers=workers), max(1, args.rounds // 2))
        print("every exit (%d) on %d thread%s: %.3f s, %d solves in all (others %.2f)"
              % (len(found), workers, "" if workers == 1 else "s", seconds, found["solves"].sum(), watch.others()))

    base = os.path.join(args.gaslib, "GasLib-40", "GasLib-40")
    network = Network.read_gaslib(base + ".net", base + ".scn", controls=[{"name": "source_1", "pressure": 6900}])
    rows, solve_time, tables_time = rows_for(network, EXITS_40, args.rounds)
    print("\n2. GasLib-40, its scenario, source_1 at 6900 kPag: one steady solve %.2f ms (solve_arrays), "
          "%.2f ms (solve())" % (solve_time * 1e3, tables_time * 1e3))
    print(table(HEADERS, rows, ["<", "<", ">", "<", "<"] + [">"] * 7))
    return 0


if __name__ == "__main__":
    sys.exit(main())

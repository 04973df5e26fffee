"""solve_many per case under each gas and friction method.

    PYTHONPATH=build/bench:python python3 bench/methods_bench.py [--rows N] [--rounds R]

The same mixed random cases (bench/cases.py) are solved for every unknown
with NX-19 and the AGA law (the default), then with AGA8 GROSS (method 2)
and Colebrook-White, on one thread: once with one gas shared by every row
(characterized once per batch chunk), once with a gas of its own on every
row (characterized on every row).  Figures: ns per case, the median of the
rounds, and the ratio to the default on the same rows.
"""

import argparse
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cases import make_cases  # noqa: E402

import ductrix  # noqa: E402

QUANTITIES = ("flow", "pu", "pd", "diam", "leng")
GAS = ("sg", "n2", "co2", "hhv")
METHODS = (("nx19", "aga"), ("aga8-gross2", "aga"), ("nx19", "colebrook"), ("aga8-gross2", "colebrook"),
           ("aga8-gross1", "colebrook"))


def per_case(quantity, cases, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        ductrix.solve_many(quantity, cases, threads=1)
        times.append(time.perf_counter() - start)
    return sorted(times)[len(times) // 2] / len(cases["pu"]) * 1e9


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=200000)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    own_gas = make_cases(args.rows)
    shared_gas = dict(own_gas)
    for name in GAS:
        shared_gas[name] = float(np.median(own_gas[name]))

    print("ns per case, one thread, %d rows, median of %d rounds" % (args.rows, args.rounds))
    print("%-26s %-11s" % ("methods", "gas") + "".join("%16s" % q for q in QUANTITIES))
    for label, cases in (("one gas", shared_gas), ("own gas", own_gas)):
        base = None
        for z_method, friction in METHODS:
            figures = [per_case(q, dict(cases, z_method=z_method, friction=friction), args.rounds)
                       for q in QUANTITIES]
            if base is None:
                base = figures
            print("%-26s %-11s" % (z_method + " + " + friction, label) + "".join(
                "%9.0f (%4.2fx)" % (ns, ns / b) for ns, b in zip(figures, base)))


if __name__ == "__main__":
    main()

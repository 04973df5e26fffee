"""Routes: a march of many segments beside as many single-segment solves.

    PYTHONPATH=build/bench:python python3 bench/route_bench.py [--segments N] [--rounds R]

A route of N segments (the design line cut into N, each with its own
elevation change of up to +-50 m and a diameter of 800-900 mm):
- solve_pd of the route (one march),
- N single-line downstream solves of the same segments at the pressures of
  that march, through solve_many on one thread (the core's solve per case),
- solve_flow of the route (a bracketing root finder on the march).
Figures: the median of the rounds, in ms, and the two ratios of the targets.
"""

import argparse
import time

import numpy as np

import ductrix


def median_time(call, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return sorted(times)[len(times) // 2]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--segments", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    n = args.segments
    rng = np.random.default_rng(7)
    segments = [{"leng": 1300.0 / n, "diam": float(rng.uniform(800, 900)),
                 "deltah": float(rng.uniform(-50, 50))} for _ in range(n)]
    route = ductrix.Route(segments, pu=6895.0, pd=3000.0, flow=350000.0)
    inlets = [row.pressure for row in route.profile()][:-1]
    single = {"pu": np.array(inlets), "leng": np.array([s["leng"] for s in segments]),
              "diam": np.array([s["diam"] for s in segments]),
              "deltah": np.array([s["deltah"] for s in segments]), "flow": 350000.0}
    march = median_time(route.solve_pd, args.rounds)
    singles = median_time(lambda: ductrix.solve_many("pd", single, threads=1), args.rounds)
    flow = median_time(route.solve_flow, max(1, args.rounds // 2))
    print("route of %d segments, median of %d rounds" % (n, args.rounds))
    print("%-44s %10s" % ("", "ms"))
    print("%-44s %10.3f" % ("Route.solve_pd (one march)", march * 1e3))
    print("%-44s %10.3f" % ("%d single-segment pd solves (solve_many)" % n, singles * 1e3))
    print("%-44s %10.3f" % ("Route.solve_flow", flow * 1e3))
    print("march / single solves: %.2f (target at most 1.2)" % (march / singles))
    print("solve_flow / solve_pd: %.1f (target at most 40)" % (flow / march))


if __name__ == "__main__":
    main()

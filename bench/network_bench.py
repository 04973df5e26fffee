"""Networks: synthetic meshed grids solved by ductrix.Network, and the
100 x 100 grid beside pandapipes.

    PYTHONPATH=build/py3:python python3 bench/network_bench.py [--sizes 1000,10000,100000,250000]
                                                              [--rounds R] [--pandapipes]

A grid of n x n nodes (n = sqrt(size), rounded) joined by 2 km DN500 pipes
to their right and lower neighbours (2 n (n - 1) pipes), one fixed-pressure
node at a corner (7000 kPag) and the same demand at every other node (3
million std m3/h in all), z_method="ideal", friction="colebrook". Each size
runs in a child interpreter of its own, so that its peak memory (the
child's maximum resident set, the tables and the solver together) is its
own. Figures per size: the time to build the Network from its DataFrames,
the median time of `solve()` (the first solve included in the rounds) in
wall and in CPU seconds (the solve runs on one thread: on a shared machine
its CPU time is the steadier figure), its Newton iterations, the iterations of a warm start after a 1 % change of
every demand, and the peak memory.

--pandapipes solves the 100 x 100 grid in pandapipes too (installed by this
script into build/bench-pandapipes when it is not importable; it is never a
dependency of ductrix), with the same pipes, Colebrook friction and a fluid
of constant density, viscosity and Z = 1, and compares the node pressures
and the warm `pipeflow` time.
"""

import argparse
import json
import os
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PANDAPIPES_DIR = os.path.join(ROOT, "build", "bench-pandapipes")

TOTAL_DEMAND = 3.0e6  # std m3/h
SOURCE_PRESSURE = 7000.0  # kPag
LENG, DIAM, ROUGH = 2.0, 500.0, 15.0  # km, mm, um
TEMP, ETA, SG = 20.0, 11.0, 0.6  # degC, uPa.s, air = 1


def grid_tables(n):
    import pandas
    names = np.array(["n%d_%d" % (i, j) for i in range(n) for j in range(n)], dtype=object)
    index = np.arange(n * n).reshape(n, n)
    pressure = np.full(n * n, np.nan)
    pressure[0] = SOURCE_PRESSURE
    demand = np.full(n * n, TOTAL_DEMAND / (n * n - 1))
    demand[0] = 0.0
    nodes = pandas.DataFrame({"name": names, "pressure": pressure, "demand": demand})
    a = np.concatenate([index[:, :-1].ravel(), index[:-1, :].ravel()])
    b = np.concatenate([index[:, 1:].ravel(), index[1:, :].ravel()])
    pipes = pandas.DataFrame({"name": ["p%d" % k for k in range(len(a))], "from": names[a], "to": names[b],
                              "leng": LENG, "diam": DIAM, "rough": ROUGH})
    return nodes, pipes


def case():
    return dict(z_method="ideal", friction="colebrook", temp=TEMP, eta=ETA, sg=SG)


def one_size(size, rounds):
    """Runs in the child: one grid, its figures as JSON on stdout."""
    import resource
    import ductrix
    n = int(round(size ** 0.5))
    nodes, pipes = grid_tables(n)
    start = time.perf_counter()
    network = ductrix.Network(nodes=nodes, pipes=pipes, **case())
    build = time.perf_counter() - start
    times, cpu = [], []
    for _ in range(rounds):
        start, start_cpu = time.perf_counter(), time.process_time()
        result = network.solve()
        times.append(time.perf_counter() - start)
        cpu.append(time.process_time() - start_cpu)
    changed = ductrix.Network(nodes=nodes.assign(demand=nodes.demand * 1.01), pipes=pipes, **case())
    start = time.perf_counter()
    warm = changed.solve(warm=result)
    warm_time = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0  # MiB (Linux: kB)
    print(json.dumps({"nodes": n * n, "pipes": len(pipes), "build": build, "solve": sorted(times)[len(times) // 2],
                      "cpu": sorted(cpu)[len(cpu) // 2],
                      "iterations": result.iterations, "warm": warm_time, "warm_iterations": warm.iterations,
                      "peak_mib": peak, "lowest": float(result.nodes.pressure.min())}))


def child(size, rounds):
    env = dict(os.environ)
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--one", str(size), "--rounds", str(rounds)],
                         stdout=subprocess.PIPE, env=env, check=True, universal_newlines=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def import_pandapipes():
    try:
        import pandapipes
        return pandapipes
    except ImportError:
        pass
    if not os.path.isdir(PANDAPIPES_DIR):
        print("installing pandapipes into %s (for this benchmark only)" % PANDAPIPES_DIR, file=sys.stderr)
        subprocess.run([sys.executable, "-m", "pip", "install", "-q", "--target", PANDAPIPES_DIR, "pandapipes"],
                       check=True)
    sys.path.insert(0, PANDAPIPES_DIR)
    import pandapipes
    return pandapipes


def beside_pandapipes(rounds):
    """The 100 x 100 grid in both; pressures compared, warm pipeflow timed."""
    import ductrix
    pp = import_pandapipes()
    n = 100
    nodes, pipes = grid_tables(n)
    network = ductrix.Network(nodes=nodes, pipes=pipes, **case())
    ours, ours_cpu = [], []
    for _ in range(rounds):
        start, start_cpu = time.perf_counter(), time.process_time()
        result = network.solve()
        ours.append(time.perf_counter() - start)
        ours_cpu.append(time.process_time() - start_cpu)

    # The same gas for pandapipes: density at the standard state of the flow
    # unit (ideal gas, 101.325 kPa, 15 degC), viscosity, Z = 1.
    tabs = TEMP + 273.15
    rho_std = 101.325 * SG * 28.9625 / (8.31451 * 288.15)
    net = pp.create_empty_network(fluid="lgas")
    # pandapipes takes the density at its normal state (0 degC, 1.01325 bar)
    # and scales it by pressure, temperature and Z.
    rho_normal = 101.325 * SG * 28.9625 / (8.31451 * 273.15)
    from pandapipes.properties.fluids import create_constant_property
    for name, value in (("density", rho_normal), ("viscosity", ETA * 1e-6), ("compressibility", 1.0),
                        ("der_compressibility", 0.0), ("molar_mass", SG * 28.9625)):
        create_constant_property(net, name, value)
    junctions = pp.create_junctions(net, n * n, pn_bar=SOURCE_PRESSURE / 100, tfluid_k=tabs)
    index = dict(zip(nodes.name, junctions))
    pp.create_pipes_from_parameters(net, [index[a] for a in pipes["from"]], [index[b] for b in pipes["to"]],
                                    length_km=LENG, inner_diameter_mm=DIAM, k_mm=ROUGH / 1000)
    pp.create_ext_grid(net, junctions[0], p_bar=SOURCE_PRESSURE / 100, t_k=tabs)
    mdot = nodes.demand.to_numpy()[1:] * rho_std / 3600
    pp.create_sinks(net, junctions[1:], mdot_kg_per_s=mdot)
    start = time.perf_counter()
    pp.pipeflow(net, friction_model="colebrook", tol_p=1e-8, tol_m=1e-8, iter=100)
    first = time.perf_counter() - start
    theirs, theirs_cpu = [], []
    for _ in range(rounds):
        start, start_cpu = time.perf_counter(), time.process_time()
        pp.pipeflow(net, friction_model="colebrook", tol_p=1e-8, tol_m=1e-8, iter=100)
        theirs.append(time.perf_counter() - start)
        theirs_cpu.append(time.process_time() - start_cpu)
    p_theirs = net.res_junction.p_bar.to_numpy() * 100 + 101.325
    p_ours = result.nodes.pressure.to_numpy() + 101.325
    worst = float(np.max(np.abs(p_ours / p_theirs - 1)))
    def median(values):
        return sorted(values)[len(values) // 2]
    print("100 x 100 grid (10,000 nodes, 19,800 pipes) beside pandapipes %s" % pp.__version__)
    print("%-36s %10s %10s" % ("", "wall s", "cpu s"))
    print("%-36s %10.3f %10.3f" % ("ductrix Network.solve (median)", median(ours), median(ours_cpu)))
    print("%-36s %10.3f" % ("pandapipes pipeflow, first call", first))
    print("%-36s %10.3f %10.3f" % ("pandapipes pipeflow, warm (median)", median(theirs), median(theirs_cpu)))
    print("warm pandapipes / ductrix: %.1f in wall time, %.1f in CPU time (target at least 20)"
          % (median(theirs) / median(ours), median(theirs_cpu) / median(ours_cpu)))
    print("largest relative difference of the absolute node pressures: %.2e (target at most 1e-4)" % worst)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="1000,10000,100000,250000")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--pandapipes", action="store_true")
    parser.add_argument("--one", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one:
        one_size(args.one, args.rounds)
        return
    print("meshed grids, z_method=ideal, friction=colebrook; median of %d solves" % args.rounds)
    print("%9s %9s %9s %9s %9s %6s %9s %6s %9s" % ("nodes", "pipes", "build s", "solve s", "cpu s", "iter",
                                                  "warm s", "iter", "peak MiB"))
    for size in (int(s) for s in args.sizes.split(",")):
        r = child(size, args.rounds if size <= 100000 else 1)
        print("%9d %9d %9.3f %9.3f %9.3f %6d %9.3f %6d %9.0f" % (
            r["nodes"], r["pipes"], r["build"], r["solve"], r["cpu"], r["iterations"], r["warm"],
            r["warm_iterations"], r["peak_mib"]))
    if args.pandapipes:
        beside_pandapipes(args.rounds)


if __name__ == "__main__":
    main()

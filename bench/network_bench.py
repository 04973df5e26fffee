"""Networks: synthetic meshed grids solved by ductrix.Network, and the
100 x 100 grid beside pandapipes.

    PYTHONPATH=build/py3:python python3 bench/network_bench.py [--sizes 1000,10000,100000,250000]
                                                              [--rounds R] [--pandapipes] [--gaslib [DIR]]

A grid of n x n nodes (n = sqrt(size), rounded) joined by 2 km DN500 pipes
to their right and lower neighbours (2 n (n - 1) pipes), one fixed-pressure
node at a corner (7000 kPag) and the same demand at every other node (3
million std m3/h in all), z_method="ideal", friction="colebrook". Each size
runs in a child interpreter of its own, so that its peak memory (the
child's maximum resident set, the tables and the solver together) is its
own. Figures per size: the time to build the Network from its DataFrames,
the median time of `solve()` (the first solve included in the rounds) in
wall and in CPU seconds (the solve runs on one thread: on a shared machine
its CPU time is the steadier figure), its Newton iterations, the
iterations of a warm start from its own answer ("own") and after a 1 %
change of every demand ("1 %"), and the peak memory.

--gaslib counts the same warm starts on GasLib-134 (its first nominations,
from the nominations zip) and GasLib-135, read from DIR (by default
../shared/networks/gaslib beside the repository): Newton iterations cold,
from the answer's own state, and after a 1 % change of every demand.

--pandapipes solves the 100 x 100 grid in pandapipes too (installed by this
script into build/bench-pandapipes when it is not importable; it is never a
dependency of ductrix), with the same pipes, Colebrook friction and a fluid
of constant density, viscosity and Z = 1, and compares the node pressures
and the warm `pipeflow` time. Then a second 100 x 100 grid of the same
pipes in both: fed from one corner at 3900 kPag (39 barg), an offtake of
0.03 kg/s at every other node, pandapipes' own H-gas ("hgas": its tabulated
density and viscosity, its Z falling linearly with pressure); ductrix takes
the same gas as in the first comparison (z_method="ideal", friction
"colebrook") with H-gas's relative density and viscosity, and the offtakes
in std m3/h by H-gas's standard density (its normal density, 0 degC and
101.325 kPa, scaled to 15 degC as pandapipes scales densities). Both ratios
are printed.
"""

import argparse
import json
import math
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
# The second grid beside pandapipes: fed at 39 barg, 0.03 kg/s at every other
# node, pandapipes' H-gas.
HGAS_PRESSURE = 3900.0  # kPag
HGAS_OFFTAKE = 0.03  # kg/s
# R and air's molar mass as the core's pipeline equation takes them
# (engine/core/physical_constants.h).
GAS_CONSTANT, AIR_MOLAR_MASS = 8.314462618, 28.9625  # J/(mol K), g/mol


def grid_tables(n, source_pressure=SOURCE_PRESSURE, demand=None):
    """The n x n grid's nodes and pipes; `demand`: std m3/h at every node
    but the fixed corner (by default TOTAL_DEMAND shared among them)."""
    import pandas
    names = np.array(["n%d_%d" % (i, j) for i in range(n) for j in range(n)], dtype=object)
    index = np.arange(n * n).reshape(n, n)
    pressure = np.full(n * n, np.nan)
    pressure[0] = source_pressure
    demand = np.full(n * n, TOTAL_DEMAND / (n * n - 1) if demand is None else demand)
    demand[0] = 0.0
    nodes = pandas.DataFrame({"name": names, "pressure": pressure, "demand": demand})
    a = np.concatenate([index[:, :-1].ravel(), index[:-1, :].ravel()])
    b = np.concatenate([index[:, 1:].ravel(), index[1:, :].ravel()])
    pipes = pandas.DataFrame({"name": ["p%d" % k for k in range(len(a))], "from": names[a], "to": names[b],
                              "leng": LENG, "diam": DIAM, "rough": ROUGH})
    return nodes, pipes


def case(sg=SG, eta=ETA):
    return dict(z_method="ideal", friction="colebrook", temp=TEMP, eta=eta, sg=sg)


def hgas(pp):
    """pandapipes' H-gas as ductrix takes it: its relative density (its
    normal density, 0 degC and 101.325 kPa, over air's with the R and molar
    mass of the first comparison), its viscosity at the grid's temperature
    (uPa s) and its standard density (kg per std m3: the normal density at
    15 degC, scaled as pandapipes scales densities with temperature)."""
    fluid = pp.create_empty_network(fluid="hgas").fluid
    rho_normal = float(np.ravel(fluid.get_density(273.15))[0])
    air_normal = 101.325 * AIR_MOLAR_MASS / (GAS_CONSTANT * 273.15)
    eta = float(np.ravel(fluid.get_viscosity(TEMP + 273.15))[0]) * 1e6
    return {"sg": rho_normal / air_normal, "eta": eta, "rho_std": rho_normal * 273.15 / 288.15}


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
    own = network.solve(warm=result)
    changed = ductrix.Network(nodes=nodes.assign(demand=nodes.demand * 1.01), pipes=pipes, **case())
    start = time.perf_counter()
    warm = changed.solve(warm=result)
    warm_time = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0  # MiB (Linux: kB)
    print(json.dumps({"nodes": n * n, "pipes": len(pipes), "build": build, "solve": sorted(times)[len(times) // 2],
                      "cpu": sorted(cpu)[len(cpu) // 2],
                      "iterations": result.iterations, "own_iterations": own.iterations, "warm": warm_time,
                      "warm_iterations": warm.iterations,
                      "peak_mib": peak, "lowest": float(result.nodes.pressure.min())}))


def warm_iterations(network):
    """Newton iterations of `network` cold, warm from its own answer, and warm
    from it after a 1 % change of every demand (None where a solve finds no
    answer)."""
    try:
        cold = network.solve()
    except Exception:
        return None, None, None
    own = network.solve(warm=cold).iterations
    demand = np.asarray(network.tables["nodes"]["demand"], dtype=float) * 1.01
    try:
        changed = network.with_nodes(demand=demand).solve(warm=cold).iterations
    except Exception:
        changed = None
    return cold.iterations, own, changed


def gaslib_warm_starts(folder, nominations=20):
    """Warm starts on GasLib-134 (its first `nominations` days) and GasLib-135."""
    import tempfile
    import zipfile
    from ductrix import gaslib
    from ductrix.network import Network
    print("warm starts on GasLib (Newton iterations: cold, from its own answer, after a 1 % change of every "
          "demand)")
    path = os.path.join(folder, "GasLib-135")
    if os.path.isdir(path):
        counts = warm_iterations(Network.read_gaslib(os.path.join(path, "GasLib-135.net"),
                                                     os.path.join(path, "GasLib-135.scn")))
        print("  GasLib-135: cold %s, own %s, 1 %% %s" % counts)
    archive = os.path.join(folder, "GasLib-134", "GasLib-134-nominations.zip")
    if os.path.isfile(archive):
        with zipfile.ZipFile(archive) as z, tempfile.TemporaryDirectory() as scratch:
            names = sorted(n for n in z.namelist() if n.endswith(".scn") and "v2" in n)[:nominations]
            net = [n for n in z.namelist() if n.endswith(".net") and "v2" in n][0]
            net_file = os.path.join(scratch, "GasLib-134-v2.net")
            with open(net_file, "wb") as out:
                out.write(z.read(net))
            reader = gaslib.Nominations(net_file)
            rows = [warm_iterations(reader.network(os.path.basename(n), data=z.read(n))) for n in names]
        solved = [r for r in rows if r[0] is not None]
        for label, column in (("cold", 0), ("own", 1), ("1 %", 2)):
            values = sorted(r[column] for r in solved if r[column] is not None)
            if values:
                print("  GasLib-134, %d of %d nominations solved, %s: median %d, most %d"
                      % (len(solved), len(rows), label, values[len(values) // 2], values[-1]))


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


def pandapipes_net(pp, nodes, pipes, density_share=1.0, viscosity_share=1.0, roughness_share=1.0, gas=None):
    """The network in pandapipes: the same pipes and demands, and the same gas
    (density at its normal state, viscosity, Z = 1), each property and the
    roughness times its share; with `gas` (hgas()), pandapipes' own H-gas
    and the demands as its mass flows."""
    from pandapipes.properties.fluids import create_constant_property
    if gas is None:
        net = pp.create_empty_network(fluid="lgas")
        # pandapipes takes the density at its normal state (0 degC, 1.01325 bar)
        # and scales it by pressure, temperature and Z.
        rho_normal = 101.325 * SG * AIR_MOLAR_MASS / (GAS_CONSTANT * 273.15)
        for name, value in (("density", rho_normal * density_share), ("viscosity", ETA * 1e-6 * viscosity_share),
                            ("compressibility", 1.0), ("der_compressibility", 0.0),
                            ("molar_mass", SG * AIR_MOLAR_MASS)):
            create_constant_property(net, name, value, warn_on_duplicates=False)
        rho_std = 101.325 * SG * AIR_MOLAR_MASS / (GAS_CONSTANT * 288.15)
    else:
        net = pp.create_empty_network(fluid="hgas")
        rho_std = gas["rho_std"]
    tabs = TEMP + 273.15
    fixed = nodes.pressure.notna().to_numpy()
    source = float(nodes.pressure[fixed].iloc[0])
    junctions = pp.create_junctions(net, len(nodes), pn_bar=source / 100, tfluid_k=tabs)
    index = dict(zip(nodes.name, junctions))
    pp.create_pipes_from_parameters(net, [index[a] for a in pipes["from"]], [index[b] for b in pipes["to"]],
                                    length_km=LENG, inner_diameter_mm=DIAM,
                                    k_mm=ROUGH / 1000 * roughness_share)
    for j in junctions[fixed]:
        pp.create_ext_grid(net, j, p_bar=source / 100, t_k=tabs)
    # Demands in std m3/h (101.325 kPa, 15 degC) as mass flows.
    pp.create_sinks(net, junctions[~fixed], mdot_kg_per_s=nodes.demand.to_numpy()[~fixed] * rho_std / 3600)
    return net


def pipeflow(pp, net):
    pp.pipeflow(net, friction_model="colebrook", tol_p=1e-8, tol_m=1e-8, iter=100)


def darcy_weisbach_drop(flow):
    """One pipe's drop (kPa) from 7000 kPag at `flow` std m3/h by the exact
    isothermal integral p1^2 - p2^2 = 16 f L R T m^2 / (pi^2 D^5 M), Z = 1,
    f from Colebrook-White (k / (3.7 D)) solved to the last digit."""
    r, molar = GAS_CONSTANT, SG * AIR_MOLAR_MASS / 1000
    mass = flow * 101325 * molar / (r * 288.15) / 3600
    diam, leng, tabs = DIAM / 1000, LENG * 1000, TEMP + 273.15
    reynolds = 4 * mass / (math.pi * diam * ETA * 1e-6)
    f = 0.01
    for _ in range(60):
        f = (-2 * math.log10(ROUGH * 1e-6 / (3.7 * diam) + 2.51 / (reynolds * math.sqrt(f)))) ** -2
    p1 = (SOURCE_PRESSURE + 101.325) * 1000
    return (p1 - math.sqrt(p1 * p1 - 16 * f * leng * r * tabs * mass * mass / (math.pi ** 2 * diam ** 5 * molar))) / 1000


def one_pipe(pp, flow=1e5):
    """One grid pipe alone: ductrix's, pandapipes' and the exact drop."""
    import ductrix
    import pandas
    ours = SOURCE_PRESSURE - ductrix.Pipeline(pu=SOURCE_PRESSURE, flow=flow, leng=LENG, diam=DIAM, rough=ROUGH,
                                              **case()).solve_pd()
    nodes = pandas.DataFrame({"name": ["a", "b"], "pressure": [SOURCE_PRESSURE, np.nan], "demand": [0.0, flow]})
    pipes = pandas.DataFrame({"from": ["a"], "to": ["b"]})
    net = pandapipes_net(pp, nodes, pipes)
    pipeflow(pp, net)
    theirs = SOURCE_PRESSURE - net.res_junction.p_bar.iloc[1] * 100
    return ours, theirs, darcy_weisbach_drop(flow)


def largest_difference(p_ours, net):
    p_theirs = net.res_junction.p_bar.to_numpy() * 100 + 101.325
    return float(np.max(np.abs(p_ours / p_theirs - 1)))


def median(values):
    return sorted(values)[len(values) // 2]


def timed_solves(network, net, pp, rounds):
    """`rounds` solves of the ductrix network, then pandapipes' first and
    `rounds` warm `pipeflow` calls on `net`: the last result and the times
    (wall and CPU seconds of each solve, the first call's wall seconds)."""
    ours, ours_cpu = [], []
    for _ in range(rounds):
        start, start_cpu = time.perf_counter(), time.process_time()
        result = network.solve()
        ours.append(time.perf_counter() - start)
        ours_cpu.append(time.process_time() - start_cpu)
    start = time.perf_counter()
    pipeflow(pp, net)
    first = time.perf_counter() - start
    theirs, theirs_cpu = [], []
    for _ in range(rounds):
        start, start_cpu = time.perf_counter(), time.process_time()
        pipeflow(pp, net)
        theirs.append(time.perf_counter() - start)
        theirs_cpu.append(time.process_time() - start_cpu)
    return result, {"ours": ours, "ours_cpu": ours_cpu, "first": first, "theirs": theirs, "theirs_cpu": theirs_cpu}


def print_times(title, t):
    print(title)
    print("%-36s %10s %10s" % ("", "wall s", "cpu s"))
    print("%-36s %10.3f %10.3f" % ("ductrix Network.solve (median)", median(t["ours"]), median(t["ours_cpu"])))
    print("%-36s %10.3f" % ("pandapipes pipeflow, first call", t["first"]))
    print("%-36s %10.3f %10.3f" % ("pandapipes pipeflow, warm (median)", median(t["theirs"]),
                                   median(t["theirs_cpu"])))
    print("warm pandapipes / ductrix: %.1f in wall time, %.1f in CPU time (target at least 20)"
          % (median(t["theirs"]) / median(t["ours"]), median(t["theirs_cpu"]) / median(t["ours_cpu"])))


def beside_pandapipes(rounds):
    """The 100 x 100 grids in both; pressures compared, warm pipeflow timed."""
    import ductrix
    pp = import_pandapipes()
    n = 100
    nodes, pipes = grid_tables(n)
    network = ductrix.Network(nodes=nodes, pipes=pipes, **case())
    net = pandapipes_net(pp, nodes, pipes)
    result, times = timed_solves(network, net, pp, rounds)
    p_ours = result.nodes.pressure.to_numpy() + 101.325
    worst = largest_difference(p_ours, net)
    # The two tools' equations differ in one constant: pandapipes writes
    # Colebrook-White's roughness term k / (3.71 D) where the core writes
    # k / (3.7 D), its standard form (the core's flow and Reynolds
    # coefficients are the exact ones of R, air's molar mass and the
    # standard state). The same grid again in pandapipes with the roughness
    # that makes its equation the core's: what remains is the two network
    # solutions.
    net = pandapipes_net(pp, nodes, pipes, roughness_share=3.71 / 3.7)
    pipeflow(pp, net)
    same_equation = largest_difference(p_ours, net)
    drops = one_pipe(pp)

    print_times("100 x 100 grid (10,000 nodes, 19,800 pipes) beside pandapipes %s" % pp.__version__, times)
    print("largest relative difference of the absolute node pressures: %.2e (target at most 1e-4)" % worst)
    print("  the same, pandapipes given the gas and roughness that make its equation the core's: %.2e"
          % same_equation)
    print("one grid pipe at 100,000 std m3/h from 7000 kPag, drop in kPa: ductrix %.6f, pandapipes %.6f, "
          "exact isothermal Darcy-Weisbach %.6f (ductrix %+.3f %%, pandapipes %+.3f %%)"
          % (drops[0], drops[1], drops[2], 100 * (drops[0] / drops[2] - 1), 100 * (drops[1] / drops[2] - 1)))

    # The second grid: 39 barg at the corner, 0.03 kg/s at every other node,
    # pandapipes' own H-gas.
    gas = hgas(pp)
    nodes, pipes = grid_tables(n, HGAS_PRESSURE, HGAS_OFFTAKE * 3600 / gas["rho_std"])
    network = ductrix.Network(nodes=nodes, pipes=pipes, **case(gas["sg"], gas["eta"]))
    net = pandapipes_net(pp, nodes, pipes, gas=gas)
    result, times = timed_solves(network, net, pp, rounds)
    p_ours = result.nodes.pressure.to_numpy() + 101.325
    print_times("100 x 100 grid fed at %.0f kPag, %.2f kg/s (%.2f std m3/h) at every other node, pandapipes' H-gas "
                "(sg %.4f, %.3f uPa s; ductrix: z_method=ideal)"
                % (HGAS_PRESSURE, HGAS_OFFTAKE, HGAS_OFFTAKE * 3600 / gas["rho_std"], gas["sg"], gas["eta"]), times)
    print("Newton iterations %d, lowest pressure %.1f kPag (pandapipes %.1f kPag); largest relative difference of "
          "the absolute node pressures: %.2e (pandapipes' H-gas has Z = 1 - 0.0022 p/bar, ductrix Z = 1)"
          % (result.iterations, result.nodes.pressure.min(), net.res_junction.p_bar.min() * 100,
             largest_difference(p_ours, net)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="1000,10000,100000,250000")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--pandapipes", action="store_true")
    parser.add_argument("--gaslib", nargs="?", const=os.path.join(os.path.dirname(ROOT), "shared", "networks", "gaslib"),
                        help="count warm starts on GasLib-134 and -135 read from this folder")
    parser.add_argument("--one", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one:
        one_size(args.one, args.rounds)
        return
    print("meshed grids, z_method=ideal, friction=colebrook; median of %d solves" % args.rounds)
    print("%9s %9s %9s %9s %9s %6s %6s %9s %6s %9s" % ("nodes", "pipes", "build s", "solve s", "cpu s", "iter",
                                                       "own", "warm s", "1 %", "peak MiB"))
    for size in (int(s) for s in args.sizes.split(",") if s):
        r = child(size, args.rounds if size <= 100000 else 1)
        print("%9d %9d %9.3f %9.3f %9.3f %6d %6d %9.3f %6d %9.0f" % (
            r["nodes"], r["pipes"], r["build"], r["solve"], r["cpu"], r["iterations"], r["own_iterations"],
            r["warm"], r["warm_iterations"], r["peak_mib"]))
    if args.pandapipes:
        beside_pandapipes(args.rounds)
    if args.gaslib:
        gaslib_warm_starts(args.gaslib)


if __name__ == "__main__":
    main()

"""The gas from its composition: a vectorised z_factor against a Python loop
over pyaga8, and solve_many with AGA8 DETAIL and GERG-2008 against NX-19.

    PYTHONPATH=build/py3:python python3 bench/composition_bench.py [--states N] [--rows N]

1. Z of a 21-component gas at N pipeline states (250-330 K, 0.5-12 MPa),
   ductrix.z_factor over the whole array against a Python loop calling
   pyaga8 state by state (timed on the first 20000 states and scaled), each
   method side by side in the same run. pyaga8 is optional: without it the
   loop is skipped.
2. solve_many for the flow on one thread over the same random pressures,
   with NX-19 and the design gas, then DETAIL and GERG-2008 with one
   composition for every row (characterized once per chunk of rows). ns per
   case, the median of three rounds, and the ratio to NX-19.
"""

import argparse
import time

import numpy as np

import ductrix

# The 21-component test gas of the reference routines, mol %.
GAS = dict(zip(ductrix.pipeline.COMPONENTS, (
    77.824, 2.0, 6.0, 8.0, 3.0, 0.15, 0.3, 0.05, 0.165, 0.215, 0.088, 0.024, 0.015, 0.009, 0.4, 0.5,
    0.2, 0.01, 0.25, 0.7, 0.1)))
PYAGA8_NAMES = {"n_hexane": "hexane", "n_heptane": "heptane", "n_octane": "octane", "n_nonane": "nonane",
                "n_decane": "decane"}


def best_of(rounds, run):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return sorted(times)[len(times) // 2]


def pyaga8_loop(method, pressures, temps):
    import pyaga8
    composition = pyaga8.Composition()
    for name, value in GAS.items():
        setattr(composition, PYAGA8_NAMES.get(name, name), value / 100)
    model = pyaga8.Detail() if method == "aga8-detail" else pyaga8.Gerg2008()
    model.set_composition(composition)
    out = np.empty(len(pressures))
    for i, (p, t) in enumerate(zip(pressures, temps)):
        model.pressure = p + 101.325
        model.temperature = t + 273.15
        if method == "aga8-detail":
            model.calc_density()
        else:
            model.calc_density(0)
        out[i] = model.z
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--states", type=int, default=1000000)
    parser.add_argument("--rows", type=int, default=20000)
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    pressures = rng.uniform(400, 11900, args.states)
    temps = rng.uniform(-23, 57, args.states)

    try:
        import pyaga8  # noqa: F401
        loop_states = min(20000, args.states)
    except ImportError:
        loop_states = 0
    print("1. Z at %d states, 21 components" % args.states)
    print("%-12s %14s %18s %8s" % ("method", "z_factor ns", "pyaga8 loop ns", "ratio"))
    for method in ("aga8-detail", "gerg-2008"):
        vector = best_of(3, lambda: ductrix.z_factor(pressures, temps, composition=GAS, method=method))
        vector_ns = vector / args.states * 1e9
        if loop_states:
            loop = best_of(1, lambda: pyaga8_loop(method, pressures[:loop_states], temps[:loop_states]))
            loop_ns = loop / loop_states * 1e9
            print("%-12s %14.0f %18.0f %7.1fx" % (method, vector_ns, loop_ns, loop_ns / vector_ns))
        else:
            print("%-12s %14.0f %18s %8s" % (method, vector_ns, "(no pyaga8)", "-"))

    print("\n2. solve_many('flow'), %d rows, one thread" % args.rows)
    pu = rng.uniform(6000, 8000, args.rows)
    base = None
    print("%-12s %10s %8s" % ("method", "ns/case", "ratio"))
    for method in ("nx19", "aga8-detail", "gerg-2008"):
        cases = {"pu": pu, "z_method": method}
        if method != "nx19":
            cases["composition"] = GAS
        took = best_of(3, lambda: ductrix.solve_many("flow", cases, threads=1))
        ns = took / args.rows * 1e9
        base = base or ns
        print("%-12s %10.0f %7.1fx" % (method, ns, ns / base))


if __name__ == "__main__":
    main()

"""Every answer of ductrix.gas_properties and z_factor over a wide grid of
states, saved from one build and compared with another's: the same states
refused with the same message, and how far each property moved.

    PYTHONPATH=build/a:python python3 bench/eos_scan.py save a.npz [--points N]
    PYTHONPATH=build/b:python python3 bench/eos_scan.py save b.npz [--points N]
    python3 bench/eos_scan.py compare a.npz b.npz

The grid: N temperatures 60-800 K by N pressures 1 kPa-100 MPa (log-spaced),
for pure propane, n-pentane, carbon dioxide and methane, methane with 10, 50
and 95 % hydrogen and the 21-component gas of composition_bench.py, by
GERG-2008 and AGA8 DETAIL. The refusals include two-phase and liquid-like
states and roots that are not a stable gas.
"""

import argparse

import numpy as np

PROPERTIES = ("z", "z_factor", "density", "cp", "cv", "kappa", "speed_of_sound", "joule_thomson")
METHODS = ("gerg-2008", "aga8-detail")


def gases(components):
    def gas(**parts):
        return {name: parts.get(name, 0.0) for name in components}
    bench = dict(zip(components, (77.824, 2.0, 6.0, 8.0, 3.0, 0.15, 0.3, 0.05, 0.165, 0.215, 0.088, 0.024, 0.015,
                                  0.009, 0.4, 0.5, 0.2, 0.01, 0.25, 0.7, 0.1)))
    return [gas(propane=100), gas(n_pentane=100), gas(carbon_dioxide=100), gas(methane=100),
            gas(methane=90, hydrogen=10), gas(methane=50, hydrogen=50), gas(methane=5, hydrogen=95), bench]


def save(path, points):
    import ductrix
    from ductrix import SolveError
    temps = np.linspace(60, 800, points) - 273.15
    pressures = np.logspace(0, 5, points) - 101.325
    out = {}
    for method in METHODS:
        values, messages = [], []
        for composition in gases(ductrix.pipeline.COMPONENTS):
            for t in temps:
                for p in pressures:
                    try:
                        r = ductrix.gas_properties(p, t, composition, method=method)
                        z = ductrix.z_factor(p, t, composition=composition, method=method)
                        values.append([r.z, z, r.density, r.cp, r.cv, r.kappa, r.speed_of_sound, r.joule_thomson])
                        messages.append("")
                    except SolveError as error:
                        try:
                            ductrix.z_factor(p, t, composition=composition, method=method)
                            z_message = "z_factor answers"
                        except SolveError as z_error:
                            z_message = str(z_error)
                        values.append([np.nan] * len(PROPERTIES))
                        messages.append("%s | %s" % (error, z_message))
        out[method + " values"] = np.array(values)
        out[method + " messages"] = np.array(messages)
    np.savez_compressed(path, **out)


def compare(a_path, b_path):
    a, b = np.load(a_path), np.load(b_path)
    for method in METHODS:
        ma, mb = a[method + " messages"], b[method + " messages"]
        va, vb = a[method + " values"], b[method + " values"]
        answered = (ma == "") & (mb == "")
        print("%s: %d states, refused %d and %d, refusals that differ: %d"
              % (method, len(ma), (ma != "").sum(), (mb != "").sum(), (ma != mb).sum()))
        for k, name in enumerate(PROPERTIES):
            x, y = va[answered, k], vb[answered, k]
            relative = np.abs(x - y) / np.abs(x)
            print("  %-15s max relative change %.3g, above 1e-12 at %d states, bit for bit at %.1f %%"
                  % (name, relative.max(), (relative > 1e-12).sum(), 100 * np.mean(x == y)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("save")
    s.add_argument("path")
    s.add_argument("--points", type=int, default=75)
    c = sub.add_parser("compare")
    c.add_argument("a")
    c.add_argument("b")
    args = parser.parse_args()
    if args.command == "save":
        save(args.path, args.points)
    else:
        compare(args.a, args.b)


if __name__ == "__main__":
    main()

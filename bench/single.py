"""One solve from Python: Pipeline beside the raw legacy call.

    python3 bench/single.py [--repeat N] [--target S]

On the design case, ns per call of
  * ``_ductrix.Pipefns_Flowfn(p)``: the raw legacy module, the data set
    already in place (the reference);
  * ``line.solve_flow()`` on an existing ``Pipeline``;
  * construction and solve: ``Pipeline()`` (every field its design value),
    ``Pipeline(pu=..., pd=..., diam=..., leng=...)`` and all fifteen keywords
    written out, each followed by ``.solve_flow()``;
  * ``Pipeline()`` and the fifteen-keyword construction alone, for the
    breakdown.
The keywords are written in the statement as a program writes them (not
``**dict``). The repeats are taken in turn across the statements, in one
interpreter; the ratios are the medians of the per-repeat ratios against the
raw call.

Target: within 3 times the raw call.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import _ductrix  # noqa: E402
import ductrix  # noqa: E402
from ductrix import Pipeline  # noqa: E402
from yardstick import calibrate, make_timer, median, table  # noqa: E402

TARGET = 3.0
RAW = "raw"

DESIGN = (("flow", 393038.0), ("pu", 6895.0), ("pd", 3700.0), ("diam", 847.0), ("leng", 1300.0),
          ("deltah", 0.0), ("rough", 15.0), ("temp", 20.0), ("eta", 11.0), ("sg", 0.6), ("n2", 1.0),
          ("co2", 2.0), ("dragf", 0.97), ("hhv", 38.5), ("accuracy", 1e-07))
FOUR = "pu=6895.0, pd=3700.0, diam=847.0, leng=1300.0"
ALL = ", ".join("%s=%r" % item for item in DESIGN)

# (key, statement, as shown, what it is, held to the target)
STATEMENTS = (
    (RAW, "_ductrix.Pipefns_Flowfn(p)", None, "raw legacy call, data set in place", False),
    ("existing", "line.solve_flow()", None, "solve on an existing Pipeline", True),
    ("new0", "Pipeline().solve_flow()", None, "construction + solve", True),
    ("new4", "Pipeline(%s).solve_flow()" % FOUR, "Pipeline(pu=, pd=, diam=, leng=).solve_flow()",
     "4 keywords: construction + solve", True),
    ("new15", "Pipeline(%s).solve_flow()" % ALL, "Pipeline(<15 keywords>).solve_flow()",
     "15 keywords: construction + solve", True),
    ("ctor0", "Pipeline()", None, "construction alone", False),
    ("ctor15", "Pipeline(%s)" % ALL, "Pipeline(<15 keywords>)", "15 keywords: construction alone", False),
)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--repeat", type=int, default=15)
    parser.add_argument("--target", type=float, default=0.1)
    args = parser.parse_args(argv)

    line = Pipeline()
    if tuple(sorted(line.case().items())) != tuple(sorted(DESIGN)):
        raise SystemExit("the design case has changed: %r" % line.case())
    p = _ductrix.new_Pipefns()
    namespace = dict(_ductrix=_ductrix, Pipeline=Pipeline, line=line, p=p)
    # The same answer both ways: the legacy data set holds the design case.
    raw, modern = _ductrix.Pipefns_Flowfn(p), line.solve_flow()
    if raw != modern or eval("Pipeline(%s).solve_flow()" % ALL, namespace) != modern:
        raise SystemExit("the raw call and Pipeline disagree on the design case: %r, %r" % (raw, modern))

    timers = dict((key, make_timer(stmt, namespace)) for key, stmt, _, _, _ in STATEMENTS)
    numbers = dict((key, calibrate(timer, args.target)) for key, timer in timers.items())
    samples = dict((key, []) for key in timers)
    for _ in range(args.repeat):
        for key, timer in timers.items():
            samples[key].append(timer.timeit(numbers[key]) / numbers[key] * 1e9)
    _ductrix.delete_Pipefns(p)

    rows = []
    for key, stmt, shown, meaning, held in STATEMENTS:
        ns = median(samples[key])
        stmt = shown or stmt
        if key == RAW:
            rows.append([stmt, meaning, "%.1f" % ns, "1.00", ""])
            continue
        ratio = median([a / b for a, b in zip(samples[key], samples[RAW])])
        verdict = ("ok" if ratio <= TARGET else "MISSED") if held else ""
        rows.append([stmt, meaning, "%.1f" % ns, "%.2f" % ratio, verdict])
    print("One flow solve on the design case, Python %s, median of %d repeats, ns per call"
          % (sys.version.split()[0], args.repeat))
    print("(target: within %.0f times the raw call; ductrix %s)" % (TARGET, ductrix.__version__))
    print()
    print(table(["statement", "what", "ns", "/ raw", "target"], rows, ["<", "<", ">", ">", "<"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())

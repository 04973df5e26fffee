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

With --instructions, each statement is also counted in instructions under
callgrind, which a busy machine does not change.

Target: within 3 times the raw call.
"""

import argparse
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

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


def setup():
    """The namespace of the statements; checks that both sides solve the
    design case to the same answer."""
    line = Pipeline()
    case = line.case()
    if any(case.get(name) != value for name, value in DESIGN):
        raise SystemExit("the design case has changed: %r" % case)
    p = _ductrix.new_Pipefns()
    namespace = dict(_ductrix=_ductrix, Pipeline=Pipeline, line=line, p=p)
    # The legacy data set holds the design case until something writes it;
    # Pipeline gives its answer with the legacy coefficients.
    raw, modern = _ductrix.Pipefns_Flowfn(p), line.solve_flow()
    if raw != Pipeline(constants="legacy").solve_flow() or \
            eval("Pipeline(%s).solve_flow()" % ALL, namespace) != modern:
        raise SystemExit("the raw call and Pipeline disagree on the design case: %r, %r" % (raw, modern))
    return namespace


def loop(key, count):
    """Runs one statement ``count`` times with callgrind counting (the child
    of --instructions)."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(_ductrix.__file__)), "floor"))
    import _floor
    namespace = setup()
    stmt = dict((k, s) for k, s, _, _, _ in STATEMENTS).get(key, "pass")
    code = compile("for _ in range(%d):\n    %s\n" % (count, stmt), key, "exec")
    if not _floor.toggle_collect():
        raise SystemExit("the floor module was built without valgrind's callgrind.h")
    exec(code, namespace)
    _floor.toggle_collect()


def instructions(count=20000):
    """Instructions per statement, counted by callgrind over ``count`` passes
    of its loop (the loop's own cost, an empty loop's, taken off). A count of
    work, not of time: the same on a busy machine as on an idle one."""
    env = dict(os.environ, PYTHONHASHSEED="0")  # the same dictionary layouts every run

    def collected(key):
        result = subprocess.run(
            ["valgrind", "--tool=callgrind", "--collect-atstart=no", "--callgrind-out-file=/dev/null",
             sys.executable, os.path.abspath(__file__), "--loop", key, str(count)],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, universal_newlines=True, env=env)
        match = re.search(r"Collected : (\d+)", result.stderr)
        if result.returncode or not match:
            raise SystemExit("callgrind gave no count for %s:\n%s" % (key, result.stderr[-2000:]))
        return int(match.group(1)) / float(count)

    keys = ["empty"] + [key for key, _, _, _, _ in STATEMENTS]
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:  # one valgrind per core
        counts = dict(zip(keys, pool.map(collected, keys)))
    return dict((key, counts[key] - counts["empty"]) for key in keys[1:])


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv[:1] == ["--loop"]:
        loop(argv[1], int(argv[2]))
        return 0
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--repeat", type=int, default=15)
    parser.add_argument("--target", type=float, default=0.1)
    parser.add_argument("--instructions", action="store_true",
                        help="also count instructions per statement with callgrind (about a minute)")
    args = parser.parse_args(argv)

    namespace = setup()
    timers = dict((key, make_timer(stmt, namespace)) for key, stmt, _, _, _ in STATEMENTS)
    numbers = dict((key, calibrate(timer, args.target)) for key, timer in timers.items())
    samples = dict((key, []) for key in timers)
    for _ in range(args.repeat):
        for key, timer in timers.items():
            samples[key].append(timer.timeit(numbers[key]) / numbers[key] * 1e9)
    _ductrix.delete_Pipefns(namespace["p"])
    counts = instructions() if args.instructions else None

    rows = []
    for key, stmt, shown, meaning, held in STATEMENTS:
        ns = median(samples[key])
        ratio = 1.0 if key == RAW else median([a / b for a, b in zip(samples[key], samples[RAW])])
        verdict = ("ok" if ratio <= TARGET else "MISSED") if held else ""
        row = [shown or stmt, meaning, "%.1f" % ns, "%.2f" % ratio, verdict]
        if counts:
            row += ["%.0f" % counts[key], "%.2f" % (counts[key] / counts[RAW])]
        rows.append(row)
    print("One flow solve on the design case, Python %s, median of %d repeats, ns per call"
          % (sys.version.split()[0], args.repeat))
    print("(target: within %.0f times the raw call; ductrix %s)" % (TARGET, ductrix.__version__))
    print()
    headers = ["statement", "what", "ns", "/ raw", "target"] + (["instructions", "/ raw"] if counts else [])
    print(table(headers, rows, ["<", "<", ">", ">", "<"] + ([">", ">"] if counts else [])))
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""solve_many beside the C++ loop over the engine, on the same cases.

    python3 bench/throughput.py CASES ENGINE_LOOP [--rounds N] [--quiet-wait S]

For every solver, ns per case of

* ``ductrix.solve_many(q, cases, threads=1)`` against the C++ loop
  (``engine_loop``: ``core::solve`` per case, and ``core::solve_batch`` on
  one thread).  One thread on both sides: compared in CPU time, which does
  not count the time another process had the core;
* ``solve_many`` on two threads against one, in wall-clock time, beside the
  same ratio of ``core::solve_batch`` in C++: what the machine gave two
  threads of this work at that moment; and the CPU time of the two-thread
  call against the one-thread call's, which stays near 1 when splitting the
  rows costs nothing (no lost work, no contention between the threads),
  however busy the machine.

Each round first waits (up to --quiet-wait seconds) for other processes to
leave the cores idle, then takes the solvers in turn: the C++ loop for the
solver (a child process, three passes), then ``solve_many`` three times on
one thread and on two in turn, so that a slow spell of the machine falls on
both sides of a ratio.  Within a round the thread ratio is the best time on
one thread over the best on two.  The table shows medians over the rounds;
for the thread ratios, over the solver's quiet rounds (other processes kept
less than a quarter of a core busy meanwhile), or over every round when none
was quiet.  Before timing, solve_many's answers are checked against the C++
loop's, bit for bit.

Targets: threads=1 within 1.15 times the C++ ``core::solve`` loop; threads=2
at least 1.7 times as fast as threads=1.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ductrix  # noqa: E402
from cases import read_cases  # noqa: E402
from yardstick import LoadWatch, median, once, table, wait_quiet  # noqa: E402

SOLVERS = ("flow", "pu", "pd", "diam", "leng")
TARGET_SINGLE = 1.15
TARGET_SCALING = 1.7
PAIRS = 3  # one-thread and two-thread calls per solver and round, in turn
QUIET = 0.25  # other processes' load (cores) below which a round counts as quiet


def run_engine_loop(engine_loop, cases_path, directory, paths, values=False, rounds=1, solvers=SOLVERS):
    out = os.path.join(directory, "loop.json")
    command = [engine_loop, cases_path, "--rounds", str(rounds), "--paths", paths,
               "--solvers", ",".join(solvers), "--json", out]
    if values:
        command += ["--values", os.path.join(directory, "values.bin")]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    with open(out) as f:
        return json.load(f)


def check_same_answers(cases, loop, values_path):
    """solve_many's answers are the C++ loop's, bit for bit."""
    rows = len(cases["flow"])
    expected = np.fromfile(values_path, dtype=np.float64).reshape(len(SOLVERS), rows)
    for i, q in enumerate(SOLVERS):
        s = ductrix.solve_many(q, cases, threads=2)
        if not np.array_equal(s.values.view(np.uint64), expected[i].view(np.uint64)):
            raise SystemExit("solve_many(%r) does not give the C++ loop's values" % q)
        counts = np.bincount(s.status.astype(np.intp), minlength=5)
        if list(counts) != loop["solvers"][q]["status"]:
            raise SystemExit("solve_many(%r) does not give the C++ loop's statuses" % q)


def verdict(ok):
    return "ok" if ok else "MISSED"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("cases")
    parser.add_argument("engine_loop")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--quiet-wait", type=float, default=5.0)
    parser.add_argument("--json")
    args = parser.parse_args(argv)

    cases = read_cases(args.cases)
    rows = len(cases["flow"])
    keys = ("sound", "batch1", "t1", "t2", "single", "single_batch", "scaling", "cpp_scaling", "cpu_cost",
            "others")
    per_round = dict((q, dict((k, []) for k in keys)) for q in SOLVERS)
    loads = []
    with tempfile.TemporaryDirectory() as tmp:
        loop = run_engine_loop(args.engine_loop, args.cases, tmp, "batch1", values=True)
        check_same_answers(cases, loop, os.path.join(tmp, "values.bin"))
        for _ in range(args.rounds):
            wait_quiet(args.quiet_wait)
            watch = LoadWatch()
            for q in SOLVERS:
                solver_watch = LoadWatch()
                loop = run_engine_loop(args.engine_loop, args.cases, tmp, "sound,batch1,batch2", rounds=PAIRS,
                                       solvers=[q])
                one, two = [], []
                for _ in range(PAIRS):
                    one.append(once(lambda: ductrix.solve_many(q, cases, threads=1)))
                    two.append(once(lambda: ductrix.solve_many(q, cases, threads=2)))
                cpu1 = median([cpu for _, cpu in one])
                cpu2 = median([cpu for _, cpu in two])
                wall1, wall2 = min(wall for wall, _ in one), min(wall for wall, _ in two)
                c, r = loop["solvers"][q], per_round[q]
                t1, t2 = cpu1 / rows * 1e9, wall2 / rows * 1e9
                for key, value in (("sound", c["sound_cpu"]), ("batch1", c["batch1_cpu"]), ("t1", t1),
                                   ("t2", t2), ("single", t1 / c["sound_cpu"]),
                                   ("single_batch", t1 / c["batch1_cpu"]), ("scaling", wall1 / wall2),
                                   ("cpp_scaling", c["batch1_best"] / c["batch2_best"]),
                                   ("cpu_cost", cpu2 / cpu1), ("others", solver_watch.others())):
                    r[key].append(value)
            loads.append(watch.others())

    result = dict((q, dict((k, median(v)) for k, v in r.items())) for q, r in per_round.items())
    # The thread ratios of the rounds in which other processes left the second
    # core idle: what the code does on two cores. All rounds when none was.
    for q, r in per_round.items():
        quiet = [i for i, load in enumerate(r["others"]) if load < QUIET]
        result[q]["quiet_rounds"] = len(quiet)
        if quiet:
            result[q]["scaling"] = median([r["scaling"][i] for i in quiet])
            result[q]["cpp_scaling"] = median([r["cpp_scaling"][i] for i in quiet])
    headers = ["solver", "C++ solve", "C++ batch/1", "many t=1", "t=1/C++ solve", "t=1/batch/1",
               "many t=2", "t=1/t=2", "C++ batch 1/2", "quiet rounds", "CPU t=2/t=1"]
    lines = []
    for q in SOLVERS:
        r = result[q]
        lines.append([q, "%.1f" % r["sound"], "%.1f" % r["batch1"], "%.1f" % r["t1"],
                      "%.3f %s" % (r["single"], verdict(r["single"] <= TARGET_SINGLE)),
                      "%.3f" % r["single_batch"], "%.1f" % r["t2"],
                      "%.2f %s" % (r["scaling"], verdict(r["scaling"] >= TARGET_SCALING)),
                      "%.2f" % r["cpp_scaling"], "%d of %d" % (r["quiet_rounds"], args.rounds),
                      "%.3f" % r["cpu_cost"]])
    print("solve_many beside the C++ loop: %d cases, median of %d rounds, ns per case" % (rows, args.rounds))
    print("(one thread: CPU time; two threads: wall time, best of %d; answers checked equal to the C++ loop's)"
          % PAIRS)
    print("(targets: t=1/C++ solve <= %.2f, t=1/t=2 >= %.2f)" % (TARGET_SINGLE, TARGET_SCALING))
    print()
    print(table(headers, lines))
    print()
    print("other processes kept %.2f-%.2f cores busy during the rounds (median %.2f)"
          % (min(loads), max(loads), median(loads)))
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"rows": rows, "rounds": args.rounds, "median": result, "per_round": per_round,
                       "others_load": loads}, out, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())

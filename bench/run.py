"""Every benchmark of bench/, one table after another.

    python3 bench/run.py BUILD_DIR [--quick] [--only NAME ...] [--no-swig] [--quiet-wait S]

BUILD_DIR is a CMake build with -DDUCTRIX_BUILD_BENCH=ON (bench/run makes
it).  The tables, in order (NAME for --only):

  engine      the C++ loop over the engine: legacy accessors + solver,
              core::solve, core::solve_batch on 1 and 2 threads
  throughput  solve_many on 1 and 2 threads beside the C++ loop
  single      Pipeline(...).solve_flow() beside the raw legacy call, also
              in instructions under callgrind when valgrind is installed
  memory      solve_many on 1 and 10 million rows: what it needs beyond
              the input and output arrays
  calls       the per-call cost of _ductrix beside SWIG's modules and the
              floor (bench/callbench.sh)

Under each table: the wall time it took and how much of the two cores
other processes of the machine used meanwhile (from /proc/stat, less this
benchmark's own CPU time), since another process on the second core takes
away what two threads can gain.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

from yardstick import busy_seconds, own_seconds

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TABLES = ("engine", "throughput", "single", "memory", "calls")


def revision():
    """The commit measured, and whether tracked files differ from it."""
    try:
        head = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=ROOT, check=True,
                              stdout=subprocess.PIPE, universal_newlines=True).stdout.strip()
        dirty = subprocess.run(["git", "status", "--porcelain", "--untracked-files=no"], cwd=ROOT,
                               check=True, stdout=subprocess.PIPE, universal_newlines=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "not a git checkout"
    return "commit %s%s" % (head, " with local changes" if dirty else "")


def run_table(name, command, env):
    print("== %s ==" % name, flush=True)
    start_busy, start_own, start = busy_seconds(), own_seconds(), time.time()
    subprocess.run(command, check=True, env=env, cwd=ROOT)
    wall = time.time() - start
    others = max(0.0, (busy_seconds() - start_busy) - (own_seconds() - start_own)) / wall
    print("(%.0f s; other processes used %.2f of the %d cores meanwhile)\n" % (wall, others, os.cpu_count()),
          flush=True)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--quick", action="store_true", help="fewer rounds: a check that everything runs")
    parser.add_argument("--only", nargs="+", choices=TABLES)
    parser.add_argument("--no-swig", action="store_true", help="the call table without the SWIG modules")
    parser.add_argument("--quiet-wait", type=float, default=5.0, metavar="S",
                        help="throughput: wait up to S seconds a round for the other core to be idle")
    args = parser.parse_args(argv)

    build = os.path.abspath(args.build)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([build, os.path.join(ROOT, "python")]
                                        + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else []))
    py = sys.executable
    cases = os.path.join(build, "cases.bin")
    loop = os.path.join(build, "engine_loop")
    subprocess.run([py, os.path.join(HERE, "cases.py"), cases], check=True)
    rounds = "1" if args.quick else "5"
    commands = {
        "engine": [loop, cases, "--rounds", rounds],
        "throughput": [py, os.path.join(HERE, "throughput.py"), cases, loop,
                       "--rounds", "1" if args.quick else "5", "--quiet-wait", str(args.quiet_wait)],
        "single": [py, os.path.join(HERE, "single.py"), "--repeat", "3" if args.quick else "15"]
                  + ([] if args.quick or not shutil.which("valgrind") else ["--instructions"]),
        "memory": [py, os.path.join(HERE, "memory.py"), cases]
                  + (["--rows", "1000000", "2000000"] if args.quick else []),
        "calls": ["bash", os.path.join(HERE, "callbench.sh")]
                 + (["--repeat", "2", "--rounds", "1", "--target", "0.02"] if args.quick
                    else ["--repeat", "5", "--rounds", "2", "--target", "0.05"]),
    }
    if args.no_swig:
        env["DUCTRIX_BENCH_NO_SWIG"] = "1"
    env["DUCTRIX_BENCH_BUILT"] = "1"
    env["PYTHON"] = py
    print("ductrix benchmarks: Python %s, %d cores, %s, %s\n" % (
        sys.version.split()[0], os.cpu_count(), revision(), time.strftime("%Y-%m-%d %H:%M")))
    for name in TABLES:
        if args.only and name not in args.only:
            continue
        run_table(name, commands[name], env)
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""The network scenario sweep on GasLib-134: every nomination, in this
process and on a Dask LocalCluster, and what one nomination costs.

    PYTHONPATH=build/py3:python python3 bench/scenarios_bench.py [--zip PATH] [--sample N]

Needs GasLib-134's nominations archive (``--zip``; default
``../shared/networks/gaslib/GasLib-134/GasLib-134-nominations.zip`` beside
the clone, which the repository does not copy: without it the benchmark says
so and stops), pyarrow, and distributed for the cluster rows.  It prints:

1. the whole sweep, ``sweep_scenarios(net, zip, out.parquet)``, reading the
   .net, the controls and every nomination from the zip included: wall time
   on 1 and 2 threads of this process and on a 2-worker LocalCluster (its
   start timed apart), the status counts, and whether the cluster's table
   equals this process's;
2. per nomination, on ``--sample`` nominations: reading it the old way
   (``Network.read_gaslib(net, scn)``: the .net parsed and its network
   built again) beside ``Nominations.network`` (the nomination alone), and
   the cold solve;
3. warm starts: the Newton iterations after a 1 % change of every demand
   (cold and warm, and the largest pressure difference between the two
   answers), and warm from the previous day's answer.

Beside each timed row: how many of the two cores other processes kept busy
meanwhile (this machine is shared), and for the sweeps in this process their
CPU seconds, which the load of others changes less than the wall time.
"""

import argparse
import os
import shutil
import sys
import tempfile
import time
import zipfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from yardstick import LoadWatch  # noqa: E402

DEFAULT_ZIP = os.path.join(HERE, "..", "..", "shared", "networks", "gaslib", "GasLib-134",
                           "GasLib-134-nominations.zip")
NET = "GasLib-134-v2.net"


def cpu_seconds():
    """CPU seconds of this process, every thread."""
    t = os.times()
    return t.user + t.system


def timed(call):
    """(value, wall s, cores other processes kept busy, CPU s of this process)."""
    watch = LoadWatch()
    cpu = cpu_seconds()
    start = time.perf_counter()
    value = call()
    return value, time.perf_counter() - start, watch.others(), cpu_seconds() - cpu


def counts_text(counts):
    from ductrix.status import Status
    return ", ".join("%d %s" % (counts[s], s.name) for s in Status if counts[s])


def whole_sweep(net, archive, work):
    import pyarrow.parquet as pq
    from ductrix.scenarios import sweep_scenarios
    print("1. every nomination of %s (reading included)" % os.path.basename(archive))
    print("%-26s %8s %8s %14s %7s  %s" % ("", "wall s", "CPU s", "nominations/s", "others", "statuses"))
    tables = {}
    for threads in (1, 2):
        out = os.path.join(work, "threads%d.parquet" % threads)
        counts, wall, others, cpu = timed(lambda: sweep_scenarios(net, archive, out, threads=threads))
        tables[threads] = pq.read_table(out)
        print("%-26s %8.2f %8.2f %14.0f %7.2f  %s" % ("this process, %d thread%s" % (threads, "s" * (threads > 1)),
                                                     wall, cpu, counts.sum() / wall, others, counts_text(counts)))
    print("same table on 1 and 2 threads: %s" % tables[1].equals(tables[2]))
    try:
        import distributed  # noqa: F401
    except ImportError:
        print("(no distributed: no cluster rows)")
        return
    from ductrix.sweep import Cluster
    cluster, start, _, _ = timed(lambda: Cluster(workers=2, quiet=True))
    with cluster:
        out = os.path.join(work, "cluster.parquet")
        counts, wall, others, _ = timed(lambda: sweep_scenarios(net, archive, out, client=cluster.client))
        print("%-26s %8.2f %8s %14.0f %7.2f  %s" % ("LocalCluster, 2 workers", wall, "-", counts.sum() / wall,
                                                   others, counts_text(counts)))
        print("(the cluster started in %.2f s, not included)" % start)
        print("same table through the cluster as in this process: %s" % pq.read_table(out).equals(tables[2]))


def per_nomination(net, names, folder):
    from ductrix import Network, gaslib
    print()
    print("2. one nomination, mean of %d (ms)" % len(names))
    paths = [os.path.join(folder, name) for name in names]
    _, old, others_old, _ = timed(lambda: [Network.read_gaslib(net, path) for path in paths])
    nominations = gaslib.Nominations(net)
    nominations.network(paths[0])
    networks, new, others_new, _ = timed(lambda: [nominations.network(path) for path in paths])
    outs, solve, others_solve, _ = timed(lambda: [network.solve_arrays() for network in networks])
    n = float(len(names))
    print("%-50s %8.3f  (others %.2f)" % ("read the old way: Network.read_gaslib(net, scn)", 1e3 * old / n,
                                          others_old))
    print("%-50s %8.3f  (others %.2f)" % ("read once: Nominations.network(scn)", 1e3 * new / n, others_new))
    print("%-50s %8.3f  (others %.2f)" % ("solve from the flat start (solve_arrays)", 1e3 * solve / n,
                                          others_solve))
    print("Newton iterations from the flat start: mean %.1f, most %d"
          % (np.mean([o["iterations"] for o in outs]), max(o["iterations"] for o in outs)))
    return networks, outs


def warm_starts(networks, outs):
    print()
    print("3. warm starts (Newton iterations, over %d nominations)" % len(networks))
    cold_its, warm_its, worst = [], [], 0.0
    for network, out in zip(networks, outs):
        changed = network.with_nodes(demand=network.tables["nodes"]["demand"] * 1.01)
        cold = changed.solve_arrays()
        warm = changed.solve_arrays(out)
        cold_its.append(cold["iterations"])
        warm_its.append(warm["iterations"])
        worst = max(worst, float(np.max(np.abs(warm["nodes.pressure"] - cold["nodes.pressure"]))))
    print("after a 1 %% change of every demand: cold mean %.1f; warm mean %.1f, most %d (target at most 3);"
          " answers within %.1e kPa" % (np.mean(cold_its), np.mean(warm_its), max(warm_its), worst))
    day_its = [network.solve_arrays(previous)["iterations"] for network, previous in zip(networks[1:], outs)]
    print("from the previous day's answer: mean %.1f (from the flat start %.1f)"
          % (np.mean(day_its), np.mean([o["iterations"] for o in outs[1:]])))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zip", default=DEFAULT_ZIP, help="GasLib-134-nominations.zip")
    parser.add_argument("--sample", type=int, default=100, help="nominations timed one by one")
    args = parser.parse_args()
    if not os.path.exists(args.zip):
        print("no %s: this benchmark needs GasLib-134's nominations (--zip)" % args.zip)
        return
    work = tempfile.mkdtemp(prefix="ductrix-scenarios-")
    try:
        with zipfile.ZipFile(args.zip) as archive:
            archive.extract(NET, work)
            names = sorted(n for n in archive.namelist() if n.endswith(".scn"))[:args.sample]
            for name in names:
                archive.extract(name, work)
        net = os.path.join(work, NET)
        whole_sweep(net, args.zip, work)
        networks, outs = per_nomination(net, names, work)
        warm_starts(networks, outs)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()

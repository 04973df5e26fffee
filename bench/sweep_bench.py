"""The file sweep against its parts: rows per second and peak memory.

    python3 bench/sweep_bench.py                  # 10 million rows, in a temporary directory
    python3 bench/sweep_bench.py --rows 1000000 --quantity pd --dir /tmp/sweep

For each input format (CSV and Parquet, 15 random float64 columns, one per
case keyword, within the range where most cases have an answer), the
benchmark runs, each in a fresh process:

  read+write   pyarrow streaming the input and writing a Parquet file of the
               output's shape (the input's columns, the answer, status and
               reason), with the sweep's reader and writer settings and no
               solving;
  solve_many   solve_many on the same rows in memory (the load not timed);
  sweep        ductrix sweep QUANTITY INPUT -o OUT.parquet, in this process
               (the command's own wall time, start-up included);
  sweep -w 2   the same on a Dask LocalCluster of 2 worker processes,
               cluster start included.

and prints, for each, the wall time, rows/s and the peak resident memory of
the process tree (sampled every 50 ms; the peak of the command process
itself from wait4).  The targets: sweep at most 1.25 x (read+write +
solve_many); peak RSS under 1 GiB; sweep -w 2 at least 0.7 x the rows/s of
sweep.  Nothing here runs in the tests.  Needs the sweep extra and psutil
(installed with distributed).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))

# Uniform ranges of the random cases: around the design case, where most
# rows of every quantity have an answer.
RANGES = [
    ("flow", 2e5, 5e5), ("pu", 6000, 8000), ("pd", 2500, 4000), ("diam", 800, 1000),
    ("leng", 800, 1400), ("deltah", -100, 100), ("rough", 10, 30), ("temp", 5, 35),
    ("eta", 10, 12), ("sg", 0.58, 0.65), ("n2", 0.5, 2), ("co2", 0.5, 3), ("dragf", 0.95, 0.99),
    ("hhv", 37, 40), ("accuracy", 5e-8, 2e-7),
]


def make_inputs(directory, rows, chunk=1000000):
    """cases.parquet and cases.csv of ``rows`` random cases, written in chunks."""
    import pyarrow as pa
    import pyarrow.csv as pcsv
    import pyarrow.parquet as pq
    rng = np.random.default_rng(2024)
    schema = pa.schema([(name, pa.float64()) for name, _, _ in RANGES])
    parquet = os.path.join(directory, "cases.parquet")
    csv = os.path.join(directory, "cases.csv")
    with pq.ParquetWriter(parquet, schema) as pq_out, pcsv.CSVWriter(csv, schema) as csv_out:
        for start in range(0, rows, chunk):
            n = min(chunk, rows - start)
            table = pa.table([rng.uniform(low, high, n) for _, low, high in RANGES], schema=schema)
            pq_out.write_table(table)
            csv_out.write_table(table)
    return {"csv": csv, "parquet": parquet}


READ_WRITE = textwrap.dedent("""
    import sys, time
    import pyarrow as pa, pyarrow.compute as pc, pyarrow.csv as pcsv, pyarrow.parquet as pq
    from ductrix import sweep
    source, target = sys.argv[1:3]
    start = time.perf_counter()
    if source.endswith(".csv"):
        reader = pcsv.open_csv(source, read_options=pcsv.ReadOptions(block_size=sweep.CSV_BLOCK_BYTES),
                               convert_options=pcsv.ConvertOptions(null_values=[""]))
    else:
        reader = pq.ParquetFile(source, pre_buffer=False, buffer_size=1 << 20).iter_batches(
            batch_size=sweep.BATCH_ROWS)
    writer = None
    for batch in reader:
        n = batch.num_rows
        ok = pa.DictionaryArray.from_arrays(pa.nulls(n, pa.int8()).fill_null(0), pa.array(["OK"]))
        out = pa.RecordBatch.from_arrays(
            batch.columns + [batch.column(0), ok.cast(pa.string()), pa.array([""] * n, pa.string())],
            names=batch.schema.names + ["answer", "status", "reason"])
        if writer is None:
            writer = pq.ParquetWriter(target, out.schema, use_dictionary=["status", "reason"])
        writer.write_batch(out)
    writer.close()
    print(time.perf_counter() - start)
""")

SOLVE = textwrap.dedent("""
    import sys, time
    import pyarrow.parquet as pq
    from ductrix import solve_many
    table = pq.read_table(sys.argv[1])
    cases = dict((name, table.column(name).to_numpy()) for name in table.column_names
                 if name != sys.argv[2])
    del table
    start = time.perf_counter()
    solutions = solve_many(sys.argv[2], cases)
    print(time.perf_counter() - start)
    print(solutions, file=sys.stderr)
""")


REPEAT = 1


def measure(command, env):
    """The run of ``command`` with the least wall time of REPEAT runs."""
    runs = [measure_once(command, env) for _ in range(REPEAT)]
    return min(runs, key=lambda run: float(run[3].split()[0]) if command[1] == "-c" else run[0])


def measure_once(command, env):
    """(wall seconds, peak RSS of the tree in bytes, peak RSS of the process,
    stdout) of a command."""
    import psutil
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, env=env)
    parent = psutil.Process(child.pid)
    peak = 0
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid:
            break
        try:
            tree = [parent] + parent.children(recursive=True)
            peak = max(peak, sum(_rss(process) for process in tree))
        except psutil.Error:
            pass
        time.sleep(0.05)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    out = child.stdout.read().decode()
    if child.returncode:
        raise SystemExit("failed (%d): %s" % (child.returncode, " ".join(command)))
    return wall, max(peak, usage.ru_maxrss * 1024), usage.ru_maxrss * 1024, out


def _rss(process):
    import psutil
    try:
        return process.memory_info().rss
    except psutil.Error:
        return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=10000000)
    parser.add_argument("--quantity", default="flow")
    parser.add_argument("--dir", help="where the files go (default: a temporary directory, removed)")
    parser.add_argument("--formats", default="csv,parquet")
    parser.add_argument("--no-cluster", action="store_true", help="skip the LocalCluster runs")
    parser.add_argument("--reuse", action="store_true",
                        help="use the cases.csv and cases.parquet already in --dir")
    parser.add_argument("--repeat", type=int, default=1,
                        help="run each measurement this many times and keep the fastest")
    args = parser.parse_args()
    global REPEAT
    REPEAT = max(args.repeat, 1)

    directory = args.dir or tempfile.mkdtemp(prefix="sweep-bench-")
    os.makedirs(directory, exist_ok=True)
    env = dict(os.environ)
    python_dir = os.path.join(os.path.dirname(HERE), "python")
    env["PYTHONPATH"] = os.pathsep.join(p for p in (env.get("PYTHONPATH"), python_dir) if p)
    try:
        started = time.perf_counter()
        if args.reuse:
            inputs = dict((kind, os.path.join(directory, "cases." + kind)) for kind in ("csv", "parquet"))
            import pyarrow.parquet as pq
            args.rows = pq.ParquetFile(inputs["parquet"]).metadata.num_rows
        else:
            inputs = make_inputs(directory, args.rows)
        print("inputs: %d rows, csv %.0f MB, parquet %.0f MB (%.0f s to make)" % (
            args.rows, os.path.getsize(inputs["csv"]) / 1e6, os.path.getsize(inputs["parquet"]) / 1e6,
            time.perf_counter() - started), flush=True)
        rows = []
        for kind in args.formats.split(","):
            source = inputs[kind]
            out = os.path.join(directory, "out.parquet")
            read_write = measure([sys.executable, "-c", READ_WRITE, source, out], env)
            solve = measure([sys.executable, "-c", SOLVE, inputs["parquet"], args.quantity], env)
            a, b = float(read_write[3].split()[0]), float(solve[3].split()[0])
            rows.append((kind, "read+write (a)", a, read_write[1], None))
            rows.append((kind, "solve_many (b)", b, solve[1], None))
            sweep = measure([sys.executable, "-m", "ductrix", "sweep", args.quantity, source, "-o", out], env)
            rows.append((kind, "sweep", sweep[0], sweep[1], (a + b)))
            print(sweep[3].strip(), flush=True)
            if not args.no_cluster:
                cluster = measure([sys.executable, "-m", "ductrix", "sweep", args.quantity, source,
                                   "-o", out, "--workers", "2"], env)
                rows.append((kind, "sweep --workers 2", cluster[0], cluster[1], (a + b)))
                print(cluster[3].strip(), flush=True)
            os.remove(out)
        report(rows, args)
    finally:
        if not args.dir:
            shutil.rmtree(directory, ignore_errors=True)


def report(rows, args):
    print()
    print("%d rows, solving %s; %d cores; load average %.1f at the end" % (
        args.rows, args.quantity, os.cpu_count(), os.getloadavg()[0]))
    print()
    print("| input | run | wall s | rows/s | peak RSS MiB | wall / (a + b) |")
    print("|---|---|---:|---:|---:|---:|")
    for kind, name, wall, peak, parts in rows:
        print("| %s | %s | %.1f | %s | %s | %s |" % (
            kind, name, wall, "{:,.0f}".format(args.rows / wall),
            "%.0f" % (peak / 2.0 ** 20) if peak else "-",
            "%.2f" % (wall / parts) if parts else ""))


if __name__ == "__main__":
    main()

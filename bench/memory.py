"""Memory of solve_many: the arrays and a small constant, whatever the rows.

    python3 bench/memory.py CASES [--rows N ...] [--quantity Q] [--threads T]

Each measurement runs in a child interpreter of its own.  The child builds
the input columns (the benchmark cases repeated to N rows, all fifteen
columns full float64 arrays, so solve_many takes them without a copy), then
measures one ``solve_many`` call:

* RSS: the kernel's high-water mark of resident memory is reset just before
  the call (``/proc/self/clear_refs``), read after it, and compared with the
  resident memory before the call;
* traced: the peak of Python's and numpy's allocations during the call
  (``tracemalloc``, which sees numpy's array buffers).

The growth beyond the two output arrays (8 + 1 bytes a row) is what the call
needs besides them.  It must stay a small constant as the rows grow.
"""

import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MB = 1024.0 * 1024.0


def status_kb(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError("no %s in /proc/self/status" % field)


def child(cases_path, rows, quantity, threads):
    import tracemalloc

    import numpy as np

    sys.path.insert(0, HERE)
    import ductrix
    from cases import read_cases

    base = read_cases(cases_path)
    reps = -(-rows // len(base["flow"]))
    columns = {}
    for name, column in base.items():
        full = np.empty(rows, dtype=np.float64)
        for i in range(reps):  # filled piece by piece: no temporary of the full size
            piece = full[i * len(column):(i + 1) * len(column)]
            piece[:] = column[:len(piece)]
        columns[name] = full
    del base
    # A small call first: the module, its threads and numpy's code are loaded
    # and touched before the measurement.
    ductrix.solve_many(quantity, dict((k, v[:4096]) for k, v in columns.items()), threads=threads)

    input_bytes = sum(c.nbytes for c in columns.values())
    output_bytes = rows * (8 + 1)
    tracemalloc.start()
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # reset the peak resident set size
    rss_before = status_kb("VmRSS")
    tracemalloc.reset_peak()
    traced_before = tracemalloc.get_traced_memory()[0]
    solutions = ductrix.solve_many(quantity, columns, threads=threads)
    traced_peak = tracemalloc.get_traced_memory()[1]
    rss_peak = status_kb("VmHWM")
    tracemalloc.stop()
    answered = int((solutions.status == 0).sum())
    print(json.dumps(dict(rows=rows, input_bytes=input_bytes, output_bytes=output_bytes,
                          rss_growth=(rss_peak - rss_before) * 1024,
                          traced_growth=traced_peak - traced_before, answered=answered)))


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv[:1] == ["--child"]:
        child(argv[1], int(argv[2]), argv[3], int(argv[4]))
        return 0
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("cases")
    parser.add_argument("--rows", type=int, nargs="+", default=[1000000, 10000000])
    parser.add_argument("--quantity", default="flow")
    parser.add_argument("--threads", type=int, default=2)
    args = parser.parse_args(argv)

    results = []
    for rows in args.rows:
        out = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", args.cases, str(rows),
                              args.quantity, str(args.threads)], check=True, stdout=subprocess.PIPE,
                             universal_newlines=True).stdout
        results.append(json.loads(out))

    sys.path.insert(0, HERE)
    from yardstick import table
    lines = []
    for r in results:
        lines.append(["{:,}".format(r["rows"]), "%.1f" % (r["input_bytes"] / MB), "%.1f" % (r["output_bytes"] / MB),
                      "%.1f" % (r["rss_growth"] / MB), "%+.2f" % ((r["rss_growth"] - r["output_bytes"]) / MB),
                      "%.1f" % (r["traced_growth"] / MB), "%+.3f" % ((r["traced_growth"] - r["output_bytes"]) / MB),
                      "%.1f %%" % (100.0 * r["answered"] / r["rows"])])
    print("Memory of one solve_many(%r, threads=%d) call, each in a fresh interpreter, MiB"
          % (args.quantity, args.threads))
    print()
    print(table(["rows", "inputs", "outputs", "RSS growth", "RSS - outputs", "traced peak", "traced - outputs",
                 "answered"],
                lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())

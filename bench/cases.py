"""Mixed random pipeline cases for the benchmarks, written once to a file.

    python3 bench/cases.py OUT [--rows N] [--seed S]

Every benchmark that compares the C++ loop with the Python faces reads the
same file, so each row of every table solves the same cases.  The cases are
drawn deterministically (numpy's PCG64 with a fixed seed), in engineering
units, over the ranges of gas transmission lines:

    pu 1000-10000 kPag, pd 500 kPag up to just below pu (pd/pu mostly 0.3-0.98)
    diam 100-1200 mm, leng 1-1500 km (both log-uniform), deltah -500..500 m,
    rough 5-50 um, temp 0-50 degC, eta 10-12 uPa.s, sg 0.56-0.75,
    n2 and co2 0-5 mol%, dragf 0.92-1, hhv 36-42 MJ/m3, accuracy 1e-7.

The flow is made consistent with the line: the pipeline equation with the
rough-pipe transmission factor and Z = 0.9 gives the flow the ends would
drive, and the row takes 55-100 % of it (most rows), or 100-250 % of it
(one row in twenty, so that some downstream pressures cannot be reached and
the solvers' fallbacks run).  Where the elevation leaves no driving pressure
the flow is drawn at random; those rows have no flow, diameter or length.

File layout (little-endian): the 8 bytes b"DXCASES1", the row count and the
column count as uint64, the column names as 16-byte NUL-padded ASCII, then
each column's float64 values one column after another.
"""

import argparse
import struct
import sys

import numpy as np

MAGIC = b"DXCASES1"
NAME_BYTES = 16

# The core's field order (engine/core/fields.h); the readers check the names.
FIELDS = ("flow", "pu", "pd", "diam", "leng", "deltah", "rough", "temp", "eta", "sg",
          "n2", "co2", "dragf", "hhv", "accuracy")

PCONV = 101.325
TCONV = 273.15


def log_uniform(rng, low, high, n):
    return np.exp(rng.uniform(np.log(low), np.log(high), n))


def make_cases(rows, seed=20240611):
    """The columns of `rows` cases, a dict of name -> float64 array."""
    rng = np.random.default_rng(seed)
    pu = rng.uniform(1000.0, 10000.0, rows)
    ratio = rng.uniform(0.3, 0.98, rows)
    pd = np.maximum(500.0, pu * ratio)
    pd = np.minimum(pd, pu - 20.0)
    diam = log_uniform(rng, 100.0, 1200.0, rows)
    leng = log_uniform(rng, 1.0, 1500.0, rows)
    deltah = rng.uniform(-500.0, 500.0, rows)
    rough = rng.uniform(5.0, 50.0, rows)
    temp = rng.uniform(0.0, 50.0, rows)
    eta = rng.uniform(10.0, 12.0, rows)
    sg = rng.uniform(0.56, 0.75, rows)
    n2 = rng.uniform(0.0, 5.0, rows)
    co2 = rng.uniform(0.0, 5.0, rows)
    dragf = rng.uniform(0.92, 1.0, rows)
    hhv = rng.uniform(36.0, 42.0, rows)
    accuracy = np.full(rows, 1e-7)

    # The flow the ends drive: Q = 68081 F D^2.5 sqrt((Pu^2 - Pd^2 - E) / (SG T L Z)).
    z = 0.9
    d_m, l_m, tabs = diam / 1000.0, leng * 1000.0, temp + TCONV
    pua, pda = pu + PCONV, pd + PCONV
    pav = 2.0 / 3.0 * (pua ** 3 - pda ** 3) / (pua ** 2 - pda ** 2)
    drive = pua ** 2 - pda ** 2 - 0.0683911 * sg * deltah * pav ** 2 / (tabs * z)
    factor = 1.737177928 * np.log(3.7 * d_m / (rough / 1e6))
    with np.errstate(invalid="ignore"):
        line_flow = 68081.0 * factor * d_m ** 2.5 * np.sqrt(drive / (sg * tabs * l_m * z))
    share = np.where(rng.uniform(0.0, 1.0, rows) < 0.05,
                     rng.uniform(1.0, 2.5, rows), rng.uniform(0.55, 1.0, rows))
    random_flow = log_uniform(rng, 1e4, 1e6, rows)
    flow = np.where(drive > 0, line_flow * share, random_flow)

    columns = dict(flow=flow, pu=pu, pd=pd, diam=diam, leng=leng, deltah=deltah, rough=rough,
                   temp=temp, eta=eta, sg=sg, n2=n2, co2=co2, dragf=dragf, hhv=hhv,
                   accuracy=accuracy)
    return dict((name, np.ascontiguousarray(columns[name], dtype="<f8")) for name in FIELDS)


def write_cases(path, columns):
    rows = len(columns[FIELDS[0]])
    with open(path, "wb") as out:
        out.write(MAGIC + struct.pack("<QQ", rows, len(FIELDS)))
        for name in FIELDS:
            out.write(name.encode("ascii").ljust(NAME_BYTES, b"\0"))
        for name in FIELDS:
            out.write(columns[name].tobytes())


def read_cases(path):
    """The columns of a case file, a dict of name -> float64 array (in field order)."""
    with open(path, "rb") as f:
        head = f.read(len(MAGIC) + 16)
        if head[:len(MAGIC)] != MAGIC:
            raise ValueError("%s is not a case file" % path)
        rows, count = struct.unpack("<QQ", head[len(MAGIC):])
        names = [f.read(NAME_BYTES).rstrip(b"\0").decode("ascii") for _ in range(count)]
        data = np.fromfile(f, dtype="<f8", count=rows * count)
    if tuple(names) != FIELDS or data.size != rows * count:
        raise ValueError("%s: unexpected columns or a short file" % path)
    data = data.reshape(count, rows)
    return dict((name, data[i]) for i, name in enumerate(names))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out")
    parser.add_argument("--rows", type=int, default=200000)
    parser.add_argument("--seed", type=int, default=20240611)
    args = parser.parse_args(argv)
    write_cases(args.out, make_cases(args.rows, args.seed))
    return 0


if __name__ == "__main__":
    sys.exit(main())

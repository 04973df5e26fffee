"""Sweeps over tables of cases: one row a case, one answer a row.

    >>> import pandas as pd, ductrix.sweep
    >>> cases = pd.DataFrame({"id": [1, 2], "pu": [7000, 6500], "pd": ["3700", "x"]})
    >>> ductrix.sweep.solve_table("flow", cases)
       id    pu      pd           flow     status                         reason
    0   1  7000  3700.0  401630.898513         OK
    1   2  6500     NaN            NaN  BAD_INPUT  pd must be a number, not 'x'

* ``solve_table(quantity, table, threads=None)`` solves a pandas DataFrame or
  a .csv or .parquet file in this process, on every core, and returns a
  DataFrame.
* ``solve_dask(quantity, ddf, threads=1)`` is the same over a Dask DataFrame,
  lazily, partition by partition on whatever cluster the current Dask client
  points at.
* ``sweep_file(...)`` is the ``ductrix sweep`` command's engine: it streams a
  file of cases to a file of answers in batches, in this process or on a Dask
  cluster, in bounded memory.

The result holds every input column in order, except those named after the
quantity (the solve ignores that input), ``status`` or ``reason``; then the
answer in a column named after the quantity, ``status`` (the Status name)
and ``reason`` (why a row has no answer; "" when it has one).

Columns whose names are case keywords (``CASE_COLUMNS``) are the cases; every
other column passes through unchanged.  A keyword column of a numeric type is
kept as it is; one of any other type (all CSV columns are read as text for
this) is read cell by cell as numbers, and the output holds the numbers read.
Cells are read by ``ductrix.cells``, as every surface reads a value: a cell
that is empty or not a number makes its row BAD_INPUT with the reason, and
never stops the table.  The header is read there too: a column that only
resembles a case keyword (``Pu``, `` pu``, ``pu_kpag``, ``z-method``, names
joined by a delimiter the reader did not split on), a duplicate, a table
without a keyword column and a keyword column of a type without numbers are
a TableError naming the column, so no column silently falls back to the
design value.

Needs pyarrow (and pandas for DataFrames, Dask for clusters): the ``sweep``
extra, ``pip install 'ductrix[sweep]'``.
"""

from ductrix.sweep.errors import (INSTALL_HINT, ClusterError, MissingDependency, OptionClash, SweepError,
                                  TableError, require)
from ductrix.cells import MethodKeyword, NumberKeyword
from ductrix.sweep.columns import (CASE_COLUMNS, RESULT_COLUMNS, STATUS_NAMES,
                                   Plan, assemble, solve_columns, status_counts)
from ductrix.sweep.sources import BATCH_ROWS, CSV_BLOCK_BYTES, FORMATS, Source, file_format
from ductrix.sweep.tables import solve_dask, solve_table
from ductrix.sweep.streaming import WriteError, sweep_file
from ductrix.sweep.cluster import Cluster

__all__ = [
    "solve_table", "solve_dask", "sweep_file", "Cluster",
    "SweepError", "TableError", "OptionClash", "WriteError", "ClusterError", "MissingDependency", "require",
    "INSTALL_HINT",
    "CASE_COLUMNS", "NumberKeyword", "MethodKeyword", "Plan", "solve_columns", "assemble", "status_counts",
    "STATUS_NAMES", "RESULT_COLUMNS",
    "FORMATS", "BATCH_ROWS", "CSV_BLOCK_BYTES", "Source", "file_format",
]

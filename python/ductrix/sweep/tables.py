"""Sweeps that return a table: ``solve_table`` (a pandas DataFrame or a file,
in this process) and ``solve_dask`` (a Dask DataFrame, partition by
partition), with the hand-over of DataFrame columns to the readers of ductrix.cells."""

import os

import numpy as np

from ductrix.cells import column_type_error
from ductrix.pipeline import QUANTITIES, _quantity_error
from ductrix.sweep.columns import CASE_COLUMNS, RESULT_COLUMNS, Plan, _solve_batch, assemble, solve_columns
from ductrix.sweep.errors import TableError, _arrow, require
from ductrix.sweep.sources import Source, _attempts


def _frame_column(name, series):
    """A keyword column of a DataFrame for ductrix.cells to read: numpy
    columns as they are, nullable numbers as pyarrow (a missing value is
    null), anything else as its Python values, each read as a cell."""
    pa, _ = _arrow()
    dtype = series.dtype
    if isinstance(dtype, np.dtype):
        return series.to_numpy()
    kind = getattr(dtype, "kind", "O")
    if kind in "iuf":
        return pa.array(series, from_pandas=True)
    if kind in "bcmM" and CASE_COLUMNS[name].numeric:
        raise TableError(str(column_type_error(name, dtype)))
    return series.to_numpy(dtype=object)


def _solve_frame(quantity, frame, threads=None):
    """solve_table for one pandas DataFrame (also a Dask partition)."""
    pd = require("pandas")
    plan = Plan(quantity, frame.columns)
    columns = dict((name, _frame_column(name, frame[name])) for name in plan.keywords)
    computed = solve_columns(plan, columns, len(frame), threads)
    out = frame[plan.kept].copy() if len(plan.kept) != len(plan.names) else frame.copy()
    for name in computed.schema.names:
        column = computed.column(name)
        if name in RESULT_COLUMNS:
            out[name] = pd.Series(np.asarray(column.to_pylist(), dtype=object), index=frame.index,
                                  dtype=str)
        else:
            out[name] = pd.Series(column.to_numpy(zero_copy_only=False), index=frame.index,
                                  dtype=np.float64)
    return out[plan.output_names]


def solve_table(quantity, table, threads=None):
    """Solve every row of ``table`` for ``quantity``; returns a pandas DataFrame.

    ``table`` is a pandas DataFrame or the path of a .csv or .parquet file;
    ``threads`` as for solve_many (None: every core).  See the module's
    description for the columns of the result.
    """
    pd = require("pandas")
    if not isinstance(quantity, str) or quantity not in QUANTITIES:
        raise _quantity_error(quantity)
    if isinstance(table, pd.DataFrame):
        return _solve_frame(quantity, table, threads)
    if not isinstance(table, (str, os.PathLike)):
        raise TypeError("table must be a pandas DataFrame or the path of a .csv or .parquet file, "
                        "not %s" % type(table).__name__)
    pa, _ = _arrow()
    path = os.fspath(table)
    batches = []
    for attempt in _attempts():
        with attempt:
            source = Source(path, quantity, text_columns=attempt)
            plan = Plan(quantity, source.file_names)
            schema = plan.output_schema(source.schema)
            batches = [assemble(plan, schema, batch, _solve_batch(plan, batch, threads))
                       for batch in source.batches()]
    return pa.Table.from_batches(batches, schema=schema).to_pandas()


def solve_dask(quantity, ddf, threads=1):
    """``solve_table`` over a Dask DataFrame: a lazy Dask DataFrame of the
    same columns, each partition solved by solve_many on ``threads``
    threads (Dask runs partitions in parallel on its workers' threads)."""
    require("dask.dataframe")
    if not isinstance(quantity, str) or quantity not in QUANTITIES:
        raise _quantity_error(quantity)
    Plan(quantity, ddf.columns)   # a mistyped keyword fails now, not on a worker
    meta = _solve_frame(quantity, ddf._meta, 1)
    return ddf.map_partitions(_solve_partition, quantity, threads, meta=meta)


def _solve_partition(frame, quantity, threads):
    return _solve_frame(quantity, frame, threads)

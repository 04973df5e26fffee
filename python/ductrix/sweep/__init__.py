"""Sweeps over tables of cases: one row a case, one answer a row.

    >>> import pandas as pd, ductrix.sweep
    >>> cases = pd.DataFrame({"id": [1, 2], "pu": [7000, 6500], "pd": ["3700", "x"]})
    >>> ductrix.sweep.solve_table("flow", cases)
       id    pu      pd           flow     status                         reason
    0   1  7000  3700.0  401630.898513         OK
    1   2  6500     NaN            NaN  BAD_INPUT  pd is not a number: 'x'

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
A cell that is empty or not a number makes its row BAD_INPUT with a reason
naming the column and the cell, and never stops the table.  A column whose
name differs from a case keyword only in letter case (``Pu``) is an error,
so a typo cannot silently fall back to the design value.

Needs pyarrow (and pandas for DataFrames, Dask for clusters): the ``sweep``
extra, ``pip install 'ductrix[sweep]'``.
"""

import numbers
import os
import queue
import re
import threading
import warnings
from collections import OrderedDict, deque

import numpy as np

from ductrix.files import describe
from ductrix.many import solve_many
from ductrix.pipeline import FIELD_BY_NAME, FIELDS, METHODS, QUANTITIES, _quantity_error
from ductrix.status import Status

INSTALL_HINT = "pip install 'ductrix[sweep]'"
STATUS_NAMES = tuple(status.name for status in Status)
RESULT_COLUMNS = ("status", "reason")
FORMATS = (".csv", ".parquet")

# Rows per batch when streaming Parquet; CSV batches are blocks of bytes.
BATCH_ROWS = 1 << 18
CSV_BLOCK_BYTES = 16 << 20


class MissingDependency(ImportError):
    """A module of the ``sweep`` extra is not installed."""


class SweepError(Exception):
    """A sweep that cannot run (unreadable input, no rows, ...), in one line."""


class TableError(SweepError, ValueError):
    """A table whose columns cannot be swept (a mistyped keyword, a duplicate)."""


class OptionClash(SweepError):
    """A fixed case value for a column the table already has."""

    def __init__(self, column):
        SweepError.__init__(self, column)
        self.column = column


def require(module):
    """Import ``module`` (dotted), or say which extra brings it."""
    import importlib
    try:
        return importlib.import_module(module)
    except ImportError:
        top = module.split(".")[0]
        raise MissingDependency("sweeps need %s, which is not installed (%s)" % (top, INSTALL_HINT))


def _one_line(text):
    lines = [line.strip() for line in str(text).splitlines() if line.strip()]
    return lines[0] if lines else str(text)


# --- case keywords: how a table column becomes a solve_many keyword ---------

_NUMBER = r"^[+-]?(?:(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|(?i:nan|inf|infinity))$"


def _show(value):
    text = repr(value)
    return text if len(text) <= 40 else text[:37] + "..."


class NumberKeyword(object):
    """A case keyword whose cells are numbers (every field of a case).

    ``parse(array)`` takes a pyarrow array and returns (values, bad, output):
    the float64 values for solve_many (NaN where bad), a boolean mask of
    cells that are empty or not numbers (None when there are none), and the
    column for the output (None: the input column is kept as it is).
    """

    numeric = True

    def __init__(self, name):
        self.name = name

    def parse(self, array):
        pa, pc = _arrow()
        kind = array.type
        if pa.types.is_integer(kind) or pa.types.is_floating(kind) or pa.types.is_decimal(kind):
            numbers_read, output = pc.cast(array, pa.float64()), None
        else:
            if not (pa.types.is_string(kind) or pa.types.is_large_string(kind)):
                array = _as_text(array)
            numbers_read = _numbers_from_text(array)
            output = numbers_read
        values, bad = _float64_values(numbers_read)
        return values, bad, output

    def describe(self, array, row):
        """Why cell ``row`` of ``array`` is not a value for this keyword."""
        value = array[row].as_py()
        if value is None or (isinstance(value, str) and not value.strip()):
            return "%s is empty" % self.name
        return "%s is not a number: %s" % (self.name, _show(value))


class MethodKeyword(object):
    """A case keyword whose cells name a method (z_method, friction).

    ``parse(array)`` returns the names for solve_many (the default where a
    cell is bad), the mask of cells that are empty or not one of the
    choices, and None: the input column is kept as it is.
    """

    numeric = False

    def __init__(self, name, choices):
        self.name = name
        self.choices = choices

    def parse(self, array):
        pa, pc = _arrow()
        if not (pa.types.is_string(array.type) or pa.types.is_large_string(array.type)):
            array = _as_text(array)
        text = pc.utf8_trim_whitespace(array)
        known = pc.fill_null(pc.is_in(text, value_set=pa.array(list(self.choices))), False)
        names = pc.if_else(known, text, self.choices[0]).to_numpy(zero_copy_only=False)
        valid = known.to_numpy(zero_copy_only=False)
        return names, (None if valid.all() else ~valid), None

    def describe(self, array, row):
        """Why cell ``row`` of ``array`` does not name a method."""
        value = array[row].as_py()
        if value is None or (isinstance(value, str) and not value.strip()):
            return "%s is empty" % self.name
        return "%s is not one of %s: %s" % (self.name, ", ".join(self.choices), _show(value))


# The table columns that are case keywords, each with the reading of its
# cells: the numbers of a case, and the methods by name.
CASE_COLUMNS = OrderedDict([(field.name, NumberKeyword(field.name)) for field in FIELDS]
                           + [(name, MethodKeyword(name, choices)) for name, choices in METHODS])


def _float64_values(array):
    """The values of a float64 pyarrow array as numpy (NaN where null) and
    the mask of nulls (None without any), read from its buffers: pyarrow's
    own to_numpy() would import pandas, seconds at start for nothing."""
    offset, rows = array.offset, len(array)
    buffers = array.buffers()
    if rows == 0:
        return np.zeros(0), None
    values = np.frombuffer(buffers[1], dtype=np.float64, count=offset + rows)[offset:]
    if not array.null_count:
        return values, None
    valid = np.unpackbits(np.frombuffer(buffers[0], dtype=np.uint8), count=offset + rows,
                          bitorder="little")[offset:].astype(bool)
    return np.where(valid, values, np.nan), ~valid


def _from_numpy(values, valid=None):
    """A pyarrow array over a 1-D numpy array (float64, int8 or int32), null
    where ``valid`` is False; built from buffers, as pa.array() would import
    pandas."""
    pa, _ = _arrow()
    kind = {np.dtype(np.float64): pa.float64(), np.dtype(np.int8): pa.int8(),
            np.dtype(np.int32): pa.int32()}[values.dtype]
    values = np.ascontiguousarray(values)
    bitmap, nulls = None, 0
    if valid is not None:
        nulls = int(len(valid) - np.count_nonzero(valid))
        if nulls:
            bitmap = pa.py_buffer(np.packbits(valid, bitorder="little"))
    return pa.Array.from_buffers(kind, len(values), [bitmap, pa.py_buffer(values)], null_count=nulls)


def _strings(texts):
    """A pyarrow string array of a list of str, built from buffers."""
    pa, _ = _arrow()
    encoded = [text.encode("utf-8") for text in texts]
    offsets = np.zeros(len(encoded) + 1, dtype=np.int32)
    np.cumsum([len(data) for data in encoded], out=offsets[1:])
    return pa.Array.from_buffers(pa.string(), len(encoded),
                                 [None, pa.py_buffer(offsets), pa.py_buffer(b"".join(encoded))])


def _arrow():
    pa = require("pyarrow")
    import pyarrow.compute as pc
    return pa, pc


def _as_text(array):
    pa, pc = _arrow()
    try:
        return pc.cast(array, pa.string())
    except (pa.ArrowInvalid, pa.ArrowNotImplementedError):
        return pa.array([None if value is None else str(value) for value in array.to_pylist()],
                        type=pa.string())


def _numbers_from_text(array):
    """float64 numbers of a string array; null where a cell is empty or not a
    number.  A number is what pyarrow's cast reads, with spaces around it
    allowed; the common case of a clean column is one cast."""
    pa, pc = _arrow()
    try:
        return pc.cast(array, pa.float64())
    except pa.ArrowInvalid:
        pass
    array = pc.utf8_trim_whitespace(array)
    looks = pc.fill_null(pc.match_substring_regex(array, _NUMBER), False)
    # Cells the pattern rejects are few (the bad ones): let the cast decide
    # each distinct one, so that a number is the same in every batch.
    doubtful = pc.unique(pc.drop_null(pc.filter(array, pc.invert(looks)))).to_pylist()
    accepted = [text for text in doubtful if _casts(text)]
    if accepted:
        looks = pc.or_(looks, pc.fill_null(pc.is_in(array, value_set=pa.array(accepted, array.type)),
                                           False))
    kept = pc.if_else(looks, array, pa.scalar(None, array.type))
    try:
        return pc.cast(kept, pa.float64())
    except pa.ArrowInvalid:
        return pa.array([float(text) if text is not None and _casts(text) else None
                         for text in kept.to_pylist()], type=pa.float64())


def _casts(text):
    pa, pc = _arrow()
    try:
        pc.cast(pa.array([text]), pa.float64())
        return True
    except pa.ArrowInvalid:
        return False


# --- the plan of one table ---------------------------------------------------

class Plan(object):
    """Which columns of a table are cases and what the output holds.

    ``names``: the input columns in order; ``fixed``: case values given for
    columns the table does not have (the command line's case options).
    """

    def __init__(self, quantity, names, fixed=None):
        if not isinstance(quantity, str) or quantity not in QUANTITIES:
            raise _quantity_error(quantity)
        names = list(names)
        seen = set()
        for name in names:
            if name in seen:
                raise TableError("the column %r appears twice" % (name,))
            seen.add(name)
            if isinstance(name, str) and name not in CASE_COLUMNS and name.lower() in CASE_COLUMNS:
                raise TableError("the column %r differs from the case keyword %r only in letter case; "
                                 "rename it" % (name, name.lower()))
        self.quantity = quantity
        self.names = names
        dropped = set((quantity,) + RESULT_COLUMNS)
        self.kept = [name for name in names if name not in dropped]
        self.keywords = [name for name in self.kept if name in CASE_COLUMNS]
        self.fixed = OrderedDict()
        for name, value in (fixed or {}).items():
            if name not in CASE_COLUMNS:
                raise TypeError("unknown case keyword %r" % (name,))
            if name in seen:
                raise OptionClash(name)
            if name != quantity:
                self.fixed[name] = value
        self.output_names = self.kept + list(self.fixed) + [quantity] + list(RESULT_COLUMNS)

    def output_schema(self, schema):
        """The Arrow schema of the output of a table of input ``schema``."""
        pa, _ = _arrow()
        fields = []
        for name in self.kept:
            if name in CASE_COLUMNS and CASE_COLUMNS[name].numeric and not _is_number_type(schema.field(name).type):
                fields.append(pa.field(name, pa.float64()))
            else:
                fields.append(pa.field(name, schema.field(name).type))
        fields += [pa.field(name, pa.float64() if CASE_COLUMNS[name].numeric else pa.string())
                   for name in self.fixed]
        fields += [pa.field(self.quantity, pa.float64()), pa.field("status", pa.string()),
                   pa.field("reason", pa.string())]
        return pa.schema(fields)


def _is_number_type(kind):
    pa, _ = _arrow()
    return pa.types.is_integer(kind) or pa.types.is_floating(kind) or pa.types.is_decimal(kind)


def solve_columns(plan, columns, rows, threads):
    """Solve one batch: ``columns`` maps the plan's keyword columns to pyarrow
    arrays of ``rows`` cells.  Returns a pyarrow RecordBatch of the computed
    columns: the numbers read from text keyword columns, the answer, status
    (a dictionary over the Status names) and reason.  Runs wherever the batch
    is (this process, a Dask worker)."""
    pa, pc = _arrow()
    cases = dict(plan.fixed)
    parsed = OrderedDict()
    bad_rows = np.zeros(rows, dtype=bool)
    bad_reasons = {}
    for name in plan.keywords:
        keyword = CASE_COLUMNS[name]
        values, bad, output = keyword.parse(columns[name])
        cases[name] = values
        if output is not None:
            parsed[name] = output
        if bad is not None:
            for row in np.flatnonzero(bad & ~bad_rows):
                bad_reasons[row] = keyword.describe(columns[name], row)
            bad_rows |= bad
    if rows:
        if not any(isinstance(value, np.ndarray) for value in cases.values()):
            # Only scalars: give solve_many one column of the table's length.
            name = next(field.name for field in FIELDS if field.name != plan.quantity)
            cases[name] = np.full(rows, cases.get(name, FIELD_BY_NAME[name].default), dtype=np.float64)
        solutions = solve_many(plan.quantity, cases, threads=threads)
        status = solutions.status.copy()
        status[bad_rows] = Status.BAD_INPUT
        failed = np.flatnonzero(status != Status.OK)
        reasons = [bad_reasons[row] if row in bad_reasons else solutions.reason(row) for row in failed]
        values = solutions.values
    else:
        status = np.zeros(0, dtype=np.int8)
        failed, reasons, values = np.zeros(0, dtype=np.intp), [], np.zeros(0)

    answer = _from_numpy(values, valid=status == Status.OK)
    # Status names as a dictionary over the codes: a byte a row to carry
    # back from a worker, and counted without reading text.
    status_names = pa.DictionaryArray.from_arrays(_from_numpy(status), _strings(STATUS_NAMES))
    index = np.zeros(rows, dtype=np.int32)
    index[failed] = np.arange(1, len(failed) + 1, dtype=np.int32)
    reason = pc.take(_strings([""] + reasons), _from_numpy(index))
    arrays = list(parsed.values()) + [answer, status_names, reason]
    return pa.RecordBatch.from_arrays(arrays, names=list(parsed) + [plan.quantity] + list(RESULT_COLUMNS))


def _solve_batch(plan, batch, threads):
    """solve_columns over the keyword columns of a RecordBatch (a Dask task)."""
    return solve_columns(plan, dict((name, batch.column(name)) for name in plan.keywords),
                         batch.num_rows, threads)


def assemble(plan, schema, batch, computed):
    """The output RecordBatch of an input batch and its computed columns."""
    pa, _ = _arrow()
    rows = batch.num_rows
    have = set(computed.schema.names)
    arrays = [computed.column(name) if name in have else batch.column(name) for name in plan.kept]
    arrays += [_from_numpy(np.full(rows, value, dtype=np.float64)) if CASE_COLUMNS[name].numeric
               else pa.array([value] * rows, type=pa.string()) for name, value in plan.fixed.items()]
    arrays += [computed.column(plan.quantity), computed.column("status").cast(pa.string()),
               computed.column("reason")]
    return pa.RecordBatch.from_arrays(arrays, schema=schema)


def status_counts(computed):
    """Rows of each Status in a batch of computed columns, as an array
    indexed by Status."""
    codes = computed.column("status").indices
    if not len(codes):
        return np.zeros(len(STATUS_NAMES), dtype=np.int64)
    codes = np.frombuffer(codes.buffers()[1], dtype=np.int8, count=codes.offset + len(codes))[codes.offset:]
    return np.bincount(codes, minlength=len(STATUS_NAMES)).astype(np.int64)


# --- DataFrames ----------------------------------------------------------------

def _arrow_from_pandas(series):
    """A keyword column of a DataFrame as a pyarrow array: numeric columns
    as numbers (NaN stays NaN, a missing value of a nullable type is null),
    any other column as text, None and pd.NA as nulls."""
    pa, _ = _arrow()
    pd = require("pandas")
    dtype = series.dtype
    if isinstance(dtype, np.dtype) and dtype.kind in "iuf":
        return pa.array(series.to_numpy(), from_pandas=False)
    if pd.api.types.is_numeric_dtype(dtype) and not pd.api.types.is_bool_dtype(dtype):
        return pa.array(series, from_pandas=True)
    texts = []
    for value in series.to_numpy(dtype=object):
        if value is None or value is pd.NA or value is pd.NaT:
            texts.append(None)
        elif isinstance(value, str):
            texts.append(value)
        elif isinstance(value, numbers.Real) and not isinstance(value, (bool, np.bool_)):
            texts.append(repr(float(value)))
        else:
            texts.append(str(value))
    return pa.array(texts, type=pa.string())


def _solve_frame(quantity, frame, threads=None):
    """solve_table for one pandas DataFrame (also a Dask partition)."""
    pd = require("pandas")
    plan = Plan(quantity, frame.columns)
    columns = dict((name, _arrow_from_pandas(frame[name])) for name in plan.keywords)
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


# --- files -------------------------------------------------------------------

def file_format(path):
    """".csv" or ".parquet" by the extension of ``path``; SweepError otherwise."""
    extension = os.path.splitext(path)[1].lower()
    if extension not in FORMATS:
        raise SweepError("%s: unknown file type %r; use .csv or .parquet"
                         % (path, extension or "(no extension)"))
    return extension


class Source(object):
    """A .csv or .parquet file of cases, read in batches.

    ``names`` and ``schema`` describe the columns read (the quantity's
    column and old status/reason columns are not read); ``total`` is the row
    count when the file records it (Parquet), else None, and ``fraction()``
    the share of the file read so far.  Keyword columns of a CSV file are
    read as numbers, the others with the types pyarrow infers from the first
    block; ``text_columns`` names columns to read as text instead.
    """

    def __init__(self, path, quantity, text_columns=(), batch_rows=BATCH_ROWS,
                 block_bytes=CSV_BLOCK_BYTES):
        pa, _ = _arrow()
        self.path = path
        self.format = file_format(path)
        self.total = None
        self._position = None
        try:
            self.size = os.path.getsize(path)
            if self.format == ".csv":
                self._open_csv(quantity, text_columns, block_bytes)
            else:
                self._open_parquet(quantity, batch_rows)
        except pa.ArrowInvalid as error:
            raise _changed_column(error, self) or SweepError("%s: %s" % (path, _one_line(error)))
        except (OSError, pa.ArrowException) as error:
            raise SweepError("%s: %s" % (path, describe(error)))

    def _open_csv(self, quantity, text_columns, block_bytes):
        pa, _ = _arrow()
        import pyarrow.csv as pcsv
        self.file_names = []
        with pa.OSFile(self.path) as head:
            header = pcsv.open_csv(head, read_options=pcsv.ReadOptions(block_size=1 << 16))
            self.file_names = header.schema.names
        Plan(quantity, self.file_names)    # duplicates and letter case, before any work
        self.names = [name for name in self.file_names
                      if name != quantity and name not in RESULT_COLUMNS]
        # Keyword columns are read as numbers; a column with a cell that is
        # not one is read again as text (see _attempts), so that a clean file
        # is parsed once.  Only an empty cell is null: "NA" stays text.
        types = dict((name, pa.string() if name in text_columns or not CASE_COLUMNS[name].numeric
                      else pa.float64())
                     for name in self.names if name in CASE_COLUMNS)
        types.update((name, pa.string()) for name in text_columns if name in self.names)
        self._file = pa.OSFile(self.path)
        self._position = self._file.tell
        self._reader = pcsv.open_csv(
            self._file, read_options=pcsv.ReadOptions(block_size=block_bytes),
            convert_options=pcsv.ConvertOptions(column_types=types, include_columns=self.names,
                                                null_values=[""], strings_can_be_null=False))
        self.schema = self._reader.schema

    def _open_parquet(self, quantity, batch_rows):
        import pyarrow.parquet as pq
        self._parquet = pq.ParquetFile(self.path, pre_buffer=False, buffer_size=1 << 20)
        self.file_names = self._parquet.schema_arrow.names
        Plan(quantity, self.file_names)
        self.names = [name for name in self.file_names
                      if name != quantity and name not in RESULT_COLUMNS]
        self.schema = self._parquet.schema_arrow
        self.schema = self._schema_of(self.names)
        self.total = self._parquet.metadata.num_rows
        self._batch_rows = batch_rows

    def _schema_of(self, names):
        pa, _ = _arrow()
        return pa.schema([self.schema.field(name) for name in names])

    def fraction(self):
        """The share of the file read so far (0 to 1), for estimates."""
        if self._position is None or not self.size:
            return None
        if self._file.closed:
            return 1.0
        try:
            return min(self._position() / float(self.size), 1.0)
        except (OSError, ValueError):
            return None

    def row_groups(self, limit):
        """The row counts of the row groups of a Parquet file whose row groups
        are all at most ``limit`` rows; None for any other file."""
        if self.format != ".parquet":
            return None
        metadata = self._parquet.metadata
        rows = [metadata.row_group(group).num_rows for group in range(metadata.num_row_groups)]
        return rows if max(rows or [0]) <= limit else None

    def batches(self, by_row_group=False):
        """The file's rows as pyarrow RecordBatches of the columns in
        ``names``; ``by_row_group``: the batches of each row group of a
        Parquet file in turn, none spanning two, none empty."""
        pa, _ = _arrow()
        try:
            if self.format == ".csv":
                for batch in self._reader:
                    yield batch
            elif by_row_group:
                for group in range(self._parquet.metadata.num_row_groups):
                    for batch in self._parquet.read_row_group(group, columns=self.names).to_batches():
                        if batch.num_rows:
                            yield batch
            else:
                for batch in self._parquet.iter_batches(batch_size=self._batch_rows,
                                                        columns=self.names):
                    yield batch
        except pa.ArrowInvalid as error:
            changed = _changed_column(error, self)
            if changed is not None:
                raise changed
            raise SweepError("%s: %s" % (self.path, _one_line(error)))
        except (OSError, pa.ArrowException) as error:
            raise SweepError("%s: %s" % (self.path, describe(error)))
        finally:
            self.close()

    def close(self):
        closer = getattr(getattr(self, "_file", None), "close", None)
        if closer:
            closer()


class _TypeChanged(Exception):
    """A CSV column whose cells past the first block do not fit the type
    inferred from it: the file is read again with that column as text."""

    def __init__(self, path, column):
        Exception.__init__(self, column)
        self.path = path
        self.column = column


_CSV_COLUMN = re.compile(r"^In CSV column #(\d+): .*conversion error")


def _changed_column(error, source):
    match = _CSV_COLUMN.match(str(error))
    if source.format != ".csv" or not match:
        return None
    index = int(match.group(1))
    if index >= len(source.file_names):
        return None
    return _TypeChanged(source.path, source.file_names[index])


class _Attempt(set):
    """One attempt at reading a file: the set of columns read as text.  As a
    context manager it swallows the _TypeChanged of a column not yet read as
    text, adding it, so that the next attempt reads it as text."""

    def __init__(self):
        set.__init__(self)
        self.done = False

    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        if kind is None:
            self.done = True
        elif kind is _TypeChanged:
            if value.column in self:
                raise SweepError("%s: cannot read column %r" % (value.path, value.column))
            self.add(value.column)
            return True
        return False


def _attempts():
    """Attempts at reading a file, each with one more column read as text,
    until one reads the whole file (once, for a file whose every column
    keeps the type its first block shows)."""
    attempt = _Attempt()
    while not attempt.done:
        yield attempt


class _CsvSink(object):
    """A CSV file of output batches: a plain header, then pyarrow's rows
    (text quoted, numbers in their shortest exact form, nulls empty)."""

    def __init__(self, name, schema):
        pa, _ = _arrow()
        import pyarrow.csv as pcsv
        self._file = pa.OSFile(name, "wb")
        self._file.write((",".join(_csv_name(field.name) for field in schema) + "\n").encode("utf-8"))
        self._writer = pcsv.CSVWriter(self._file, schema,
                                      write_options=pcsv.WriteOptions(include_header=False))

    def write(self, batch):
        self._writer.write_batch(batch)

    def close(self):
        try:
            self._writer.close()
        finally:
            self._file.close()


def _csv_name(name):
    name = str(name)
    if re.search(r'[",\r\n]', name) or name != name.strip():
        return '"' + name.replace('"', '""') + '"'
    return name


class _ParquetSink(object):
    """A Parquet file of output batches, a row group each.  Text columns are
    dictionary encoded (status and reason take a few values); numbers are
    not, as trying the dictionary on every row group of measured values
    costs more time than the rest of the writing."""

    def __init__(self, name, schema):
        pa, _ = _arrow()
        import pyarrow.parquet as pq
        text = [field.name for field in schema
                if pa.types.is_string(field.type) or pa.types.is_large_string(field.type)]
        self._writer = pq.ParquetWriter(name, schema, use_dictionary=text)

    def write(self, batch):
        self._writer.write_batch(batch)

    def close(self):
        self._writer.close()


def _sink(name, extension, schema):
    return (_CsvSink if extension == ".csv" else _ParquetSink)(name, schema)


class _Flusher(object):
    """Forces what has been written to a file to the disk as the writing
    goes on (from the writing thread, beside the solving), so that the
    final fsync before the rename into place has little left to do."""

    def __init__(self, name):
        self._handle = None
        if os.path.isfile(name):
            try:
                self._handle = os.open(name, os.O_RDONLY)
            except OSError:
                pass

    def sync(self):
        if self._handle is not None:
            try:
                os.fdatasync(self._handle)
            except (OSError, AttributeError):   # a pipe or device; no fdatasync
                self.close()

    def close(self):
        if self._handle is not None:
            os.close(self._handle)
            self._handle = None


class _Ahead(object):
    """Runs an iterator in a thread, ``depth`` items ahead of its consumer,
    so that reading overlaps solving; exceptions reach the consumer."""

    _END = object()

    def __init__(self, iterable, depth=2):
        self._queue = queue.Queue(depth)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, args=(iter(iterable),), daemon=True)
        self._thread.start()

    def _put(self, item):
        while not self._stop.is_set():
            try:
                self._queue.put(item, timeout=0.1)
                return True
            except queue.Full:
                pass
        return False

    def _run(self, iterator):
        try:
            for item in iterator:
                if not self._put((item, None)):
                    return
            self._put((self._END, None))
        except BaseException as error:
            self._put((None, error))

    def __iter__(self):
        while True:
            item, error = self._queue.get()
            if error is not None:
                raise error
            if item is self._END:
                return
            yield item

    def stop(self):
        self._stop.set()
        self._thread.join()


class _Behind(object):
    """Writes batches into a sink from a thread, up to ``depth`` behind, so
    that writing overlaps solving; a write error is raised at the next call."""

    _END = object()

    def __init__(self, sink, depth=2, flusher=None):
        self._sink = sink
        self._flusher = flusher
        self._queue = queue.Queue(depth)
        self._error = None
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while True:
            batch = self._queue.get()
            if batch is self._END:
                return
            if self._error is None:
                try:
                    self._sink.write(batch)
                    if self._flusher is not None:
                        self._flusher.sync()
                except BaseException as error:
                    self._error = error

    def write(self, batch):
        self._raise()
        self._queue.put(batch)

    def _raise(self):
        if self._error is not None:
            raise self._error

    def finish(self):
        """Wait for every batch to be written; raise a write error."""
        self._queue.put(self._END)
        self._thread.join()
        self._raise()

    def abandon(self):
        self._error = self._error or KeyboardInterrupt()
        self._queue.put(self._END)
        self._thread.join()


class WriteError(Exception):
    """The output cannot be written; ``error`` is the cause."""

    def __init__(self, error):
        Exception.__init__(self, describe(error))
        self.error = error


def sweep_file(quantity, cases, output, output_format=None, fixed=None, threads=None, client=None,
               progress=None, batch_rows=BATCH_ROWS, block_bytes=CSV_BLOCK_BYTES):
    """Stream the file ``cases`` (.csv or .parquet) to the file ``output``,
    written as named, in ``output_format`` (".csv" or ".parquet"; None: by
    the extension of ``output``).

    ``fixed``: case values for columns the file lacks.  ``client``: a Dask
    client; each batch is then solved on its cluster (``threads`` threads a
    task, default 1) and written in the input's order, else in this process
    (``threads`` default: every core).  ``progress``: has update(done, total,
    estimated).  Returns the rows of each Status (an array indexed by
    Status).  Raises SweepError (cannot read, no rows), OptionClash,
    WriteError.
    """
    extension = output_format or file_format(output)
    for attempt in _attempts():
        with attempt:
            source = Source(cases, quantity, text_columns=attempt, batch_rows=batch_rows,
                            block_bytes=block_bytes)
            plan = Plan(quantity, source.file_names, fixed)
            schema = plan.output_schema(source.schema)
            counts = _stream(plan, source, schema, output, extension, threads, client, progress)
    if not counts.sum():
        raise SweepError("%s: no rows" % cases)
    return counts


def _stream(plan, source, schema, output, extension, threads, client, progress):
    try:
        sink = _sink(output, extension, schema)
    except (OSError, Exception) as error:
        raise WriteError(error)
    counts = np.zeros(len(STATUS_NAMES), dtype=np.int64)
    groups = _readable_row_groups(client, source) if client is not None else None
    ahead = _Ahead(source.batches(by_row_group=groups is not None))
    flusher = _Flusher(output)
    behind = _Behind(sink, flusher=flusher)
    solved, done = None, False
    try:
        if client is None:
            solved = ((batch, _solve_batch(plan, batch, threads)) for batch in ahead)
        elif groups is not None:
            solved = _row_groups_on_cluster(client, plan, source.path, groups, ahead, threads or 1)
        else:
            solved = _on_cluster(client, plan, ahead, threads or 1)
        for batch, computed in solved:
            out = assemble(plan, schema, batch, computed)
            try:
                behind.write(out)
            except Exception as error:
                raise WriteError(error)
            counts += status_counts(computed)
            if progress is not None:
                rows = int(counts.sum())
                total, estimated = source.total, False
                if total is None:
                    share = source.fraction()
                    total, estimated = (int(rows / share) if share else None), True
                progress.update(rows, total, estimated)
        try:
            behind.finish()
            sink.close()
        except Exception as error:
            raise WriteError(error)
        done = True
    finally:
        if not done:
            if hasattr(solved, "close"):
                solved.close()       # cancels the batches still on a cluster
            ahead.stop()
            behind.abandon()
            try:
                sink.close()
            except Exception:
                pass
        flusher.close()
    return counts


def _window(client):
    """Tasks in flight on a cluster: a few per worker thread."""
    try:
        slots = sum(client.nthreads().values())
    except Exception:
        slots = 1
    return 2 * max(slots, 1) + 2


def _file_signature(path):
    """(size, modification time) of a file, or None where it cannot be seen."""
    try:
        info = os.stat(path)
    except OSError:
        return None
    return info.st_size, info.st_mtime_ns


def _readable_row_groups(client, source):
    """The row counts of the row groups of the Parquet file ``source`` when
    every worker of the cluster sees the same file and no row group is
    large; else None (the batches then travel to the workers)."""
    rows = source.row_groups(4 * BATCH_ROWS)
    if rows is None:
        return None
    path = os.path.abspath(source.path)
    here = _file_signature(path)
    try:
        there = client.run(_file_signature, path)
    except Exception:
        return None
    if not there or any(signature != here for signature in there.values()):
        return None
    return rows


def _solve_row_group(plan, path, group, threads):
    """solve_columns over one row group of a Parquet file (a Dask task)."""
    import pyarrow.parquet as pq
    parquet = pq.ParquetFile(path)
    rows = parquet.metadata.row_group(group).num_rows
    table = parquet.read_row_group(group, columns=plan.keywords) if plan.keywords else None
    columns = dict((name, table.column(name).combine_chunks()) for name in plan.keywords)
    return solve_columns(plan, columns, rows, threads)


def _row_groups_on_cluster(client, plan, path, groups, batches, threads):
    """(batch, computed) pairs in the file's order, each row group solved by
    a task that reads it from the file on its worker; this process reads the
    same rows for the output.  A task is its path and row group, so a task
    lost with a worker is run again elsewhere."""
    path = os.path.abspath(path)
    window = _window(client)
    todo = deque(group for group, rows in enumerate(groups) if rows)
    pending = deque()
    try:
        computed, offset = None, 0
        for batch in batches:
            while computed is None or offset >= computed.num_rows:
                while todo and len(pending) < window:
                    pending.append(client.submit(_solve_row_group, plan, path, todo.popleft(),
                                                 threads, pure=False))
                computed, offset = pending.popleft().result(), 0
            yield batch, computed.slice(offset, batch.num_rows)
            offset += batch.num_rows
    finally:
        for future in pending:
            future.cancel()


def _on_cluster(client, plan, batches, threads):
    """(batch, computed) pairs in the input's order, each batch solved by a
    task on the client's cluster.  A batch travels inside its task (only its
    keyword columns), so a task lost with a worker is run again elsewhere;
    at most a few batches per worker thread are in flight."""
    window = _window(client)
    pending = deque()
    with warnings.catch_warnings():
        warnings.filterwarnings("ignore", message=".*[Ll]arge .*")
        try:
            for batch in batches:
                part = batch.select(plan.keywords) if plan.keywords else batch.select([])
                future = client.submit(_solve_batch, plan, part, threads, pure=False)
                pending.append((batch, future))
                while len(pending) >= window:
                    batch, future = pending.popleft()
                    yield batch, future.result()
            while pending:
                batch, future = pending.popleft()
                yield batch, future.result()
        finally:
            for _, future in pending:
                future.cancel()

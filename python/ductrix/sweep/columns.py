"""The case columns of a table: which columns are cases (``Plan``, its header
read by ``ductrix.cells``), the readers of their cells (``CASE_COLUMNS``,
those of ``ductrix.cells``), and the
solve of one batch of them (``solve_columns``) into the answer, status and
reason columns of the output (``assemble``, ``status_counts``).

Arrays are built from and read into numpy through their buffers: pyarrow's
own conversions would import pandas, which a file sweep does not need."""

from collections import OrderedDict

import numpy as np

from ductrix.cells import CASE_KEYWORDS, ColumnError, HeaderError, cell, check_arrow_type, read_header
from ductrix.many import solve_many
from ductrix.pipeline import FIELD_BY_NAME, FIELDS, QUANTITIES, _quantity_error
from ductrix.status import Status
from ductrix.sweep.errors import OptionClash, TableError, _arrow

STATUS_NAMES = tuple(status.name for status in Status)
RESULT_COLUMNS = ("status", "reason")


# The table columns that are case keywords, each with the reading of its
# cells (ductrix.cells: the one reading of every surface).
CASE_COLUMNS = CASE_KEYWORDS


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
        try:
            read_header(names, CASE_COLUMNS, skip=(quantity,))
        except HeaderError as error:
            raise TableError(str(error))
        seen = set(names)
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
        for name in self.keywords:
            try:
                check_arrow_type(CASE_COLUMNS[name], schema.field(name).type)
            except ColumnError as error:
                raise TableError(str(error))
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


def _holds_numbers(column):
    """Whether a column (pyarrow, numpy or pandas) is of a number type."""
    if hasattr(column, "type"):
        return _is_number_type(column.type)
    return getattr(getattr(column, "dtype", None), "kind", "O") in "iuf"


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
        keyword, column = CASE_COLUMNS[name], columns[name]
        try:
            read = keyword.read_column(column)
        except ColumnError as error:
            raise TableError(str(error))
        cases[name] = read.values
        if keyword.numeric and not _holds_numbers(column):
            # Text cells: the output holds the numbers read.
            parsed[name] = _from_numpy(np.asarray(read.values, dtype=np.float64),
                                       valid=None if read.bad is None else ~read.bad)
        if read.bad is not None:
            for row in np.flatnonzero(read.bad & ~bad_rows):
                bad_reasons[row] = keyword.reason(cell(read.cells, row))
            bad_rows |= read.bad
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

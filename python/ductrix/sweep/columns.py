"""The case columns of a table: which columns are cases (``Plan``), how their
cells are read as numbers or method names (``CASE_COLUMNS``), and the
solve of one batch of them (``solve_columns``) into the answer, status and
reason columns of the output (``assemble``, ``status_counts``).

Arrays are built from and read into numpy through their buffers: pyarrow's
own conversions would import pandas, which a file sweep does not need."""

from collections import OrderedDict

import numpy as np

from ductrix.many import solve_many
from ductrix.pipeline import FIELD_BY_NAME, FIELDS, METHODS, QUANTITIES, _quantity_error
from ductrix.status import Status
from ductrix.sweep.errors import OptionClash, TableError, _arrow

STATUS_NAMES = tuple(status.name for status in Status)
RESULT_COLUMNS = ("status", "reason")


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

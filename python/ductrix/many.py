"""Many cases at once: ``solve_many(quantity, cases, threads=None)``.

    >>> import numpy as np, ductrix
    >>> s = ductrix.solve_many("flow", {"pu": np.linspace(5000, 8000, 4)})
    >>> s.values            # std m3/h, NaN where a row has no answer
    >>> s.status            # ductrix.Status codes (int8)
    >>> s.reason(0)         # the cause, "" when the row has an answer

``cases`` maps Pipeline keywords to 1-D array-likes or scalars (a dict of
lists or numpy arrays, a pandas DataFrame); keywords not given take the design
case, and scalars apply to every row.  The methods ``z_method`` and
``friction`` are names, one for every row or a column of them.  Values are
read as ``ductrix.cells`` reads them on every surface (a bool is not a
number, text is decimal notation, an integer beyond 2**53 is refused).  The rows are solved by the core with
the GIL released, on ``threads`` threads (None: every core this process may
use).  A row without an answer is a status, never an exception; an unknown
keyword (TypeError), columns of different lengths, a value that is not one
for its keyword (ValueError naming the column and row), a column of a type
that holds no numbers (bool, dates), threads out of 1 to MAX_THREADS and an
unknown quantity (ValueError) raise.

The gas of aga8-detail and gerg-2008 is a composition: ``"composition"``
maps to one dict of component to mol % for every row, or the columns
``x_methane``, ``x_ethane``, ... give each row its own (a component without
a column is 0).  Either replaces sg, n2, co2 and hhv, which may not be
given with it.  A row whose composition is refused is BAD_INPUT.

The thermal line's options ``thermal``, ``soil_temp``, ``u`` and ``cp``
(see Pipeline) are one value for every row: a column of them is a
ValueError.
"""

import numbers

import numpy as np

from ductrix import _core
from ductrix.cells import CASE_KEYWORDS, COMPOSITION_COLUMNS, OPTION_KEYWORDS, ColumnError, cell
from ductrix.gas import composition_values
from ductrix.pipeline import (BOTH_GASES, DERIVED_FROM_COMPOSITION, FIELDS, KEYWORDS, METHODS, QUANTITIES,
                              THERMAL_DEFAULTS, THERMAL_KEYWORDS, _quantity_error, default_method)
from ductrix.status import Status
from ductrix.threads import MAX_THREADS, default_threads


class Solutions(object):
    """The answers of ``solve_many``: ``values``, ``status`` and ``reason(i)``;
    with a composition, ``range_class`` too (each answer's range class:
    normal, expanded or outside; normal for a refused row)."""

    range_class = None

    def __init__(self, quantity, columns, codes, values, status, composition=None, thermal=None):
        self.quantity = quantity
        self._thermal = thermal
        self.values = values
        self.status = status
        # The inputs of the rows without an answer, copied: reason(i) gives
        # the cause of the row as it was solved, whatever the caller does to
        # the arrays it passed in afterwards.
        self._failed = np.flatnonzero(status != Status.OK)
        self._columns, self._codes, self._composition = (
            None if arrays is None else [column.copy() if column.shape[0] == 1 else column[self._failed]
                                         for column in arrays] for arrays in (columns, codes, composition))

    def __len__(self):
        return len(self.values)

    def __repr__(self):
        counts = np.bincount(self.status.astype(np.intp), minlength=len(Status)) if len(self) else []
        summary = ", ".join("%s %d" % (s.name, counts[s]) for s in Status if len(self) and counts[s])
        return "<Solutions of %s: %d rows%s>" % (self.quantity, len(self), summary and ": " + summary)

    def reason(self, i):
        """The cause Pipeline would raise for row ``i``; "" when it has an answer."""
        i = range(len(self))[i]  # IndexError out of range; negative indices count from the end
        if self.status[i] == Status.OK:
            return ""
        k = int(np.searchsorted(self._failed, i))
        row, codes, gas = (None if columns is None else [column[0] if column.shape[0] == 1 else column[k]
                                                         for column in columns]
                           for columns in (self._columns, self._codes, self._composition))
        return _core.explain(QUANTITIES.index(self.quantity), row, *(int(code) for code in codes),
                             composition=gas, thermal=self._thermal)[1]


def _read(name, value):
    """A keyword's value or column as read by ductrix.cells: (Read, is scalar).
    A value that cannot be read is a ValueError naming the column and row."""
    keyword = CASE_KEYWORDS[name]
    if _is_scalar(value):
        return keyword.read(value), True
    try:
        read = keyword.read_column(value)
    except (TypeError, ValueError) as error:
        if isinstance(error, ColumnError):
            raise
        raise ValueError("column %r cannot be read: %s" % (name, error))
    if read.bad is not None:
        row = int(np.flatnonzero(read.bad)[0])
        raise ValueError("column %r, row %d: %s" % (name, row, keyword.reason(cell(read.cells, row))))
    return read.values, False


def _is_scalar(value):
    """One value for every row (a number, a name, a 0-d array), not a column."""
    if isinstance(value, (str, bytes)):
        return True
    if isinstance(value, (list, tuple)):
        return False
    ndim = getattr(value, "ndim", None)
    return ndim == 0 if ndim is not None else not hasattr(value, "__len__")


def _column(name, value):
    """A 1-D float64 contiguous array (length 1 for a scalar)."""
    values, scalar = _read(name, value)
    if scalar:
        return np.array([values], dtype=np.float64), True
    return np.ascontiguousarray(values, dtype=np.float64), False


def _codes(name, value, choices):
    """Method names as an int8 array of their codes (length 1 for one name)."""
    names, scalar = _read(name, value)
    if scalar:
        return np.array([choices.index(names)], dtype=np.int8), True
    codes = np.zeros(len(names), dtype=np.int8)
    for code, choice in enumerate(choices[1:], start=1):
        codes[names == choice] = code
    return codes, False


def thermal_options(cases):
    """The thermal options of ``cases`` as the core takes them, (thermal,
    soil_temp, u, cp) with NaN for a default, or None when thermal is off
    and none is given; ValueError for a column or a value not one for its
    keyword."""
    given = [name for name in THERMAL_KEYWORDS if name in cases and cases[name] is not None]
    if not given:
        return None
    values = []
    for name in THERMAL_KEYWORDS:
        value = cases.get(name)
        if value is None:
            value = THERMAL_DEFAULTS[name]
        elif not _is_scalar(value) or isinstance(value, bytes):
            raise ValueError("%s is one value for every row in solve_many, not a column" % name)
        else:
            value = OPTION_KEYWORDS[name].read(value)
        values.append(float("nan") if value is None else value)
    return tuple(values)


def composition_columns(cases):
    """The composition of ``cases`` as one column per component (length 1
    for one dict), None without one, and the lengths of the columns given;
    ValueError where sg, n2, co2 or hhv join it, or a dict joins columns."""
    columns = [name for name in COMPOSITION_COLUMNS if name in cases]
    given = "composition" in cases and cases["composition"] is not None
    if not columns and not given:
        return None, {}
    both = [name for name in DERIVED_FROM_COMPOSITION if name in cases]
    if both:
        raise ValueError("%s (%s given)" % (BOTH_GASES, ", ".join(both)))
    if given and columns:
        raise ValueError("give the composition as one dict or as x_<component> columns, not both")
    if given:
        return tuple(np.array([value], dtype=np.float64)
                     for value in composition_values(cases["composition"])), {}
    out, lengths = [], {}
    for name in COMPOSITION_COLUMNS:
        array, scalar = _column(name, cases[name] if name in cases else 0.0)
        if not scalar:
            lengths[name] = array.shape[0]
        out.append(array)
    return tuple(out), lengths


def solve_many(quantity, cases, threads=None):
    """Solve every row of ``cases`` for ``quantity``; returns ``Solutions``."""
    if not isinstance(quantity, str) or quantity not in QUANTITIES:
        raise _quantity_error(quantity)
    if threads is None:
        threads = default_threads()
    elif isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or not 1 <= threads <= MAX_THREADS:
        raise ValueError("threads must be an integer from 1 to %d or None, not %r" % (MAX_THREADS, threads))
    names = list(cases.keys())
    for name in names:
        if name not in KEYWORDS and name not in COMPOSITION_COLUMNS:
            raise TypeError("solve_many() got an unexpected keyword %r" % (name,))
    composition, composition_lengths = composition_columns(cases)
    thermal = thermal_options(cases)

    columns, lengths = [], {}
    for field in FIELDS:
        array, scalar = _column(field.name, cases[field.name] if field.name in cases else field.default)
        if not scalar:
            lengths[field.name] = array.shape[0]
        columns.append(array)
    codes = []
    for name, choices in METHODS:
        array, scalar = _codes(name, cases[name] if name in cases else default_method(name, composition is not None),
                               choices)
        if not scalar:
            lengths[name] = array.shape[0]
        codes.append(array)
    lengths.update(composition_lengths)
    if len(set(lengths.values())) > 1:
        raise ValueError("columns differ in length: %s" % ", ".join(
            "%s %d" % item for item in sorted(lengths.items())))
    rows = next(iter(lengths.values())) if lengths else 1

    values = np.empty(rows, dtype=np.float64)
    status = np.empty(rows, dtype=np.int8)
    range_codes = np.zeros(rows, dtype=np.int8)
    if rows:
        gas = {} if composition is None else {"composition": composition, "range": range_codes}
        if thermal is not None:
            gas["thermal"] = thermal
        _core.solve_many(QUANTITIES.index(quantity), tuple(columns), rows, values, status, int(threads),
                         *codes, **gas)
    solutions = Solutions(quantity, columns, codes, values, status, composition, thermal)
    if composition is not None:
        solutions.range_class = np.asarray(_core.RANGE_CLASSES, dtype=object)[range_codes]
    return solutions

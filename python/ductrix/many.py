"""Many cases at once: ``solve_many(quantity, cases, threads=None)``.

    >>> import numpy as np, ductrix
    >>> s = ductrix.solve_many("flow", {"pu": np.linspace(5000, 8000, 4)})
    >>> s.values            # std m3/h, NaN where a row has no answer
    >>> s.status            # ductrix.Status codes (int8)
    >>> s.reason(0)         # the cause, "" when the row has an answer

``cases`` maps Pipeline keywords to 1-D array-likes or scalars (a dict of
lists or numpy arrays, a pandas DataFrame); keywords not given take the design
case, and scalars apply to every row.  The methods ``z_method`` and
``friction`` are names, one for every row or a column of them.  The rows are solved by the core with
the GIL released, on ``threads`` threads (None: every core this process may
use).  A row without an answer is a status, never an exception; an unknown
keyword (TypeError), columns of different lengths, a column that is not
numeric and an unknown quantity (ValueError) raise.
"""

import numbers
import os

import numpy as np

from ductrix import _core
from ductrix.pipeline import FIELDS, KEYWORDS, METHODS, QUANTITIES, _quantity_error
from ductrix.status import Status


def default_threads():
    """The number of cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


class Solutions(object):
    """The answers of ``solve_many``: ``values``, ``status`` and ``reason(i)``."""

    def __init__(self, quantity, columns, codes, values, status):
        self.quantity = quantity
        self.values = values
        self.status = status
        self._columns = columns
        self._codes = codes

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
        row, codes = ([column[0] if column.shape[0] == 1 else column[i] for column in columns]
                      for columns in (self._columns, self._codes))
        return _core.explain(QUANTITIES.index(self.quantity), row, *(int(code) for code in codes))[1]


def _column(name, value):
    """A 1-D float64 contiguous array (length 1 for a scalar)."""
    try:
        array = np.asarray(value, dtype=np.float64)
    except (TypeError, ValueError):
        raise ValueError("column %r is not numeric" % name)
    if array.ndim == 0:
        return array.reshape(1), True
    if array.ndim != 1:
        raise ValueError("column %r must be one-dimensional, not of shape %s" % (name, array.shape))
    return np.ascontiguousarray(array), False


def _codes(name, value, choices):
    """Method names as an int8 array of their codes (length 1 for one name)."""
    names = np.asarray(value, dtype=object)
    if names.ndim > 1:
        raise ValueError("column %r must be one-dimensional, not of shape %s" % (name, names.shape))
    unique, inverse = np.unique(names.reshape(-1).astype(str), return_inverse=True)
    lookup = []
    for text in unique:
        if text not in choices:
            raise ValueError("%s must be one of %s, not %r" % (name, ", ".join(choices), str(text)))
        lookup.append(choices.index(text))
    codes = np.asarray(lookup, dtype=np.int8)[inverse] if len(unique) else np.zeros(0, np.int8)
    return np.ascontiguousarray(codes, dtype=np.int8), names.ndim == 0


def solve_many(quantity, cases, threads=None):
    """Solve every row of ``cases`` for ``quantity``; returns ``Solutions``."""
    if not isinstance(quantity, str) or quantity not in QUANTITIES:
        raise _quantity_error(quantity)
    if threads is None:
        threads = default_threads()
    elif isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or threads < 1:
        raise ValueError("threads must be a positive integer or None, not %r" % (threads,))
    names = list(cases.keys())
    for name in names:
        if name not in KEYWORDS:
            raise TypeError("solve_many() got an unexpected keyword %r" % (name,))

    columns, lengths = [], {}
    for field in FIELDS:
        array, scalar = _column(field.name, cases[field.name] if field.name in cases else field.default)
        if not scalar:
            lengths[field.name] = array.shape[0]
        columns.append(array)
    codes = []
    for name, choices in METHODS:
        array, scalar = _codes(name, cases[name] if name in cases else choices[0], choices)
        if not scalar:
            lengths[name] = array.shape[0]
        codes.append(array)
    if len(set(lengths.values())) > 1:
        raise ValueError("columns differ in length: %s" % ", ".join(
            "%s %d" % item for item in sorted(lengths.items())))
    rows = next(iter(lengths.values())) if lengths else 1

    values = np.empty(rows, dtype=np.float64)
    status = np.empty(rows, dtype=np.int8)
    if rows:
        _core.solve_many(QUANTITIES.index(quantity), tuple(columns), rows, values, status, int(threads),
                         *codes)
    return Solutions(quantity, columns, codes, values, status)

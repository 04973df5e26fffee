"""One reading of a cell for every surface: a value given to ``Pipeline``, a
column of ``solve_many``, a cell of a swept table or file, a point of a route
file and a command-line option are all read here, so that the same cell
means the same thing everywhere.

    >>> from ductrix import cells
    >>> cells.CASE_KEYWORDS["pu"].read(" 7000 ")
    7000.0
    >>> cells.CASE_KEYWORDS["pu"].read(True)
    Traceback (most recent call last):
    CellError: pu must be a number, not True
    >>> cells.read_header(["id", " pu"], cells.CASE_KEYWORDS)
    Traceback (most recent call last):
    HeaderError: the column ' pu' differs from the case keyword 'pu' only in spaces ...

The readings:

* a number is an int or float (numpy's too), a Decimal or Fraction, or text
  in decimal notation: ``[+-]digits[.digits][e[+-]digits]``, ``inf``,
  ``infinity`` or ``nan`` in any letter case, with spaces around it allowed.
  Python's digit grouping (``7_000``), thousands separators, other digits
  than 0-9 and hexadecimal are not numbers in any surface;
* a bool is not a number (``True`` is not 1 kPag), nor is a date, a time,
  a complex number, bytes or a sequence;
* an integer beyond 2**53 in magnitude is refused: a float cannot hold it
  exactly, and rounding it silently would change the input (text is
  decimal notation and is rounded as 0.1 is);
* None, a missing value of pandas or Arrow, and text of spaces alone are
  an empty cell; NaN is a number (the case then refuses it as not finite);
* a method name is one of its choices exactly, spaces around it allowed.

A refused value raises ``CellError`` (a ValueError) in ``Pipeline`` and the
other single-value surfaces, and makes its row BAD_INPUT in tables, with the
same words.  A column of a type that holds no numbers at all (bool, dates,
complex) raises ``ColumnError`` naming the column.

``read_header`` reads a header row against the keywords: a column that looks
like a keyword but is not one (letter case, spaces, ``-`` for ``_``, a unit
suffix, names joined by a delimiter the reader did not split on), a
duplicate column, or a table in which no column is a keyword is a
``HeaderError`` naming the column and what it resembles.

``CASE_KEYWORDS`` maps every case keyword to its reader; ``add_keyword``
extends it (the readers of tables know a keyword once it is there).
"""

import decimal
import numbers
import re
from collections import OrderedDict, namedtuple

import numpy as np

# The largest integer magnitude every smaller integer of which a float holds exactly.
EXACT_INTEGER = 2 ** 53

# Decimal notation, as pyarrow's cast and Python's float() both read it (but
# for Python's digit grouping and non-ASCII digits, which are refused).
NUMBER_TEXT = r"^[+-]?(?:(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?|(?i:nan|inf|infinity))$"
_NUMBER_TEXT = re.compile(NUMBER_TEXT)


class CellError(ValueError):
    """A value that is not one for its keyword; the text names both."""


class ColumnError(ValueError):
    """A column whose type holds no values for its keyword."""


class HeaderError(ValueError):
    """A header row with a near-miss of a keyword, a duplicate, or no keyword."""


def show(value):
    """A value as a message shows it: its repr, cut at 40 characters."""
    if isinstance(value, np.generic):
        value = value.item()
    if isinstance(value, numbers.Integral) and not isinstance(value, (bool, np.bool_)):
        digits = len(str(abs(int(value))))
        if digits > 30:
            return "an integer of %d digits" % digits
    text = repr(value)
    return text if len(text) <= 40 else text[:37] + "..."


def is_empty(value):
    """None, pandas' NA and NaT, and text of spaces alone."""
    if value is None:
        return True
    if isinstance(value, str):
        return not value.strip()
    return type(value).__name__ in ("NAType", "NaTType")


class _Refused(Exception):
    """Why a cell is not a value: a message with %(name)s and %(value)s."""


# The refusals, one text each, for every surface.
_EMPTY = "%(name)s is empty"
_NOT_A_NUMBER = "%(name)s must be a number, not %(value)s"
_INEXACT = "%(name)s is an integer beyond 2**53, which a float cannot hold exactly: %(value)s"
_TOO_LARGE = "%(name)s is too large for a float: %(value)s"


def _number(value):
    """float of one cell, or _Refused."""
    if type(value) is float:
        return value
    if is_empty(value):
        raise _Refused(_EMPTY)
    if isinstance(value, (bool, np.bool_)):
        raise _Refused(_NOT_A_NUMBER)
    if isinstance(value, np.ndarray) and value.ndim == 0:
        return _number(value.item())
    if isinstance(value, str):
        text = value.strip()
        if not _NUMBER_TEXT.match(text):
            raise _Refused(_NOT_A_NUMBER)
        return float(text)
    if isinstance(value, numbers.Integral):
        value = int(value)
        if abs(value) > EXACT_INTEGER:
            raise _Refused(_INEXACT)
        return float(value)
    if isinstance(value, (numbers.Real, decimal.Decimal)):
        try:
            return float(value)
        except OverflowError:
            raise _Refused(_TOO_LARGE)
    raise _Refused(_NOT_A_NUMBER)


def _message(refusal, name, value):
    return str(refusal) % {"name": name, "value": show(value)}


Read = namedtuple("Read", "values bad cells")
Read.__doc__ = """A column as read: ``values`` (float64 numbers, or method names;
NaN or the default where a cell is bad), ``bad`` (a boolean mask, None when
every cell is read) and ``cells`` (the column as read, indexed by
``cell(read.cells, row)`` for the reason of a bad row)."""


def cell(column, row):
    """Cell ``row`` of a column (numpy, pyarrow or a sequence) as a Python value."""
    value = column[row]
    as_py = getattr(value, "as_py", None)
    return as_py() if as_py is not None else value


class NumberKeyword(object):
    """A case keyword whose cells are numbers (every field of a case)."""

    numeric = True

    def __init__(self, name, unit=""):
        self.name = name
        self.unit = unit

    def read(self, value):
        """float of one value, or CellError.  (None given as a value is
        refused as what it is; in a table it is an empty cell.)"""
        try:
            return _number(value)
        except _Refused as refusal:
            raise CellError(_message(_NOT_A_NUMBER if value is None else refusal, self.name, value))

    def reason(self, value):
        """Why ``value`` is not a number for this keyword ("" when it is one)."""
        try:
            _number(value)
            return ""
        except _Refused as refusal:
            return _message(refusal, self.name, value)

    def read_column(self, column):
        """A 1-D column (numpy array, pyarrow array, sequence) as a Read."""
        if _is_arrow(column):
            return _arrow_numbers(self.name, column)
        return _numpy_numbers(self.name, column)


class MethodKeyword(object):
    """A case keyword whose cells name a method (z_method, friction); the
    first of ``choices`` is the default."""

    numeric = False

    def __init__(self, name, choices):
        self.name = name
        self.choices = tuple(choices)
        self._not_one_of = "%%(name)s must be one of %s, not %%(value)s" % ", ".join(self.choices)

    def _method(self, value):
        if is_empty(value):
            raise _Refused(_EMPTY)
        if isinstance(value, str) and value.strip() in self.choices:
            return value.strip()
        raise _Refused(self._not_one_of)

    def read(self, value):
        """The method named by one value, or CellError.  (None given as a
        value is refused as what it is; in a table it is an empty cell.)"""
        try:
            return self._method(value)
        except _Refused as refusal:
            raise CellError(_message(self._not_one_of if value is None else refusal, self.name, value))

    def reason(self, value):
        """Why ``value`` does not name a method ("" when it does)."""
        try:
            self._method(value)
            return ""
        except _Refused as refusal:
            return _message(refusal, self.name, value)

    def read_column(self, column):
        """A 1-D column of names as a Read: an object array of the names (the
        default where a cell is bad)."""
        if _is_arrow(column):
            column = _arrow_values(column)
            if _is_arrow_text(column.type):
                return self._arrow_names(column)
            column = column.to_pylist()    # not to_numpy(): it would import pandas
        cells = np.empty(len(column), dtype=object) if isinstance(column, list) else None
        if cells is not None:
            cells[:] = column
        else:
            cells = np.asarray(column, dtype=object)
        if cells.ndim != 1:
            raise ColumnError("column %r must be one-dimensional, not of shape %s" % (self.name, cells.shape))
        names = np.empty(len(cells), dtype=object)
        bad = np.zeros(len(cells), dtype=bool)
        known = {}      # the reading of each distinct text: columns repeat a few names
        for row, value in enumerate(cells):
            name = known.get(value) if type(value) is str else None
            if name is None:
                try:
                    name = self._method(value)
                except _Refused:
                    name, bad[row] = self.choices[0], True
                else:
                    if type(value) is str:
                        known[value] = name
            names[row] = name
        return Read(names, bad if bad.any() else None, cells)


    def _arrow_names(self, column):
        """read_column of a pyarrow text column, in Arrow: the same reading
        (spaces around a name trimmed, an exact choice) a cell at a time."""
        import pyarrow as pa
        import pyarrow.compute as pc
        codes = pc.index_in(pc.utf8_trim_whitespace(column), value_set=pa.array(list(self.choices)))
        valid = codes.is_valid().to_numpy(zero_copy_only=False)
        names = np.array(self.choices, dtype=object)[pc.fill_null(codes, 0).to_numpy(zero_copy_only=False)]
        return Read(names, None if valid.all() else ~valid, column)


class FlagKeyword(object):
    """A case option that is on or off (``thermal``): True, False, 1, 0 and
    the texts true, false, yes, no, 1, 0 (letter case and spaces around
    aside); anything else is refused."""

    numeric = False
    TEXT = {"true": True, "false": False, "yes": True, "no": False, "1": True, "0": False}

    def __init__(self, name):
        self.name = name
        self._not_a_flag = "%(name)s must be True or False (or true/false, yes/no, 1/0), not %(value)s"

    def _flag(self, value):
        if isinstance(value, (bool, np.bool_)):
            return bool(value)
        if isinstance(value, str) and value.strip().lower() in self.TEXT:
            return self.TEXT[value.strip().lower()]
        if isinstance(value, numbers.Integral) and int(value) in (0, 1):
            return bool(int(value))
        if isinstance(value, float) and value in (0.0, 1.0):
            return bool(value)
        raise _Refused(self._not_a_flag)

    def read(self, value):
        """The flag of one value, or CellError."""
        try:
            return self._flag(value)
        except _Refused as refusal:
            raise CellError(_message(refusal, self.name, value))

    def reason(self, value):
        """Why ``value`` is not a flag ("" when it is one)."""
        try:
            self._flag(value)
            return ""
        except _Refused as refusal:
            return _message(refusal, self.name, value)


# --- columns ---------------------------------------------------------------

def _is_arrow_text(kind):
    import pyarrow as pa
    return pa.types.is_string(kind) or pa.types.is_large_string(kind)


def _is_arrow(column):
    return type(column).__module__.split(".")[0] == "pyarrow"


def column_type_error(name, kind):
    return ColumnError("column %r holds %s values, which are not numbers" % (name, kind))


def _numpy_numbers(name, column):
    """numbers of a numpy array or a sequence (a pandas column, a list)."""
    array = np.asarray(column)
    if isinstance(column, (list, tuple)) and (array.dtype.kind not in "iuf" or any(
            isinstance(value, (bool, np.bool_)) for value in column)):
        # A list of mixed values: numpy would turn True into 1 and numbers
        # into text; read each value as it was given.
        array = np.empty(len(column), dtype=object)
        array[:] = column
    if array.ndim != 1:
        raise ColumnError("column %r must be one-dimensional, not of shape %s" % (name, array.shape))
    kind = array.dtype.kind
    if kind == "f":
        return Read(array.astype(np.float64, copy=False), None, array)
    if kind in "iu":
        bad = (array > EXACT_INTEGER) | (array < -EXACT_INTEGER) if array.dtype.itemsize >= 8 else None
        values = array.astype(np.float64)
        if bad is not None and bad.any():
            values[bad] = np.nan
            return Read(values, bad, array)
        return Read(values, None, array)
    if kind in "OU":
        values = np.empty(len(array), dtype=np.float64)
        bad = np.zeros(len(array), dtype=bool)
        for row, value in enumerate(array.tolist() if kind == "U" else array):
            try:
                values[row] = _number(value)
            except _Refused:
                values[row], bad[row] = np.nan, True
        return Read(values, bad if bad.any() else None, array)
    raise column_type_error(name, array.dtype)


def _arrow_values(column):
    """A pyarrow column as one Array, a dictionary column decoded."""
    import pyarrow as pa
    if isinstance(column, pa.ChunkedArray):
        column = column.combine_chunks()
    if pa.types.is_dictionary(column.type):
        column = column.dictionary_decode()
    return column


def _arrow_numbers(name, column):
    """numbers of a pyarrow array, read in Arrow, without pandas."""
    import pyarrow as pa
    import pyarrow.compute as pc
    column = _arrow_values(column)
    kind = column.type
    check_arrow_type(name, kind)
    if pa.types.is_null(kind):
        return Read(np.full(len(column), np.nan), np.ones(len(column), dtype=bool), column)
    if pa.types.is_integer(kind):
        inexact = None
        if kind.bit_width >= 64:
            inexact = pc.greater(column, pa.scalar(EXACT_INTEGER, kind))
            if pa.types.is_signed_integer(kind):
                inexact = pc.or_(inexact, pc.less(column, pa.scalar(-EXACT_INTEGER, kind)))
        numbers_read = pc.cast(column, pa.float64(), safe=False)
        if inexact is not None and pc.any(inexact).as_py():
            numbers_read = pc.if_else(inexact, pa.scalar(None, pa.float64()), numbers_read)
    elif pa.types.is_floating(kind) or pa.types.is_decimal(kind):
        numbers_read = pc.cast(column, pa.float64(), safe=False)
    else:
        numbers_read = _numbers_from_text(column)
    values, bad = float64_values(numbers_read)
    return Read(values, bad, column)


def check_arrow_type(keyword, kind):
    """ColumnError unless a pyarrow type may hold values for ``keyword`` (a
    keyword or its name): numbers, text, or nothing (a column of nulls);
    method names: text."""
    import pyarrow as pa
    name = getattr(keyword, "name", keyword)
    if pa.types.is_dictionary(kind):
        kind = kind.value_type
    if pa.types.is_string(kind) or pa.types.is_large_string(kind) or pa.types.is_null(kind):
        return
    numeric = getattr(keyword, "numeric", True)
    if numeric and (pa.types.is_integer(kind) or pa.types.is_floating(kind) or pa.types.is_decimal(kind)):
        return
    if numeric:
        raise column_type_error(name, kind)
    raise ColumnError("column %r holds %s values, which are not method names" % (name, kind))


def float64_values(array):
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


def _numbers_from_text(array):
    """float64 numbers of a pyarrow string array, null where a cell is not
    NUMBER_TEXT after trimming spaces.  pyarrow's cast reads exactly those,
    but for the spaces and NaN payloads ("nan(1)"): a column it reads whole
    without a NaN is taken as it reads it, any other is matched cell by cell."""
    import pyarrow as pa
    import pyarrow.compute as pc
    try:
        numbers_read = pc.cast(array, pa.float64())
        if not pc.any(pc.is_nan(numbers_read)).as_py():
            return numbers_read
    except pa.ArrowInvalid:
        pass
    array = pc.utf8_trim_whitespace(array)
    looks = pc.fill_null(pc.match_substring_regex(array, NUMBER_TEXT), False)
    return pc.cast(pc.if_else(looks, array, pa.scalar(None, array.type)), pa.float64())


# --- the keywords of a case --------------------------------------------------

# The per-row columns of a composition: mol % of each component.
def _composition_columns():
    from ductrix import _core
    return tuple("x_" + name for name in _core.COMPONENTS)


COMPOSITION_COLUMNS = _composition_columns()


def _case_keywords():
    from ductrix import _core
    return OrderedDict([(name, NumberKeyword(name, unit)) for name, unit, _, _ in _core.FIELDS]
                       + [("z_method", MethodKeyword("z_method", _core.Z_METHODS)),
                          ("friction", MethodKeyword("friction", _core.FRICTIONS)),
                          ("constants", MethodKeyword("constants", _core.CONSTANTS))]
                       + [(name, NumberKeyword(name, "mol%")) for name in COMPOSITION_COLUMNS])


# Every case keyword and the reading of its values, in the case's order.
CASE_KEYWORDS = _case_keywords()


def _option_keywords():
    return OrderedDict([("thermal", FlagKeyword("thermal")), ("soil_temp", NumberKeyword("soil_temp", "degC")),
                        ("u", NumberKeyword("u", "W/m2/K")), ("cp", NumberKeyword("cp", "J/(kg K)"))])


# The thermal line's options: keywords of Pipeline, Route and solve_many (one
# value for every row), not columns of the case tables.
OPTION_KEYWORDS = _option_keywords()


def add_keyword(keyword):
    """Make a NumberKeyword or MethodKeyword a case keyword for every table reader."""
    CASE_KEYWORDS[keyword.name] = keyword
    return keyword


def read_number(value, name):
    """float of ``value`` for the number keyword ``name``, or CellError."""
    keyword = CASE_KEYWORDS.get(name, OPTION_KEYWORDS.get(name))
    return (keyword if isinstance(keyword, NumberKeyword) else NumberKeyword(name)).read(value)


def read_method(value, name):
    """The method ``value`` names for the method keyword ``name``, or CellError."""
    return (CASE_KEYWORDS[name] if name in CASE_KEYWORDS else OPTION_KEYWORDS[name]).read(value)


# --- names -------------------------------------------------------------------

def read_name(value, what="the name"):
    """The text of a cell that names a node or an element, read alike
    wherever a name is given (a node's name, an element's from and to, a
    label of the columns ``Network.with_nodes`` takes): text with the spaces
    around it trimmed, and an integer, or a float that holds one (pandas
    makes a column of integers float when a cell is missing), as its digits,
    so that 1, 1.0 and "1" name one node.  CellError, naming ``what``, for
    anything else: a bool, a fraction, an empty cell, another type."""
    if isinstance(value, str):
        text = value.strip()
        if text:
            return text
    elif isinstance(value, (bool, np.bool_)):
        pass
    elif isinstance(value, numbers.Integral):
        return str(int(value))
    elif isinstance(value, (float, np.floating)) and float(value).is_integer():
        return str(int(value))
    raise CellError("%s must be text, not %s" % (what, show(value)))


# --- header rows -------------------------------------------------------------

_DELIMITERS = re.compile(r"[;\t|,]")
_SUFFIX = re.compile(r"^[_(\[/.]\(?\[?[a-z0-9%\u00b0\u00b5/.^]{1,12}[)\]]?$")


def _canonical(name):
    return re.sub(r"[\s\-]+", "_", name.replace("\ufeff", "").strip().lower())


def _differences(name):
    bare = name.replace("\ufeff", "")
    differences = [("a byte-order mark", bare != name), ("spaces", bool(re.search(r"\s", bare))),
                   ("'-' for '_'", "-" in bare), ("letter case", bare.lower() != bare)]
    return " and ".join(text for text, found in differences if found)


def resemblance(name, keywords, units=None):
    """How ``name`` looks like one of ``keywords`` without being one: a
    message with %s for the kind of keyword; None when it does not.
    ``units`` maps a keyword that carries its unit in its name (``diam_mm``)
    to that unit (``mm``)."""
    if not isinstance(name, str) or name in keywords:
        return None
    units = units or {}
    canonical = _canonical(name)
    for keyword in keywords:
        if canonical == _canonical(keyword):
            return "differs from the %%s %r only in %s: rename it" % (keyword, _differences(name))
    for pieces, joiner in ((_DELIMITERS.split(name), "a delimiter"), (name.split(), "spaces")):
        pieces = [piece.strip() for piece in pieces if piece.strip()]
        joined = [piece for piece in pieces if _canonical(piece) in keywords]
        if len(pieces) > 1 and len(joined) >= (1 if joiner == "a delimiter" else 2):
            used = _DELIMITERS.search(name).group() if joiner == "a delimiter" else " "
            return "holds the names %s joined by %r, which the reader did not split on: separate " \
                "the columns with commas" % (", ".join(repr(piece) for piece in pieces), used)
    for keyword in keywords:
        stem = keyword[:-len(units[keyword]) - 1] if keyword in units else keyword
        if canonical == stem:
            return "is the %%s %r without its unit: rename it" % (keyword,)
        if canonical.startswith(stem) and _SUFFIX.match(canonical[len(stem):]):
            unit = getattr(keywords[keyword], "unit", "") if isinstance(keywords, dict) else ""
            return "looks like the %%s %r with the suffix %r: rename it%s" % (
                keyword, name.strip()[len(stem):], " (%r is in %s)" % (keyword, unit) if unit else "")
    return None


def read_header(names, keywords, what="case keyword", units=None, skip=(), require=True):
    """The names of ``names`` (a header row) that are ``keywords``, in order.

    HeaderError when a name appears twice, is not a plain name (a tuple of a
    MultiIndex), resembles a keyword without being one, or (``require``)
    when no name but those in ``skip`` is a keyword.  ``what`` is the kind
    of keyword in messages.
    """
    names = list(names)
    seen = set()
    for name in names:
        if isinstance(name, tuple):
            raise HeaderError("the column %r is not a plain name: a table has one row of column "
                              "names (flatten a MultiIndex)" % (name,))
        if name in seen:
            raise HeaderError("the column %r appears twice" % (name,))
        seen.add(name)
        how = resemblance(name, keywords, units)
        if how is not None:
            raise HeaderError("the column %r %s" % (name, how.replace("%s", what, 1)))
    present = [name for name in names if isinstance(name, str) and name in keywords]
    if require and not [name for name in present if name not in skip]:
        raise HeaderError("no column is a %s (the columns are %s; the keywords are %s)" % (
            what, ", ".join(repr(name) for name in names) or "none",
            ", ".join(name for name in keywords if name not in skip)))
    return present

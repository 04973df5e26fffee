"""Gas networks: pipes, compressors, regulators, valves and resistors meeting at
nodes, solved for every node pressure and every element flow by the core.

    >>> from ductrix import Network
    >>> net = Network(
    ...     nodes=[{"name": "S", "pressure": 7000}, {"name": "A", "demand": 150000},
    ...            {"name": "B", "demand": 100000}],
    ...     pipes=[{"name": "SA", "from": "S", "to": "A", "leng": 80, "diam": 600},
    ...            {"name": "AB", "from": "A", "to": "B", "leng": 40, "diam": 500},
    ...            {"name": "SB", "from": "S", "to": "B", "leng": 120, "diam": 500}],
    ...     temp=15)
    >>> result = net.solve()
    >>> result.nodes["pressure"]          # kPag, indexed by node name
    >>> print(result.summary())

Each table is a pandas DataFrame or a list of dicts, in the units of
``Pipeline`` (kPag, std m3/h, km, mm, um, m).  The columns, with the default of
an optional one (absent: no value; "case": the network's case keyword):

    nodes        name, elevation (m, 0), x, y, pressure (kPag: a fixed-pressure
                 node whose flow is solved), demand (std m3/h withdrawn,
                 negative for an injection, 0), pmin, pmax (kPag, reported)
    pipes        name, from, to, leng (km), diam (mm), rough (um, case),
                 dragf (case)
    compressors  name, from (suction), to (discharge), one control of ratio,
                 discharge (kPag) or flow (std m3/h); limits max_power (kW),
                 max_discharge (kPag), min_suction (kPag), max_ratio;
                 efficiency (isentropic, 0.8), fuel_rate (MJ of fuel per MJ
                 of shaft work, 0), kappa (isentropic exponent, > 1; absent:
                 the gas's at suction by aga8-detail or gerg-2008, 1.3 by
                 the methods without heat capacities)
    regulators   name, from, to, setpoint (kPag at the outlet)
    valves       name, from, to, open (true)
    resistors    name, from, to, zeta (drag factor), diam (mm)

The case keywords are ``Pipeline``'s gas and methods: temp, eta, sg, n2, co2,
hhv, z_method (also "ideal": Z = 1), friction, accuracy, and rough and dragf
as the pipes' defaults; with aga8-detail and gerg-2008, ``composition`` (mol %
by component) in place of sg, n2, co2 and hhv (the composition's own ISO
6976:2016 calorific value, which the compressors' fuel burns), and every
flow then counts real standard cubic metres.  The network is isothermal at ``temp``.
"""

import csv
import difflib
import errno
import json
import math
import numbers
import os
import re
import threading

import numpy as np

from ductrix import _core, cells
from ductrix.files import Output, Outputs
from ductrix.gas import composition_values
# The tables' definition, shared with the GasLib reader; their names are this
# module's too.
from ductrix.network_tables import (ABSENT, CASE, CASE_KEYWORDS, COLUMNS, CONTROLS, ELEMENT_TABLES,  # noqa: F401
                                    FLAG_TEXT, NODE_SETTINGS, REQUIRED, TABLE_NAMES, TABLES, NetworkError,
                                    closest_name)
from ductrix.pipeline import (BOTH_GASES, DERIVED_FROM_COMPOSITION, FIELD_BY_NAME, FIELDS, METHOD_CHOICES, METHODS,
                              default_method)
from ductrix.status import Status

# The core's codes of an element kind (the one a refusal names) and of a
# result's states, in the order the core numbers them.
ELEMENT_KINDS = ("node", "pipe", "compressor", "regulator", "valve", "resistor")
# Another element in a core's cause: "{valve 3}", its kind and index.
ELEMENT_REFERENCE = re.compile(r"\{(%s) (\d+)\}" % "|".join(ELEMENT_KINDS))
REGIMES = ("laminar", "partially turbulent", "fully turbulent", "turbulent", "at the step")
COMPRESSOR_STATES = ("control", "max_power", "max_discharge", "min_suction", "max_ratio", "off")
REGULATOR_STATES = ("active", "open", "closed")
# The nodes a summary names on each side of the bounds, the worst first; the
# rest it counts.
NAMED_VIOLATIONS = 5


def _objects(values):
    """A column of names as an array of objects (which pandas takes whole,
    where it converts a list item by item)."""
    array = np.empty(len(values), dtype=object)
    array[:] = values
    return array


def _labels(names, codes):
    """The name of each code, as an array of objects (codes index names)."""
    return _objects(names)[np.asarray(codes, dtype=np.intp)]


def _column_array(values):
    """An array of objects as the column array a DataFrame makes of it (a
    string array where pandas infers strings): a result's tables take
    copies of it, which costs nothing, where converting the objects again
    costs a millisecond every 20,000 names. An empty array stays as it is
    (pandas keeps an empty column of objects)."""
    if not len(values):
        return values
    return _pandas().DataFrame({"column": values}, copy=False)["column"].array


_LABEL_ARRAYS = {}


def _column_labels(names, codes):
    """The name of each code as the column array a DataFrame makes of
    `_labels(names, codes)`, taken from the names converted once."""
    codes = np.asarray(codes, dtype=np.intp)
    if not len(codes):
        return _labels(names, codes)
    converted = _LABEL_ARRAYS.get(names)
    if converted is None:
        converted = _LABEL_ARRAYS[names] = _column_array(_objects(names))
    return converted.take(codes)


def _pandas():
    try:
        import pandas
    except ImportError:
        raise ImportError("ductrix networks need pandas: pip install 'ductrix[tables]'")
    return pandas


def _bad_table(message, element=None, kind=None):
    return NetworkError(message, Status.BAD_INPUT, element, kind)


def _frame(table, value):
    """The table as a DataFrame (None: no rows), its columns checked."""
    pandas = _pandas()
    if value is None:
        return pandas.DataFrame()
    if isinstance(value, pandas.DataFrame):
        frame = value
        if frame.index.name == "name" and "name" not in frame.columns:
            frame = frame.reset_index()
    else:
        if isinstance(value, (dict, str, bytes)):
            raise _bad_table("%s must be a DataFrame or a list of dicts, not %s" % (table, type(value).__name__))
        rows = list(value)
        for i, row in enumerate(rows):
            if not isinstance(row, dict):
                raise _bad_table("%s row %d must be a dict of column to value, not %s"
                                 % (table, i + 1, type(row).__name__))
        frame = pandas.DataFrame.from_records(rows) if rows else pandas.DataFrame(
            columns=sorted(set(key for row in rows for key in row)))
    known = COLUMNS[table]
    for column in frame.columns:
        how = cells.resemblance(column, known)
        if how is not None:
            raise _bad_table("%s: the column %r %s" % (table, column, how.replace("%s", "column", 1)))
        if not isinstance(column, str) or column not in known:
            text = str(column)
            close = difflib.get_close_matches(text, known, n=1, cutoff=0.6)
            if not close:
                close = [k for k in known if k.lower() == text.lower().strip()]
            hint = " (did you mean %r?)" % close[0] if close else " (the columns are %s)" % ", ".join(known)
            raise _bad_table("%s: unknown column %r%s" % (table, column, hint))
    if frame.columns.duplicated().any():
        raise _bad_table("%s: column %r appears twice" % (table, frame.columns[frame.columns.duplicated()][0]))
    return frame


def _missing(series):
    """Cells with no value: None, NaN, NA or blank text."""
    missing = series.isna().to_numpy()
    if series.dtype == object or str(series.dtype).startswith("str"):
        blank = series.map(lambda v: isinstance(v, str) and not v.strip()).to_numpy(dtype=bool)
        missing = missing | blank
    return missing


def _read_table(table, value, case):
    """The table as a dict of column to array (names and node names as lists
    of str), every column of its table present, defaults filled in."""
    frame = _frame(table, value)
    rows = len(frame)
    kind_name = table[:-1]
    out = {}
    if rows and "name" not in frame.columns:
        raise _bad_table("%s: column 'name' is missing" % table)
    names = []
    if rows:
        column = frame["name"]
        missing = _missing(column)
        if missing.any():
            raise _bad_table("%s row %d: the name is missing" % (table, int(np.argmax(missing)) + 1))
        for i, name in enumerate(column.tolist()):
            try:
                names.append(cells.read_name(name))
            except cells.CellError as error:
                raise _bad_table("%s row %d: %s" % (table, i + 1, error))
    out["name"] = names
    for column, kind, default in dict(TABLES)[table]:
        if column == "name":
            continue
        if column in frame.columns:
            series = frame[column]
            missing = _missing(series)
        else:
            if default is REQUIRED and rows:
                raise _bad_table("%s: column %r is missing" % (table, column))
            series = None
            missing = np.ones(rows, dtype=bool)
        if default is REQUIRED and missing.any():
            at = int(np.argmax(missing))
            raise _bad_table("%s %s: %s is missing" % (kind_name, names[at], column), names[at], kind_name)
        fill = case[column] if default is CASE else default
        if kind == "node":
            # A node's name, read as the nodes' names are.
            texts = []
            for i, value in enumerate([] if series is None else series.tolist()):
                try:
                    texts.append(cells.read_name(value, column))
                except cells.CellError as error:
                    raise _bad_table("%s %s: %s" % (kind_name, names[i], error), names[i], kind_name)
            out[column] = texts
        elif kind == "number":
            values = np.full(rows, fill if fill is not REQUIRED else np.nan, dtype=np.float64)
            if series is not None:
                present = ~missing
                keyword = cells.NumberKeyword(column)
                given = series[present].to_numpy(dtype=object) if series.dtype == bool else series[present].to_numpy()
                try:
                    read = keyword.read_column(given)
                except cells.ColumnError as error:
                    raise _bad_table("%s: %s" % (table, error))
                if read.bad is not None:
                    first = int(np.argmax(read.bad))
                    at = int(np.flatnonzero(present)[first])
                    raise _bad_table("%s %s: %s" % (kind_name, names[at], keyword.reason(cells.cell(read.cells, first))),
                                     names[at], kind_name)
                values[present] = read.values
            out[column] = values
        else:  # flag
            values = np.full(rows, bool(fill), dtype=bool)
            if series is not None:
                for i, v in enumerate(series.tolist()):
                    if missing[i]:
                        continue
                    if isinstance(v, (bool, np.bool_)) or (isinstance(v, numbers.Real) and v in (0, 1)):
                        values[i] = bool(v)
                    elif isinstance(v, str) and v.strip().lower() in FLAG_TEXT:
                        values[i] = FLAG_TEXT[v.strip().lower()]
                    else:
                        raise _bad_table("%s %s: %s must be true or false, not %r" % (kind_name, names[i], column, v),
                                         names[i], kind_name)
            out[column] = values
    return out


def _read_csv(path):
    """The header (names stripped of spaces) and the rows of a network table
    file, every cell the text written in it: no word stands for a missing
    value (a node may be named NA), a blank cell is the column's default."""
    try:
        with open(path, newline="", encoding="utf-8-sig") as source:
            lines = list(csv.reader(source, skipinitialspace=True))
    except UnicodeDecodeError as error:
        raise _bad_table("%s: not a UTF-8 text file (byte 0x%02x at offset %d)"
                         % (path, error.object[error.start], error.start))
    except csv.Error as error:
        raise _bad_table("%s: not a CSV file (%s)" % (path, error))
    except OSError as error:
        raise _bad_table("cannot read %s: %s" % (path, error.strerror or error))
    if not lines:
        raise _bad_table("%s: the file is empty: its first line names the columns" % path)
    header = [name.strip() for name in lines[0]]
    rows = []
    for number, row in enumerate(lines[1:], start=2):
        if not row:
            continue
        if len(row) != len(header):
            raise _bad_table("%s: row %d has %d cells, the header %d" % (path, number, len(row), len(header)))
        rows.append(row)
    return header, rows


def _dangling_link(path):
    """Why a table file that is a link leading nowhere cannot be read: the
    link, its target as written, and what is wrong there (no such file, a
    link on to no such file, a loop of links).  Taking it for an absent
    table would solve the network without that table."""
    target = os.readlink(path)
    try:
        os.stat(path)
        why = "which cannot be read"
    except OSError as error:
        if error.errno == errno.ELOOP:
            why = "which leads round a loop of links"
        elif error.errno == errno.ENOENT:
            why = "which does not exist"
            if os.path.islink(os.path.join(os.path.dirname(path), target)):
                why = "a link too, to %s, which does not exist" % os.path.realpath(path)
        else:
            why = "which cannot be read: %s" % (error.strerror or error)
    return "%s is a link to %s, %s: the table cannot be read (remove the link to leave the table out)" % (
        path, target, why)


def _check_names(tables):
    """Unknown or duplicate names, self-loops, and the per-row rules of nodes
    and compressors; the node index of every from and to."""
    nodes = tables["nodes"]["name"]
    index = {}
    for name in nodes:
        if name in index:
            raise _bad_table("nodes: node %r appears twice" % name, name, "node")
        index[name] = len(index)
    seen = {}
    for table in ELEMENT_TABLES:
        kind = table[:-1]
        for name in tables[table]["name"]:
            if name in seen:
                other = seen[name]
                where = "twice in %s" % table if other == table else "in %s and in %s" % (other, table)
                raise _bad_table("element %r appears %s" % (name, where), name, kind)
            seen[name] = table
        for end in ("from", "to"):
            for name, node in zip(tables[table]["name"], tables[table][end]):
                if node not in index:
                    close = closest_name(node, list(index))
                    hint = " (did you mean %r?)" % close if close else ""
                    raise _bad_table("%s %s: %s node %r is not in nodes%s" % (kind, name, end, node, hint),
                                     name, kind)
        for name, a, b in zip(tables[table]["name"], tables[table]["from"], tables[table]["to"]):
            if a == b:
                raise _bad_table("%s %s runs from node %r to itself" % (kind, name, a), name, kind)
    _check_node_settings(tables["nodes"])
    comp = tables["compressors"]
    for i, name in enumerate(comp["name"]):
        given = [c for c in CONTROLS if not np.isnan(comp[c][i])]
        if len(given) != 1:
            raise _bad_table("compressor %s needs exactly one control of %s, not %s"
                             % (name, ", ".join(CONTROLS), ", ".join(given) or "none"), name, "compressor")
    return index


def _check_node_settings(node_table):
    """A node holds a fixed pressure or a demand, not both, and its bounds
    leave room for a pressure."""
    both = ~np.isnan(node_table["pressure"]) & (node_table["demand"] != 0)
    if both.any():
        name = node_table["name"][int(np.argmax(both))]
        raise _bad_table("node %s has both a fixed pressure and a demand: give one" % name, name, "node")
    with np.errstate(invalid="ignore"):
        crossed = node_table["pmin"] > node_table["pmax"]
    if crossed.any():
        at = int(np.argmax(crossed))
        name = node_table["name"][at]
        raise _bad_table("node %s: its pmin %.10g kPag is above its pmax %.10g kPag"
                         % (name, node_table["pmin"][at], node_table["pmax"][at]), name, "node")


def _node_values(names, column, values):
    """A node column of ``with_nodes`` as float64, one value a node, read as
    the constructor reads a cell: None or blank text is no value (NaN), a bool
    or text that is not a number is refused naming the node.  A sequence or
    array holds the values in the order of the nodes; a dict maps node names
    to values, and so does a Series indexed by node names (one indexed
    0..n-1 in order holds them in the order of the nodes): a node it does not
    name has no value."""
    pandas = _pandas()
    if isinstance(values, pandas.Series):
        values = _by_index(names, column, values)
    elif isinstance(values, dict):
        values = _by_name(names, column, list(values.keys()), list(values.values()), "dict")
    elif isinstance(values, pandas.DataFrame):
        raise _bad_table("nodes: %s must be one value a node, not a DataFrame of shape %s (give one of its "
                         "columns)" % (column, values.shape))
    shape = _shape(values)
    if shape is not None and len(shape) != 1:
        raise _bad_table("nodes: %s must be one value a node, an array of shape (%d,), not one of shape %s"
                         % (column, len(names), shape))
    if isinstance(values, np.ndarray) and values.dtype.kind == "f":
        read = np.array(values, dtype=np.float64)
    else:
        if isinstance(values, (str, bytes)) or not hasattr(values, "__len__"):
            raise _bad_table("nodes: %s must be one value a node, not %s" % (column, type(values).__name__))
        given = np.empty(len(values), dtype=object)
        given[:] = list(values)
        empty = np.array([cells.is_empty(value) for value in given], dtype=bool)
        read = np.full(len(given), np.nan)
        keyword = cells.NumberKeyword(column)
        try:
            result = keyword.read_column(given[~empty])
        except cells.ColumnError as error:
            raise _bad_table("nodes: %s" % error)
        if result.bad is not None and len(given) == len(names):
            at = int(np.flatnonzero(~empty)[int(np.argmax(result.bad))])
            raise _bad_table("node %s: %s" % (names[at], keyword.reason(given[at])), names[at], "node")
        if result.bad is None:
            read[~empty] = result.values
    if read.shape != (len(names),):
        raise _bad_table("nodes: %s has %d values for %d nodes" % (column, read.size, len(names)))
    return read


def _shape(values):
    """The shape of an array, or of a sequence of sequences (a column given
    as rows); None for anything else."""
    if isinstance(values, np.ndarray):
        return values.shape
    if isinstance(values, (list, tuple)) and values and all(
            isinstance(value, (list, tuple, np.ndarray)) for value in values):
        try:
            return np.shape(values)
        except ValueError:    # rows of unequal lengths
            return None
    return None


def _by_index(names, column, series):
    """The values of a Series in the order of the nodes: by its index where
    that holds node names, by position where it is 0..n-1 in order.  Read by
    position, a Series of node names would give one node's value to another
    wherever its order differs from the nodes'."""
    index = series.index
    if index.nlevels != 1:
        raise _bad_table("nodes: %s is a Series with an index of %d levels: index it by node name"
                         % (column, index.nlevels))
    labels = index.tolist()
    in_order = index.dtype.kind in "iu" and labels == list(range(len(labels)))
    named = bool(labels) and _all_names(names, labels)
    if named and not (in_order and len(labels) == len(names)):
        return _by_name(names, column, labels, series.tolist(), "Series")
    if in_order:
        if named and any(name != str(i) for i, name in enumerate(names)):
            raise _bad_table("nodes: %s is a Series indexed 0..%d, which are both the nodes' positions and, in "
                             "another order, their names: index it by the names as text, or give a list"
                             % (column, len(names) - 1))
        return series.to_numpy()
    return _by_name(names, column, labels, series.tolist(), "Series")


def _preview(labels, count=5):
    """The first few labels of an index, as a message shows them."""
    shown = ", ".join(cells.show(label) for label in labels[:count])
    return "[%s%s]" % (shown, ", ..." if len(labels) > count else "")


def _all_names(names, labels):
    """Whether every label reads as the name of a node."""
    known = set(names)
    for label in labels:
        try:
            if cells.read_name(label) not in known:
                return False
        except cells.CellError:
            return False
    return True


def _by_name(names, column, labels, values, what):
    """``values`` keyed by ``labels`` (node names) in the order of the nodes,
    None for a node not named; refused naming a label that is not a node or
    that names one twice."""
    if not labels:
        raise _bad_table("nodes: %s is an empty %s: it names no node" % (column, what))
    index = dict((name, i) for i, name in enumerate(names))
    ordered = [None] * len(names)
    given = [False] * len(names)
    for label, value in zip(labels, values):
        try:
            name = cells.read_name(label, "a node's name")
        except cells.CellError as error:
            name = None
            reason = str(error)
        if name not in index:
            if name is not None:
                close = closest_name(name, names)
                reason = "node %r is not in nodes%s" % (name, " (did you mean %r?)" % close if close else "")
            if what == "Series":
                raise _bad_table("nodes: %s is a Series whose index is neither node names nor 0..%d in order "
                                 "(%s): %s" % (column, len(names) - 1, _preview(labels), reason))
            raise _bad_table("nodes: %s is a dict of node name to value, and %s" % (column, reason))
        at = index[name]
        if given[at]:
            raise _bad_table("nodes: %s is a %s that names node %s twice" % (column, what, name), name, "node")
        ordered[at], given[at] = value, True
    return ordered


class Network(object):
    """A gas network in engineering units; see the module's documentation for
    its tables.  ``solve()`` returns a NetworkResult; where the network has no
    answer, ``NetworkError`` names the element and the cause.
    ``source_files``: the files its tables were read from (by ``read`` or
    ``read_gaslib``), which its results are never written over."""

    def __init__(self, nodes=None, pipes=None, compressors=None, regulators=None, valves=None,
                 resistors=None, **case):
        # The gas of aga8-detail and gerg-2008: a composition in mol % in
        # place of sg, n2, co2 and hhv (flows then count real standard m3, and
        # the compressors' fuel burns the composition's own ISO 6976 hhv).
        composition = case.pop("composition", None)
        if composition is not None and any(name in case for name in DERIVED_FROM_COMPOSITION):
            raise ValueError(BOTH_GASES)
        percent = composition_values(composition)
        self.source_files = ()    # the files read into the tables, which no result may replace
        self.composition = None if composition is None else dict(composition)
        self._composition = None if percent is None else np.array(percent, dtype=np.float64)
        for name in case:
            if name not in CASE_KEYWORDS:
                if name in FIELD_BY_NAME:
                    raise TypeError("Network() takes %s per element, not as a case keyword" % name)
                raise TypeError("Network() got an unexpected keyword argument %r" % name)
        # With a composition, sg, n2, co2 and hhv are the composition's: the
        # case holds no default for them.
        derived = DERIVED_FROM_COMPOSITION if composition is not None else ()
        self.case = dict((field.name, field.default) for field in FIELDS
                         if field.name in CASE_KEYWORDS and field.name not in derived)
        for name, _ in METHODS:
            self.case[name] = default_method(name, composition is not None)
        for name, value in case.items():
            if name in METHOD_CHOICES:
                self.case[name] = cells.read_method(value, name)
            else:
                self.case[name] = cells.read_number(value, name)
        given = dict(nodes=nodes, pipes=pipes, compressors=compressors, regulators=regulators, valves=valves,
                     resistors=resistors)
        self.tables = dict((table, _read_table(table, given[table], self.case)) for table in TABLE_NAMES)
        if not self.tables["nodes"]["name"]:
            raise _bad_table("a network needs at least one node")
        self._node_index = _check_names(self.tables)
        self._arrays = self._core_arrays()
        status, cause, kind, element = _core.check_network(self._arrays, *self._case_arguments(),
                                                           composition=self._composition)
        if status:
            raise self._error(status, cause, kind, element)

    # --- reading ------------------------------------------------------------

    @classmethod
    def read(cls, folder, **case):
        """A network from a folder of CSV files named after its tables
        (``nodes.csv``, ``pipes.csv``, ``compressors.csv``, ``regulators.csv``,
        ``valves.csv``, ``resistors.csv``); only ``nodes.csv`` is required."""
        pandas = _pandas()
        if not os.path.isdir(folder):
            raise NetworkError("%s is not a folder" % folder, Status.BAD_INPUT)
        known = set(name + ".csv" for name in TABLE_NAMES)
        for entry in sorted(os.listdir(folder)):
            if entry.lower().endswith(".csv") and entry not in known:
                close = closest_name(entry, sorted(known))
                hint = " (did you mean %s?)" % close if close else ""
                raise _bad_table("%s: %s is not a network table%s" % (folder, entry, hint))
        tables = {}
        for table in TABLE_NAMES:
            path = table_file(folder, table)
            if not os.path.exists(path):
                if os.path.islink(path):
                    raise _bad_table(_dangling_link(path))
                if table == "nodes":
                    raise _bad_table("%s: nodes.csv is missing" % folder)
                continue
            header, rows = _read_csv(path)
            tables[table] = pandas.DataFrame(rows, columns=header, dtype=object)
        network = cls(**dict(tables, **case))
        network.source_files = tuple(table_files(folder))
        return network

    @classmethod
    def read_gaslib(cls, net_file, scenario_file=None, controls=None, **case):
        """A network from a GasLib ``.net`` file, its demands from a ``.scn``
        scenario, and device settings from a controls CSV (see
        ``ductrix.gaslib``)."""
        from ductrix import gaslib_reader
        return gaslib_reader.read_network(cls, net_file, scenario_file, controls, case)

    # --- the core's arrays --------------------------------------------------

    def _case_arguments(self):
        values = np.array([self.case.get(field.name, field.default) for field in FIELDS], dtype=np.float64)
        codes = [METHOD_CHOICES[name].index(self.case[name]) for name, _ in METHODS]
        return [values] + codes

    def _core_arrays(self):
        arrays = {}
        for table, columns in TABLES:
            data = self.tables[table]
            for column, kind, _ in columns:
                key = "%s.%s" % (table, column)
                if kind == "node":
                    arrays[key] = np.array([self._node_index[n] for n in data[column]], dtype=np.int64)
                elif kind == "number":
                    arrays[key] = np.ascontiguousarray(data[column], dtype=np.float64)
                elif kind == "flag":
                    arrays[key] = np.array(data[column], dtype=np.int8)
        comp = self.tables["compressors"]
        control = np.zeros(len(comp["name"]), dtype=np.int8)
        value = np.zeros(len(comp["name"]))
        for code, name in enumerate(CONTROLS):
            given = ~np.isnan(arrays["compressors." + name])
            control[given] = code
            value[given] = arrays["compressors." + name][given]
        arrays["compressors.control"] = control
        arrays["compressors.setting"] = value
        return arrays

    def _error(self, status, cause, kind, element):
        cause = ELEMENT_REFERENCE.sub(self._reference_name, cause)
        if kind < 0:
            return NetworkError(cause, status)
        kind_name = ELEMENT_KINDS[kind]
        name = self.tables[TABLE_NAMES[kind]]["name"][element]
        return NetworkError("%s %s: %s" % (kind_name, name, cause), status, name, kind_name)

    def _reference_name(self, match):
        """"{valve 3}" of a core's cause as "valve v3"."""
        kind = match.group(1)
        table = TABLE_NAMES[ELEMENT_KINDS.index(kind)]
        return "%s %s" % (kind, self.tables[table]["name"][int(match.group(2))])

    def __repr__(self):
        sizes = ", ".join("%d %s" % (len(self.tables[t]["name"]), t) for t in TABLE_NAMES
                          if self.tables[t]["name"] or t == "nodes")
        return "<Network of %s>" % sizes

    def with_nodes(self, **columns):
        """A copy of this network with new node columns: ``pressure`` (kPag,
        NaN where the node is not fixed), ``demand`` (std m3/h, NaN read as
        0), ``pmin``, ``pmax`` (kPag, NaN: no bound).  Each is a list or a
        1-D array of one value a node in the order of its nodes, or a dict
        of node name to value, or a pandas Series indexed by node name (or
        by 0..n-1 in order, read as positions); a node that a dict or a
        Series by name leaves out has no value, as a blank cell.  The copy
        shares every other table, checked once, and its core arrays: the
        cheap way to solve many nominations of one network.  The new
        columns are checked as the constructor checks them; NetworkError
        names the node where they do not fit, or the label of a dict or a
        Series that is not a node."""
        nodes = dict(self.tables["nodes"])
        arrays = dict(self._arrays)
        count = len(nodes["name"])
        for column, values in columns.items():
            if column not in NODE_SETTINGS:
                raise TypeError("with_nodes() takes %s, not %r" % (", ".join(NODE_SETTINGS), column))
            values = _node_values(nodes["name"], column, values)
            if column == "demand":
                values[np.isnan(values)] = 0.0
            nodes[column] = values
            arrays["nodes." + column] = values
        _check_node_settings(nodes)
        copy = object.__new__(type(self))
        copy.__dict__.update(self.__dict__)
        copy.tables = dict(self.tables, nodes=nodes)
        copy._arrays = arrays
        status, cause, kind, element = _core.check_network(arrays, *copy._case_arguments(),
                                                           composition=copy._composition)
        if status:
            raise copy._error(status, cause, kind, element)
        return copy

    # --- solving ------------------------------------------------------------

    def solve(self, warm=None):
        """Solve the network: every node pressure and every element flow.

        ``warm``: a NetworkResult of this network (or one of the same
        elements) to start from instead of the flat start; after a small
        change of demands or settings it saves most Newton iterations.
        Returns a NetworkResult; raises NetworkError naming the element and
        the cause where the network has no answer."""
        start = None
        if warm is not None:
            if not isinstance(warm, NetworkResult):
                raise TypeError("warm must be a NetworkResult, not %s" % type(warm).__name__)
            start = warm._start_for(self)
        return NetworkResult(self, self.solve_arrays(start))

    def solve_arrays(self, start=None):
        """The core's answer without tables, for many solves: a dict of
        arrays in element order keyed "table.column" (``nodes.pressure``,
        ``pipes.flow``, ``compressors.power``, ...; the columns of
        NetworkResult, states as the core's codes), ``iterations`` and the
        totals ``supply``, ``demand``, ``fuel``, ``linepack``.  ``start``: such
        an answer of this network or of a copy from ``with_nodes``.  Raises
        NetworkError as ``solve()`` does."""
        out = _core.solve_network(self._arrays, *(self._case_arguments() + [start]),
                                  composition=self._composition)
        if out["status"]:
            raise self._error(out["status"], out["cause"], out["kind"], out["element"])
        return out

    # --- capacity -----------------------------------------------------------

    def capacity(self, nodes, direction="demand"):
        """The largest extra demand (``direction="supply"``: extra supply),
        std m3/h, at a node or at a list of nodes together (shared in
        proportion to their demands), with every node within its pmin and
        pmax and every device within its limits: a ``Capacity`` with the
        value, the binding element and why, and the result at the limit.
        See ``ductrix.capacity``."""
        from ductrix import capacity as search
        return search.capacity(self, nodes, direction)

    def capacities(self, nodes=None, direction="demand", workers=None):
        """Each node's capacity on its own, as ``capacity`` finds it: a
        DataFrame of node, value, binding, kind, limit, reason and solves;
        ``nodes`` None: every exit (each node with a positive demand);
        searched at once on ``workers`` threads (None: every core)."""
        from ductrix import capacity as search
        return search.capacities(self, nodes, direction, workers)


def out_of_bounds(violation):
    """The nodes below their pmin and those above their pmax, from the
    result's ``violation`` column (an array, kPa): two arrays of node
    positions, each the worst first (by how far; equal ones in node order)."""
    violation = np.asarray(violation, dtype=float)
    below = np.flatnonzero(violation < 0)
    above = np.flatnonzero(violation > 0)
    return (below[np.argsort(violation[below], kind="stable")],
            above[np.argsort(-violation[above], kind="stable")])


def _bound_line(nodes, positions, side, bound):
    """One line of a summary: how many nodes lie beyond ``bound`` ("pmin" or
    "pmax"), the worst NAMED_VIOLATIONS by name, pressure and how far, and a
    count of the rest."""
    names, pressure = nodes.index, nodes["pressure"].to_numpy()
    violation, limit = nodes["violation"].to_numpy(), nodes[bound].to_numpy()
    named = ["%s %.2f kPag (%.2f kPa %s %.6g)" % (names[i], pressure[i], abs(violation[i]), side, limit[i])
             for i in positions[:NAMED_VIOLATIONS]]
    rest = len(positions) - len(named)
    if rest:
        named.append("and %d more" % rest)
    return "%d node%s %s %s: %s" % (len(positions), "" if len(positions) == 1 else "s", side, bound,
                                    ", ".join(named))


def _result_labels(network):
    """Each table's index of names and its elements' ends, as the result
    tables take them: made for a network's first result and kept with it
    (its elements and their names are fixed once it is built)."""
    labels = network.__dict__.get("_result_labels")
    if labels is None:
        pandas = _pandas()
        labels = {}
        for table in TABLE_NAMES:
            data = network.tables[table]
            index = pandas.Index(_objects(data["name"]), name="name", dtype=object)
            ends = {} if table == "nodes" else {"from": _column_array(_objects(data["from"])),
                                                "to": _column_array(_objects(data["to"]))}
            labels[table] = (index, ends)
        network._result_labels = labels
    return labels


# Held while a result makes its tables at the first look.
_TABLES_LOCK = threading.Lock()


class NetworkResult(object):
    """A solved network: DataFrames indexed by element name.

    nodes        pressure (kPag), demand (std m3/h; at a fixed-pressure node
                 the flow it supplies, negative), elevation (m), z, density
                 (kg/m3), violation (kPa beyond pmax, positive, or below
                 pmin, negative; 0 within its bounds or without bounds),
                 pmin, pmax (kPag, the node's bounds; NaN: none)
    pipes        from, to, flow (std m3/h, positive from -> to),
                 velocity_from, velocity_to (m/s, signed as the flow),
                 reynolds, regime, dp (kPa, from less to), p_from, p_to
                 (kPag, the pressures at its ends), friction (the Darcy
                 friction factor of its law at its Reynolds number: 64/Re
                 laminar, 4/F^2 of the AGA transmission factor F, or
                 Colebrook-White's; NaN where it carries no flow)
    compressors  from, to, flow (std m3/h through it), ratio (absolute
                 pressures), power (kW), fuel (std m3/h drawn at suction),
                 kappa (the isentropic exponent of the power), state
                 (control or the limit that binds, or off)
    regulators   from, to, flow, state (active, open or closed), dp (kPa)
    valves       from, to, flow
    resistors    from, to, flow, dp (kPa)

    ``totals``: supply and demand (std m3/h into and out of the network at
    its nodes), fuel (std m3/h burnt by compressors) and linepack (std m3 of
    gas held in the pipes).  ``iterations``: Newton iterations taken.
    """

    def __init__(self, network, out):
        _pandas()
        self.network = network
        self._out = out
        self.iterations = int(out["iterations"])
        labels = _result_labels(network)

        def frame(table, columns):
            # A view of the kept index, so that renaming one result's index
            # leaves the others' alone. Every column is this result's own
            # array (the core's, made for this solve, or a copy of what is
            # shared), so the frame takes them as they are: copying and
            # consolidating them cost more than the rest of the tables.
            return labels[table][0].copy(), columns

        def ends(table):
            return dict((end, names.copy()) for end, names in labels[table][1].items())

        nodes = network.tables["nodes"]
        pressure = out["nodes.pressure"]
        # The bounds beside the violation, and each pipe's end pressures:
        # what a reader needs to see which bound a node misses, and by how
        # much, without joining tables.
        pending = {}
        pending["nodes"] = frame("nodes", {
            "pressure": pressure, "demand": out["nodes.demand"],
            "elevation": np.array(nodes["elevation"], dtype=float), "z": out["nodes.z"],
            "density": out["nodes.density"], "violation": out["nodes.violation"],
            "pmin": np.array(nodes["pmin"], dtype=float), "pmax": np.array(nodes["pmax"], dtype=float)})
        arrays = network._arrays
        pending["pipes"] = frame("pipes", dict(ends("pipes"), **{
            "flow": out["pipes.flow"], "velocity_from": out["pipes.velocity_from"],
            "velocity_to": out["pipes.velocity_to"], "reynolds": out["pipes.reynolds"],
            "regime": _column_labels(REGIMES, out["pipes.regime"]), "dp": out["pipes.dp"],
            "p_from": pressure[arrays["pipes.from"]], "p_to": pressure[arrays["pipes.to"]],
            "friction": out["pipes.friction"]}))
        pending["compressors"] = frame("compressors", dict(ends("compressors"), **{
            "flow": out["compressors.flow"], "ratio": out["compressors.ratio"],
            "power": out["compressors.power"], "fuel": out["compressors.fuel"],
            "kappa": out["compressors.kappa"],
            "state": _column_labels(COMPRESSOR_STATES, out["compressors.state"])}))
        pending["regulators"] = frame("regulators", dict(ends("regulators"), **{
            "flow": out["regulators.flow"],
            "state": _column_labels(REGULATOR_STATES, out["regulators.state"]),
            "dp": out["regulators.dp"]}))
        pending["valves"] = frame("valves", dict(ends("valves"), flow=out["valves.flow"]))
        pending["resistors"] = frame("resistors", dict(ends("resistors"), flow=out["resistors.flow"],
                                                       dp=out["resistors.dp"]))
        # The DataFrames themselves cost more than the rest of a result (a
        # third of the Python side of a solve): made at the first look at
        # any table, from the index and columns made here.
        self._pending_tables = pending
        self.totals = {"supply": float(out["supply"]), "demand": float(out["demand"]),
                       "fuel": float(out["fuel"]), "linepack": float(out["linepack"])}

    def __getattr__(self, name):
        # Only for attributes not yet set: a table before its first look.
        # Threads may look at one result at once (capacities do): the
        # tables are made once, under a lock.
        with _TABLES_LOCK:
            pending = self.__dict__.get("_pending_tables")
            if pending is not None and name in pending:
                pandas = _pandas()
                for table, (index, columns) in pending.items():
                    if table not in self.__dict__:  # a table set before its first look stays as set
                        self.__dict__[table] = pandas.DataFrame(columns, index=index, copy=False)
                del self.__dict__["_pending_tables"]
        if name not in self.__dict__:
            raise AttributeError("%r object has no attribute %r" % (type(self).__name__, name))
        return self.__dict__[name]

    def __dir__(self):
        return sorted(set(object.__dir__(self)) | set(self.__dict__.get("_pending_tables", ())))

    def _start_for(self, network):
        """The solved state as a start for ``network``: node pressures,
        device flows and the compressors' and regulators' states by name
        (elements it does not have start flat)."""
        def by_name(column, table):
            return column.reindex(_objects(network.tables[table]["name"])).to_numpy(dtype=float)

        def states(table, names):
            codes = getattr(self, table)["state"].map(dict((name, code) for code, name in enumerate(names)))
            return np.nan_to_num(by_name(codes, table), nan=-1).astype(np.int8)

        start = {"nodes.pressure": by_name(self.nodes["pressure"], "nodes")}
        for table in ELEMENT_TABLES:
            start[table + ".flow"] = by_name(getattr(self, table)["flow"], table)
        start["compressors.state"] = states("compressors", COMPRESSOR_STATES)
        start["regulators.state"] = states("regulators", REGULATOR_STATES)
        return start

    def tables(self):
        """The result tables by name, in table order."""
        return dict((table, getattr(self, table)) for table in TABLE_NAMES)

    def __repr__(self):
        return "<NetworkResult: %d nodes, %d iterations>" % (len(self.nodes), self.iterations)

    def summary(self):
        """The result in a few lines of text: totals, the lowest and highest
        pressure nodes, compressors, regulators, and the nodes below their
        pmin and those above their pmax, a line each: their count and the
        worst few (NAMED_VIOLATIONS) by name, pressure and how far, e.g.
        "2 nodes below pmin: city 2050.24 kPag (949.76 kPa below 3000),
        plant ..."; "no pressure bound violated" where none is."""
        t = self.totals
        lines = ["network solved in %d Newton iterations" % self.iterations,
                 "supply %.6g std m3/h, demand %.6g std m3/h, fuel %.6g std m3/h, linepack %.6g std m3"
                 % (t["supply"], t["demand"], t["fuel"], t["linepack"])]
        pressure = self.nodes["pressure"]
        if len(pressure):
            lines.append("lowest pressure %.2f kPag at node %s; highest %.2f kPag at node %s"
                         % (pressure.min(), pressure.idxmin(), pressure.max(), pressure.idxmax()))
        for name, row in self.compressors.iterrows():
            lines.append("compressor %s: %.6g std m3/h, ratio %.4f, %.6g kW, fuel %.6g std m3/h, %s"
                         % (name, row["flow"], row["ratio"], row["power"], row["fuel"], row["state"]))
        for name, row in self.regulators.iterrows():
            lines.append("regulator %s: %.6g std m3/h, %s, dp %.2f kPa" % (name, row["flow"], row["state"],
                                                                         row["dp"]))
        below, above = out_of_bounds(self.nodes["violation"])
        if len(below):
            lines.append(_bound_line(self.nodes, below, "below", "pmin"))
        if len(above):
            lines.append(_bound_line(self.nodes, above, "above", "pmax"))
        if not len(below) and not len(above):
            lines.append("no pressure bound violated")
        return "\n".join(lines)

    def to_dict(self):
        """The result as plain Python: totals, iterations and each table as a
        list of records (name first)."""
        out = {"iterations": self.iterations, "totals": dict(self.totals)}
        for table in TABLE_NAMES:
            frame = getattr(self, table).reset_index()
            records = frame.to_dict("records")
            for record in records:
                for key, value in record.items():
                    if isinstance(value, float) and math.isnan(value):
                        record[key] = None
                    elif isinstance(value, np.generic):
                        record[key] = value.item()
            out[table] = records
        return out

    def to_json(self, path=None, **options):
        """The result as JSON text (to_dict()); with ``path``, written there
        whole or not at all, and not over a file the network was read from."""
        text = json.dumps(self.to_dict(), **options)
        if path is None:
            return text
        output = Output(path, inputs=self.network.source_files)
        try:
            with open(output.name, "w") as target:
                target.write(text)
        except BaseException:
            output.discard()
            raise
        output.commit()
        return text

    def to_html(self, path, title=None):
        """One self-contained interactive page of the network at its
        coordinates, coloured as its drawing (``--plot``): pan, zoom, and
        every node's and element's results on hovering; written to ``path``
        whole or not at all, and not over a file the network was read from.
        ``title`` heads the page.  Needs plotly (pip install 'ductrix[html]')."""
        from ductrix import network_html
        network_html.save(self, path, title=title)

    def to_csv(self, folder):
        """One CSV per table (``nodes.csv``, ``pipes.csv``, ...) and
        ``totals.csv`` in ``folder`` (made if absent), every file whole or
        none of them, and none over a file the network was read from."""
        with Outputs(inputs=self.network.source_files) as outputs:
            self.write_csv(csv_outputs(folder, outputs))

    def write_csv(self, files):
        """Write the tables of ``to_csv`` to the outputs ``csv_outputs`` gave."""
        for table in TABLE_NAMES:
            output = files[table]
            try:
                with output.open("w") as target:
                    getattr(self, table).to_csv(target)
            except OSError as error:
                raise output.error(error)
        output = files["totals"]
        units = {"supply": "std m3/h", "demand": "std m3/h", "fuel": "std m3/h", "linepack": "std m3"}
        try:
            with output.open("w") as target:
                target.write("quantity,value,unit\n")
                for key in ("supply", "demand", "fuel", "linepack"):
                    target.write("%s,%r,%s\n" % (key, self.totals[key], units[key]))
        except OSError as error:
            raise output.error(error)


def csv_outputs(folder, outputs, what="output"):
    """The files of ``NetworkResult.to_csv`` in ``folder`` (made if absent)
    as members of ``outputs`` (a ``files.Outputs`` group), keyed by table:
    checked against the group's inputs before any work, written by
    ``write_csv`` and committed with the group's other files."""
    outputs.folder(folder, what)
    return dict((table, outputs.add(table_file(folder, table), what)) for table in TABLE_NAMES + ("totals",))


def table_file(folder, table):
    """The CSV file of a table in a network folder."""
    return os.path.join(folder, table + ".csv")


def table_files(folder):
    """The CSV files of a network folder that ``Network.read`` reads."""
    return [path for path in (table_file(folder, table) for table in TABLE_NAMES) if os.path.exists(path)]

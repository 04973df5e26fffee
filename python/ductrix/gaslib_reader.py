"""The reader of GasLib files: a ``.net`` network file, a ``.scn``
nomination and controls read into the tables of a network (GasLibTables),
with the defaults that make an instance solvable.  It builds on the tables'
definition (ductrix.network_tables), not on the network model, which reads
GasLib files through it (``Network.read_gaslib``).  Its units, elements,
defaults and nominations are described with the public face,
ductrix.gaslib."""

import csv
import copy
import difflib
import math
import os
import xml.etree.ElementTree as ElementTree
from collections import OrderedDict, namedtuple

import numpy as np

from ductrix import _core, cells
from ductrix.gas import gas_quality
from ductrix.network_tables import (CASE_KEYWORDS, COLUMNS, CONTROLS, FLAG_TEXT, NODE_SETTINGS, TABLE_NAMES, TABLES,
                                    NetworkError)
from ductrix.pipeline import COMPOSITION_METHODS, DERIVED_FROM_COMPOSITION, FIELDS
from ductrix.status import SolveError, Status

ATMOSPHERE = 101.325                   # kPa
NORMAL_TO_STANDARD = 288.15 / 273.15   # volume at 15 degC per volume at 0 degC, same pressure
AIR_NORMAL_DENSITY = 1.292923          # kg/m3, dry air at 0 degC and 101.325 kPa

# Each unit as (scale, offset) to the table model's unit: value x scale + offset.
PRESSURE = {"bar": (100.0, -ATMOSPHERE), "barg": (100.0, 0.0), "Pa": (1e-3, -ATMOSPHERE),
            "kPa": (1.0, -ATMOSPHERE), "MPa": (1e3, -ATMOSPHERE)}
LENGTH_M = {"m": 1.0, "meter": 1.0, "km": 1e3, "mm": 1e-3, "cm": 1e-2}
KM = dict((unit, (scale / 1e3, 0.0)) for unit, scale in LENGTH_M.items())
MM = dict((unit, (scale * 1e3, 0.0)) for unit, scale in LENGTH_M.items())
UM = dict((unit, (scale * 1e6, 0.0)) for unit, scale in LENGTH_M.items())
METRES = dict((unit, (scale, 0.0)) for unit, scale in LENGTH_M.items())
FLOW = {"1000m_cube_per_hour": (1e3 * NORMAL_TO_STANDARD, 0.0),
        "m_cube_per_hour": (NORMAL_TO_STANDARD, 0.0)}
TEMPERATURE = {"Celsius": (1.0, 0.0), "K": (1.0, -273.15)}
CALORIFIC = {"MJ_per_m_cube": (1.0 / NORMAL_TO_STANDARD, 0.0),
             "kJ_per_m_cube": (1e-3 / NORMAL_TO_STANDARD, 0.0)}
DENSITY = {"kg_per_m_cube": (1.0, 0.0)}
NUMBER = {None: (1.0, 0.0)}

NODE_KINDS = ("source", "sink", "innode")

# The default control of a compressor station: a ratio that makes it idle.
IDLE_RATIO = 1.0

# Gas keywords a GasLib file does not give: they keep ductrix's defaults.
NOT_IN_GASLIB = ("eta", "n2", "co2")
# The gas a composition (mol % by component, the gas of aga8-detail and
# gerg-2008) replaces: the file's density and calorific value, and n2 and co2.
COMPOSITION = "composition"
REPLACED_BY_COMPOSITION = ("sg", "hhv")
COMPOSITION_DEFAULT_METHOD = "gerg-2008"
# The keywords of a read: the network's case keywords and the composition.
READ_KEYWORDS = CASE_KEYWORDS + (COMPOSITION,)

# The columns of each table a controls row may set: all but its name and ends.
CONTROL_COLUMNS = OrderedDict((table, tuple(column for column in COLUMNS[table]
                                            if column not in ("name", "from", "to")))
                              for table in TABLE_NAMES)
COMPRESSOR_DEFAULTS = dict((column, default) for column, _, default in dict(TABLES)["compressors"])
# The columns of a station that GasLib does not give, and what it takes.
STATION_DEFAULTS = (
    ("efficiency", "efficiency %g, the network's default" % COMPRESSOR_DEFAULTS["efficiency"]),
    ("fuel_rate", "fuel_rate %g, the network's default" % COMPRESSOR_DEFAULTS["fuel_rate"]),
    ("kappa", "kappa %g, the network's isentropic exponent where the gas method knows no heat capacities"
     % _core.ISENTROPIC_EXPONENT),
)
# Columns of which an element holds exactly one: setting one drops the others.
EXCLUSIVE = {"nodes": ("pressure", "demand"), "compressors": CONTROLS}

# The element named in messages, for each table.
ELEMENT_WORD = {"nodes": "node", "pipes": "pipe", "compressors": "compressor",
                "regulators": "regulator", "valves": "valve", "resistors": "resistor"}


class GasLibError(NetworkError):
    """A GasLib or controls file that cannot be read, in one line naming the
    file and the element (``.element``, its id, where there is one)."""

    def __init__(self, message, element=None, kind=None):
        NetworkError.__init__(self, message, Status.BAD_INPUT, element, kind)

    def __reduce__(self):
        return (self.__class__, (str(self), self.element, self.kind))


# Its public home is ductrix.gaslib, which imports it: tracebacks, pickles
# and the API reference name it there.
GasLibError.__module__ = "ductrix.gaslib"


class GasLibTables(namedtuple("GasLibTables", "tables case defaults title")):
    """A GasLib instance as network tables: ``tables`` maps nodes, pipes,
    compressors, regulators, valves and resistors to lists of dicts; ``case``
    the gas keywords read from the file (and those given); ``defaults`` one
    line for each default applied; ``title`` the file's title."""

    __slots__ = ()

    def build(self, network_class):
        """The instance as a network of ``network_class`` (ductrix.Network
        or one that takes the same arguments), with the lines of
        ``defaults`` as its ``defaults_applied``."""
        arguments = dict(self.tables)
        arguments.update(self.case)
        network = network_class(**arguments)
        network.defaults_applied = list(self.defaults)
        return network


def read_network(network_class, net_file, scenario_file=None, controls=None, case=None):
    """``read(net_file, scenario_file, controls, **case)`` built as a
    network of ``network_class``: what ``Network.read_gaslib`` returns.
    The defaults applied are its ``defaults_applied``, one line each; the
    files read its ``source_files``."""
    built = read(net_file, scenario_file, controls, **(case or {})).build(network_class)
    built.source_files = _paths(net_file, scenario_file, controls)
    return built


def _paths(*sources):
    """The sources that are files (controls may be rows instead)."""
    return tuple(source for source in sources if isinstance(source, (str, os.PathLike)))


class NominationReader(object):
    """One GasLib network read once, for many nominations, each built as a
    network of the class ``network`` (see ductrix.gaslib.Nominations, which
    builds ductrix.Network by default)."""

    def __init__(self, net_file, controls=None, network=None, **case):
        _check_case(case)
        self.path = net_file
        self._given = case
        self._class = network
        self._reader = _Reader(net_file)
        self._reader.read_network()
        self._reader.root = None     # read; the copies need none of the XML
        self._controls = None if controls is None else _control_rows(controls)
        self._controls_file = controls
        self._base = None            # (case, Network) of the first network built

    @property
    def node_names(self):
        """The network's node names, in the order of the .net file."""
        return [row["name"] for row in self._reader.tables["nodes"]]

    @property
    def compressor_names(self):
        """The network's compressor names, in the order of the .net file."""
        return [row["name"] for row in self._reader.tables["compressors"]]

    def read(self, scenario, data=None, stop=None):
        """The GasLibTables of the nomination ``scenario`` (a path, or the
        name that messages give it when ``data`` holds its bytes); setting
        the event ``stop`` stops its reading (Stopped)."""
        # A nomination changes nodes alone; the controls may change any table.
        reader = self._reader.copy(None if self._controls is not None else ("nodes",))
        _Scenario(scenario, reader, data, stop).apply()
        reader.set_gas(self._given)
        if self._controls is not None:
            _apply_controls(self._controls, reader)
        reader.choose_supply()
        return GasLibTables(reader.tables, reader.case, reader.default_lines(), reader.title)

    def network(self, scenario, data=None, stop=None):
        """The nomination ``scenario`` as a network; its
        ``defaults_applied`` lists the defaults applied."""
        instance = self.read(scenario, data, stop)
        sources = _paths(self.path, self._controls_file, scenario if data is None else None)
        base = self._base
        if base is None or base[0] != instance.case:
            network = instance.build(self._class)
            network.source_files = sources
            if base is None:
                self._base = (instance.case, network)
            return network
        # A column at a time: far cheaper than one array of rows.
        nodes = instance.tables["nodes"]
        network = base[1].with_nodes(**dict(
            (column, np.array([row.get(column, math.nan) for row in nodes], dtype=np.float64))
            for column in NODE_SETTINGS))
        network.defaults_applied = list(instance.defaults)
        network.source_files = sources
        return network


def _check_case(case):
    for name in case:
        if name not in READ_KEYWORDS:
            raise TypeError("read() got an unexpected keyword argument %r (the case keywords: %s)"
                            % (name, ", ".join(READ_KEYWORDS)))


def read(net_file, scenario_file=None, controls=None, **case):
    """Read a GasLib ``.net`` file, and optionally a ``.scn`` nomination and
    controls, into GasLibTables.  ``case``: gas and method keywords that
    replace what the file gives (``z_method="ideal"``, ``temp=15``)."""
    _check_case(case)
    reader = _Reader(net_file)
    reader.read_network()
    if scenario_file is not None:
        _Scenario(scenario_file, reader).apply()
    reader.set_gas(case)
    if controls is not None:
        _apply_controls(controls, reader)
    reader.choose_supply()
    return GasLibTables(reader.tables, reader.case, reader.default_lines(), reader.title)


# --- reading XML -------------------------------------------------------------

def _local(tag):
    """A tag without its namespace."""
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


# The bytes handed to the XML parser at a time while its events keep coming.
FEED_BYTES = 1 << 16
# The events that show the parser has moved past a token.
PARSE_EVENTS = ("start", "end", "comment", "pi")


class Stopped(Exception):
    """Reading was stopped from outside (a run being interrupted)."""


Stopped.__module__ = "ductrix.gaslib"


def _parse(path, data=None, stop=None):
    """The file's root element (of ``data``, the file's bytes, where given),
    every tag without its namespace (comments' tags as the empty string).
    ``stop``: an event whose setting stops the reading (raises Stopped)."""
    try:
        if data is None:
            with open(path, "rb") as handle:
                root = _feed(handle.read, stop)
        else:
            view = memoryview(data)
            position = [0]

            def read(size):
                start = position[0]
                position[0] = min(start + size, len(view))
                return view[start:position[0]].tobytes()
            root = _feed(read, stop)
    except ElementTree.ParseError as error:
        raise GasLibError("%s: not well-formed XML: %s" % (path, error))
    except OSError as error:
        raise GasLibError("cannot read %s: %s" % (path, error.strerror or error))
    for element in root.iter():
        element.tag = _local(element.tag)
    return root


def _feed(read, stop=None):
    """The root element of the XML that ``read(size)`` gives, in time linear
    in its length.

    The parser keeps a token that a piece of input leaves unfinished (a
    comment, a tag with its attributes) and scans it again from its start
    with the next piece: fed in pieces of one size, a token of n bytes costs
    n squared over that size.  So while no event comes, each piece is as
    long as everything fed since the last event: the pieces grow
    geometrically over a long token, and every byte is scanned a bounded
    number of times.  Between pieces, ``stop`` (an event) is honoured, and
    so are signals (Ctrl-C) in the main thread.  An input of one piece (a
    nomination, as a rule) is parsed at once, without events."""
    _check_stop(stop)
    first = read(FEED_BYTES)
    second = read(FEED_BYTES) if first else b""
    if not second:
        parser = ElementTree.XMLParser()
        parser.feed(first)
        return parser.close()
    parser = ElementTree.XMLPullParser(PARSE_EVENTS)
    root = None
    quiet = 0            # bytes fed since the last event
    piece = first
    while piece:
        parser.feed(piece)
        events = 0
        for event, element in parser.read_events():
            events += 1
            if root is None and event == "start":
                root = element
        quiet = 0 if events else quiet + len(piece)
        _check_stop(stop)
        piece, second = (second, None) if second is not None else (read(max(FEED_BYTES, quiet)), None)
    parser.close()
    for event, element in parser.read_events():
        if root is None and event == "start":
            root = element
    return root


def _check_stop(stop):
    if stop is not None and stop.is_set():
        raise Stopped()


class _File(object):
    """One GasLib file: values read with their units, errors naming the file."""

    def __init__(self, path, data=None, stop=None):
        self.path = path
        self.root = _parse(path, data, stop)

    def error(self, element, text):
        return GasLibError("%s: %s: %s" % (self.path, _describe(element), text), element.get("id"),
                           element.tag)

    def children(self, element, name):
        return element.findall(name)

    def quantity(self, element, name, units, required=True, unit=None):
        """The child ``name`` of ``element`` (``<name value=".." unit=".."/>``)
        in the table model's unit, or None when absent and not required."""
        found = self.children(element, name)
        if not found:
            if required:
                raise self.error(element, "%s is missing" % name)
            return None
        if len(found) > 1:
            raise self.error(element, "%s is given %d times" % (name, len(found)))
        return self.value(element, found[0], name, units, unit)

    def value(self, element, child, name, units, default_unit=None):
        """A value in the table model's unit; ``default_unit`` is taken for a
        value without one."""
        unit = child.get("unit", default_unit)
        if unit not in units:
            if unit is None:
                raise self.error(element, "%s has no unit" % name)
            if not any(units):
                raise self.error(element, "%s takes no unit, not %r" % (name, unit))
            raise self.error(element, "%s: unknown unit %r (known: %s)"
                             % (name, unit, ", ".join(sorted(u for u in units if u))))
        text = child.get("value")
        if text is None:
            raise self.error(element, "%s has no value" % name)
        number = _number(text)
        if number is None:
            raise self.error(element, "%s value %r is not a number" % (name, text))
        scale, offset = units[unit]
        return number * scale + offset

    def coordinate(self, element, name):
        text = element.get(name)
        if text is None:
            return None
        number = _number(text)
        if number is None:
            raise self.error(element, "%s %r is not a number" % (name, text))
        return number


def _number(text):
    try:
        number = float(text)
    except (TypeError, ValueError):
        return None
    return number if math.isfinite(number) else None


def _describe(element):
    name = element.get("id")
    return "%s %r" % (element.tag, name) if name is not None else "<%s>" % element.tag


class _Reader(_File):
    """The network file, read into tables, and the defaults applied to it."""

    def __init__(self, path):
        _File.__init__(self, path)
        if self.root.tag != "network":
            raise GasLibError("%s: not a GasLib network file (its root element is <%s>, not "
                              "<network>)" % (path, self.root.tag))
        self.tables = OrderedDict((table, []) for table in CONTROL_COLUMNS)
        self.index = {}            # name -> (table, row)
        self.kind = {}             # node name -> source, sink, innode
        self.gas = []              # (source name, {temp, hhv, sg})
        self.flow_max = {}         # source name -> flowMax, std m3/h
        self.injection = {}        # node name -> nominated inflow, std m3/h
        self.defaults = OrderedDict()   # (table, name, column) -> text
        self.case = {}
        self.scenario = False
        self.highest = {}            # node name -> its own pressureMax, or the nomination's if lower
        self.station_outlets = []    # (pressureOutMax, station name) of every compressor station
        self.controlled = set()      # (name, column) set by the controls
        self.unitless_heights = []   # nodes whose height is read in metres for want of a unit
        titles = [child.text for child in self.root.iter("title")]
        self.title = (titles[0] or "").strip() if titles else os.path.basename(path)

    def copy(self, tables=None):
        """A copy whose tables and settings can take a nomination and
        controls without changing this reader; of ``tables`` (default: all)
        its rows are copies, the other tables' rows shared."""
        other = copy.copy(self)
        other.tables = OrderedDict(self.tables)
        other.index = dict(self.index)
        for table in self.tables if tables is None else tables:
            other.tables[table] = [dict(row) for row in self.tables[table]]
            other.index.update((row["name"], (table, row)) for row in other.tables[table])
        for name in ("injection", "defaults", "case", "highest"):
            setattr(other, name, copy.copy(getattr(self, name)))
        other.controlled = set(self.controlled)
        return other

    def section(self, name):
        found = self.root.findall(name)
        if len(found) != 1:
            raise GasLibError("%s: the network needs one <%s> section, not %d"
                              % (self.path, name, len(found)))
        return found[0]

    def add(self, table, element, row):
        name = row["name"]
        if name in self.index:
            raise self.error(element, "the id is used twice")
        self.index[name] = (table, row)
        self.tables[table].append(row)

    def read_network(self):
        for element in self.section("nodes"):
            kind = element.tag
            if not kind:
                continue   # comments
            if kind not in NODE_KINDS:
                raise self.error(element, "unknown node kind (known: %s)" % ", ".join(NODE_KINDS))
            self.read_node(element, kind)
        for element in self.section("connections"):
            kind = element.tag
            if not kind:
                continue
            if kind not in ARC_READERS:
                raise self.error(element, "unknown connection kind (known: %s)"
                                 % ", ".join(sorted(ARC_READERS)))
            ARC_READERS[kind](self, element)
        if not self.tables["nodes"]:
            raise GasLibError("%s: the network has no nodes" % self.path)

    def read_node(self, element, kind):
        name = self.identity(element)
        elevation = self.quantity(element, "height", METRES, required=False, unit="m")
        row = {"name": name, "elevation": elevation or 0.0, "demand": 0.0}
        if elevation is not None and any(child.get("unit") is None
                                         for child in self.children(element, "height")):
            self.unitless_heights.append(name)
        for axis in ("x", "y"):
            value = self.coordinate(element, axis)
            if value is not None:
                row[axis] = value
        for column, tag in (("pmin", "pressureMin"), ("pmax", "pressureMax")):
            value = self.quantity(element, tag, PRESSURE, required=False)
            if value is not None:
                row[column] = value
                if column == "pmax":
                    self.highest[name] = value
        self.add("nodes", element, row)
        self.kind[name] = kind
        if kind == "source":
            gas = {}
            for column, tag, units in GAS_VALUES:
                value = self.quantity(element, tag, units, required=False)
                if value is not None:
                    gas[column] = value
            if "sg" in gas:
                gas["sg"] /= AIR_NORMAL_DENSITY
            self.gas.append((name, gas))
            self.flow_max[name] = self.quantity(element, "flowMax", FLOW, required=False)

    def identity(self, element):
        name = element.get("id")
        if not name:
            raise self.error(element, "no id")
        return name

    def ends(self, element):
        row = {"name": self.identity(element)}
        for end in ("from", "to"):
            node = element.get(end)
            if node is None:
                raise self.error(element, "no %r node" % end)
            if self.kind.get(node) is None:
                raise self.error(element, "its %r node %r is not a node of the network" % (end, node))
            row[end] = node
        if row["from"] == row["to"]:
            raise self.error(element, "it joins node %r to itself" % row["from"])
        return row

    def read_pipe(self, element):
        row = self.ends(element)
        row["leng"] = self.quantity(element, "length", KM)
        row["diam"] = self.quantity(element, "diameter", MM)
        rough = self.quantity(element, "roughness", UM, required=False)
        if rough is not None:
            row["rough"] = rough
        self.add("pipes", element, row)

    def read_short_pipe(self, element):
        row = self.ends(element)
        row["open"] = True
        self.add("valves", element, row)
        self.note("valves", row["name"], "kind", "short pipe %s: an open valve (no resistance)"
                  % row["name"])

    def read_valve(self, element):
        row = self.ends(element)
        row["open"] = True
        self.add("valves", element, row)
        self.note("valves", row["name"], "open", "valve %s: open" % row["name"])

    def read_control_valve(self, element):
        row = self.ends(element)
        row["setpoint"], why = self.outlet_pressure(element, row)
        self.add("regulators", element, row)
        self.note("regulators", row["name"], "setpoint", "regulator %s: setpoint %s kPag (%s)"
                  % (row["name"], _kpag(row["setpoint"]), why))

    def read_resistor(self, element):
        row = self.ends(element)
        row["zeta"] = self.quantity(element, "dragFactor", NUMBER)
        row["diam"] = self.quantity(element, "diameter", MM)
        self.add("resistors", element, row)

    def read_compressor(self, element):
        row = self.ends(element)
        row["ratio"] = IDLE_RATIO
        bounds = []
        for end, column, tag, tighter in (("from", "pmin", "pressureInMin", max),
                                          ("to", "pmax", "pressureOutMax", min)):
            value = self.quantity(element, tag, PRESSURE, required=False)
            if value is not None:
                if end == "to":
                    self.station_outlets.append((value, row["name"]))
                node = self.index[row[end]][1]
                node[column] = tighter(value, node.get(column, value))
                bounds.append("its %s %s kPag bounds its %s node %s" % (
                    tag, _kpag(value), "suction" if end == "from" else "discharge", row[end]))
        self.add("compressors", element, row)
        self.note("compressors", row["name"], "ratio", "compressor %s: ratio %g (idle: it passes the "
                  "gas at its suction pressure)%s" % (row["name"], IDLE_RATIO,
                                                     "; " + ", ".join(bounds) if bounds else ""))

    def outlet_pressure(self, element, row):
        """The default outlet pressure of a device: the lower of its own
        pressureOutMax and its outlet node's pmax, and why."""
        candidates = []
        own = self.quantity(element, "pressureOutMax", PRESSURE, required=False)
        if own is not None:
            candidates.append((own, "its pressureOutMax"))
        node_max = self.index[row["to"]][1].get("pmax")
        if node_max is not None:
            candidates.append((node_max, "the pressureMax of its outlet %s" % row["to"]))
        if not candidates:
            raise self.error(element, "neither a pressureOutMax nor its outlet node's pressureMax "
                                      "gives it a set point")
        return min(candidates, key=lambda candidate: candidate[0])

    def note(self, table, name, column, text):
        self.defaults[(table, name, column)] = text

    # -- the gas ---------------------------------------------------------------

    def set_gas(self, given):
        """The case: the sources' gas, mixed by nominated inflow where they
        differ, then the keywords given.  A composition given replaces the
        file's gas: sg, n2, co2 and hhv (by ISO 6976:2016) are the
        composition's, the file's density and calorific value (of its own
        gas) give way."""
        composition = given.get(COMPOSITION)
        for column in ("temp", "hhv", "sg"):
            values = [(name, gas[column]) for name, gas in self.gas if column in gas]
            if not values or column in given:
                continue
            if composition is not None and column in REPLACED_BY_COMPOSITION:
                continue
            distinct = sorted(set(value for _, value in values))
            if len(distinct) == 1:
                self.case[column] = distinct[0]
                continue
            weights = [self.injection.get(name, 0.0) for name, _ in values]
            if sum(weights) > 0:
                how = "their mean weighted by nominated inflow"
            else:
                weights, how = [1.0] * len(values), "their mean (no nomination to weigh them)"
            self.case[column] = sum(w * v for w, (_, v) in zip(weights, values)) / sum(weights)
            self.note("case", column, column, "gas %s: the sources differ (%g to %g): %s, %.6g"
                      % (column, distinct[0], distinct[-1], how, self.case[column]))
        if composition is not None:
            self.note("case", COMPOSITION, COMPOSITION, self.composition_line(composition, given))
        not_given = NOT_IN_GASLIB if composition is None else \
            tuple(name for name in NOT_IN_GASLIB if name not in DERIVED_FROM_COMPOSITION)
        absent = [field for field in FIELDS if field.name in not_given and field.name not in given]
        if absent:
            self.note("case", "gas", "gas", "gas %s: not given by GasLib, ductrix's defaults" % ", ".join(
                "%s %g%s" % (field.name, field.default, " " + field.unit if field.unit else "")
                for field in absent))
        self.case.update(given)

    def composition_line(self, composition, given):
        """The default line saying that a composition replaces the file's gas."""
        try:
            shown = ", ".join("%s %g" % (name, float(value)) for name, value in dict(composition).items())
        except (TypeError, ValueError, AttributeError):
            shown = repr(composition)    # the network refuses it, naming the cause
        replaced = []
        for column in REPLACED_BY_COMPOSITION:
            values = sorted(set(gas[column] for _, gas in self.gas if column in gas))
            if values:
                replaced.append("%s %s%s" % (column, " to ".join("%.6g" % value for value in
                                                                 sorted(set((values[0], values[-1])))),
                                               " MJ/m3" if column == "hhv" else ""))
        if "hhv" in given:
            try:
                hhv = "hhv %g MJ/m3 as given" % float(given["hhv"])
            except (TypeError, ValueError):
                hhv = "hhv %r as given" % (given["hhv"],)    # the network refuses it, naming the cause
        else:
            # The composition's own superior calorific value, by ISO 6976:2016
            # on the real standard m3 of the case's method (GERG-2008 without one).
            method = given.get("z_method", COMPOSITION_DEFAULT_METHOD)
            try:
                hhv = "hhv %.6g MJ/m3 (ISO 6976:2016 at 15 degC by %s)" % (
                    gas_quality(composition, method).hhv, method)
            except (TypeError, ValueError, SolveError):
                hhv = "hhv the composition's"    # the network refuses the composition, naming the cause
        return "gas: the composition given (%s mol %%) replaces the file's gas%s: sg, n2, co2 and hhv are " \
               "the composition's, %s" % (shown, " (%s)" % ", ".join(replaced) if replaced else "", hhv)

    # -- the supply ------------------------------------------------------------

    def choose_supply(self):
        """Where nothing fixes a pressure, the entry of the largest inflow
        (the source of the largest flowMax without a nomination) supplies the
        network at its pressureMax."""
        nodes = self.tables["nodes"]
        if any("pressure" in row for row in nodes):
            return
        if self.scenario:
            # A demand the controls give is kept: that node does not supply.
            candidates = [(self.injection[row["name"]], index, row) for index, row in enumerate(nodes)
                          if self.injection.get(row["name"], 0.0) > 0
                          and (row["name"], "demand") not in self.controlled]
            why = "the entry of the largest nominated inflow"
        else:
            candidates = [(self.flow_max.get(row["name"]) or 0.0, index, row)
                          for index, row in enumerate(nodes) if self.kind[row["name"]] == "source"
                          and (row["name"], "demand") not in self.controlled]
            why = "the source of the largest flowMax"
        if not candidates:
            raise GasLibError("%s: no entry to supply the network: fix a node's pressure in the "
                              "controls" % self.path)
        # The largest first; of equals, the first in the file.
        _, _, row = max(candidates, key=lambda candidate: (candidate[0], -candidate[1]))
        if row["name"] not in self.highest:
            raise GasLibError("%s: node %r supplies the network (%s) but has no pressureMax: "
                              "fix its pressure in the controls" % (self.path, row["name"], why))
        row["pressure"], level = self.highest[row["name"]], "its highest allowed pressure"
        if self.station_outlets:
            cap, station = min(self.station_outlets)
            if cap < row["pressure"]:
                level = "%s's pressureOutMax, the lowest of the stations, below its own highest " \
                        "allowed %s kPag" % (station, _kpag(row["pressure"]))
                row["pressure"] = cap
        nominated = row.pop("demand", 0.0)
        self.note("nodes", row["name"], "pressure",
                  "node %s: supplies the network at %s kPag (%s; %s), its flow solved%s"
                  % (row["name"], _kpag(row["pressure"]), level, why,
                     " in place of the nominated %s std m3/h" % _flow(-nominated) if nominated else ""))

    def default_lines(self):
        lines = list(self.defaults.values())
        # A composition without a method is the gas of GERG-2008.
        method = self.case.get("z_method", COMPOSITION_DEFAULT_METHOD if COMPOSITION in self.case else None)
        for column, text in STATION_DEFAULTS:
            if column == "kappa" and method in COMPOSITION_METHODS:
                text = "kappa the gas's isentropic exponent at suction, by %s" % method
            left = [row["name"] for row in self.tables["compressors"] if column not in row]
            if left:
                lines.append("compressors %s: %s" % (_names(left), text))
        if self.unitless_heights:
            count = len(self.unitless_heights)
            lines.append("heights without a unit read in metres (%d node%s: %s)" % (
                count, "" if count == 1 else "s", _names(self.unitless_heights)))
        if not self.scenario:
            lines.append("no nomination: every entry and exit at zero flow but the supply")
        return lines


GAS_VALUES = (("temp", "gasTemperature", TEMPERATURE), ("hhv", "calorificValue", CALORIFIC),
              ("sg", "normDensity", DENSITY))

ARC_READERS = {
    "pipe": _Reader.read_pipe,
    "shortPipe": _Reader.read_short_pipe,
    "valve": _Reader.read_valve,
    "controlValve": _Reader.read_control_valve,
    "resistor": _Reader.read_resistor,
    "compressorStation": _Reader.read_compressor,
}


def _names(names, shown=5):
    return ", ".join(names[:shown]) + (", ..." if len(names) > shown else "")


def _kpag(value):
    return "%.3f" % value


def _flow(value):
    return "%.1f" % value


# --- the nomination ----------------------------------------------------------

SENSES = ("lower", "upper", "both")


class _Scenario(_File):
    """A .scn nomination applied to the network's tables."""

    def __init__(self, path, network, data=None, stop=None):
        _File.__init__(self, path, data, stop)
        if self.root.tag != "boundaryValue":
            raise GasLibError("%s: not a GasLib scenario file (its root element is <%s>, not "
                              "<boundaryValue>)" % (path, self.root.tag))
        self.network = network

    def apply(self):
        scenarios = self.children(self.root, "scenario")
        if len(scenarios) != 1:
            raise GasLibError("%s: the file needs one <scenario>, not %d" % (self.path, len(scenarios)))
        self.network.scenario = True
        nominated = set()
        for element in scenarios[0]:
            if element.tag == "node":
                self.apply_node(element)
                name = element.get("id")
                if name in nominated:
                    raise self.error(element, "nominated twice")
                nominated.add(name)

    def bounds(self, element, name, units):
        """{sense: value} of the children ``name`` of a scenario node."""
        found = {}
        for child in self.children(element, name):
            sense = child.get("bound", child.get("sense"))
            if sense not in SENSES:
                raise self.error(element, "%s bound %r is not one of %s" % (name, sense, ", ".join(SENSES)))
            if sense in found:
                raise self.error(element, "%s %s is given twice" % (name, sense))
            found[sense] = self.value(element, child, name, units)
        if "both" in found and len(found) > 1:
            raise self.error(element, "%s is given both as a value and as bounds" % name)
        return found

    def apply_node(self, element):
        name = element.get("id")
        network = self.network
        if not name:
            raise self.error(element, "no id")
        if network.kind.get(name) is None:
            raise self.error(element, "not a node of %s" % network.path)
        kind = element.get("type")
        if kind not in ("entry", "exit"):
            raise self.error(element, "type %r is neither entry nor exit" % kind)
        # A source only injects and a sink only withdraws; an inner node may
        # be nominated either way.
        wrong = {"source": "exit", "sink": "entry"}.get(network.kind[name])
        if kind == wrong:
            raise self.error(element, "a %s cannot be nominated as an %s" % (network.kind[name], kind))
        row = network.index[name][1]
        flow = self.bounds(element, "flow", FLOW)
        value = self.settle(element, name, "flow", flow, "std m3/h", _flow)
        if value is not None:
            row["demand"] = -value if kind == "entry" else value
            network.injection[name] = -row["demand"]
        pressure = self.bounds(element, "pressure", PRESSURE)
        if "both" in pressure or ("lower" in pressure and pressure.get("lower") == pressure.get("upper")):
            row["pressure"] = pressure.get("both", pressure.get("lower"))
            nominated = row.pop("demand", 0.0)
            if nominated:
                network.note("nodes", name, "pressure",
                             "node %s: pressure fixed at %s kPag by the nomination, its flow solved "
                             "in place of the nominated %s std m3/h"
                             % (name, _kpag(row["pressure"]), _flow(abs(nominated))))
            return
        if "lower" in pressure:
            row["pmin"] = max(pressure["lower"], row.get("pmin", -math.inf))
        if "upper" in pressure:
            row["pmax"] = min(pressure["upper"], row.get("pmax", math.inf))
            network.highest[name] = min(pressure["upper"], network.highest.get(name, math.inf))

    def settle(self, element, name, what, bounds, unit, shown):
        """One value from the bounds: the value itself, a range's midpoint
        or a single bound (both noted as defaults)."""
        if not bounds:
            return None
        if "both" in bounds:
            return bounds["both"]
        lower, upper = bounds.get("lower"), bounds.get("upper")
        if lower is not None and upper is not None:
            if lower > upper:
                raise self.error(element, "%s lower bound %s %s above its upper bound %s %s"
                                 % (what, shown(lower), unit, shown(upper), unit))
            if lower == upper:
                return lower
            value = (lower + upper) / 2
            self.network.note("nodes", name, what, "node %s: %s %s %s, the midpoint of its "
                              "nominated range %s to %s" % (name, what, shown(value), unit,
                                                            shown(lower), shown(upper)))
            return value
        value = lower if lower is not None else upper
        self.network.note("nodes", name, what, "node %s: %s %s %s, its only nominated bound (%s)"
                          % (name, what, shown(value), unit, "lower" if lower is not None else "upper"))
        return value


# --- the controls ------------------------------------------------------------

# Controls read: the source named in messages, the columns, the rows (dicts
# of column to cell).
_Controls = namedtuple("_Controls", "source columns rows")


def _control_rows(controls):
    """The _Controls of a controls CSV path, DataFrame or list of dicts."""
    if isinstance(controls, (str, bytes, os.PathLike)):
        path = os.fspath(controls)
        try:
            # utf-8-sig: a spreadsheet's byte-order mark is not part of the first column's name.
            with open(path, newline="", encoding="utf-8-sig") as handle:
                reader = csv.DictReader(handle)
                rows = list(reader)
                columns = reader.fieldnames or []
        except (OSError, UnicodeDecodeError) as error:
            raise GasLibError("cannot read %s: %s" % (path, getattr(error, "strerror", None) or error))
        except csv.Error as error:
            raise GasLibError("%s: %s" % (path, error))
        for line, row in enumerate(rows, 2):
            if None in row:
                raise GasLibError("%s: line %d has more cells than the header" % (path, line))
            if None in row.values():
                raise GasLibError("%s: line %d has fewer cells than the header" % (path, line))
        repeated = [column for i, column in enumerate(columns) if column in columns[:i]]
        if repeated:
            raise GasLibError("%s: column %r appears twice" % (path, repeated[0]))
        return _Controls(path, columns, rows)
    if hasattr(controls, "to_dict") and hasattr(controls, "columns"):
        return _Controls("controls", [str(column) for column in controls.columns], controls.to_dict("records"))
    rows = [dict(row) for row in controls]
    columns = []
    for row in rows:
        columns.extend(column for column in row if column not in columns)
    return _Controls("controls", columns, rows)


def _blank(cell):
    if cell is None:
        return True
    if isinstance(cell, float) and math.isnan(cell):
        return True
    return isinstance(cell, str) and not cell.strip()


def _control_value(source, row_number, name, column, cell):
    if column == "open":
        if isinstance(cell, bool):
            return cell
        word = str(cell).strip().lower()
        if word in FLAG_TEXT:
            return FLAG_TEXT[word]
        raise GasLibError("%s: row %d (%s): open %r is neither true nor false"
                          % (source, row_number, name, cell))
    try:
        value = cells.read_number(cell, column)
    except cells.CellError as error:
        raise GasLibError("%s: row %d (%s): %s" % (source, row_number, name, error))
    if not math.isfinite(value):
        raise GasLibError("%s: row %d (%s): %s must be finite, not %r" % (source, row_number, name, column, value))
    return value


def _apply_controls(controls, network):
    """Set the named elements' columns from the controls; defaults replaced
    are dropped from the notes."""
    source, columns, rows = controls if isinstance(controls, _Controls) else _control_rows(controls)
    known = set(column for names in CONTROL_COLUMNS.values() for column in names)
    for column in columns:
        how = cells.resemblance(column, sorted(known) + ["name"])
        if how is not None:
            raise GasLibError("%s: the column %r %s" % (source, column, how.replace("%s", "column", 1)))
    if "name" not in columns:
        raise GasLibError("%s: the controls need a 'name' column" % source)
    for column in columns:
        if column != "name" and column not in known:
            close = difflib.get_close_matches(column, sorted(known), n=1)
            raise GasLibError("%s: unknown column %r%s" % (
                source, column, " (did you mean %r?)" % close[0] if close else
                " (known: %s)" % ", ".join(sorted(known))))
    seen = set()
    for number, row in enumerate(rows, 1):
        name = row.get("name")
        name = "" if _blank(name) else str(name).strip()
        if not name:
            raise GasLibError("%s: row %d has no name" % (source, number))
        if name in seen:
            raise GasLibError("%s: row %d: %s is named twice" % (source, number, name))
        seen.add(name)
        if name not in network.index:
            close = difflib.get_close_matches(name, list(network.index), n=1)
            raise GasLibError("%s: row %d: no element %r in %s%s" % (
                source, number, name, network.path,
                " (did you mean %r?)" % close[0] if close else ""))
        table, element = network.index[name]
        given = [(column, cell) for column, cell in row.items()
                 if column != "name" and not _blank(cell)]
        for column, cell in given:
            if column not in CONTROL_COLUMNS[table]:
                raise GasLibError("%s: row %d: %s %s has no column %r (its columns: %s)" % (
                    source, number, ELEMENT_WORD[table], name, column,
                    ", ".join(CONTROL_COLUMNS[table])))
        exclusive = [column for column, _ in given if column in EXCLUSIVE.get(table, ())]
        if len(exclusive) > 1:
            raise GasLibError("%s: row %d: %s %s is given %s; it takes one of them" % (
                source, number, ELEMENT_WORD[table], name, " and ".join(exclusive)))
        for column, cell in given:
            for other in EXCLUSIVE.get(table, ()):
                if column in EXCLUSIVE[table] and other != column:
                    element.pop(other, None)
                    network.defaults.pop((table, name, other), None)
            element[column] = _control_value(source, number, name, column, cell)
            network.controlled.add((name, column))
            network.defaults.pop((table, name, column), None)

"""Routes: a line of many segments along its elevation profile, solved end to end.

    >>> from ductrix import Route
    >>> route = Route.from_points([(0, 120), (40, 310), (95, 180), (130, 150)], diam=600,
    ...                           pu=7000, flow=250000)
    >>> route.solve_pd()                 # kPag at the outlet
    >>> route.lowest()                   # the point of lowest pressure
    >>> route.profile().to_pandas()      # km, elevation, pressure, Z, density, velocity, regime

Each segment is a uniform line with its own length, diameter, elevation change
and, optionally, roughness and drag factor; the gas, temperature, flow,
pressures and accuracy are shared.  The core marches the single-line solvers
along the segments, so each segment takes its Z and its elevation term at its
own mean pressure.

With ``thermal=True`` (and ``soil_temp``, ``u``, ``cp`` as Pipeline takes
them) pressure and temperature are marched together segment by segment, each
segment's inlet at the previous one's outlet temperature, all in the same
ground (``soil_temp``, default the case's ``temp``); pd, pu and flow are
solved, and every profile row carries its temperature.
"""

import csv
from collections import OrderedDict, namedtuple
from collections.abc import Mapping

import numpy as np

from ductrix import _core
from ductrix.cells import CASE_KEYWORDS, OPTION_KEYWORDS, CellError, HeaderError, NumberKeyword, read_header
from ductrix.gas import composition_values
from ductrix.pipeline import (BOTH_GASES, DERIVED_FROM_COMPOSITION, FIELD_BY_NAME, FIELDS, KEYWORDS, METHOD_CHOICES,
                              METHODS, QUANTITIES, REGIMES, THERMAL_DEFAULTS, THERMAL_KEYWORDS, default_method)
from ductrix.status import SolveError

# What each segment may set; rough and dragf default to the shared case.
SEGMENT_KEYS = ("leng", "diam", "deltah", "rough", "dragf")
REQUIRED_SEGMENT_KEYS = ("leng", "diam", "deltah")
ROUTE_QUANTITIES = ("pd", "pu", "flow")

# The columns of a route file, each read as ductrix.cells reads a number, and
# the unit each carries in its name.
FILE_COLUMNS = OrderedDict((name, NumberKeyword(name)) for name in ("km", "elevation_m", "diam_mm", "rough_um"))
FILE_UNITS = {"elevation_m": "m", "diam_mm": "mm", "rough_um": "um"}

ProfileRow = namedtuple("ProfileRow", "km elevation pressure z density velocity regime temp")
ProfileRow.__doc__ = """One boundary of a route: km from the inlet, elevation (m), pressure (kPag),
Z, density (kg/m3), mean gas velocity (m/s), the friction regime of the segment that starts
there ("fully turbulent" or "partially turbulent") and the gas's temperature (degC: the
thermal march's, or the case's temp on an isothermal route)."""



class Profile(list):
    """A list of ProfileRow; ``to_pandas()`` gives it as a DataFrame."""

    def to_pandas(self):
        import pandas
        return pandas.DataFrame(list(self), columns=ProfileRow._fields)


class RouteError(SolveError):
    """A route without an answer: ``segment`` is the 0-based segment that cannot
    be traversed, or None when the route as a whole has no answer."""

    def __init__(self, message, status, segment=None):
        SolveError.__init__(self, message, status)
        self.segment = segment

    def __reduce__(self):
        return (self.__class__, (str(self), int(self.status), self.segment))


def _point_value(what, value, index):
    try:
        return NumberKeyword(what).read(value)
    except CellError as error:
        raise ValueError("point %d: %s" % (index + 1, error))


class Route(object):
    """A route of segments in engineering units, with a shared case.

    ``segments``: mappings in order, each with ``leng`` (km), ``diam`` (mm),
    ``deltah`` (m) and optionally ``rough`` (um) and ``dragf``.  ``case``:
    the other Pipeline keywords (flow, pu, pd, temp, gas, accuracy, z_method,
    friction, composition), shared by every segment; ``rough`` and ``dragf`` given here are the default of the
    segments that do not set their own.
    """

    def __init__(self, segments, elevation=0.0, **case):
        for name in case:
            if name not in KEYWORDS:
                raise TypeError("Route() got an unexpected keyword argument %r" % name)
            if name in REQUIRED_SEGMENT_KEYS:
                raise TypeError("%s belongs to each segment, not to the route" % name)
        self._composition = case.pop("composition", None)
        if self._composition is not None:
            both = [name for name in DERIVED_FROM_COMPOSITION if name in case]
            if both:
                raise ValueError(BOTH_GASES)
            self._composition = dict(self._composition)
        self._percent = composition_values(self._composition)
        self._thermal = {}
        for name in THERMAL_KEYWORDS:
            value = case.pop(name, None)
            if value is not None:
                value = OPTION_KEYWORDS[name].read(value)
                if value != THERMAL_DEFAULTS[name]:
                    self._thermal[name] = value
        shared = dict((field.name, field.default) for field in FIELDS)
        self._methods = {}
        for name, choices in METHODS:
            self._methods[name] = CASE_KEYWORDS[name].read(
                case.pop(name, default_method(name, self._composition is not None)))
        shared.update((name, CASE_KEYWORDS[name].read(value)) for name, value in case.items())
        columns = dict((key, []) for key in SEGMENT_KEYS)
        for index, segment in enumerate(segments):
            if not isinstance(segment, Mapping):
                raise TypeError("segment %d must be a mapping of %s, not %s"
                                % (index + 1, ", ".join(SEGMENT_KEYS), type(segment).__name__))
            for key in segment:
                if key not in SEGMENT_KEYS:
                    raise TypeError("segment %d: unexpected key %r" % (index + 1, key))
            for key in SEGMENT_KEYS:
                if key in segment:
                    try:
                        columns[key].append(CASE_KEYWORDS[key].read(segment[key]))
                    except CellError as error:
                        raise ValueError("segment %d: %s" % (index + 1, error))
                elif key in REQUIRED_SEGMENT_KEYS:
                    raise ValueError("segment %d: %s is missing" % (index + 1, key))
                else:
                    columns[key].append(shared[key])
        if not columns["leng"]:
            raise ValueError("a route needs at least one segment")
        self._shared = [shared[field.name] for field in FIELDS]
        self._columns = [np.array(columns[key], dtype=np.float64) for key in SEGMENT_KEYS]
        self.elevation = NumberKeyword("elevation").read(elevation)

    @classmethod
    def from_points(cls, points, diam=None, rough=None, dragf=None, **case):
        """A route through (km, elevation m) points.  ``diam``, ``rough`` and
        ``dragf`` are one value for every segment (a number, or text read as
        a number) or a sequence with one value per point (the value at a
        point holds for the segment that starts there)."""
        read = [(_point_value("km", km, i), _point_value("elevation", elevation, i))
                for i, (km, elevation) in enumerate(points)]
        points = read
        if len(points) < 2:
            raise ValueError("a route needs at least two points")
        per_point = {}
        for key, value in (("diam", diam), ("rough", rough), ("dragf", dragf)):
            if value is None:
                continue
            if isinstance(value, (str, bytes)) or np.ndim(value) == 0:
                value = [value] * len(points)      # one value for every segment
            value = list(value)
            if len(value) != len(points):
                raise ValueError("%s needs one value per point (%d), not %d" % (key, len(points), len(value)))
            per_point[key] = value
        if "diam" not in per_point:
            per_point["diam"] = [FIELD_BY_NAME["diam"].default] * len(points)
        segments = []
        for i in range(len(points) - 1):
            (km0, elevation0), (km1, elevation1) = points[i], points[i + 1]
            if not km1 > km0:
                raise ValueError("point %d: km %g does not increase from %g" % (i + 2, km1, km0))
            segment = {"leng": km1 - km0, "deltah": elevation1 - elevation0}
            for key, values in per_point.items():
                segment[key] = values[i]
            segments.append(segment)
        route = cls(segments, elevation=points[0][1], **case)
        route._start_km = points[0][0]
        return route

    @classmethod
    def read(cls, path, **case):
        """A route from a .csv file with columns ``km``, ``elevation_m`` and
        optionally ``diam_mm`` and ``rough_um`` per point (the value at a point
        holds for the segment that starts there); other columns are ignored.
        The file is UTF-8 text (a byte-order mark is skipped); a column that
        resembles one of these without being it, a duplicate column, and a
        bad cell raise a ValueError naming the file (and the row and column)."""
        try:
            with open(path, newline="", encoding="utf-8-sig") as source:
                rows = cls._read_rows(path, csv.reader(source))
        except UnicodeDecodeError as error:
            raise ValueError("%s: not a UTF-8 text file of points (byte 0x%02x at offset %d)"
                             % (path, error.object[error.start], error.start))
        except csv.Error as error:
            raise ValueError("%s: not a CSV file of points (%s)" % (path, error))
        if len(rows) < 2:
            raise ValueError("%s: a route needs at least two points, not %d" % (path, len(rows)))
        points = [(values["km"], values["elevation_m"]) for values in rows]
        extra = {}
        if "diam_mm" in rows[0]:
            extra["diam"] = [values["diam_mm"] for values in rows]
        if "rough_um" in rows[0]:
            extra["rough"] = [values["rough_um"] for values in rows]
        return cls.from_points(points, **dict(case, **extra))

    @staticmethod
    def _read_rows(path, reader):
        """The values of every row of a route file, as dicts by column."""
        header = next(reader, [])
        try:
            present = read_header(header, FILE_COLUMNS, "route column", FILE_UNITS, require=False)
        except HeaderError as error:
            raise ValueError("%s: %s" % (path, error))
        for name in ("km", "elevation_m"):
            if name not in present:
                raise ValueError("%s: no column %r (the columns are %s)"
                                 % (path, name, ", ".join(header) or "none"))
        where = dict((name, header.index(name)) for name in present)
        rows = []
        for line, row in enumerate(reader, start=2):
            if not row:
                continue
            if len(row) != len(header):
                raise ValueError("%s: row %d has %d cells, the header %d" % (path, line, len(row), len(header)))
            values = {}
            for name, column in where.items():
                try:
                    values[name] = FILE_COLUMNS[name].read(row[column])
                except CellError as error:
                    raise ValueError("%s: row %d: %s" % (path, line, error))
            if rows and not values["km"] > rows[-1]["km"]:
                raise ValueError("%s: row %d, column km: %g does not increase from %g"
                                 % (path, line, values["km"], rows[-1]["km"]))
            rows.append(values)
        return rows

    _start_km = 0.0

    def __len__(self):
        return len(self._columns[0])

    def segments(self):
        """The segments as dicts (leng km, diam mm, deltah m, rough um, dragf)."""
        return [dict(zip(SEGMENT_KEYS, values)) for values in zip(*(c.tolist() for c in self._columns))]

    def case(self):
        """The shared case as a dict of keyword to value, methods included;
        with a composition, the composition in place of sg, n2, co2 and hhv."""
        case = dict((field.name, value) for field, value in zip(FIELDS, self._shared))
        case.update(self._methods)
        if self._composition is not None:
            for name in DERIVED_FROM_COMPOSITION:
                del case[name]
            case["composition"] = dict(self._composition)
        case.update(self._thermal)
        return case

    @property
    def thermal(self):
        """True when pressure and temperature are marched together."""
        return bool(self._thermal.get("thermal", False))

    def _thermal_options(self):
        """The thermal options as the core takes them, or None."""
        if not self._thermal:
            return None
        return tuple(float("nan") if value is None else value
                     for value in (self._thermal.get(name, THERMAL_DEFAULTS[name]) for name in THERMAL_KEYWORDS))

    def _method_codes(self):
        return [METHOD_CHOICES[name].index(self._methods[name]) for name, _ in METHODS]

    def __repr__(self):
        return "<Route of %d segments, %g km>" % (len(self), float(self._columns[0].sum()))

    # --- solves -------------------------------------------------------------

    def solve_pd(self):
        """Outlet pressure, kPag: the march from pu with the case's flow."""
        return self._march("pd")[0]

    def solve_pu(self):
        """Inlet pressure, kPag: the march back from pd with the case's flow."""
        return self._march("pu")[0]

    def solve_flow(self):
        """Flow, std m3/h, for which the march from pu ends at pd."""
        return self._march("flow")[0]

    def solve(self, quantity):
        """The answer for ``quantity`` (pd, pu or flow) in engineering units."""
        if quantity not in ROUTE_QUANTITIES:
            raise ValueError("unknown quantity %r: a route solves for %s" % (quantity, ", ".join(ROUTE_QUANTITIES)))
        return self._march(quantity)[0]

    def _march(self, quantity):
        return self._march_temps(quantity)[:2]

    def _march_temps(self, quantity):
        """(answer, boundary pressures kPag, boundary temperatures degC)."""
        pressures = np.empty(len(self) + 1)
        temps = np.empty(len(self) + 1)
        status, value, segment, cause = _core.solve_route(
            QUANTITIES.index(quantity), self._shared, *(self._columns + [pressures] + self._method_codes()),
            composition=self._percent, thermal=self._thermal_options(), temps=temps)
        if status:
            raise RouteError(cause.replace("for this case", "for this route", 1), status,
                             None if segment < 0 else segment)
        return value, pressures, temps

    def outlet_temp(self, quantity="pd"):
        """The outlet temperature, degC, of the march that solves
        ``quantity`` (an isothermal route's outlet is at temp)."""
        if quantity not in ROUTE_QUANTITIES:
            raise ValueError("unknown quantity %r: a route solves for %s" % (quantity, ", ".join(ROUTE_QUANTITIES)))
        return float(self._march_temps(quantity)[2][-1])

    # --- profile ------------------------------------------------------------

    def profile(self, quantity="pd"):
        """One ProfileRow per boundary of the march that solves ``quantity``
        (default pd: from pu with the case's flow).  A boundary whose gas
        state lies outside the compressibility method's range (a pressure
        above it, where the segment's mean pressure is still inside) raises
        RouteError with GAS_OUT_OF_RANGE, naming its km and the range."""
        if quantity not in ROUTE_QUANTITIES:
            raise ValueError("unknown quantity %r: a route solves for %s" % (quantity, ", ".join(ROUTE_QUANTITIES)))
        value, pressures, temps = self._march_temps(quantity)
        shared = list(self._shared)
        if quantity == "flow":
            shared[[field.name for field in FIELDS].index("flow")] = value
        states = [np.empty(len(self) + 1) for _ in range(4)]
        status, point, cause = _core.route_states(
            shared, *(self._columns + [pressures] + states + self._method_codes()), composition=self._percent,
            temps=temps if self.thermal else None)
        if status:
            raise RouteError(cause, status)
        z, density, velocity, turbulent = states
        km = self._start_km + np.concatenate(([0.0], np.cumsum(self._columns[0])))
        elevation = self.elevation + np.concatenate(([0.0], np.cumsum(self._columns[2])))
        return Profile(ProfileRow(*row) for row in zip(
            km.tolist(), elevation.tolist(), pressures.tolist(), z.tolist(), density.tolist(),
            velocity.tolist(), [REGIMES[int(t)] for t in turbulent], temps.tolist()))

    def lowest(self, quantity="pd"):
        """The ProfileRow of the lowest pressure."""
        return min(self.profile(quantity), key=lambda row: row.pressure)

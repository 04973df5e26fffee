"""Pipeline: one case in engineering units, solved by the re-entrant core.

    >>> from ductrix import Pipeline
    >>> line = Pipeline(pu=7000, pd=3700)      # everything else: the design case
    >>> round(line.solve_flow())               # std m3/h
    401631
    >>> line.profile(points=3)                 # [(km, kPag), ...]

A Pipeline holds its own case and never touches the process-wide data set of
the legacy module (``write_data_set()`` copies the case there on request).
Inputs are checked before solving; where the case has no answer a
``SolveError`` (a ValueError) names the cause and carries a ``Status``.
"""

import numbers
from collections import namedtuple

from ductrix import _core, cells
from ductrix.status import SolveError, Status  # noqa: F401  (SolveError is raised by _core)

# Every value the core does not read itself is read by ductrix.cells.
_core._set_readers(cells.read_number, cells.read_method)

Field = namedtuple("Field", "name unit default meaning")

# The case: keyword, unit, design value, meaning, in the core's field order.
FIELDS = tuple(Field(*field) for field in _core.FIELDS)
FIELD_BY_NAME = dict((field.name, field) for field in FIELDS)
QUANTITIES = _core.QUANTITIES

# The methods: keyword and its choices, the first the default: NX-19, the AGA
# law and the pipeline equation's exact coefficients ("legacy": the legacy
# engine's, with which every answer is the legacy module's to the last bit).
# A gas given as a composition and no z_method takes GERG-2008.
METHODS = (("z_method", _core.Z_METHODS), ("friction", _core.FRICTIONS), ("constants", _core.CONSTANTS))
METHOD_CHOICES = dict(METHODS)
COMPOSITION_Z_METHOD = _core.COMPOSITION_Z_METHOD


def default_method(name, has_composition):
    """The choice of method ``name`` that a case naming none takes."""
    if name == "z_method" and has_composition:
        return COMPOSITION_Z_METHOD
    return METHOD_CHOICES[name][0]


# The thermal line's options (not fields of the case table: the legacy engine
# has none of them): thermal (off), soil_temp (degC; None: the case's temp),
# u (W/m2/K on the inner surface; DEFAULT_U), cp (J/(kg K); None: not given).
THERMAL_KEYWORDS = _core.THERMAL_KEYWORDS
THERMAL_DEFAULTS = {"thermal": False, "soil_temp": None, "u": _core.DEFAULT_U, "cp": None}
DEFAULT_U = _core.DEFAULT_U

KEYWORDS = (tuple(field.name for field in FIELDS) + tuple(name for name, _ in METHODS) + ("composition",)
            + THERMAL_KEYWORDS)

# The gas as a composition: the component ids (mol % each), the methods that
# take one, the fields it gives (hhv by ISO 6976:2016) and the refusal of a
# case that gives both.
COMPONENTS = _core.COMPONENTS
COMPOSITION_METHODS = ("aga8-detail", "gerg-2008")
DERIVED_FROM_COMPOSITION = ("sg", "n2", "co2", "hhv")
BOTH_GASES = ("sg, n2, co2 and hhv are derived from the composition: give the gas as sg, n2, co2 and hhv or "
              "as a composition, not both")

# The range class of an answer by aga8-detail or gerg-2008: its name
# (normal, expanded or outside) and, unless normal, the first item that puts
# it there with its value, the bounds it missed and their unit.
GasRange = namedtuple("GasRange", "name item value low high unit")

# The AGA friction regimes, by whether the rough-pipe law holds.
REGIMES = ("partially turbulent", "fully turbulent")

# The legacy engine's accessor of each field, for write_data_set().
ACCESSORS = {
    "flow": "Flow", "pu": "Pu", "pd": "Pd", "diam": "Diam", "leng": "Leng", "deltah": "Deltah",
    "rough": "Rough", "temp": "TempC", "eta": "Eta", "sg": "SG", "n2": "N2", "co2": "CO2",
    "dragf": "Dragf", "hhv": "HHV", "accuracy": "accuracy",
}


def _quantity_error(quantity):
    return ValueError("unknown quantity %r: choose one of %s" % (quantity, ", ".join(QUANTITIES)))


class Pipeline(_core.Case):
    __doc__ = """A pipeline case in engineering units.

    Attributes of the same names as the keywords hold the case (as floats)
    and may be changed between solves; a value that is not a number is
    refused with a ValueError.  ``solve_<quantity>()`` returns the answer for
    that unknown in the unit of its keyword; the keyword's own value is then
    ignored.  Where there is none, ``SolveError`` names the cause.  Every
    answer is one the forward solve reproduces to the accuracy.  With the
    AGA law, near the critical Reynolds number the same ends can carry two
    flows (one on each side of the law's step): ``solve_flow`` returns the
    larger, fully turbulent one, and ``regime()`` tells which law holds; a
    flow inside the step has no diameter or length that carries it.

    The inputs must be physical: lengths, diameters and flows above 0,
    roughness at least 0, absolute pressures above 0, temperature above
    absolute zero, viscosity and sg above 0, n2 and co2 from 0 to 100 mol%
    with a sum below 100, dragf above 0 and at most 1, accuracy above 0.

    Keywords, unit and default (the design case):
""" + "".join("        %-9s %-9s %-8g %s\n" % (field.name, field.unit or "-", field.default, field.meaning)
              for field in FIELDS) + """
    Methods (the defaults first):
        z_method  compressibility: %s
                  (with a composition and no z_method: gerg-2008)
        friction  friction law: %s
        constants the pipeline equation's coefficients: %s
                  (exact: from R = 8.314462618 J/(mol K), air's 28.9625
                  g/mol, 15 degC, 101.325 kPa and g = 9.80665 m/s2; legacy:
                  the legacy module's 68081, 0.0004336 and 0.0683911)

    The gas as a composition (aga8-detail and gerg-2008, which need one):
        composition  dict of component to mol %%, the components: %s.
                     A sum off 100 by more than 0.01 is refused, a smaller
                     difference normalised.  sg (the molar mass over air's
                     28.9625 g/mol), n2, co2 and hhv are then derived from it,
                     and giving them as well is an error.  A standard m3 is
                     then the real-gas volume at 15 degC and 101.325 kPa by
                     the method, and hhv the superior calorific value by ISO
                     6976:2016 (combustion and metering at 15 degC) per such
                     a m3 (see ductrix.gas_quality).

    Temperature along the line (docs/howto/temperature.md):
        thermal    False (the default: isothermal at temp, the pipeline
                   equation) or True: pressure and temperature marched
                   together from the inlet, at temp, by the steady momentum
                   and energy balances (every solve_<quantity> finds the
                   march that joins pu and pd); outlet_temp() and profile()
                   give the temperature
        soil_temp  degC, the ground's temperature (default: temp)
        u          W/m2/K, overall heat transfer coefficient on the inner
                   diameter's surface (default %g: a buried steel pipe)
        cp         J/(kg K), the gas's heat capacity, needed by nx19,
                   aga8-gross1/2 and ideal (aga8-detail and gerg-2008 take
                   their own enthalpy)
""" % (" | ".join(_core.Z_METHODS), " | ".join(_core.FRICTIONS), " | ".join(_core.CONSTANTS),
       ", ".join(COMPONENTS), DEFAULT_U)

    # Keyword arguments are taken by _core.Case.__init__: an unknown name is a
    # TypeError, a value that is not a number a ValueError naming the field.
    __slots__ = ()

    def case(self):
        """The case as a dict of keyword to value, methods included; with a
        composition, the composition in place of sg, n2, co2 and hhv."""
        case = dict(zip((field.name for field in FIELDS), self._values()))
        for name, _ in METHODS:
            case[name] = getattr(self, name)
        if self.composition is not None:
            for name in DERIVED_FROM_COMPOSITION:
                del case[name]
            case["composition"] = self.composition
        # The thermal options where they differ from their defaults (a case
        # that gives none reads as it always has).
        for name in THERMAL_KEYWORDS:
            value = getattr(self, name)
            if value != THERMAL_DEFAULTS[name]:
                case[name] = value
        return case

    def range_class(self, quantity):
        """The answer for ``quantity`` and its ``GasRange`` (aga8-detail and
        gerg-2008: the worse of the two ends of the line; normal for the
        other methods, which refuse a case outside their range)."""
        if not isinstance(quantity, str) or quantity not in QUANTITIES:
            raise _quantity_error(quantity)
        value, check = self._solve_range(QUANTITIES.index(quantity))
        return value, GasRange(*check)

    def replace(self, **changes):
        """A new Pipeline with this case and the given changes."""
        case = self.case()
        case.update(changes)
        return self.__class__(**case)

    def __repr__(self):
        case = self.case()
        return "%s(%s)" % (self.__class__.__name__, ", ".join(
            "%s=%r" % (name, case[name]) for name in KEYWORDS if name in case))

    def __eq__(self, other):
        if not isinstance(other, Pipeline):
            return NotImplemented
        return self.case() == other.case()

    def __ne__(self, other):
        equal = self.__eq__(other)
        return equal if equal is NotImplemented else not equal

    __hash__ = None  # mutable

    def __reduce__(self):
        return (_rebuild, (self.__class__, self.case()))

    def solve(self, quantity):
        """The answer for ``quantity`` (one of QUANTITIES) in engineering units."""
        if not isinstance(quantity, str) or quantity not in QUANTITIES:
            raise _quantity_error(quantity)
        return _core.Case.solve(self, quantity)

    def regime(self, quantity=None):
        """The AGA friction regime: "fully turbulent" (the rough-pipe law) or
        "partially turbulent" (the smooth-pipe law with the drag factor), of
        this case's flow in its diameter, or with ``quantity``, of the case
        with the answer for it in place.  None with ``friction="colebrook"``,
        which has no regimes.

        The AGA transmission factor steps up where the Reynolds number
        reaches the critical one, so near the switch one pair of end
        pressures can fit two flows, one in each regime; ``solve_flow``
        returns the larger, fully turbulent one (as the legacy engine does),
        while ``solve_pd`` of the smaller flow is the same outlet pressure.
        """
        case = self if quantity is None else self.replace(**{quantity: self.solve(quantity)})
        if case.friction != METHOD_CHOICES["friction"][0]:
            return None
        return REGIMES[int(case._rough_pipe_law())]

    def outlet_temp(self):
        """The outlet temperature, degC, of this case's flow from pu: with
        ``thermal=True`` the march's (the answer of ``solve_pd`` and its
        temperature come from the same march); an isothermal line's outlet
        is at ``temp``."""
        if not self.thermal:
            return self.temp
        return self._solve_temp(QUANTITIES.index("pd"))[1]

    def profile(self, points=11):
        """Pressure along the line: ``points`` pairs (km from inlet, kPag);
        with ``thermal=True``, triples (km, kPag, degC), the temperature of
        the march at each point.

        The points are evenly spaced from the inlet to the outlet.  The inlet
        pressure is pu itself; each further pressure is the downstream
        solution for this uniform line cut at that distance, with the
        elevation change taken pro rata.  The last point is ``solve_pd()``.
        This profile knows only the elevation change between the ends; for
        a line whose elevation rises and falls along the way, or whose
        diameter changes, use ``ductrix.Route``, which marches the line
        segment by segment along its real profile.
        """
        if isinstance(points, bool) or not isinstance(points, numbers.Integral) or points < 2:
            raise ValueError("points must be an integer of at least 2, not %r" % (points,))
        case = self.case()
        thermal = self.thermal
        profile = [(0.0, case["pu"], case["temp"]) if thermal else (0.0, case["pu"])]
        if thermal and self.soil_temp is None:
            case["soil_temp"] = case["temp"]     # every cut lies in the same ground
        for step in range(1, points):
            share = float(step) / (points - 1)
            cut = self.__class__(**dict(case, leng=case["leng"] * share, deltah=case["deltah"] * share))
            try:
                if thermal:
                    profile.append((cut.leng,) + tuple(cut._solve_temp(QUANTITIES.index("pd"))))
                else:
                    profile.append((cut.leng, cut.solve_pd()))
            except SolveError as error:
                raise SolveError("%s (at %g km)" % (error, cut.leng), error.status)
        return profile

    def write_data_set(self):
        """Write this case into the legacy module's process-wide data set
        (for its report and self test; solves never read it).  With a
        composition, sg, n2, co2 and hhv are those derived from it."""
        from ductrix.compat import Pipefns
        engine = Pipefns()
        for field in FIELDS:
            getattr(engine, ACCESSORS[field.name])(getattr(self, field.name))


def _rebuild(cls, case):
    return cls(**case)

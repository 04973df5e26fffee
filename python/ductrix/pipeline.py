"""Pipeline: the engine in engineering units, one case per object.

    >>> from ductrix import Pipeline
    >>> line = Pipeline(pu=7000, pd=3700)      # everything else: the design case
    >>> round(line.solve_flow())               # std m3/h
    >>> line.profile(points=5)                 # [(km, kPag), ...]

The engine keeps one process-wide data set.  Every solve writes the whole
case of this object into it first, so an answer never depends on what an
earlier call (of this or any other object, or of code using ``cvar``) left
behind.  Where the engine signals that a case has no answer -- a NaN, an
infinity, the downstream solver's 101.325 kPa "no downstream pressure"
result, or a compressibility factor of 0 outside the range of the NX-19
method -- a ValueError names the cause instead.
"""

import math
import numbers
from collections import namedtuple

import _ductrix
from ductrix.compat import Pipefns

Field = namedtuple("Field", "name accessor unit default meaning")

# The case: keyword, engine accessor (which converts the unit), unit, design
# value, meaning.  The defaults are the engine's own design case.
FIELDS = (
    Field("flow", "Flow", "std m3/h", 393038.0, "gas flow"),
    Field("pu", "Pu", "kPag", 6895.0, "upstream pressure"),
    Field("pd", "Pd", "kPag", 3700.0, "downstream pressure"),
    Field("diam", "Diam", "mm", 847.0, "internal diameter"),
    Field("leng", "Leng", "km", 1300.0, "length"),
    Field("deltah", "Deltah", "m", 0.0, "elevation change, downstream minus upstream"),
    Field("rough", "Rough", "um", 15.0, "wall roughness"),
    Field("temp", "TempC", "degC", 20.0, "gas temperature"),
    Field("eta", "Eta", "uPa.s", 11.0, "dynamic viscosity"),
    Field("sg", "SG", "", 0.6, "specific gravity (air = 1)"),
    Field("n2", "N2", "mol%", 1.0, "nitrogen content"),
    Field("co2", "CO2", "mol%", 2.0, "carbon dioxide content"),
    Field("dragf", "Dragf", "", 0.97, "drag factor"),
    Field("hhv", "HHV", "MJ/m3", 38.5, "higher heating value"),
    Field("accuracy", "accuracy", "", 1e-07, "absolute tolerance of the iterations"),
)
FIELD_BY_NAME = dict((field.name, field) for field in FIELDS)

Solver = namedtuple("Solver", "quantity method to_engineering stores_z")

# The five unknowns: engine solver, conversion of its SI result to the unit
# of the field of the same name, and whether it stores its Z in the data set.
SOLVERS = dict((solver.quantity, solver) for solver in (
    Solver("flow", "Flowfn", lambda std_m3h: std_m3h, True),
    Solver("pu", "Pupfn", lambda kpa_abs: kpa_abs - _ductrix.PCONV, True),
    Solver("pd", "Pdownfn", lambda kpa_abs: kpa_abs - _ductrix.PCONV, False),
    Solver("diam", "Diamfn", lambda metres: metres * 1000, True),
    Solver("leng", "Lengfn", lambda metres: metres / 1000, True),
))
QUANTITIES = ("flow", "pu", "pd", "diam", "leng")

# Pdownfn answers exactly this (kPa absolute) when no downstream pressure exists.
NO_DOWNSTREAM_PRESSURE = _ductrix.PCONV


class Pipeline(object):
    __doc__ = """A pipeline case in engineering units.

    Attributes of the same names as the keywords hold the case and may be
    changed between solves.  ``solve_<quantity>()`` returns the answer for
    that unknown in the unit of its keyword; the keyword's own value is then
    ignored.

    Keywords, unit and default (the design case):
""" + "".join("        %-9s %-9s %-8g %s\n" % (field.name, field.unit or "-", field.default, field.meaning)
              for field in FIELDS)

    def __init__(self, **case):
        for name in case:
            if name not in FIELD_BY_NAME:
                raise TypeError("Pipeline() got an unexpected keyword argument %r" % name)
        for field in FIELDS:
            setattr(self, field.name, case.get(field.name, field.default))
        self._engine = Pipefns()

    def case(self):
        """The case as a dict of keyword to value."""
        return dict((field.name, getattr(self, field.name)) for field in FIELDS)

    def replace(self, **changes):
        """A new Pipeline with this case and the given changes."""
        case = self.case()
        case.update(changes)
        return Pipeline(**case)

    def __repr__(self):
        return "Pipeline(%s)" % ", ".join(
            "%s=%r" % (field.name, getattr(self, field.name)) for field in FIELDS)

    def solve(self, quantity):
        """The answer for ``quantity`` (one of QUANTITIES) in engineering units."""
        if quantity not in SOLVERS:
            raise ValueError("unknown quantity %r: choose one of %s"
                             % (quantity, ", ".join(QUANTITIES)))
        return self._solve(SOLVERS[quantity], self._checked_case())

    def solve_flow(self):
        """Flow, std m3/h, between pu and pd."""
        return self.solve("flow")

    def solve_pu(self):
        """Upstream pressure, kPag, that delivers flow at pd."""
        return self.solve("pu")

    def solve_pd(self):
        """Downstream pressure, kPag, that flow leaves from pu."""
        return self.solve("pd")

    def solve_diam(self):
        """Internal diameter, mm, that carries flow from pu to pd."""
        return self.solve("diam")

    def solve_leng(self):
        """Length, km, over which flow runs from pu down to pd."""
        return self.solve("leng")

    def profile(self, points=11):
        """Pressure along the line: ``points`` pairs (km from inlet, kPag).

        The points are evenly spaced from the inlet to the outlet.  The inlet
        pressure is pu itself (the downstream solver cannot start and end at
        one pressure); each further pressure is the downstream solution for
        the line cut at that distance, with the elevation change taken pro
        rata.  The last point is ``solve_pd()``.
        """
        if isinstance(points, bool) or not isinstance(points, numbers.Integral) or points < 2:
            raise ValueError("points must be an integer of at least 2, not %r" % (points,))
        case = self._checked_case()
        solver = SOLVERS["pd"]
        profile = [(0.0, case["pu"])]
        for step in range(1, points):
            share = float(step) / (points - 1)
            cut = dict(case, leng=case["leng"] * share, deltah=case["deltah"] * share)
            try:
                profile.append((cut["leng"], self._solve(solver, cut)))
            except ValueError as error:
                raise ValueError("%s (at %g km)" % (error, cut["leng"]))
        return profile

    def _checked_case(self):
        """The case as floats; a ValueError names the first unusable input."""
        case = {}
        for field in FIELDS:
            value = getattr(self, field.name)
            try:
                number = float(value)
            except (TypeError, ValueError):
                raise ValueError("%s must be a number, not %r" % (field.name, value))
            if math.isnan(number) or math.isinf(number):
                raise ValueError("%s must be finite, not %r" % (field.name, value))
            case[field.name] = number
        return case

    def write_data_set(self):
        """Write this case into the process-wide data set (every solve does this first)."""
        self._write(self._checked_case())

    def _write(self, case):
        for field in FIELDS:
            getattr(self._engine, field.accessor)(case[field.name])

    def _solve(self, solver, case):
        self._write(case)
        raw = getattr(self._engine, solver.method)()
        cause = self._why_no_answer(solver, raw, case)
        if cause:
            raise ValueError("no %s for this case: %s" % (FIELD_BY_NAME[solver.quantity].meaning, cause))
        return solver.to_engineering(raw)

    def _why_no_answer(self, solver, raw, case):
        """None when ``raw`` is a usable answer, otherwise the cause, in words.

        Runs right after the solve, while the data set still holds the case.
        """
        if self._compressibility_out_of_range(solver):
            return ("the compressibility factor is 0: the gas temperature (%g degC) or the "
                    "mean pressure is outside the range of the NX-19 method" % case["temp"])
        if solver.quantity == "pd" and raw == NO_DOWNSTREAM_PRESSURE:
            return ("the flow of %g std m3/h cannot reach the outlet from %g kPag: friction and "
                    "elevation use up the whole pressure" % (case["flow"], case["pu"]))
        if math.isnan(raw):
            return "the solver gave NaN (%s)" % _pressure_hint(solver, case)
        if math.isinf(raw):
            return "the solver gave an infinite result (is the flow, length or diameter 0?)"
        if raw <= 0 and solver.quantity in ("flow", "diam", "leng"):
            return "the solver gave %g (%s)" % (solver.to_engineering(raw), _pressure_hint(solver, case))
        return None

    def _compressibility_out_of_range(self, solver):
        """True when the solve used Z = 0, NX-19's out-of-range answer."""
        engine = self._engine
        if solver.stores_z:
            return engine.Z() == 0.0
        # The downstream solver keeps its Z to itself; it starts at the inlet
        # pressure, so evaluate Z there.
        return engine.zfn(engine._Pu, engine._Tabs, engine._SG, engine._N2, engine._CO2) == 0.0


def _pressure_hint(solver, case):
    """Why the pipeline equation has no real root, as far as the inputs show."""
    pu, pd, deltah = case["pu"], case["pd"], case["deltah"]
    if solver.quantity in ("flow", "diam", "leng"):
        if pu == pd:
            return "upstream and downstream pressures are equal"
        if pu < pd:
            return "upstream pressure %g kPag is below downstream pressure %g kPag" % (pu, pd)
        if deltah > 0:
            return "the pressure difference may not lift the gas %g m" % deltah
    if solver.quantity == "pu" and deltah < 0:
        return "the elevation drop of %g m outweighs the downstream pressure and friction" % -deltah
    return "no real solution for these inputs; is the flow very small?"

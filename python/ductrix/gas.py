"""Gas properties in the package's units.

    >>> import numpy as np, ductrix
    >>> ductrix.z_factor(5000, 20)                            # NX-19, the default gas
    >>> ductrix.z_factor(np.array([5000., 6000.]), 20, composition={"methane": 90, "ethane": 10},
    ...                  method="gerg-2008")                  # an array of Z
    >>> ductrix.gas_properties(7000, 15, {"methane": 70, "hydrogen": 30}, "gerg-2008").speed_of_sound
    >>> ductrix.gas_quality({"methane": 90, "hydrogen": 10}).hhv      # MJ/m3, ISO 6976:2016

Every number is read as Pipeline reads it; any of them may be an array (or
a list), and then they are broadcast together and the answer is a float64
array of their shape (a float for numbers).  The states are computed by the
core with the GIL released, on every core this process may use.
"""

from collections import namedtuple

import numpy as np

from ductrix import _core
from ductrix.cells import CASE_KEYWORDS, MethodKeyword, NumberKeyword, cell, read_number
from ductrix.pipeline import BOTH_GASES, COMPONENTS, COMPOSITION_METHODS, METHOD_CHOICES, default_method
from ductrix.status import SolveError
from ductrix.threads import default_threads

# The readers of z_factor's arguments: those of the case keywords of the
# same names, and the pressure of the state.
_STATE = (NumberKeyword("pressure", "kPag"),) + tuple(
    CASE_KEYWORDS[name] for name in ("temp", "sg", "n2", "co2", "hhv"))
_METHOD = MethodKeyword("method", METHOD_CHOICES["z_method"])
_COMPOSITION_METHOD = MethodKeyword("method", COMPOSITION_METHODS)

RANGE_CLASSES = _core.RANGE_CLASSES

GasProperties = namedtuple("GasProperties", (
    "z density molar_density molar_mass cp cv kappa speed_of_sound joule_thomson range_class"))
GasProperties.__doc__ = """Properties of a gas at one or many states.

    z               compressibility factor
    density         kg/m3
    molar_density   mol/dm3 (kmol/m3)
    molar_mass      g/mol (the method's own molar masses)
    cp, cv          isobaric and isochoric heat capacities, J/(mol K)
    kappa           isentropic exponent -(v/p)(dp/dv)_s (not cp/cv)
    speed_of_sound  m/s
    joule_thomson   Joule-Thomson coefficient, K/kPa
    range_class     normal, expanded or outside the method's range
"""

GasQuality = namedtuple("GasQuality", "hhv lhv wobbe relative_density molar_mass z_base")
GasQuality.__doc__ = """The quality of a gas given by its composition, by ISO 6976:2016 with
combustion and metering at 15 degC and 101.325 kPa; a m3 is the real-gas
standard m3 of the method (its molar density at 15 degC and 101.325 kPa).

    hhv               superior (gross) calorific value, MJ/m3
    lhv               inferior (net) calorific value, MJ/m3
    wobbe             superior Wobbe index hhv / sqrt(relative_density), MJ/m3
    relative_density  real-gas density over dry air's (ISO 6976:2016's air,
                      its density by the same method), both at 15 degC
    molar_mass        g/mol (the method's own molar masses)
    z_base            Z at 15 degC and 101.325 kPa by the method
"""


def composition_values(composition):
    """A composition {component: mol %} as the mol % of every component in
    the core's order (None for None), each value read as Pipeline reads a
    number; TypeError or ValueError for one that is not a composition."""
    if composition is None:
        return None
    if not isinstance(composition, dict):
        raise TypeError("composition must be a dict of component to mol %%, not %r" % (composition,))
    for name in composition:
        if name not in COMPONENTS:
            raise ValueError("unknown component %r in the composition: choose from %s"
                             % (name, ", ".join(COMPONENTS)))
    return tuple(read_number(composition[name], "composition[%r]" % name) if name in composition else 0.0
                 for name in COMPONENTS)


def z_factor(pressure, temp, sg=None, n2=None, co2=None, hhv=None, method=None, composition=None):
    """The compressibility factor Z of a gas at one state, or at many.

    pressure in kPag, temp in degC; the gas as sg relative to air, n2 and
    co2 in mol % (defaults 0.6, 1 and 2), hhv in MJ/m3 (at 15 degC and
    101.325 kPa, default 38.5; method aga8-gross1 uses it), or as a
    composition (a dict of component to mol %, for aga8-detail and
    gerg-2008, which need one; sg, n2, co2 and hhv may not be given with it).  method one of nx19, aga8-gross1,
    aga8-gross2, ideal (Z = 1), aga8-detail, gerg-2008; without one, nx19,
    or gerg-2008 for a composition.  Each number is read
    as Pipeline reads it; any of them may be an array (or a list), and then
    they are broadcast together and the answer is a float64 array of their
    shape.  A state or gas outside the method's range raises SolveError
    naming the quantity and the range (and, for arrays, the element); with
    aga8-detail and gerg-2008, a state without a stable gas density, and a
    gas with none at the standard conditions, raise it as gas_properties and
    Pipeline do, with the same cause.
    """
    percent = composition_values(composition)
    if method is None:
        method = default_method("z_method", percent is not None)
    code = _METHOD.choices.index(_METHOD.read(method))
    if percent is not None and not (sg is None and n2 is None and co2 is None and hhv is None):
        raise ValueError(BOTH_GASES)
    gas = (0.6 if sg is None else sg, 1.0 if n2 is None else n2, 2.0 if co2 is None else co2,
           38.5 if hhv is None else hhv)
    arguments = (pressure, temp) + gas
    read = [_read_array(keyword, value) for keyword, value in zip(_STATE, arguments)]
    arrays = np.broadcast_arrays(*read)
    shape = arrays[0].shape
    if any(np.ndim(value) for value in read[2:]):
        # A gas of its own at each state: one state at a time.
        z = np.empty(shape)
        for index in np.ndindex(shape):
            try:
                z[index] = _states_of(code, percent, *[np.array([array[index]]) for array in arrays])[0][0]
            except SolveError as error:
                where = index[0] if len(index) == 1 else index
                raise SolveError("element %s: %s" % (where, error), error.status)
        return z
    p, t = (np.ascontiguousarray(array, dtype=np.float64).reshape(-1) for array in arrays[:2])
    z = _states_of(code, percent, p, t, *[np.array([value]) for value in read[2:]], shape=shape)[0]
    return float(z[0]) if not shape else z.reshape(shape)


def gas_properties(pressure, temp, composition, method="gerg-2008"):
    """Every property of a gas given by its composition, as GasProperties.

    pressure in kPag, temp in degC (numbers, or arrays broadcast together);
    composition a dict of component to mol %; method aga8-detail or
    gerg-2008.  Floats (and a range class name) for numbers, arrays of the
    broadcast shape for arrays.  A state without a gas density (two-phase or
    liquid-like), or whose root is not a stable gas, raises SolveError
    naming the cause (and, for arrays, the element).
    """
    code = _METHOD.choices.index(_COMPOSITION_METHOD.read(method))
    percent = composition_values(composition)
    if percent is None:
        raise TypeError("gas_properties() needs a composition")
    arrays = np.broadcast_arrays(*[_read_array(keyword, value) for keyword, value in zip(_STATE, (pressure, temp))])
    shape = arrays[0].shape
    p, t = (np.ascontiguousarray(array, dtype=np.float64).reshape(-1) for array in arrays)
    outputs = tuple(np.empty(p.shape[0]) for _ in range(9))
    range_codes = np.empty(p.shape[0], dtype=np.int8)
    failed = _core.gas_properties(p, t, code, percent, outputs, range_codes, default_threads())
    if failed >= 0:
        _raise_at(shape, failed, lambda: _core.gas_properties(
            p[failed:failed + 1], t[failed:failed + 1], code, percent, tuple(np.empty(1) for _ in range(9)),
            np.empty(1, dtype=np.int8)))
    classes = np.asarray(RANGE_CLASSES, dtype=object)[range_codes]
    if not shape:
        return GasProperties(*([float(o[0]) for o in outputs] + [classes[0]]))
    return GasProperties(*([o.reshape(shape) for o in outputs] + [classes.reshape(shape)]))


def gas_quality(composition, method=None):
    """The calorific values, Wobbe index and relative density of a gas given
    by its composition, as GasQuality.

    composition a dict of component to mol % (summing to 100 within 0.01);
    method aga8-detail or gerg-2008 (None: gerg-2008), whose real-gas molar
    density at 15 degC and 101.325 kPa makes the standard m3.  The molar
    calorific values are ISO 6976:2016's (15 degC combustion), summed by
    mole fraction.  These are the hhv (and sg, n2, co2) that Pipeline, Route,
    solve_many and Network take from a composition.  A composition that is
    refused, or a gas without a state at 15 degC and 101.325 kPa, raises
    SolveError naming the cause; a method without a composition (nx19, ...)
    ValueError.
    """
    percent = composition_values(composition)
    if percent is None:
        raise TypeError("gas_quality() needs a composition")
    if method is None:
        method = default_method("z_method", True)
    name = _METHOD.read(method)
    if name not in COMPOSITION_METHODS:
        raise ValueError("gas_quality() takes the method of a composition, aga8-detail or gerg-2008, not %r: "
                         "%s has no composition to compute the calorific value from" % (name, name))
    return GasQuality(*_core.gas_quality(_METHOD.choices.index(name), percent))


def _states_of(code, percent, p, t, sg, n2, co2, hhv, shape=()):
    """Z and range codes at the states of columns p and t (kPag, degC) of a
    gas of single values; SolveError naming the first state without Z."""
    z = np.empty(p.shape[0])
    range_codes = np.empty(p.shape[0], dtype=np.int8)
    failed = _core.z_factor(p, t, float(sg[0]), float(n2[0]), float(co2[0]), float(hhv[0]), code, percent, z,
                            range_codes, default_threads())
    if failed >= 0:
        _raise_at(shape, failed, lambda: _core.z_factor(
            p[failed:failed + 1], t[failed:failed + 1], float(sg[0]), float(n2[0]), float(co2[0]),
            float(hhv[0]), code, percent, np.empty(1), np.empty(1, dtype=np.int8)))
    return z, range_codes


def _raise_at(shape, flat, call):
    """The SolveError of element ``flat`` (of an array of ``shape``), which
    ``call`` raises for that element alone, naming the element."""
    try:
        call()
    except SolveError as error:
        if not shape:
            raise
        where = np.unravel_index(flat, shape)
        raise SolveError("element %s: %s" % (where[0] if len(shape) == 1 else tuple(int(i) for i in where),
                                            error), error.status)
    raise AssertionError("the state refused in an array was answered alone")


def _is_array(value):
    return isinstance(value, (list, tuple)) or getattr(value, "ndim", 0) > 0


def _read_array(keyword, value):
    """An argument as a float64 array, each element read as a value; a
    ValueError names the first that is not a number."""
    if not _is_array(value):
        return np.float64(keyword.read(value))
    array = value if isinstance(value, (list, tuple)) and np.ndim(value) == 1 else np.asarray(value)
    shape = np.shape(array)
    read = keyword.read_column(array if isinstance(array, (list, tuple)) else array.reshape(-1))
    if read.bad is not None:
        first = int(np.flatnonzero(read.bad)[0])
        where = np.unravel_index(first, shape) if len(shape) > 1 else first
        raise ValueError("%s[%s]: %s" % (keyword.name, where if len(shape) == 1 else ", ".join(
            str(i) for i in where), keyword.reason(cell(read.cells, first))))
    return np.asarray(read.values, dtype=np.float64).reshape(shape)

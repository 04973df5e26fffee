"""Gas properties in the package's units.

    >>> import numpy as np, ductrix
    >>> ductrix.z_factor(5000, 20)                            # NX-19, the default gas
    >>> ductrix.z_factor(np.array([5000., 6000.]), 20, composition={"methane": 90, "ethane": 10},
    ...                  method="gerg-2008")                  # an array of Z
    >>> ductrix.gas_properties(7000, 15, {"methane": 70, "hydrogen": 30}, "gerg-2008").speed_of_sound

Pressures are in kPag, temperatures in degC; either may be a number or a
1-D array-like (arrays of one length, or a number with an array), and the
answer is a float for numbers and an array otherwise.
"""

import numbers
from collections import namedtuple

import numpy as np

from ductrix import _core
from ductrix.pipeline import COMPONENTS, COMPOSITION_METHODS, METHOD_CHOICES
from ductrix.status import SolveError  # noqa: F401  (raised by _core)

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


def _states(name, value):
    """A number or a 1-D array of numbers as a float64 array, and whether it
    was a number; ValueError "<name> must be a number, not <repr>" otherwise."""
    if isinstance(value, numbers.Real) and not isinstance(value, bool):
        return np.array([float(value)]), True
    if isinstance(value, (str, bytes, bool)) or value is None:
        raise ValueError("%s must be a number, not %r" % (name, value))
    array = np.asarray(value)
    if array.dtype.kind not in "iuf":
        raise ValueError("%s must be a number, not %r" % (name, value))
    if array.ndim == 0:
        return array.astype(np.float64).reshape(1), True
    if array.ndim != 1:
        raise ValueError("%s must be one-dimensional, not of shape %s" % (name, array.shape))
    return np.ascontiguousarray(array, dtype=np.float64), False


def composition_values(composition):
    """A composition {component: mol %} as the mol % of every component in
    the core's order (None for None); TypeError or ValueError for a value
    that is not one."""
    if composition is None:
        return None
    if not isinstance(composition, dict):
        raise TypeError("composition must be a dict of component to mol %%, not %r" % (composition,))
    for name, value in composition.items():
        if name not in COMPONENTS:
            raise ValueError("unknown component %r in the composition: choose from %s"
                             % (name, ", ".join(COMPONENTS)))
        if isinstance(value, (str, bytes, bool)) or not isinstance(value, numbers.Real):
            raise ValueError("composition[%r] must be a number, not %r" % (name, value))
    return tuple(float(composition.get(name, 0.0)) for name in COMPONENTS)


def _method_code(method):
    choices = METHOD_CHOICES["z_method"]
    if method not in choices:
        raise ValueError("method must be one of %s, not %r" % (", ".join(choices), method))
    return choices.index(method)


def _shape(pressure, temp):
    """The two state columns, their length, and whether both were numbers."""
    p, p_number = _states("pressure", pressure)
    t, t_number = _states("temp", temp)
    if len(p) != len(t) and len(p) != 1 and len(t) != 1:
        raise ValueError("pressure and temp differ in length: %d and %d" % (len(p), len(t)))
    return p, t, max(len(p), len(t)), p_number and t_number


def z_factor(pressure, temp, sg=None, n2=None, co2=None, hhv=38.5, method="nx19", composition=None):
    """The compressibility factor Z of a gas at one or many states.

    pressure in kPag, temp in degC (numbers or 1-D arrays); the gas as sg
    relative to air, n2 and co2 in mol % (defaults 0.6, 1 and 2), hhv in
    MJ/m3 (at 15 degC and 101.325 kPa; method aga8-gross1 uses it), or as a
    composition (a dict of component to mol %, for aga8-detail and
    gerg-2008, which need one; sg, n2 and co2 may not be given with it).
    method one of nx19, aga8-gross1, aga8-gross2, ideal (Z = 1), aga8-detail,
    gerg-2008.
    A float for numbers, an array for arrays.  A state or gas without Z
    raises SolveError naming the cause (and, for arrays, the first index).
    """
    code = _method_code(method)
    percent = composition_values(composition)
    if percent is not None and not (sg is None and n2 is None and co2 is None):
        raise ValueError("sg, n2 and co2 are derived from the composition: give the gas as sg, n2 and co2 "
                         "or as a composition, not both")
    p, t, n, numbers_in = _shape(pressure, temp)
    z = np.empty(n)
    range_codes = np.empty(n, dtype=np.int8)
    _core.z_factor(p, t, 0.6 if sg is None else sg, 1.0 if n2 is None else n2, 2.0 if co2 is None else co2,
                   hhv, code, percent, z, range_codes)
    return float(z[0]) if numbers_in else z


def gas_properties(pressure, temp, composition, method="gerg-2008"):
    """Every property of a gas given by its composition, as GasProperties.

    pressure in kPag, temp in degC (numbers or 1-D arrays); composition a
    dict of component to mol %; method aga8-detail or gerg-2008.  Floats
    (and a range class name) for numbers, arrays for arrays.  A state
    without a gas density (two-phase or liquid-like), or whose root is not a
    stable gas, raises SolveError naming the cause.
    """
    if method not in COMPOSITION_METHODS:
        raise ValueError("method must be one of %s, not %r" % (", ".join(COMPOSITION_METHODS), method))
    percent = composition_values(composition)
    if percent is None:
        raise TypeError("gas_properties() needs a composition")
    p, t, n, numbers_in = _shape(pressure, temp)
    outputs = tuple(np.empty(n) for _ in range(9))
    range_codes = np.empty(n, dtype=np.int8)
    _core.gas_properties(p, t, _method_code(method), percent, outputs, range_codes)
    classes = np.asarray(RANGE_CLASSES, dtype=object)[range_codes]
    if numbers_in:
        return GasProperties(*([float(o[0]) for o in outputs] + [classes[0]]))
    return GasProperties(*(list(outputs) + [classes]))

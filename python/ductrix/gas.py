"""Gas properties in the package's units."""

from ductrix import _core
from ductrix.pipeline import METHOD_CHOICES
from ductrix.status import SolveError  # noqa: F401  (raised by _core)


def z_factor(pressure, temp, sg=0.6, n2=1.0, co2=2.0, hhv=38.5, method="nx19"):
    """The compressibility factor Z of a gas at one state.

    pressure in kPag, temp in degC, sg relative to air, n2 and co2 in mol %,
    hhv in MJ/m3 (at 15 degC and 101.325 kPa; method aga8-gross1 uses it),
    method one of nx19, aga8-gross1, aga8-gross2, ideal (Z = 1).  A state or gas outside
    the method's range raises SolveError naming the quantity and the range.
    """
    choices = METHOD_CHOICES["z_method"]
    if method not in choices:
        raise ValueError("method must be one of %s, not %r" % (", ".join(choices), method))
    return _core.z_factor(pressure, temp, sg, n2, co2, hhv, choices.index(method))

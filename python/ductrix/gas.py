"""Gas properties in the package's units."""

import numpy as np

from ductrix import _core
from ductrix.cells import CASE_KEYWORDS, MethodKeyword, NumberKeyword, cell
from ductrix.pipeline import METHOD_CHOICES
from ductrix.status import SolveError

# The readers of z_factor's arguments: those of the case keywords of the
# same names, and the pressure of the state.
_STATE = (NumberKeyword("pressure", "kPag"),) + tuple(
    CASE_KEYWORDS[name] for name in ("temp", "sg", "n2", "co2", "hhv"))
_METHOD = MethodKeyword("method", METHOD_CHOICES["z_method"])


def z_factor(pressure, temp, sg=0.6, n2=1.0, co2=2.0, hhv=38.5, method="nx19"):
    """The compressibility factor Z of a gas at one state, or at many.

    pressure in kPag, temp in degC, sg relative to air, n2 and co2 in mol %,
    hhv in MJ/m3 (at 15 degC and 101.325 kPa; method aga8-gross1 uses it),
    method one of nx19, aga8-gross1, aga8-gross2, ideal (Z = 1).  Each number
    is read as Pipeline reads it; any of them may be an array (or a list),
    and then they are broadcast together and the answer is a float64 array
    of their shape.  A state or gas outside the method's range raises
    SolveError naming the quantity and the range (and, for arrays, the
    element).
    """
    code = _METHOD.choices.index(_METHOD.read(method))
    arguments = (pressure, temp, sg, n2, co2, hhv)
    if not any(_is_array(value) for value in arguments):
        return _core.z_factor(*([keyword.read(value) for keyword, value in zip(_STATE, arguments)] + [code]))
    arrays = np.broadcast_arrays(*[_read_array(keyword, value) for keyword, value in zip(_STATE, arguments)])
    z = np.empty(arrays[0].shape)
    for index in np.ndindex(z.shape):
        try:
            z[index] = _core.z_factor(*([float(array[index]) for array in arrays] + [code]))
        except SolveError as error:
            where = index[0] if len(index) == 1 else index
            raise SolveError("element %s: %s" % (where, error), error.status)
    return z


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

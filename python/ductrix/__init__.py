"""ductrix: steady-state calculator for a single gas transmission pipeline.

Two ways in:

* ``Pipeline`` -- keyword arguments in engineering units, one method per
  unknown (``Pipeline(pu=7000).solve_flow()``), a pressure profile, and a
  ValueError naming the cause when a case has no answer.
* ``Pipefns`` and ``intArray`` -- the classes programs written against the
  raw extension module ``_ductrix`` expect, with the module's constants and
  ``cvar`` (the process-wide data set in stored units).

The command line is ``ductrix`` (or ``python -m ductrix``).
"""

from _ductrix import (
    _a0, _a1, _a2, _a4, _a5, _a6, _a7, _a8, _a9, PCONV, TCONV,
    BRIGHT, DIM, UNDERLINE, BLINK, REVERSE, HIDDEN,
    BLACK, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE,
    cvar,
)
from ductrix.compat import Pipefns, intArray
from ductrix.pipeline import Pipeline

__version__ = "0.1.0"

CONSTANTS = (
    "_a0", "_a1", "_a2", "_a4", "_a5", "_a6", "_a7", "_a8", "_a9", "PCONV", "TCONV",
    "BRIGHT", "DIM", "UNDERLINE", "BLINK", "REVERSE", "HIDDEN",
    "BLACK", "RED", "GREEN", "YELLOW", "BLUE", "MAGENTA", "CYAN", "WHITE",
)

__all__ = ("Pipeline", "Pipefns", "intArray", "cvar") + CONSTANTS

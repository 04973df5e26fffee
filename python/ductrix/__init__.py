"""ductrix: steady-state calculator for gas transmission pipelines.

The modern face (Python 3.8+):

* ``Pipeline`` -- one case in keyword arguments and engineering units, one
  method per unknown (``Pipeline(pu=7000).solve_flow()``), a pressure
  profile; a ``SolveError`` (a ValueError with a ``Status``) names the cause
  when a case has no answer.
* ``solve_many(quantity, cases, threads=None)`` -- many cases as column
  arrays, solved on every core; ``Solutions`` with values, statuses and
  causes.
* ``Route`` -- a line of many segments along its elevation profile, solved
  end to end, with its pressure profile.
* ``Network`` -- pipes, compressors, regulators, valves and resistors
  meeting at nodes, solved for every pressure and flow; a ``NetworkResult``
  of pandas tables, or a ``NetworkError`` naming the element and the cause.

The legacy face (Python 3 and 2.7): ``Pipefns`` and ``intArray``, the classes
programs written against the raw extension module ``_ductrix`` expect, with
the module's constants and ``cvar`` (the process-wide data set in stored
units).

The command line is ``ductrix`` (or ``python -m ductrix``).
"""

import pkgutil
import sys

# A build directory on sys.path may hold the compiled ductrix._core in a
# ductrix/ directory of its own; let this package find it there.
__path__ = pkgutil.extend_path(__path__, __name__)

from _ductrix import (  # noqa: E402
    _a0, _a1, _a2, _a4, _a5, _a6, _a7, _a8, _a9, PCONV, TCONV,
    BRIGHT, DIM, UNDERLINE, BLINK, REVERSE, HIDDEN,
    BLACK, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE,
    cvar,
)
from ductrix.compat import Pipefns, intArray  # noqa: E402

__version__ = "0.2.0"

CONSTANTS = (
    "_a0", "_a1", "_a2", "_a4", "_a5", "_a6", "_a7", "_a8", "_a9", "PCONV", "TCONV",
    "BRIGHT", "DIM", "UNDERLINE", "BLINK", "REVERSE", "HIDDEN",
    "BLACK", "RED", "GREEN", "YELLOW", "BLUE", "MAGENTA", "CYAN", "WHITE",
)

MODERN = sys.version_info >= (3, 8)

if MODERN:
    from ductrix.status import SolveError, Status
    from ductrix.pipeline import Pipeline
    from ductrix.many import Solutions, solve_many
    from ductrix.route import Route, RouteError
    from ductrix.gas import z_factor, gas_properties, GasProperties, gas_quality, GasQuality
    from ductrix.network import Network, NetworkError, NetworkResult
    __all__ = ("Pipeline", "solve_many", "Solutions", "Status", "SolveError", "Route", "RouteError",
               "z_factor", "gas_properties", "GasProperties", "gas_quality", "GasQuality", "Network", "NetworkResult", "NetworkError",
               "Pipefns", "intArray", "cvar") + CONSTANTS
else:
    __all__ = ("Pipefns", "intArray", "cvar") + CONSTANTS

"""The tables a gas network is made of, which the model (ductrix.network)
and the GasLib reader (ductrix.gaslib_reader) both build on: each table's
columns with their kinds and defaults, the case keywords a network takes,
the words a flag column reads, NetworkError, the refusal of a network or of
one of its tables, and the name a refusal suggests for a misspelt one.  See ductrix.network for what the columns mean."""

import difflib

from ductrix.pipeline import METHODS
from ductrix.status import SolveError, Status

# Case keywords a network takes: the gas, the methods, the accuracy, and the
# pipes' default wall.
CASE_KEYWORDS = ("temp", "eta", "sg", "n2", "co2", "hhv", "accuracy", "rough", "dragf") + tuple(
    name for name, _ in METHODS)

REQUIRED = object()   # a column every row must have
ABSENT = float("nan")  # an optional number that is not given
CASE = object()        # the network's case keyword of the same name

# Each table's columns: (name, kind, default). Kinds: "name" (text naming an
# element), "node" (a node's name), "number", "flag" (true or false).
TABLES = (
    ("nodes", (("name", "name", REQUIRED), ("elevation", "number", 0.0), ("x", "number", ABSENT),
               ("y", "number", ABSENT), ("pressure", "number", ABSENT), ("demand", "number", 0.0),
               ("pmin", "number", ABSENT), ("pmax", "number", ABSENT))),
    ("pipes", (("name", "name", REQUIRED), ("from", "node", REQUIRED), ("to", "node", REQUIRED),
               ("leng", "number", REQUIRED), ("diam", "number", REQUIRED), ("rough", "number", CASE),
               ("dragf", "number", CASE))),
    ("compressors", (("name", "name", REQUIRED), ("from", "node", REQUIRED), ("to", "node", REQUIRED),
                     ("ratio", "number", ABSENT), ("discharge", "number", ABSENT),
                     ("flow", "number", ABSENT), ("max_power", "number", ABSENT),
                     ("max_discharge", "number", ABSENT), ("min_suction", "number", ABSENT),
                     ("max_ratio", "number", ABSENT), ("efficiency", "number", 0.8),
                     ("fuel_rate", "number", 0.0), ("kappa", "number", ABSENT))),
    ("regulators", (("name", "name", REQUIRED), ("from", "node", REQUIRED), ("to", "node", REQUIRED),
                    ("setpoint", "number", REQUIRED))),
    ("valves", (("name", "name", REQUIRED), ("from", "node", REQUIRED), ("to", "node", REQUIRED),
                ("open", "flag", True))),
    ("resistors", (("name", "name", REQUIRED), ("from", "node", REQUIRED), ("to", "node", REQUIRED),
                   ("zeta", "number", REQUIRED), ("diam", "number", REQUIRED))),
)
TABLE_NAMES = tuple(name for name, _ in TABLES)
COLUMNS = dict((name, tuple(column for column, _, _ in columns)) for name, columns in TABLES)
ELEMENT_TABLES = TABLE_NAMES[1:]
CONTROLS = ("ratio", "discharge", "flow")

FLAG_TEXT = {"true": True, "false": False, "1": True, "0": False, "yes": True, "no": False,
             "open": True, "closed": False}

# The node columns a copy of a network may change (``Network.with_nodes``):
# those a nomination sets.
NODE_SETTINGS = ("pressure", "demand", "pmin", "pmax")


class NetworkError(SolveError):
    """A network without an answer, or a table that cannot be one.  ``str()``
    is the cause; ``.status`` its kind; ``.element`` the name of the node or
    element it is about (None when it is about the network as a whole);
    ``.kind`` that element's kind (node, pipe, compressor, ...)."""

    def __init__(self, message, status=Status.NO_SOLUTION, element=None, kind=None):
        SolveError.__init__(self, message, status)
        self.element = element
        self.kind = kind

    def __reduce__(self):
        return (self.__class__, (str(self), int(self.status), self.element, self.kind))


# Its public home is ductrix.network, which imports it: tracebacks, pickles
# and the API reference name it there.
NetworkError.__module__ = "ductrix.network"


def closest_name(name, names):
    """The one of ``names`` that ``name`` was likely meant to be (None: none
    is close): the closest by spelling, else one equal to it but for letter
    case and spaces."""
    close = difflib.get_close_matches(name, names, n=1)
    if close:
        return close[0]
    key = "".join(name.split()).lower()
    return next((other for other in names if "".join(other.split()).lower() == key), None)

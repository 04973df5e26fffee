"""The errors of a sweep, and its optional dependencies: ``require`` imports a
module of the ``sweep`` extra or raises MissingDependency naming the extra."""

import importlib

INSTALL_HINT = "pip install 'ductrix[sweep]'"


class MissingDependency(ImportError):
    """A module of the ``sweep`` extra is not installed."""


class SweepError(Exception):
    """A sweep that cannot run (unreadable input, no rows, ...), in one line."""


class TableError(SweepError, ValueError):
    """A table whose columns cannot be swept (a mistyped keyword, a duplicate)."""


class OptionClash(SweepError):
    """A fixed case value for a column the table already has."""

    def __init__(self, column):
        SweepError.__init__(self, column)
        self.column = column


class ClusterError(SweepError):
    """A Dask cluster that cannot be started or reached, or was lost during a
    run (its scheduler gone, or its workers), in one line naming it."""


def require(module):
    """Import ``module`` (dotted), or say which extra brings it."""
    try:
        return importlib.import_module(module)
    except ImportError:
        top = module.split(".")[0]
        raise MissingDependency("sweeps need %s, which is not installed (%s)" % (top, INSTALL_HINT))


def _arrow():
    pa = require("pyarrow")
    import pyarrow.compute as pc
    return pa, pc

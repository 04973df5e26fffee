"""Why a case has no answer: the Status of a solve and the error that carries it."""

import enum

from ductrix import _core


class Status(enum.IntEnum):
    """The outcome of one solve (``Solutions.status`` holds these codes)."""

    OK = 0                 # an answer
    BAD_INPUT = 1          # an input not finite or outside its physical range
    GAS_OUT_OF_RANGE = 2   # outside the compressibility method's range
    NO_SOLUTION = 3        # the pipeline equation has no solution in the physical range
    CHOKED = 4             # the gas would move faster than isothermal flow allows


class SolveError(ValueError):
    """A case without an answer; ``str()`` is the cause, ``.status`` its kind."""

    def __init__(self, message, status=Status.NO_SOLUTION):
        ValueError.__init__(self, message)
        self.status = Status(status)

    def __reduce__(self):
        return (self.__class__, (str(self), int(self.status)))


_core._set_solve_error(SolveError)

"""ductrix selftest: the engine's self test on the design case."""

from ductrix.capture import engine_output
from ductrix.compat import Pipefns
from ductrix.pipeline import Pipeline


def run(args, console):
    # The self test compares against the design case: write it first, in
    # case this process has changed the data set.
    Pipeline().write_data_set()
    console.engine_text(engine_output(Pipefns().testrun))


def add_parser(commands):
    """The subcommand ``selftest`` of the parser's ``commands``."""
    selftest = commands.add_parser("selftest", help="run the engine's self test on the design case",
                                   description="Run the engine's self test: the design case's data "
                                               "and the five solver results beside their answers.")
    selftest.set_defaults(run=run)

"""ductrix report: the data report of a case, with its Z."""

import math

from ductrix import PCONV
from ductrix.capture import engine_output
from ductrix.cli.options import case_options, pipeline_of
from ductrix.compat import Pipefns
from ductrix.gas import z_factor
from ductrix.pipeline import METHOD_CHOICES


def run(args, console):
    line = pipeline_of(args)
    line.write_data_set()
    engine = Pipefns()
    # The report's Z is the one in the data set: Z at the mean pressure of
    # the ends, by the case's method.  The legacy engine's own method is
    # NX-19, whose flow solve computes this case's Z before anything else;
    # another method's comes from the core at the same mean pressure.  A
    # case whose Z cannot be computed shows nan.
    try:
        if line.z_method == METHOD_CHOICES["z_method"][0]:
            engine_output(engine.Flowfn)
            z = engine.Z()
        else:
            mean = engine.pavf1(engine._Pu, engine._Pd) - PCONV
            gas = {"composition": line.composition} if line.composition is not None else \
                {"sg": line.sg, "n2": line.n2, "co2": line.co2, "hhv": line.hhv}
            z = z_factor(mean, line.temp, method=line.z_method, **gas)
        engine.Z(z)
    except (ValueError, ArithmeticError):
        z = float("nan")
    if not (math.isfinite(z) and z > 0):
        engine.Z(float("nan"))
    console.engine_text(engine_output(engine.showmaindata))


def add_parser(commands):
    """The subcommand ``report`` of the parser's ``commands``."""
    case = case_options(defaults=True)
    report = commands.add_parser("report", parents=[case], help="print the data report of a case",
                                 description="Print the data report of a case, with the "
                                             "compressibility factor Z of its end pressures and "
                                             "temperature.")
    report.set_defaults(run=run)

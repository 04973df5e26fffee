"""The ductrix command line.

    ductrix [selftest]                       the engine's self test (the default)
    ductrix report [case options]            the data report of a case
    ductrix solve {flow,pu,pd,diam,leng} [case options] [--json]
    ductrix profile [case options] [--points N] [--csv FILE] [--plot FILE.png] [--json]

Case options are the keywords of ductrix.Pipeline in engineering units
(--pu 6895 --pd 3700 --diam 847 ...); whatever is not given is the design
case.  Exit status: 0 success, 1 a case without an answer or a file that
cannot be written (one line on standard error), 2 a usage error.

Colour: escape sequences are written only when standard output is a terminal
and NO_COLOR is not set.  The engine's report and self test print through C
stdio, the self test with escape sequences of its own; their output is
captured at file descriptor 1 and written out again through Python, stripped
of escape sequences when colour is off.
"""

from __future__ import print_function

import argparse
import json
import os
import re
import sys

from ductrix import __version__
from ductrix.capture import engine_output
from ductrix.compat import Pipefns
from ductrix.pipeline import FIELD_BY_NAME, FIELDS, QUANTITIES, Pipeline

ESCAPE_SEQUENCE = re.compile("\x1b\\[[0-9;-]*m")
RESET = "\x1b[0m"
BOLD_GREEN = "\x1b[1;32m"


class CommandError(Exception):
    """A failure to report in one line with exit status 1."""


def colour_enabled(stream):
    """Colour only on a terminal, and never when NO_COLOR is set."""
    if "NO_COLOR" in os.environ:
        return False
    isatty = getattr(stream, "isatty", None)
    return bool(isatty and isatty())


class Console(object):
    """Standard output, with colour when the terminal wants it."""

    def __init__(self, stream):
        self.stream = stream
        self.colour = colour_enabled(stream)

    def write(self, text):
        self.stream.write(text)

    def engine_text(self, text):
        """Text from the engine: escape sequences kept only in colour."""
        if self.colour:
            self.write(text + RESET)
        else:
            self.write(ESCAPE_SEQUENCE.sub("", text))

    def highlight(self, text):
        return BOLD_GREEN + text + RESET if self.colour else text


# --- commands --------------------------------------------------------------

def run_selftest(args, console):
    # The self test compares against the design case: write it first, in
    # case this process has changed the data set.
    Pipeline().write_data_set()
    console.engine_text(engine_output(Pipefns().testrun))


def run_report(args, console):
    _pipeline(args).write_data_set()
    console.engine_text(engine_output(Pipefns().showmaindata))


def run_solve(args, console):
    line = _pipeline(args)
    value = line.solve(args.quantity)
    field = FIELD_BY_NAME[args.quantity]
    if args.json:
        inputs = line.case()
        del inputs[args.quantity]
        console.write(json.dumps({"quantity": field.name, "meaning": field.meaning,
                                  "value": value, "unit": field.unit, "inputs": inputs},
                                 sort_keys=True) + "\n")
    else:
        console.write("%s: %s %s\n" % (field.meaning, console.highlight("%.4f" % value), field.unit))


def run_profile(args, console):
    line = _pipeline(args)
    profile = line.profile(args.points)
    if args.csv:
        _write_csv(profile, args.csv)
    if args.plot:
        _plot(profile, args.plot, line)
    if args.json:
        console.write(json.dumps([{"km": km, "kPag": kpag} for km, kpag in profile]) + "\n")
    else:
        console.write("%12s %14s\n" % ("distance km", "pressure kPag"))
        for km, kpag in profile:
            console.write("%12.3f %14.3f\n" % (km, kpag))


def _pipeline(args):
    return Pipeline(**dict((field.name, getattr(args, field.name)) for field in FIELDS))


def _write_csv(profile, path):
    with open(path, "w") as out:
        out.write("distance_km,pressure_kPag\n")
        for km, kpag in profile:
            out.write("%r,%r\n" % (km, kpag))


def _plot(profile, path, line):
    try:
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure
    except ImportError:
        raise CommandError("--plot needs matplotlib, which is not installed "
                           "(pip install matplotlib)")
    figure = Figure(figsize=(8, 4.5))
    FigureCanvasAgg(figure)
    axes = figure.add_subplot(111)
    axes.plot([km for km, _ in profile], [kpag for _, kpag in profile], marker=".")
    axes.set_xlabel("distance from inlet (km)")
    axes.set_ylabel("pressure (kPag)")
    title = "Pressure profile: %g std m3/h, %g mm, %g km" % (line.flow, line.diam, line.leng)
    if line.deltah:
        title += ", %+g m elevation" % line.deltah
    axes.set_title(title)
    axes.grid(True)
    figure.tight_layout()
    figure.savefig(path, dpi=100)


# --- arguments -------------------------------------------------------------

def _points(text):
    try:
        points = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError("invalid int value: %r" % text)
    if points < 2:
        raise argparse.ArgumentTypeError("needs at least 2 points, not %d" % points)
    return points


def build_parser():
    case = argparse.ArgumentParser(add_help=False)
    group = case.add_argument_group("case (engineering units; default: the design case)")
    for field in FIELDS:
        unit = " [%s]" % field.unit.replace("%", "%%") if field.unit else ""
        group.add_argument("--" + field.name, type=float, default=field.default,
                           metavar="X", help="%s%s (default %g)" % (field.meaning, unit, field.default))

    parser = argparse.ArgumentParser(
        prog="ductrix",
        description="Steady-state calculator for a single gas transmission pipeline. "
                    "Without a command, runs the self test.")
    parser.add_argument("--version", action="version", version="ductrix " + __version__)
    commands = parser.add_subparsers(dest="command", metavar="command")

    selftest = commands.add_parser("selftest", help="run the engine's self test on the design case",
                                   description="Run the engine's self test: the design case's data "
                                               "and the five solver results beside their answers.")
    selftest.set_defaults(run=run_selftest)

    report = commands.add_parser("report", parents=[case], help="print the data report of a case",
                                 description="Print the data report of a case.")
    report.set_defaults(run=run_report)

    solve = commands.add_parser("solve", parents=[case], help="solve a case for one unknown",
                                description="Solve a case for one unknown; the option of the same "
                                            "name is ignored.")
    solve.add_argument("quantity", choices=QUANTITIES,
                       help="the unknown: flow [std m3/h], pu or pd [kPag], diam [mm], leng [km]")
    solve.add_argument("--json", action="store_true", help="print the answer as JSON")
    solve.set_defaults(run=run_solve)

    profile = commands.add_parser("profile", parents=[case], help="pressure along the line",
                                  description="Pressure along the line, from the downstream "
                                              "solver over growing lengths.")
    profile.add_argument("--points", type=_points, default=11, metavar="N",
                         help="number of evenly spaced points, inlet and outlet included (default 11)")
    profile.add_argument("--csv", metavar="FILE", help="also write the profile as CSV")
    profile.add_argument("--plot", metavar="FILE.png",
                         help="also draw the profile into a PNG file (needs matplotlib)")
    profile.add_argument("--json", action="store_true", help="print the profile as JSON")
    profile.set_defaults(run=run_profile)
    return parser


def main(argv=None):
    """Run the command line; returns the exit status."""
    if argv is None:
        argv = sys.argv[1:]
    if not argv:
        argv = ["selftest"]
    try:
        args = build_parser().parse_args(argv)
    except SystemExit as stop:
        return stop.code
    console = Console(sys.stdout)
    try:
        args.run(args, console)
    except (ValueError, CommandError) as error:
        return _fail(str(error))
    except EnvironmentError as error:
        return _fail("%s: %s" % (error.filename or "output", error.strerror or error))
    except KeyboardInterrupt:
        return 130
    sys.stdout.flush()
    return 0


def _fail(message):
    sys.stdout.flush()
    print("ductrix: error: %s" % message, file=sys.stderr)
    return 1

"""The ductrix command line.

    ductrix [selftest]                       the engine's self test (the default)
    ductrix report [case options]            the data report of a case
    ductrix solve {flow,pu,pd,diam,leng} [case options] [--json]
    ductrix profile [case options] [--points N] [--csv FILE] [--plot FILE.png] [--json]
    ductrix sweep QUANTITY CASES -o OUT [--workers N | --scheduler ADDRESS] [--threads N]
                  [case options]
    ductrix route FILE.csv {pd,pu,flow} [case options] [--json] [--csv OUT] [--plot PNG]
    ductrix network FILE [--scenario FILE.scn] [--controls FILE.csv] [gas options] [--json]
                    [--csv DIR] [--plot PNG]
    ductrix network FILE.net --scenarios DIR_OR_ZIP -o OUT [--workers N | --scheduler ADDRESS]
                    [--controls FILE.csv] [gas options]

Case options are the keywords of ductrix.Pipeline in engineering units
(--pu 6895 --pd 3700 --diam 847 ...); whatever is not given is the design
case.  --composition gives the gas of aga8-detail and gerg-2008 as
"methane=93.1,ethane=3.12,..." (mol %) or as a CSV file of component,mol %
lines (a first line that is not a number is a header).  Negative values may follow the option as a separate word in any
float form (--deltah -1e3, --pu -inf).

Exit status: 0 success, 1 a failure in one line on standard error (a case
without an answer, a file that cannot be read or written, a closed standard
output), 2 a usage error, 130 interrupted (Ctrl-C), 143 terminated (SIGTERM).  When standard output is
a pipe that closes early (ductrix profile | head), the command stops quietly
with status 141, as a program ended by SIGPIPE.

Files (--csv, --plot, sweep -o, network -o) are written under a temporary name beside
the target and renamed into place when complete; every output is checked
before the computation starts, and a failed or interrupted run leaves none.
Devices, named pipes and this process's descriptors (/dev/stdout) are
written in place; an output that is one of the command's inputs is refused.

Colour: escape sequences are written only when standard output is a
terminal, NO_COLOR is unset or empty and TERM is not "dumb".  The engine's
report and self test print through C stdio, the self test with escape
sequences of its own; their output is captured at file descriptor 1 and
written out again through Python, stripped of escape sequences when colour
is off.

Layout: this module builds the parser and runs a command (main); each
command is a module of its own with its subparser (add_parser) and its work
(run): selftest, report, solve, pressure_profile (ductrix profile), sweep,
route and network.  options holds the parser class and the options the
commands share, output the console, the errors that end a command and the
outputs they write; the drawings' matplotlib is ductrix.plotting.
"""

from __future__ import print_function

import os
import signal
import sys

from ductrix import __version__
from ductrix.cli import network, pressure_profile, report, route, selftest, solve, sweep
from ductrix.cli.options import Parser
from ductrix.cli.output import CommandError, Console, UsageError
from ductrix.files import OutputError
from ductrix.plotting import PlotError

BROKEN_PIPE = 128 + 13     # the status of a program ended by SIGPIPE

# The commands in the order of the help, each a module with its subparser
# (add_parser) and what it does (run).
COMMANDS = (selftest, report, solve, pressure_profile, sweep, route, network)


def build_parser():
    parser = Parser(
        prog="ductrix",
        description="Steady-state calculator for gas transmission pipelines and networks. "
                    "Without a command, runs the self test.")
    parser.add_argument("--version", action="version", version="ductrix " + __version__)
    commands = parser.add_subparsers(dest="command", metavar="command")
    for command in COMMANDS:
        command.add_parser(commands)
    return parser


# --- main ---------------------------------------------------------------------

def main(argv=None):
    """Run the command line; returns the exit status."""
    if sys.stdout is None:
        return _fail("standard output is closed")
    if argv is None:
        argv = sys.argv[1:]
        # A terminated run unwinds like an interrupted one: its outputs are
        # discarded, not left half written under a temporary name.
        signal.signal(signal.SIGTERM, _terminated)
    if not argv:
        argv = ["selftest"]
    console = Console(sys.stdout)
    try:
        try:
            args = build_parser().parse_args(argv)
        except SystemExit as stop:
            console.flush()
            return stop.code
        args.run(args, console)
        console.flush()
    except BrokenPipeError:
        return _broken_pipe()
    except UsageError as error:
        try:
            error.parser.error(str(error))
        except SystemExit as stop:
            return stop.code
    except (ValueError, CommandError, OutputError, PlotError) as error:
        return _fail(str(error))
    except EnvironmentError as error:
        return _fail("%s: %s" % (error.filename or "output", error.strerror or error))
    except KeyboardInterrupt:
        return 130
    return 0


def _terminated(signum, frame):
    raise SystemExit(128 + signum)


def _broken_pipe():
    """The reader of standard output has gone: stop without a word, and keep
    the interpreter's own flush at exit from complaining."""
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
    except (OSError, ValueError, AttributeError):
        pass
    return BROKEN_PIPE


def _fail(message):
    try:
        if sys.stdout is not None:
            sys.stdout.flush()
    except (OSError, ValueError):
        pass
    if sys.stderr is not None:
        try:
            print("ductrix: error: %s" % message, file=sys.stderr)
        except (OSError, ValueError):
            pass
    return 1

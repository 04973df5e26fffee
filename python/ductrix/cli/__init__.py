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
"""

from __future__ import print_function

import argparse
import json
import math
import os
import re
import signal
import sys
import time

from ductrix import PCONV, __version__
from ductrix.capture import engine_output
from ductrix.cells import CASE_KEYWORDS, CellError, read_number
from ductrix.compat import Pipefns
from ductrix.files import OutputError, Outputs, describe
from ductrix.gas import z_factor
from ductrix.many import MAX_THREADS
from ductrix.pipeline import (COMPONENTS, DERIVED_FROM_COMPOSITION, FIELD_BY_NAME, FIELDS, KEYWORDS, METHOD_CHOICES,
                              METHODS, QUANTITIES, Pipeline)
from ductrix.route import ROUTE_QUANTITIES
from ductrix.status import SolveError, Status

ESCAPE_SEQUENCE = re.compile("\x1b\\[[0-9;-]*m")
RESET = "\x1b[0m"
BOLD_GREEN = "\x1b[1;32m"

MAX_POINTS = 1000000
BROKEN_PIPE = 128 + 13     # the status of a program ended by SIGPIPE
CHUNK = 10000              # profile points formatted at a time


class CommandError(Exception):
    """A failure to report in one line with exit status 1."""


class UsageError(Exception):
    """A usage error found after parsing (exit status 2, with the usage)."""

    def __init__(self, parser, message):
        Exception.__init__(self, message)
        self.parser = parser


def colour_enabled(stream):
    """Colour only on a terminal, never with a non-empty NO_COLOR or TERM=dumb."""
    if os.environ.get("NO_COLOR") or os.environ.get("TERM") == "dumb":
        return False
    isatty = getattr(stream, "isatty", None)
    return bool(isatty and isatty())


class Console(object):
    """Standard output, with colour when the terminal wants it.  A write
    error other than a closed pipe is a CommandError."""

    def __init__(self, stream):
        self.stream = stream
        self.colour = colour_enabled(stream)

    def write(self, text):
        try:
            self.stream.write(text)
        except BrokenPipeError:
            raise
        except (OSError, ValueError) as error:
            raise _stdout_error(error)

    def flush(self):
        try:
            self.stream.flush()
        except BrokenPipeError:
            raise
        except (OSError, ValueError) as error:
            raise _stdout_error(error)

    def engine_text(self, text):
        """Text from the engine: escape sequences kept only in colour."""
        if self.colour:
            self.write(text + RESET)
        else:
            self.write(ESCAPE_SEQUENCE.sub("", text))

    def highlight(self, text):
        return BOLD_GREEN + text + RESET if self.colour else text


def _stdout_error(error):
    return CommandError("standard output: %s" % describe(error))


def to_json(data, sort_keys=True):
    """JSON text of lists, dicts, strings and numbers; a number that is not
    finite is null (JSON has no NaN or Infinity)."""
    def finite(item):
        if isinstance(item, float) and not math.isfinite(item):
            return None
        if isinstance(item, dict):
            return dict((key, finite(value)) for key, value in item.items())
        if isinstance(item, (list, tuple)):
            return [finite(value) for value in item]
        return item
    return json.dumps(finite(data), sort_keys=sort_keys, allow_nan=False)


# --- commands --------------------------------------------------------------

def run_selftest(args, console):
    # The self test compares against the design case: write it first, in
    # case this process has changed the data set.
    Pipeline().write_data_set()
    console.engine_text(engine_output(Pipefns().testrun))


def run_report(args, console):
    line = _pipeline(args)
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
                {"sg": line.sg, "n2": line.n2, "co2": line.co2}
            z = z_factor(mean, line.temp, hhv=line.hhv, method=line.z_method, **gas)
        engine.Z(z)
    except (ValueError, ArithmeticError):
        z = float("nan")
    if not (math.isfinite(z) and z > 0):
        engine.Z(float("nan"))
    console.engine_text(engine_output(engine.showmaindata))


def run_solve(args, console):
    line = _pipeline(args, ignored=args.quantity)
    value = line.solve(args.quantity)
    field = FIELD_BY_NAME[args.quantity]
    if args.json:
        inputs = line.case()
        del inputs[args.quantity]
        console.write(to_json({"quantity": field.name, "meaning": field.meaning,
                               "value": value, "unit": field.unit, "inputs": inputs}) + "\n")
    else:
        console.write("%s: %s %s\n" % (field.meaning, console.highlight("%.4f" % value), field.unit))


def run_profile(args, console):
    line = _pipeline(args)
    with Outputs() as outputs:
        csv, plot = _csv_and_plot(args, outputs)
        km, kpag = profile_arrays(line, args.points)
        if csv:
            _write_csv(km, kpag, csv)
        if plot:
            _plot(km, kpag, plot, line)
    if args.json:
        console.write("[")
        for start in range(0, len(km), CHUNK):
            points = [{"km": a, "kPag": b} for a, b in zip(km[start:start + CHUNK].tolist(),
                                                        kpag[start:start + CHUNK].tolist())]
            console.write((", " if start else "") + to_json(points, sort_keys=False)[1:-1])
        console.write("]\n")
    else:
        console.write("%12s %14s\n" % ("distance km", "pressure kPag"))
        for start in range(0, len(km), CHUNK):
            console.write("".join("%12.3f %14.3f\n" % pair for pair in zip(
                km[start:start + CHUNK].tolist(), kpag[start:start + CHUNK].tolist())))


# The case options a route takes from its file instead.
ROUTE_SEGMENT_FIELDS = ("leng", "deltah")


def run_route(args, console):
    from ductrix.route import Route
    case = dict((name, value) for name, value in _keywords(args).items() if name not in ROUTE_SEGMENT_FIELDS)
    case[args.quantity] = FIELD_BY_NAME[args.quantity].default   # the unknown is ignored
    with Outputs(inputs=[args.file]) as outputs:
        csv, plot = _csv_and_plot(args, outputs)
        route = Route.read(args.file, **case)
        value = route.solve(args.quantity)
        rows = route.profile(args.quantity)
        if csv:
            try:
                with csv.open("w") as out:
                    out.write(",".join(ROUTE_CSV_COLUMNS) + "\n")
                    out.write("".join(",".join(repr(item) if isinstance(item, float) else item
                                               for item in row) + "\n" for row in rows))
            except OSError as error:
                raise csv.error(error)
        if plot:
            _plot_route(rows, plot, args)
    field = FIELD_BY_NAME[args.quantity]
    if args.json:
        console.write(to_json({"quantity": field.name, "meaning": field.meaning, "value": value,
                               "unit": field.unit, "profile": [row._asdict() for row in rows]}) + "\n")
        return
    console.write("%s: %s %s\n" % (field.meaning, console.highlight("%.4f" % value), field.unit))
    console.write("%10s %10s %14s %8s %10s %10s  %s\n" % (
        "km", "elev m", "pressure kPag", "Z", "kg/m3", "m/s", "regime"))
    for row in rows:
        console.write("%10.3f %10.1f %14.3f %8.5f %10.3f %10.3f  %s\n" % tuple(row))
    lowest = min(rows, key=lambda row: row.pressure)
    console.write("lowest pressure %.3f kPag at km %.3f\n" % (lowest.pressure, lowest.km))


# The case options a network takes: its gas, methods and pipe defaults.
NETWORK_EXCLUDED_FIELDS = ("flow", "pu", "pd", "diam", "leng", "deltah")
GASLIB_SUFFIX = ".net"


def run_network(args, console):
    from ductrix import network_plot
    from ductrix.network import Network, csv_outputs, table_files
    case = dict((name, value) for name, value in _keywords(args).items() if name not in NETWORK_EXCLUDED_FIELDS)
    gaslib_file = args.file.lower().endswith(GASLIB_SUFFIX)
    if args.scenarios is not None or args.output is not None:
        return run_network_scenarios(args, console, case, gaslib_file)
    if args.workers is not None or args.scheduler is not None:
        raise UsageError(args.parser, "--%s applies to a run of many --scenarios"
                         % ("workers" if args.workers is not None else "scheduler"))
    if not gaslib_file:
        for option in ("scenario", "controls"):
            if getattr(args, option) is not None:
                raise UsageError(args.parser, "--%s applies to a GasLib .net file, not to %s"
                                 % (option, args.file))
    inputs = [args.file, args.scenario, args.controls]
    if not gaslib_file and os.path.isdir(args.file):
        inputs += table_files(args.file)
    with Outputs(inputs=inputs) as outputs:
        plot = csv = None
        if args.plot is not None:
            plot = outputs.add(args.plot, "--plot")
            check_plot(args.plot)
        if args.csv is not None:
            csv = csv_outputs(args.csv, outputs, "--csv")
        if gaslib_file:
            network = Network.read_gaslib(args.file, args.scenario, args.controls, **case)
        elif os.path.isdir(args.file):
            network = Network.read(args.file, **case)
        elif os.path.exists(args.file):
            raise CommandError("%s: neither a GasLib %s file nor a folder of network CSV files"
                               % (args.file, GASLIB_SUFFIX))
        else:
            raise CommandError("cannot read %s: No such file or directory" % args.file)
        defaults = getattr(network, "defaults_applied", [])
        if plot:
            network_plot.check(network)
        if defaults and not args.json:
            # Before solving: a network without an answer is read with them.
            console.write("defaults applied (GasLib fixes no set points; --controls overrides any):\n")
            console.write("".join("  %s\n" % line for line in defaults))
        result = network.solve()
        if plot:
            network_plot.draw(result, plot, title=os.path.basename(os.path.normpath(args.file)))
        if csv:
            result.write_csv(csv)
    if args.json:
        answer = result.to_dict()
        if gaslib_file:
            answer["defaults_applied"] = defaults
        console.write(to_json(answer) + "\n")
        return
    console.write(result.summary() + "\n")


def run_network_scenarios(args, console, case, gaslib_file):
    """ductrix network FILE.net --scenarios DIR_OR_ZIP -o OUT: every
    nomination solved, one row each."""
    from ductrix import sweep
    from ductrix.gaslib import Nominations
    from ductrix.network import NetworkError
    from ductrix.scenarios import ScenarioFiles, sweep_scenarios
    if args.scenarios is None or args.output is None:
        raise UsageError(args.parser, "--scenarios and -o go together: the nominations and the file "
                                      "of their answers")
    for option in ("scenario", "json", "csv", "plot"):
        if getattr(args, option) not in (None, False):
            raise UsageError(args.parser, "--%s applies to one network, not to a run of many --scenarios"
                             % option)
    if not gaslib_file:
        raise UsageError(args.parser, "--scenarios applies to a GasLib %s file, not to %s"
                         % (GASLIB_SUFFIX, args.file))
    try:
        sweep.file_format(args.output)
        sweep.require("pyarrow")
        if args.workers is not None or args.scheduler is not None:
            sweep.require("distributed")
        files = ScenarioFiles(args.scenarios)
    except (sweep.SweepError, ImportError) as error:
        raise CommandError(str(error))
    started = time.monotonic()
    with Outputs(inputs=[args.file, args.scenarios, args.controls]) as outputs:
        out = outputs.add(args.output, "-o")
        nominations = Nominations(args.file, args.controls, **case)
        # The defaults of the first nomination, before solving; those that
        # depend on the nomination (the supply, flows read from ranges) may
        # differ from one to the next.
        first, data, _ = next(iter(files.batches(1)))[0]
        try:
            defaults = nominations.read(first, data).defaults if data is not None else None
        except NetworkError:
            defaults = None      # its own row will say why
        if defaults:
            console.write("defaults applied to %s (GasLib fixes no set points; --controls overrides "
                          "any; the supply may differ between nominations):\n" % first)
            console.write("".join("  %s\n" % line for line in defaults))
            console.flush()
        counts = _stream_to(out, args, lambda target, client, progress:
                            sweep_scenarios(nominations, files, target, sweep.file_format(args.output),
                                            client=client, progress=progress))
    _report_counts(console, counts, "nominations", args.output, started)


ROUTE_CSV_COLUMNS = ("km", "elevation_m", "pressure_kPag", "z", "density_kg_m3", "velocity_m_s",
                     "regime")


def _plot_route(rows, output, args):
    FigureCanvasAgg, Figure = _matplotlib()
    figure = Figure(figsize=(8, 4.5))
    FigureCanvasAgg(figure)
    pressure_axes = figure.add_subplot(111)
    km = [row.km for row in rows]
    pressure_axes.plot(km, [row.pressure for row in rows], color="tab:blue", label="pressure")
    lowest = min(rows, key=lambda row: row.pressure)
    pressure_axes.plot([lowest.km], [lowest.pressure], "v", color="tab:red", markersize=9,
                       label="lowest pressure %.0f kPag at km %g" % (lowest.pressure, lowest.km))
    pressure_axes.set_xlabel("distance from inlet (km)")
    pressure_axes.set_ylabel("pressure (kPag)", color="tab:blue")
    elevation_axes = pressure_axes.twinx()
    elevation_axes.fill_between(km, [row.elevation for row in rows], color="tab:brown", alpha=0.2)
    elevation_axes.plot(km, [row.elevation for row in rows], color="tab:brown", label="elevation")
    elevation_axes.set_ylabel("elevation (m)", color="tab:brown")
    pressure_axes.set_zorder(elevation_axes.get_zorder() + 1)
    pressure_axes.patch.set_visible(False)
    pressure_axes.legend(loc="upper right")
    pressure_axes.set_title("Route %s: %s solved" % (os.path.basename(args.file), args.quantity))
    pressure_axes.grid(True)
    _save_figure(figure, output)


def _csv_and_plot(args, outputs):
    """The --csv and --plot outputs of a command (None where not asked for),
    checked before any work."""
    csv = outputs.add(args.csv, "--csv") if args.csv is not None else None
    plot = None
    if args.plot is not None:
        plot = outputs.add(args.plot, "--plot")
        check_plot(args.plot)
    return csv, plot


def profile_arrays(line, points):
    """Pipeline.profile as two numpy arrays (km, kPag), its points solved
    together: the same cuts, the same answers and the same error."""
    import numpy as np
    from ductrix.many import solve_many
    case = line.case()
    share = np.arange(1, points, dtype=np.float64) / (points - 1)
    cuts = dict(case, leng=case["leng"] * share, deltah=case["deltah"] * share)
    solutions = solve_many("pd", cuts)
    failed = np.flatnonzero(solutions.status != Status.OK)
    if failed.size:
        first = failed[0]
        raise SolveError("%s (at %g km)" % (solutions.reason(first), cuts["leng"][first]),
                         int(solutions.status[first]))
    return (np.concatenate([[0.0], cuts["leng"]]),
            np.concatenate([[case["pu"]], solutions.values]))


def run_sweep(args, console):
    from ductrix import sweep
    fixed = _keywords(args)
    # A composition fills the x_<component> columns a file of cases lacks.
    composition = fixed.pop("composition", None)
    if composition is not None:
        fixed.update(("x_" + name, float(composition.get(name, 0.0))) for name in COMPONENTS)
    on_cluster = args.workers is not None or args.scheduler is not None
    try:
        sweep.file_format(args.cases)
        sweep.file_format(args.output)
        sweep.require("pyarrow")
        if on_cluster:
            sweep.require("distributed")
    except sweep.SweepError as error:
        raise CommandError(str(error))
    except ImportError as error:
        raise CommandError(str(error))
    started = time.monotonic()
    with Outputs(inputs=[args.cases]) as outputs:
        out = outputs.add(args.output, "-o")
        try:
            counts = _stream_to(out, args, lambda target, client, progress:
                                sweep.sweep_file(args.quantity, args.cases, target,
                                                 sweep.file_format(args.output), fixed=fixed,
                                                 threads=args.threads, client=client,
                                                 progress=progress))
        except sweep.OptionClash as clash:
            raise UsageError(args.parser, "--%s: %s already has a column %r" % (
                clash.column, args.cases, clash.column))
    _report_counts(console, counts, "rows", args.output, started)


def _stream_to(out, args, run):
    """Runs a streamed sweep, ``run(target, client, progress)``, into the
    output ``out``: on the cluster the options ask for (or in this process),
    with a progress bar on a terminal.  Returns its status counts; errors
    become the command's one-line errors."""
    from ductrix import sweep
    from ductrix.progress import Progress
    progress = Progress.for_stream(sys.stderr)
    try:
        with sweep.Cluster(args.workers, args.scheduler, quiet=True) as cluster:
            # A pipe or device is opened here, where Ctrl-C can interrupt
            # the wait for its reader, and written once.
            stream = out.open() if out.in_place else None
            try:
                counts = run(stream or out.name, cluster.client, progress)
            finally:
                if stream is not None:
                    stream.close()
    except sweep.OptionClash:
        raise
    except sweep.WriteError as error:
        raise out.error(error.error)
    except sweep.SweepError as error:
        raise CommandError(str(error))
    finally:
        progress.close()
    return counts


def _report_counts(console, counts, what, output, started):
    """The closing line of a streamed sweep, once its output is in place."""
    others = ", ".join("%d %s" % (counts[status], status.name) for status in Status if status != Status.OK)
    console.write("%d %s: %d answered, %s; %s written in %.1f s\n" % (
        counts.sum(), what, counts[Status.OK], others, output, time.monotonic() - started))


def _pipeline(args, ignored=None):
    """The case of the options; the option ``ignored`` (the unknown of a
    solve) keeps the design value, whatever was given."""
    case = _keywords(args)
    if ignored is not None:
        case[ignored] = FIELD_BY_NAME[ignored].default
    return Pipeline(**case)


def _write_csv(km, kpag, output):
    try:
        with output.open("w") as out:
            out.write("distance_km,pressure_kPag\n")
            for start in range(0, len(km), CHUNK):
                out.write("".join("%r,%r\n" % pair for pair in zip(
                    km[start:start + CHUNK].tolist(), kpag[start:start + CHUNK].tolist())))
    except OSError as error:
        raise output.error(error)


def _matplotlib():
    try:
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure
    except ImportError:
        raise CommandError("--plot needs matplotlib, which is not installed "
                           "(pip install matplotlib)")
    return FigureCanvasAgg, Figure


def check_plot(path):
    """Refuse a --plot path matplotlib cannot write, before any work."""
    FigureCanvasAgg, Figure = _matplotlib()
    extension = os.path.splitext(path)[1][1:].lower()
    formats = FigureCanvasAgg(Figure()).get_supported_filetypes()
    if not extension:
        raise CommandError("--plot %s: the file name needs a suffix naming its format (%s)"
                           % (path, ", ".join("." + name for name in sorted(formats))))
    if extension not in formats:
        raise CommandError("--plot %s: matplotlib cannot write .%s files; use one of %s"
                           % (path, extension, ", ".join("." + name for name in sorted(formats))))


def _plot(km, kpag, output, line):
    FigureCanvasAgg, Figure = _matplotlib()
    figure = Figure(figsize=(8, 4.5))
    FigureCanvasAgg(figure)
    axes = figure.add_subplot(111)
    axes.plot(km, kpag, marker="." if len(km) <= 500 else None)
    axes.set_xlabel("distance from inlet (km)")
    axes.set_ylabel("pressure (kPag)")
    title = "Pressure profile: %g std m3/h, %g mm, %g km" % (line.flow, line.diam, line.leng)
    if line.deltah:
        title += ", %+g m elevation" % line.deltah
    axes.set_title(title)
    axes.grid(True)
    _save_figure(figure, output)


def _save_figure(figure, output):
    figure.tight_layout()
    try:
        # The format is the target's suffix, not the temporary file's.
        with output.open() as out:
            figure.savefig(out, dpi=100, format=os.path.splitext(output.path)[1][1:].lower())
    except OSError as error:
        raise output.error(error)


# --- arguments -------------------------------------------------------------

# A negative number in any form float() reads, so that "--deltah -1e3" and
# "--pu -inf" are values, not options.
NEGATIVE_NUMBER = re.compile(
    r"^-(?:(?:\d[\d_]*\.?[\d_]*|\.\d[\d_]*)(?:e[+-]?\d[\d_]*)?|inf|infinity|nan)$", re.IGNORECASE)


class Parser(argparse.ArgumentParser):
    """argparse with negative numbers of every float form as values, and
    messages that survive a closed standard error."""

    def __init__(self, *args, **kwargs):
        argparse.ArgumentParser.__init__(self, *args, **kwargs)
        self._negative_number_matcher = NEGATIVE_NUMBER

    def _print_message(self, message, file=None):
        if not message:
            return
        if file is None:
            file = sys.stderr
        if file is None:
            return
        file.write(message)


class CompositionFile(str):
    """The path of a --composition file, read when the case is built."""


def _composition(text):
    """--composition: "name=value,..." as a dict of mol %, or a CSV file's
    path (a CompositionFile)."""
    if text.lower().endswith(".csv"):
        return CompositionFile(text)
    composition = {}
    for part in text.split(","):
        name, _, value = part.partition("=")
        name = name.strip()
        if not _ or not name:
            raise argparse.ArgumentTypeError("expected name=mol%%,..., not %r" % part.strip())
        composition[name] = _component_value(name, value, composition)
    return composition


def _component_value(name, value, composition):
    """The mol % of one component as a float; ArgumentTypeError naming it."""
    if name not in COMPONENTS:
        raise argparse.ArgumentTypeError("unknown component %r: choose from %s" % (name, ", ".join(COMPONENTS)))
    if name in composition:
        raise argparse.ArgumentTypeError("%s is given twice" % name)
    try:
        return read_number(value, name)
    except CellError as error:
        raise argparse.ArgumentTypeError(str(error))


def _read_composition(path):
    """A composition file: component,mol % lines; a first line whose second
    cell is not a number is a header. CommandError for a file that cannot
    be read or a line that is not a component and a number."""
    try:
        with open(path) as source:
            lines = [line.strip() for line in source if line.strip()]
    except (IOError, OSError) as error:
        raise CommandError("%s: %s" % (path, error.strerror or error))
    composition = {}
    for number, line in enumerate(lines, 1):
        cells = [cell.strip() for cell in line.split(",")]
        if number == 1 and len(cells) == 2 and not _is_number(cells[1]):
            continue
        if len(cells) != 2:
            raise CommandError("%s, line %d: expected component,mol %%, not %r" % (path, number, line))
        try:
            composition[cells[0]] = _component_value(cells[0], cells[1], composition)
        except argparse.ArgumentTypeError as error:
            raise CommandError("%s, line %d: %s" % (path, number, error))
    if not composition:
        raise CommandError("%s: no components" % path)
    return composition


def _is_number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


def _keywords(args):
    """The case keywords the options give (None: not given), the composition
    read; sg, n2 and co2 are given only where the options name them."""
    case = dict((name, getattr(args, name, None)) for name in KEYWORDS)
    if isinstance(case["composition"], CompositionFile):
        case["composition"] = _read_composition(case["composition"])
    return dict((name, value) for name, value in case.items() if value is not None)


def _whole_number(text, low, high, note=""):
    """An option's whole number from ``low`` to ``high``; a usage error
    otherwise, showing at most 20 characters of the text and never
    converting thousands of digits."""
    if not re.match(r"^\s*\+?[0-9]+\s*$", text):
        shown = text if len(text) <= 20 else text[:17] + "..."
        raise argparse.ArgumentTypeError("invalid int value: %r" % shown)
    digits = text.strip().lstrip("+").lstrip("0") or "0"
    if len(digits) > len(str(high)) or not low <= int(digits) <= high:
        raise argparse.ArgumentTypeError("must be from %d to %d%s" % (low, high, note))
    return int(digits)


def _points(text):
    return _whole_number(text, 2, MAX_POINTS)


def _threads(text):
    return _whole_number(text, 1, MAX_THREADS)


# A LocalCluster runs on this machine: past a few processes per core, more
# workers only cost memory and start-up time (and billions of them exhaust
# memory before the first starts).  A larger cluster is one of --scheduler.
WORKERS_PER_CORE = 4


def _workers(text):
    return _whole_number(text, 1, WORKERS_PER_CORE * (os.cpu_count() or 1),
                         " (%d per core of this machine; use --scheduler for a larger cluster)"
                         % WORKERS_PER_CORE)


def _case_value(keyword):
    """The argparse type of a case option: its value read as ductrix.cells
    reads it on every surface."""
    def read(text):
        try:
            return keyword.read(text)
        except CellError as error:
            raise argparse.ArgumentTypeError(str(error))
    return read


def _path(text):
    if not text:
        raise argparse.ArgumentTypeError("the file name is empty")
    return text


def _case_options(defaults, exclude=(), title=None):
    """The case options but those in ``exclude``; ``defaults``: the design
    case's values, else None (an option not given leaves the column to the
    file); ``title`` the heading of their help."""
    case = Parser(add_help=False)
    if title is None:
        title = "case (engineering units; default: the design case)" if defaults else \
            "case (engineering units; fills a column the file of cases does not have)"
    group = case.add_argument_group(title)
    for field in FIELDS:
        if field.name in exclude:
            continue
        unit = " [%s]" % field.unit.replace("%", "%%") if field.unit else ""
        # sg, n2 and co2 are left unset when not given: a composition
        # replaces them, and giving both is refused.
        default = field.default if defaults and field.name not in DERIVED_FROM_COMPOSITION else None
        group.add_argument("--" + field.name, type=_case_value(CASE_KEYWORDS[field.name]), default=default,
                           metavar="X",
                           help="%s%s (default %g)" % (field.meaning, unit, field.default))
    methods = case.add_argument_group("methods (default: NX-19 and the AGA transmission factor)")
    for name, choices in METHODS:
        methods.add_argument("--" + name.replace("_", "-"), dest=name, type=_case_value(CASE_KEYWORDS[name]),
                             metavar="{%s}" % ",".join(choices),
                             default=choices[0] if defaults else None,
                             help="%s (default %s)" % ("compressibility method" if name == "z_method"
                                                       else "friction law", choices[0]))
    methods.add_argument("--composition", type=_composition, metavar="GAS",
                         help="the gas of aga8-detail and gerg-2008 in mol %%: \"methane=93.1,ethane=3.12,...\" "
                              "or a FILE.csv of component,mol %% lines (components: " + ", ".join(COMPONENTS) + ")")
    return case


def build_parser():
    case = _case_options(defaults=True)
    parser = Parser(
        prog="ductrix",
        description="Steady-state calculator for gas transmission pipelines and networks. "
                    "Without a command, runs the self test.")
    parser.add_argument("--version", action="version", version="ductrix " + __version__)
    commands = parser.add_subparsers(dest="command", metavar="command")

    selftest = commands.add_parser("selftest", help="run the engine's self test on the design case",
                                   description="Run the engine's self test: the design case's data "
                                               "and the five solver results beside their answers.")
    selftest.set_defaults(run=run_selftest)

    report = commands.add_parser("report", parents=[case], help="print the data report of a case",
                                 description="Print the data report of a case, with the "
                                             "compressibility factor Z of its end pressures and "
                                             "temperature.")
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
                         help="number of evenly spaced points, inlet and outlet included, "
                              "2 to %d (default 11)" % MAX_POINTS)
    profile.add_argument("--csv", metavar="FILE", type=_path, help="also write the profile as CSV")
    profile.add_argument("--plot", metavar="FILE.png", type=_path,
                         help="also draw the profile into an image file, its format named by the "
                              "suffix (needs matplotlib)")
    profile.add_argument("--json", action="store_true", help="print the profile as JSON")
    profile.set_defaults(run=run_profile)

    sweep = commands.add_parser(
        "sweep", parents=[_case_options(defaults=False)],
        help="solve every row of a file of cases",
        description="Solve every row of a .csv or .parquet file of cases for one unknown and "
                    "write the rows with the answer, its status and the reason for a row "
                    "without one to a .csv or .parquet file. Columns named after case keywords "
                    "are the cases; other columns pass through. A case option fills a column "
                    "the file does not have. The sweep runs in this process on every core, "
                    "streaming in batches, unless --workers or --scheduler sends the batches "
                    "to a Dask cluster; the rows are written in the input's order either way. "
                    "A progress bar is drawn on standard error when it is a terminal; a "
                    "summary line ends the run.")
    sweep.add_argument("quantity", choices=QUANTITIES,
                       help="the unknown: flow [std m3/h], pu or pd [kPag], diam [mm], leng [km]")
    sweep.add_argument("cases", metavar="CASES", type=_path, help="the cases: a .csv or .parquet file")
    sweep.add_argument("-o", "--output", metavar="OUT", type=_path, required=True,
                       help="the answers: a .csv or .parquet file, replaced only when complete")
    where = sweep.add_mutually_exclusive_group()
    where.add_argument("--workers", type=_workers, metavar="N",
                       help="solve on a Dask LocalCluster of N worker processes started for the run "
                            "(at most %d per core)" % WORKERS_PER_CORE)
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="solve on the Dask cluster of this scheduler (tcp://host:8786)")
    sweep.add_argument("--threads", type=_threads, metavar="N",
                       help="solver threads per batch, 1 to %d (default: every core in this process; "
                            "1 per task on a Dask cluster)" % MAX_THREADS)
    sweep.set_defaults(run=run_sweep, parser=sweep)

    route = commands.add_parser(
        "route", parents=[_case_options(defaults=True, exclude=ROUTE_SEGMENT_FIELDS)],
        help="solve a line of many segments along its elevation profile",
        description="Solve a route read from a .csv file of points (columns km and elevation_m, "
                    "optionally diam_mm and rough_um, whose values hold for the segment that "
                    "starts at their point) end to end, and print the answer and the profile: "
                    "pressure, Z, density, velocity and friction regime at every point. --diam "
                    "and --rough apply where the file has no such column.")
    route.add_argument("file", metavar="FILE.csv", help="the route's points")
    route.add_argument("quantity", choices=ROUTE_QUANTITIES,
                       help="the unknown: pd or pu [kPag], flow [std m3/h]")
    route.add_argument("--json", action="store_true", help="print the answer and profile as JSON")
    route.add_argument("--csv", metavar="FILE", type=_path, help="also write the profile as CSV")
    route.add_argument("--plot", metavar="FILE.png", type=_path,
                       help="also draw pressure and elevation against distance into an image "
                            "file, the lowest pressure marked (needs matplotlib)")
    route.set_defaults(run=run_route)

    network = commands.add_parser(
        "network", parents=[_case_options(
            defaults=False, exclude=NETWORK_EXCLUDED_FIELDS,
            title="gas and pipe defaults (engineering units; default: the GasLib file's gas, "
                  "else the design case's)")],
        help="solve a gas network: a GasLib .net file or a folder of CSV tables",
        description="Solve a network of pipes, compressors, regulators, valves and resistors "
                    "for every node pressure and element flow, and print the defaults applied "
                    "to a GasLib file and a summary: convergence, totals, the lowest and "
                    "highest pressure nodes, compressors, regulators and bound violations. "
                    "FILE is a GasLib .net file or a folder of nodes.csv, pipes.csv, ... "
                    "The network is isothermal at its gas temperature. With --scenarios DIR_OR_ZIP "
                    "-o OUT, every .scn nomination of a folder or zip archive is solved, in this "
                    "process on every core or on a Dask cluster, and written one row each: its "
                    "status and reason, Newton iterations, supply, demand, fuel, linepack, "
                    "compressor power, the lowest and highest pressures and their nodes, the "
                    "nodes outside their bounds, and every node's pressure (p_NODE).")
    network.add_argument("file", metavar="FILE", type=_path,
                         help="a GasLib .net file or a folder of network CSV tables")
    network.add_argument("--scenario", metavar="FILE.scn", type=_path,
                         help="a GasLib nomination: the flows (and pressures) of entries and exits")
    network.add_argument("--controls", metavar="FILE.csv", type=_path,
                         help="a CSV of element settings overriding the GasLib defaults: a name "
                              "column and any element columns (discharge, ratio, flow, setpoint, "
                              "open, pressure, demand, efficiency, fuel_rate, ...)")
    network.add_argument("--scenarios", metavar="DIR_OR_ZIP", type=_path,
                         help="solve every .scn nomination in this folder or zip archive and write "
                              "one row each to -o (needs ductrix[sweep])")
    network.add_argument("-o", "--output", metavar="OUT", type=_path,
                         help="with --scenarios: the .parquet or .csv file of their answers")
    where = network.add_mutually_exclusive_group()
    where.add_argument("--workers", type=_workers, metavar="N",
                       help="with --scenarios: solve on a Dask LocalCluster of N worker processes")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="with --scenarios: solve on the Dask cluster at this scheduler address")
    network.add_argument("--json", action="store_true", help="print the result as JSON")
    network.add_argument("--csv", metavar="DIR", type=_path,
                         help="also write one CSV per result table into this folder (made if absent)")
    network.add_argument("--plot", metavar="FILE.png", type=_path,
                         help="also draw the network at its coordinates, nodes coloured by "
                              "pressure, pipes by flow (needs matplotlib)")
    network.set_defaults(run=run_network, parser=network)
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
    except (ValueError, CommandError, OutputError) as error:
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

"""ductrix network: a gas network solved and summed up, or many GasLib
nominations solved one row each."""

import os
import time

from ductrix.cli.network_capacity import add_arguments as add_capacity_arguments
from ductrix.cli.network_capacity import refuse_without as refuse_capacity_options
from ductrix.cli.network_capacity import run as run_capacity
from ductrix.cli.options import case_options, case_of, file_name, method_note, worker_count
from ductrix.cli.output import CommandError, UsageError, report_counts, stream_to, to_json
from ductrix.files import Outputs
from ductrix.plotting import check_plot

# The case options a network takes: its gas, methods and pipe defaults.
NETWORK_EXCLUDED_FIELDS = ("flow", "pu", "pd", "diam", "leng", "deltah")
GASLIB_SUFFIX = ".net"


def run(args, console):
    from ductrix import network_drawing, network_html, network_plot
    from ductrix.network import Network, csv_outputs, table_files
    case = dict((name, value) for name, value in case_of(args).items() if name not in NETWORK_EXCLUDED_FIELDS)
    gaslib_file = args.file.lower().endswith(GASLIB_SUFFIX)
    if args.scenarios is not None or args.output is not None:
        return run_scenarios(args, console, case, gaslib_file)
    if args.workers is not None or args.scheduler is not None:
        raise UsageError(args.parser, "--%s applies to a run of many --scenarios"
                         % ("workers" if args.workers is not None else "scheduler"))
    if not gaslib_file:
        for option in ("scenario", "controls"):
            if getattr(args, option) is not None:
                raise UsageError(args.parser, "--%s applies to a GasLib .net file, not to %s"
                                 % (option, args.file))
    if args.capacity is not None:
        return run_capacity(args, console, case, gaslib_file)
    refuse_capacity_options(args)
    inputs = [args.file, args.scenario, args.controls]
    if not gaslib_file and os.path.isdir(args.file):
        inputs += table_files(args.file)
    with Outputs(inputs=inputs) as outputs:
        plot = html = csv = None
        if args.plot is not None:
            plot = outputs.add(args.plot, "--plot")
            check_plot(args.plot)
        if args.html is not None:
            html = outputs.add(args.html, "--html")
            network_html.require()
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
        if html:
            network_drawing.check(network, "--html")
        if defaults and not args.json:
            # Before solving: a network without an answer is read with them.
            console.write("defaults applied (GasLib fixes no set points; --controls overrides any):\n")
            console.write("".join("  %s\n" % line for line in defaults))
        result = network.solve()
        title = os.path.basename(os.path.normpath(args.file))
        if plot:
            network_plot.draw(result, plot, title=title)
        if html:
            network_html.write(result, html, title=title)
        if csv:
            result.write_csv(csv)
    if args.json:
        answer = result.to_dict()
        if gaslib_file:
            answer["defaults_applied"] = defaults
        console.write(to_json(answer) + "\n")
        return
    console.write(method_note(case))
    console.write(result.summary() + "\n")


def run_scenarios(args, console, case, gaslib_file):
    """ductrix network FILE.net --scenarios DIR_OR_ZIP -o OUT: every
    nomination solved, one row each."""
    from ductrix import sweep
    from ductrix.gaslib import Nominations
    from ductrix.network import NetworkError
    from ductrix.scenarios import ScenarioFiles, sweep_scenarios
    if args.scenarios is None or args.output is None:
        raise UsageError(args.parser, "--scenarios and -o go together: the nominations and the file "
                                      "of their answers")
    for option in ("scenario", "json", "csv", "plot", "html", "capacity", "direction", "together"):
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
        counts = stream_to(out, args, lambda target, client, progress:
                           sweep_scenarios(nominations, files, target, sweep.file_format(args.output),
                                           client=client, progress=progress))
    report_counts(console, counts, "nominations", args.output, started)


def add_parser(commands):
    """The subcommand ``network`` of the parser's ``commands``."""
    network = commands.add_parser(
        "network", parents=[case_options(
            defaults=False, exclude=NETWORK_EXCLUDED_FIELDS,
            title="gas and pipe defaults (engineering units; default: the GasLib file's gas, "
                  "else the design case's)")],
        help="solve a gas network: a GasLib .net file or a folder of CSV tables",
        description="Solve a network of pipes, compressors, regulators, valves and resistors "
                    "for every node pressure and element flow, and print the defaults applied "
                    "to a GasLib file and a summary: convergence, totals, the lowest and "
                    "highest pressure nodes, compressors, regulators, and the nodes below their pmin "
                    "and those above their pmax (a line each: how many, the worst five named). "
                    "FILE is a GasLib .net file or a folder of nodes.csv, pipes.csv, ... "
                    "The network is isothermal at its gas temperature. A --composition (with "
                    "--z-method gerg-2008 or aga8-detail) replaces a GasLib file's gas, as printed. "
                    "With --scenarios DIR_OR_ZIP "
                    "-o OUT, every .scn nomination of a folder or zip archive is solved, in this "
                    "process on every core or on a Dask cluster, and written one row each: its "
                    "status and reason, Newton iterations, supply, demand, fuel, linepack, "
                    "compressor power, the lowest and highest pressures and their nodes, the "
                    "nodes outside their bounds (how many below pmin and above pmax, and the worst "
                    "of each and by how much), and every node's pressure (p_NODE); a nomination "
                    "above 16 MiB (a zip member uncompressed) is a BAD_INPUT row naming that cap.")
    network.add_argument("file", metavar="FILE", type=file_name,
                         help="a GasLib .net file or a folder of network CSV tables")
    network.add_argument("--scenario", metavar="FILE.scn", type=file_name,
                         help="a GasLib nomination: the flows (and pressures) of entries and exits")
    network.add_argument("--controls", metavar="FILE.csv", type=file_name,
                         help="a CSV of element settings overriding the GasLib defaults: a name "
                              "column and any element columns (discharge, ratio, flow, setpoint, "
                              "open, pressure, demand, efficiency, fuel_rate, ...)")
    network.add_argument("--scenarios", metavar="DIR_OR_ZIP", type=file_name,
                         help="solve every .scn nomination in this folder or zip archive and write "
                              "one row each to -o (needs ductrix[sweep])")
    network.add_argument("-o", "--output", metavar="OUT", type=file_name,
                         help="with --scenarios: the .parquet or .csv file of their answers")
    where = network.add_mutually_exclusive_group()
    where.add_argument("--workers", type=worker_count, metavar="N",
                       help="with --scenarios: solve on a Dask LocalCluster of N worker processes")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="with --scenarios: solve on the Dask cluster at this scheduler address")
    network.add_argument("--json", action="store_true", help="print the result as JSON")
    network.add_argument("--csv", metavar="DIR", type=file_name,
                         help="also write one CSV per result table into this folder (made if absent)")
    network.add_argument("--plot", metavar="FILE.png", type=file_name,
                         help="also draw the network at its coordinates, nodes coloured by "
                              "pressure, pipes by flow (needs matplotlib)")
    network.add_argument("--html", metavar="FILE.html", type=file_name,
                         help="also write the network as one interactive page that works offline: "
                              "coloured as --plot, pan and zoom, every node's and element's results "
                              "on hovering (needs plotly: pip install 'ductrix[html]')")
    add_capacity_arguments(network)
    network.set_defaults(run=run, parser=network)

"""ductrix sweep: every row of a file of cases solved, streamed into a file
of answers."""

import time

from ductrix.cli.options import case_options, case_of, file_name, thread_count, worker_count, WORKERS_PER_CORE
from ductrix.cli.output import CommandError, UsageError, report_counts, stream_to
from ductrix.files import Outputs
from ductrix.many import MAX_THREADS
from ductrix.pipeline import COMPONENTS, QUANTITIES


def run(args, console):
    from ductrix import sweep
    fixed = case_of(args)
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
            counts = stream_to(out, args, lambda target, client, progress:
                               sweep.sweep_file(args.quantity, args.cases, target,
                                                sweep.file_format(args.output), fixed=fixed,
                                                threads=args.threads, client=client,
                                                progress=progress))
        except sweep.OptionClash as clash:
            raise UsageError(args.parser, "--%s: %s already has a column %r" % (
                clash.column, args.cases, clash.column))
    report_counts(console, counts, "rows", args.output, started)


def add_parser(commands):
    """The subcommand ``sweep`` of the parser's ``commands``."""
    sweep = commands.add_parser(
        "sweep", parents=[case_options(defaults=False)],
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
    sweep.add_argument("cases", metavar="CASES", type=file_name, help="the cases: a .csv or .parquet file")
    sweep.add_argument("-o", "--output", metavar="OUT", type=file_name, required=True,
                       help="the answers: a .csv or .parquet file, replaced only when complete")
    where = sweep.add_mutually_exclusive_group()
    where.add_argument("--workers", type=worker_count, metavar="N",
                       help="solve on a Dask LocalCluster of N worker processes started for the run "
                            "(at most %d per core)" % WORKERS_PER_CORE)
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="solve on the Dask cluster of this scheduler (tcp://host:8786)")
    sweep.add_argument("--threads", type=thread_count, metavar="N",
                       help="solver threads per batch, 1 to %d (default: every core in this process; "
                            "1 per task on a Dask cluster)" % MAX_THREADS)
    sweep.set_defaults(run=run, parser=sweep)

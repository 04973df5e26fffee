"""ductrix profile: the pressure along a line, printed, and written as CSV
or drawn on request."""

from ductrix.cli.options import case_of, case_options, file_name, method_note, pipeline_of, whole_number
from ductrix.cli.output import csv_and_plot, to_json
from ductrix.files import Outputs
from ductrix.plotting import matplotlib_classes, save_figure
from ductrix.status import SolveError, Status

MAX_POINTS = 1000000
CHUNK = 10000              # profile points formatted at a time


def run(args, console):
    line = pipeline_of(args)
    if line.thermal:
        return _run_thermal(line, args, console)
    with Outputs() as outputs:
        csv, plot = csv_and_plot(args, outputs)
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


def _run_thermal(line, args, console):
    """The profile of a thermal line: Pipeline.profile's (km, kPag, degC)
    rows, with the temperature in every output."""
    with Outputs() as outputs:
        csv, plot = csv_and_plot(args, outputs)
        rows = line.profile(points=args.points)
        if csv:
            try:
                with csv.open("w") as out:
                    out.write("distance_km,pressure_kPag,temperature_C\n")
                    out.write("".join("%r,%r,%r\n" % row for row in rows))
            except OSError as error:
                raise csv.error(error)
        if plot:
            km, kpag, temp = zip(*rows)
            _plot(km, kpag, plot, line, temp)
    if args.json:
        console.write(to_json([{"km": a, "kPag": b, "degC": c} for a, b, c in rows], sort_keys=False) + "\n")
        return
    console.write(method_note(case_of(args)))
    console.write("%12s %14s %12s\n" % ("distance km", "pressure kPag", "temp degC"))
    console.write("".join("%12.3f %14.3f %12.3f\n" % row for row in rows))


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


def _write_csv(km, kpag, output):
    try:
        with output.open("w") as out:
            out.write("distance_km,pressure_kPag\n")
            for start in range(0, len(km), CHUNK):
                out.write("".join("%r,%r\n" % pair for pair in zip(
                    km[start:start + CHUNK].tolist(), kpag[start:start + CHUNK].tolist())))
    except OSError as error:
        raise output.error(error)


def _plot(km, kpag, output, line, temp=None):
    FigureCanvasAgg, Figure = matplotlib_classes()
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
    if temp is not None:
        temp_axes = axes.twinx()
        temp_axes.plot(km, temp, color="tab:orange", marker="." if len(km) <= 500 else None)
        temp_axes.set_ylabel("temperature (degC)", color="tab:orange")
    save_figure(figure, output)


def _points(text):
    return whole_number(text, 2, MAX_POINTS)


def add_parser(commands):
    """The subcommand ``profile`` of the parser's ``commands``."""
    case = case_options(defaults=True, thermal=True)
    profile = commands.add_parser("profile", parents=[case], help="pressure along the line",
                                  description="Pressure along the line, from the downstream "
                                              "solver over growing lengths.")
    profile.add_argument("--points", type=_points, default=11, metavar="N",
                         help="number of evenly spaced points, inlet and outlet included, "
                              "2 to %d (default 11)" % MAX_POINTS)
    profile.add_argument("--csv", metavar="FILE", type=file_name, help="also write the profile as CSV")
    profile.add_argument("--plot", metavar="FILE.png", type=file_name,
                         help="also draw the profile into an image file, its format named by the "
                              "suffix (needs matplotlib)")
    profile.add_argument("--json", action="store_true", help="print the profile as JSON")
    profile.set_defaults(run=run)

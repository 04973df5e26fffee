"""ductrix route: a line of many segments solved along its elevation
profile, printed, and written as CSV or drawn on request."""

import os

from ductrix.cli.options import case_options, case_of, file_name, method_note
from ductrix.cli.output import csv_and_plot, to_json
from ductrix.files import Outputs
from ductrix.pipeline import FIELD_BY_NAME
from ductrix.plotting import matplotlib_classes, save_figure
from ductrix.route import ROUTE_QUANTITIES

# The case options a route takes from its file instead.
ROUTE_SEGMENT_FIELDS = ("leng", "deltah")

ROUTE_CSV_COLUMNS = ("km", "elevation_m", "pressure_kPag", "z", "density_kg_m3", "velocity_m_s",
                     "regime")
# The column a thermal route's CSV adds.
TEMPERATURE_COLUMN = "temperature_C"


def run(args, console):
    from ductrix.route import Route
    case = dict((name, value) for name, value in case_of(args).items() if name not in ROUTE_SEGMENT_FIELDS)
    case[args.quantity] = FIELD_BY_NAME[args.quantity].default   # the unknown is ignored
    with Outputs(inputs=[args.file]) as outputs:
        csv, plot = csv_and_plot(args, outputs)
        route = Route.read(args.file, **case)
        value = route.solve(args.quantity)
        rows = route.profile(args.quantity)
        if csv:
            try:
                with csv.open("w") as out:
                    columns = ROUTE_CSV_COLUMNS + ((TEMPERATURE_COLUMN,) if route.thermal else ())
                    out.write(",".join(columns) + "\n")
                    out.write("".join(",".join(repr(item) if isinstance(item, float) else item
                                               for item in tuple(row)[:len(columns)]) + "\n" for row in rows))
            except OSError as error:
                raise csv.error(error)
        if plot:
            _plot_route(rows, plot, args, route.thermal)
    field = FIELD_BY_NAME[args.quantity]
    if args.json:
        console.write(to_json({"quantity": field.name, "meaning": field.meaning, "value": value,
                               "unit": field.unit, "profile": [row._asdict() for row in rows]}) + "\n")
        return
    console.write(method_note(case))
    console.write("%s: %s %s\n" % (field.meaning, console.highlight("%.4f" % value), field.unit))
    if route.thermal:
        console.write("outlet temperature: %.4f degC\n" % rows[-1].temp)
        console.write("%10s %10s %14s %8s %10s %10s %10s  %s\n" % (
            "km", "elev m", "pressure kPag", "Z", "kg/m3", "m/s", "degC", "regime"))
        for row in rows:
            console.write("%10.3f %10.1f %14.3f %8.5f %10.3f %10.3f %10.3f  %s\n" % (
                row.km, row.elevation, row.pressure, row.z, row.density, row.velocity, row.temp, row.regime))
    else:
        console.write("%10s %10s %14s %8s %10s %10s  %s\n" % (
            "km", "elev m", "pressure kPag", "Z", "kg/m3", "m/s", "regime"))
        for row in rows:
            console.write("%10.3f %10.1f %14.3f %8.5f %10.3f %10.3f  %s\n" % tuple(row)[:7])
    lowest = min(rows, key=lambda row: row.pressure)
    console.write("lowest pressure %.3f kPag at km %.3f\n" % (lowest.pressure, lowest.km))


def _plot_route(rows, output, args, thermal=False):
    FigureCanvasAgg, Figure = matplotlib_classes()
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
    if thermal:
        # The temperature on a third axis, its spine set off to the right.
        temp_axes = pressure_axes.twinx()
        temp_axes.spines["right"].set_position(("axes", 1.12))
        temp_axes.plot(km, [row.temp for row in rows], color="tab:orange", label="temperature")
        temp_axes.set_ylabel("temperature (degC)", color="tab:orange")
        figure.subplots_adjust(right=0.8)
    pressure_axes.set_zorder(elevation_axes.get_zorder() + 1)
    pressure_axes.patch.set_visible(False)
    pressure_axes.legend(loc="upper right")
    pressure_axes.set_title("Route %s: %s solved" % (os.path.basename(args.file), args.quantity))
    pressure_axes.grid(True)
    save_figure(figure, output)


def add_parser(commands):
    """The subcommand ``route`` of the parser's ``commands``."""
    route = commands.add_parser(
        "route", parents=[case_options(defaults=True, exclude=ROUTE_SEGMENT_FIELDS, thermal=True)],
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
    route.add_argument("--csv", metavar="FILE", type=file_name, help="also write the profile as CSV")
    route.add_argument("--plot", metavar="FILE.png", type=file_name,
                       help="also draw pressure and elevation against distance into an image "
                            "file, the lowest pressure marked (needs matplotlib)")
    route.set_defaults(run=run)

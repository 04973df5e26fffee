"""ductrix solve: a case solved for one unknown."""

from ductrix.cli.options import case_of, case_options, method_note, pipeline_of
from ductrix.cli.output import to_json
from ductrix.pipeline import FIELD_BY_NAME, QUANTITIES


def run(args, console):
    line = pipeline_of(args, ignored=args.quantity)
    value = line.solve(args.quantity)
    field = FIELD_BY_NAME[args.quantity]
    if args.json:
        inputs = line.case()
        del inputs[args.quantity]
        console.write(to_json({"quantity": field.name, "meaning": field.meaning,
                               "value": value, "unit": field.unit, "inputs": inputs}) + "\n")
    else:
        console.write(method_note(case_of(args)))
        console.write("%s: %s %s\n" % (field.meaning, console.highlight("%.4f" % value), field.unit))


def add_parser(commands):
    """The subcommand ``solve`` of the parser's ``commands``."""
    case = case_options(defaults=True)
    solve = commands.add_parser("solve", parents=[case], help="solve a case for one unknown",
                                description="Solve a case for one unknown; the option of the same "
                                            "name is ignored.")
    solve.add_argument("quantity", choices=QUANTITIES,
                       help="the unknown: flow [std m3/h], pu or pd [kPag], diam [mm], leng [km]")
    solve.add_argument("--json", action="store_true", help="print the answer as JSON")
    solve.set_defaults(run=run)

"""ductrix solve: a case solved for one unknown."""

from ductrix.cli.options import case_of, case_options, method_note, pipeline_of
from ductrix.cli.output import to_json
from ductrix.pipeline import FIELD_BY_NAME, QUANTITIES


def run(args, console):
    line = pipeline_of(args, ignored=args.quantity)
    outlet_temp = None
    if line.thermal:
        value, outlet_temp = line._solve_temp(QUANTITIES.index(args.quantity))
    else:
        value = line.solve(args.quantity)
    field = FIELD_BY_NAME[args.quantity]
    if args.json:
        inputs = line.case()
        del inputs[args.quantity]
        answer = {"quantity": field.name, "meaning": field.meaning, "value": value, "unit": field.unit,
                  "inputs": inputs}
        if outlet_temp is not None:
            answer["outlet_temp"] = outlet_temp
        console.write(to_json(answer) + "\n")
    else:
        console.write(method_note(case_of(args)))
        console.write("%s: %s %s\n" % (field.meaning, console.highlight("%.4f" % value), field.unit))
        if outlet_temp is not None:
            console.write("outlet temperature: %.4f degC\n" % outlet_temp)


def add_parser(commands):
    """The subcommand ``solve`` of the parser's ``commands``."""
    case = case_options(defaults=True, thermal=True)
    solve = commands.add_parser("solve", parents=[case], help="solve a case for one unknown",
                                description="Solve a case for one unknown; the option of the same "
                                            "name is ignored.")
    solve.add_argument("quantity", choices=QUANTITIES,
                       help="the unknown: flow [std m3/h], pu or pd [kPag], diam [mm], leng [km]")
    solve.add_argument("--json", action="store_true", help="print the answer as JSON")
    solve.set_defaults(run=run)

"""ductrix network NET --capacity NODE[,NODE...]: how much more each node
(or the nodes together) can take, and the element that limits it."""

import os

from ductrix.cli.options import method_note
from ductrix.cli.output import CommandError, UsageError, to_json
from ductrix.files import Outputs

# The word of --capacity for every exit (each node with a positive demand).
ALL_EXITS = "all-exits"
COLUMNS = ("node", "value", "binding", "kind", "limit", "reason", "solves")
CSV_FILE = "capacity.csv"
# Network.capacity's directions (ductrix.capacity.DIRECTIONS, which needs
# numpy: the parser is built without it).
DIRECTIONS = ("demand", "supply")


def node_list(text):
    """The nodes of --capacity, "A,B,C" (None: every exit)."""
    if text.strip() == ALL_EXITS:
        return None
    names = [name.strip() for name in text.split(",")]
    if any(not name for name in names):
        raise CommandError("--capacity %r: a node's name is empty (give NODE[,NODE...] or %s)" % (text, ALL_EXITS))
    return names


def refuse_without(args):
    """--direction and --together without --capacity."""
    for option in ("direction", "together"):
        if getattr(args, option) not in (None, False):
            raise UsageError(args.parser, "--%s applies to --capacity" % option)


def run(args, console, case, gaslib_file):
    """The capacities' table, printed (--json: as JSON) and written to
    --csv DIR/capacity.csv."""
    from ductrix.network import Network, table_files
    for option in ("plot", "html"):
        if getattr(args, option) is not None:
            raise UsageError(args.parser, "--%s draws one solved network, not with --capacity" % option)
    nodes = node_list(args.capacity)
    direction = args.direction or "demand"
    if args.together and nodes is None:
        raise UsageError(args.parser, "--together takes the nodes named by --capacity, not %s" % ALL_EXITS)
    inputs = [args.file, args.scenario, args.controls]
    if not gaslib_file and os.path.isdir(args.file):
        inputs += table_files(args.file)
    with Outputs(inputs=inputs) as outputs:
        csv = None
        if args.csv is not None:
            outputs.folder(args.csv, "--csv")
            csv = outputs.add(os.path.join(args.csv, CSV_FILE), "--csv")
        if gaslib_file:
            network = Network.read_gaslib(args.file, args.scenario, args.controls, **case)
        elif os.path.isdir(args.file):
            network = Network.read(args.file, **case)
        elif os.path.exists(args.file):
            raise CommandError("%s: neither a GasLib .net file nor a folder of network CSV files" % args.file)
        else:
            raise CommandError("cannot read %s: No such file or directory" % args.file)
        defaults = getattr(network, "defaults_applied", [])
        if defaults and not args.json:
            console.write("defaults applied (GasLib fixes no set points; --controls overrides any):\n")
            console.write("".join("  %s\n" % line for line in defaults))
        if args.together:
            found = network.capacity(nodes, direction)
            rows = [{"node": ",".join(found.nodes), "value": found.value, "binding": found.binding,
                     "kind": found.kind, "limit": found.limit, "reason": found.reason, "solves": found.solves}]
        else:
            rows = network.capacities(nodes, direction).to_dict("records")
        if csv:
            try:
                with csv.open("w") as target:
                    _frame(rows).to_csv(target, index=False)
            except OSError as error:
                raise csv.error(error)
    if args.json:
        answer = {"direction": direction, "unit": "std m3/h", "together": bool(args.together),
                  "capacities": [dict((key, _plain(row[key])) for key in COLUMNS) for row in rows]}
        if gaslib_file:
            answer["defaults_applied"] = defaults
        console.write(to_json(answer) + "\n")
        return
    console.write(method_note(case))
    console.write("capacity: the largest extra %s (std m3/h) %s, every node within its pmin and pmax\n"
                  % (direction, "at the nodes together, shared in proportion to their demands"
                     if args.together else "at each node on its own"))
    frame = _frame(rows)[["node", "value", "binding", "reason"]]
    frame["binding"] = frame["binding"].fillna("-")
    console.write(frame.to_string(index=False, float_format=lambda value: "%.1f" % value) + "\n")


def _frame(rows):
    import pandas
    return pandas.DataFrame(rows, columns=list(COLUMNS))


def _plain(value):
    item = getattr(value, "item", None)
    return item() if item is not None else value


def add_arguments(network):
    """The capacity options of the ``network`` command's parser."""
    network.add_argument("--capacity", metavar="NODE[,NODE...]",
                         help="print the largest extra demand each node can take with every node within "
                              "its pmin and pmax and every device within its limits, and the element "
                              "that limits it; %s: every node with a positive demand" % ALL_EXITS)
    network.add_argument("--direction", choices=DIRECTIONS,
                         help="with --capacity: extra demand (default) or extra supply")
    network.add_argument("--together", action="store_true",
                         help="with --capacity: the named nodes together, the extra shared in proportion "
                              "to their demands (one row)")

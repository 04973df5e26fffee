"""What one Python call into the engine costs, module beside module.

    python3 bench/callbench.py [options] LABEL=DIR [LABEL=DIR ...]

Each DIR holds one extension module: ``_ductrix`` (the project's, or one
SWIG generated from the same engine header, with or without ``-builtin``)
or ``_floor`` (bench/floor.c, the cheapest calls into C).  Every module is
imported in a fresh child interpreter of its own (this same Python), which
times the calls with ``timeit`` on request.  For each call the repeats are
taken in turn across the modules (A B C A B C ...), and the table shows the
median ns per call, loop overhead included (the row "(empty loop: pass)"),
with ratio columns against the baseline module.

Options: --baseline LABEL (default: the first label that is not a floor),
--repeat N (repeats per round, default 5), --rounds N (passes over all
calls, default 2), --target S (seconds per repeat, default 0.1), --json FILE.

A ``*`` marks a call that a ``-builtin`` module has no flat function for:
the matching method of its class was timed (``p.Flowfn()``, ``p.Pu()``,
``Pipefns()`` made and dropped, ``a[1]``).
"""

import argparse
import glob
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from yardstick import calibrate, make_timer, median, table  # noqa: E402

REFUSED = "try:\n    %s\nexcept TypeError:\n    pass"

# Calls of the engine module: (row label, statement through the flat
# functions, statement for a -builtin module or None when the same).
ENGINE_ROWS = (
    ("Pipefns_Flowfn(p)", "Pipefns_Flowfn(p)", "p.Flowfn()"),
    ("Pipefns_Pupfn(p)", "Pipefns_Pupfn(p)", "p.Pupfn()"),
    ("Pipefns_zfn(p, 5000.0, 293.15, 0.6, 1.0, 2.0)", "Pipefns_zfn(p, 5000.0, 293.15, 0.6, 1.0, 2.0)",
     "p.zfn(5000.0, 293.15, 0.6, 1.0, 2.0)"),
    ("Pipefns_Pu(p)  [accessor read]", "Pipefns_Pu(p)", "p.Pu()"),
    ("Pipefns_Pu(p, 6895.0)  [accessor write]", "Pipefns_Pu(p, 6895.0)", "p.Pu(6895.0)"),
    ("cvar.Pipefns__Flow  [read]", "cvar.Pipefns__Flow", None),
    ("Pipefns__Flow_get()", "Pipefns__Flow_get()", None),
    ("delete_Pipefns(new_Pipefns())", "delete_Pipefns(new_Pipefns())", "Pipefns()"),
    ("intArray___getitem__(a, 1)", "intArray___getitem__(a, 1)", "a[1]"),
    ('refused: Pipefns_zfn(p, 1, 2, "x", 4, 5)', REFUSED % "Pipefns_zfn(p, 1, 2, 'x', 4, 5)",
     REFUSED % "p.zfn(1, 2, 'x', 4, 5)"),
)

# Calls of the floor module: (row label, statement).
FLOOR_ROWS = (
    ('floor METH_VARARGS "O:f"  f(p)', "varargs(p)"),
    ("floor METH_O  f(p)", "o(p)"),
    ("floor METH_NOARGS  f()", "noargs()"),
    ("floor METH_FASTCALL  f(p)", "fastcall(p)"),
    ('floor METH_VARARGS "Oddddd"  f(p, 5 doubles)', "varargs6(p, 5000.0, 293.15, 0.6, 1.0, 2.0)"),
    ("floor METH_FASTCALL  f(p, 5 doubles)", "fastcall6(p, 5000.0, 293.15, 0.6, 1.0, 2.0)"),
)

EMPTY_ROW = ("(empty loop: pass)", "pass")

FLAT_NAMES = ("Pipefns_Flowfn", "Pipefns_Pupfn", "Pipefns_zfn", "Pipefns_Pu", "cvar",
              "Pipefns__Flow_get", "delete_Pipefns", "new_Pipefns", "intArray___getitem__")


# --- the child: one module, timing on request ------------------------------

def child_rows(directory):
    """The module's kind, its namespace and its rows: label -> (stmt, substituted)."""
    sys.path.insert(0, directory)
    if glob.glob(os.path.join(directory, "_floor*")):
        import _floor
        namespace = dict((name, getattr(_floor, name)) for name in
                         ("varargs", "o", "noargs", "fastcall", "varargs6", "fastcall6"))
        namespace["p"] = object()
        rows = dict((label, (stmt, False)) for label, stmt in FLOOR_ROWS)
        kind = "floor"
    else:
        import _ductrix
        if hasattr(_ductrix, "new_Pipefns"):
            kind = "flat"
            namespace = dict((name, getattr(_ductrix, name)) for name in FLAT_NAMES)
            namespace["p"] = _ductrix.new_Pipefns()
            namespace["a"] = _ductrix.new_intArray(4)
        else:
            kind = "builtin"
            namespace = {"Pipefns": _ductrix.Pipefns, "cvar": _ductrix.cvar,
                         "Pipefns__Flow_get": _ductrix.Pipefns__Flow_get}
            namespace["p"] = _ductrix.Pipefns()
            namespace["a"] = _ductrix.intArray(4)
            namespace["a"][1] = 7
        if kind == "flat":
            _ductrix.intArray___setitem__(namespace["a"], 1, 7)
        rows = {}
        for label, flat, builtin in ENGINE_ROWS:
            if kind == "builtin" and builtin is not None:
                rows[label] = (builtin, True)
            else:
                rows[label] = (flat, False)
    rows[EMPTY_ROW[0]] = (EMPTY_ROW[1], False)
    return kind, namespace, rows


def child(directory):
    kind, namespace, rows = child_rows(directory)
    timers, refused_as = {}, {}
    for label, (stmt, _) in rows.items():
        # Each call runs once first: a call that fails is left out.
        try:
            exec(stmt, namespace)
        except Exception as error:  # noqa: BLE001 - reported, not hidden
            refused_as[label] = "%s: %s" % (type(error).__name__, error)
            continue
        timers[label] = make_timer(stmt, namespace)
    reply = {"kind": kind, "rows": sorted(timers), "substituted": sorted(l for l, (_, s) in rows.items() if s),
             "failed": refused_as}
    # The message the refused call raised, for the list under the table.
    refused = [label for label in timers if label.startswith("refused")]
    for label in refused:
        stmt = rows[label][0].split("\n")[1].strip()
        try:
            exec(stmt, namespace)
            reply["failed"][label] = "no exception raised"
            del timers[label]
        except TypeError as error:
            reply["raised"] = "TypeError: %s" % error
    print(json.dumps(reply), flush=True)
    for line in sys.stdin:
        request = json.loads(line)
        if request["cmd"] == "calibrate":
            answer = {"number": calibrate(timers[request["label"]], request["target"])}
        elif request["cmd"] == "time":
            number = request["number"]
            answer = {"ns": timers[request["label"]].timeit(number) / number * 1e9}
        else:
            break
        print(json.dumps(answer), flush=True)
    if kind == "flat" and "delete_Pipefns" in namespace:
        namespace["delete_Pipefns"](namespace["p"])


# --- the parent: children, interleaving, table ------------------------------

class Child(object):
    def __init__(self, label, directory):
        self.label = label
        self.process = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--child", os.path.abspath(directory)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, universal_newlines=True, bufsize=1)
        self.info = self._read()

    def _read(self):
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("the child for %s ended early" % self.label)
        return json.loads(line)

    def ask(self, **request):
        self.process.stdin.write(json.dumps(request) + "\n")
        return self._read()

    def close(self):
        self.process.stdin.write(json.dumps({"cmd": "quit"}) + "\n")
        self.process.stdin.close()
        self.process.wait()


def measure(children, repeat, rounds, target):
    """ns[label][row] over every child that has the row."""
    order = [label for label, _, _ in ENGINE_ROWS] + [label for label, _ in FLOOR_ROWS] + [EMPTY_ROW[0]]
    samples = dict((c.label, {}) for c in children)
    numbers = {}
    for _ in range(rounds):
        for row in order:
            having = [c for c in children if row in c.info["rows"]]
            for c in having:
                if (c.label, row) not in numbers:
                    numbers[c.label, row] = c.ask(cmd="calibrate", label=row, target=target)["number"]
            for _ in range(repeat):
                for c in having:
                    ns = c.ask(cmd="time", label=row, number=numbers[c.label, row])["ns"]
                    samples[c.label].setdefault(row, []).append(ns)
    return order, dict((label, dict((row, median(v)) for row, v in rows.items()))
                       for label, rows in samples.items())


def format_ns(ns):
    return "%.0f" % ns if ns >= 1000 else "%.1f" % ns


def report(children, order, ns, baseline):
    labels = [c.label for c in children]
    engine_labels = [c.label for c in children if c.info["kind"] != "floor"]
    ratio_labels = [label for label in engine_labels if label != baseline] if baseline else []
    headers = ["call"] + labels + ["%s/%s" % (label, baseline) for label in ratio_labels]
    rows = []
    for row in order:
        if not any(row in ns[label] for label in labels):
            continue
        cells = [row]
        for c in children:
            value = ns[c.label].get(row)
            mark = "*" if value is not None and row in c.info["substituted"] else ""
            cells.append("-" if value is None else format_ns(value) + mark)
        for label in ratio_labels:
            a, b = ns[label].get(row), ns[baseline].get(row)
            cells.append("-" if a is None or b is None else "%.2f" % (a / b))
        rows.append(cells)
    lines = [table(headers, rows)]
    for c in children:
        if c.info.get("raised"):
            lines.append("%s: refused call raised %s" % (c.label, c.info["raised"]))
        for row, why in sorted(c.info["failed"].items()):
            lines.append("%s: left out %s (%s)" % (c.label, row, why))
    return "\n".join(lines)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv[:1] == ["--child"]:
        child(argv[1])
        return 0
    parser = argparse.ArgumentParser(description="Per-call cost of extension modules, side by side.")
    parser.add_argument("modules", nargs="+", metavar="LABEL=DIR")
    parser.add_argument("--baseline")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--target", type=float, default=0.1)
    parser.add_argument("--json")
    args = parser.parse_args(argv)

    children = []
    try:
        for labelled in args.modules:
            label, _, directory = labelled.partition("=")
            if not directory or not os.path.isdir(directory):
                parser.error("%r is not LABEL=DIR" % labelled)
            children.append(Child(label, directory))
        baseline = args.baseline or next((c.label for c in children if c.info["kind"] != "floor"), None)
        order, ns = measure(children, args.repeat, args.rounds, args.target)
    finally:
        for c in children:
            c.close()
    print("Python %s, median of %d repeats x %d rounds, ns per call" % (
        sys.version.split()[0], args.repeat, args.rounds))
    print()
    print(report(children, order, ns, baseline))
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"ns": ns, "kinds": dict((c.label, c.info["kind"]) for c in children)}, out, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())

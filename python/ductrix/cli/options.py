"""The parser of the command line and the options the commands share: the
case options (Pipeline's keywords in engineering units, the methods and the
gas composition) and the readers of their values."""

import argparse
import os
import re
import sys

from ductrix.cells import CASE_KEYWORDS, OPTION_KEYWORDS, CellError, read_number
from ductrix.cli.output import CommandError
from ductrix.many import MAX_THREADS
from ductrix.pipeline import (COMPONENTS, COMPOSITION_Z_METHOD, DERIVED_FROM_COMPOSITION, FIELD_BY_NAME, FIELDS,
                              DEFAULT_U, KEYWORDS, METHODS, Pipeline)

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


def composition_option(text):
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


def case_of(args):
    """The case keywords the options give (None: not given), the composition
    read; sg, n2 and co2 are given only where the options name them."""
    case = dict((name, getattr(args, name, None)) for name in KEYWORDS)
    if isinstance(case["composition"], CompositionFile):
        case["composition"] = _read_composition(case["composition"])
    return dict((name, value) for name, value in case.items() if value is not None)


def method_note(case):
    """The lines that say which defaults a case takes where the options name
    none: the method of a gas given as a composition, and with --thermal the
    ground's temperature and the heat transfer coefficient ("" otherwise)."""
    note = ""
    if case.get("composition") is not None and case.get("z_method") is None:
        note += "z_method: %s (the default with a composition)\n" % COMPOSITION_Z_METHOD
    if case.get("thermal"):
        if case.get("soil_temp") is None:
            note += "soil_temp: %g degC (the default: the case's temp)\n" % case.get(
                "temp", FIELD_BY_NAME["temp"].default)
        if case.get("u") is None:
            note += "u: %g W/m2/K (the default: a buried steel transmission pipe)\n" % DEFAULT_U
    return note


def pipeline_of(args, ignored=None):
    """The case of the options; the option ``ignored`` (the unknown of a
    solve) keeps the design value, whatever was given."""
    case = case_of(args)
    if ignored is not None:
        case[ignored] = FIELD_BY_NAME[ignored].default
    return Pipeline(**case)


def whole_number(text, low, high, note=""):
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


def thread_count(text):
    return whole_number(text, 1, MAX_THREADS)


# A LocalCluster runs on this machine: past a few processes per core, more
# workers only cost memory and start-up time (and billions of them exhaust
# memory before the first starts).  A larger cluster is one of --scheduler.
WORKERS_PER_CORE = 4


def worker_count(text):
    return whole_number(text, 1, WORKERS_PER_CORE * (os.cpu_count() or 1),
                         " (%d per core of this machine; use --scheduler for a larger cluster)"
                         % WORKERS_PER_CORE)


def case_value(keyword):
    """The argparse type of a case option: its value read as ductrix.cells
    reads it on every surface."""
    def read(text):
        try:
            return keyword.read(text)
        except CellError as error:
            raise argparse.ArgumentTypeError(str(error))
    return read


def file_name(text):
    if not text:
        raise argparse.ArgumentTypeError("the file name is empty")
    return text


METHOD_HELP = {
    "z_method": "compressibility method (default %s; with --composition, gerg-2008)",
    "friction": "friction law (default %s)",
    "constants": "the pipeline equation's coefficients (default %s: from the physical constants; legacy: the "
                 "legacy module's 68081, 0.0004336, 0.0683911)",
}


def case_options(defaults, exclude=(), title=None, thermal=False):
    """The case options but those in ``exclude``; ``defaults``: the design
    case's values, else None (an option not given leaves the column to the
    file); ``title`` the heading of their help; ``thermal``: with the
    thermal line's options (--thermal, --soil-temp, --u, --cp)."""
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
        group.add_argument("--" + field.name, type=case_value(CASE_KEYWORDS[field.name]), default=default,
                           metavar="X",
                           help="%s%s (default %g)" % (field.meaning, unit, field.default))
    methods = case.add_argument_group("methods (default: NX-19, or GERG-2008 with --composition; the AGA "
                                      "transmission factor; the exact constants)")
    for name, choices in METHODS:
        # z_method is left unset when not given: the case takes NX-19, or
        # GERG-2008 with a composition.
        methods.add_argument("--" + name.replace("_", "-"), dest=name, type=case_value(CASE_KEYWORDS[name]),
                             metavar="{%s}" % ",".join(choices),
                             default=choices[0] if defaults and name != "z_method" else None,
                             help=METHOD_HELP[name] % choices[0])
    methods.add_argument("--composition", type=composition_option, metavar="GAS",
                         help="the gas of aga8-detail and gerg-2008 in mol %%: \"methane=93.1,ethane=3.12,...\" "
                              "or a FILE.csv of component,mol %% lines (components: " + ", ".join(COMPONENTS) + ")")
    if thermal:
        temperature = case.add_argument_group(
            "temperature (default: isothermal at --temp; see docs/howto/temperature.md)")
        temperature.add_argument("--thermal", action="store_const", const=True, default=None,
                                 help="march pressure and temperature together along the line, the "
                                      "inlet at --temp")
        temperature.add_argument("--soil-temp", dest="soil_temp", metavar="X",
                                 type=case_value(OPTION_KEYWORDS["soil_temp"]),
                                 help="the ground's temperature [degC] (default: --temp)")
        temperature.add_argument("--u", dest="u", metavar="X", type=case_value(OPTION_KEYWORDS["u"]),
                                 help="overall heat transfer coefficient on the inner diameter's surface "
                                      "[W/m2/K] (default %g: a buried steel pipe)" % DEFAULT_U)
        temperature.add_argument("--cp", dest="cp", metavar="X", type=case_value(OPTION_KEYWORDS["cp"]),
                                 help="the gas's heat capacity [J/(kg K)], needed by nx19, aga8-gross1/2 "
                                      "and ideal (aga8-detail and gerg-2008 take their own enthalpy)")
    return case

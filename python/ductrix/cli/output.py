"""What the commands share for their output: the console (standard output,
in colour when the terminal wants it), the errors that end a command, JSON
text, the --csv and --plot outputs checked before any work, and a streamed
sweep run into its output file."""

import json
import math
import os
import re
import sys
import time

from ductrix.files import describe
from ductrix.plotting import check_plot
from ductrix.status import Status

ESCAPE_SEQUENCE = re.compile("\x1b\\[[0-9;-]*m")
RESET = "\x1b[0m"
BOLD_GREEN = "\x1b[1;32m"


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


def csv_and_plot(args, outputs):
    """The --csv and --plot outputs of a command (None where not asked for),
    checked before any work."""
    csv = outputs.add(args.csv, "--csv") if args.csv is not None else None
    plot = None
    if args.plot is not None:
        plot = outputs.add(args.plot, "--plot")
        check_plot(args.plot)
    return csv, plot


def stream_to(out, args, run):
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


def report_counts(console, counts, what, output, started):
    """The closing line of a streamed sweep, once its output is in place."""
    others = ", ".join("%d %s" % (counts[status], status.name) for status in Status if status != Status.OK)
    console.write("%d %s: %d answered, %s; %s written in %.1f s\n" % (
        counts.sum(), what, counts[Status.OK], others, output, time.monotonic() - started))

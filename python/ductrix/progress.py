"""A one-line progress bar for long runs, drawn only on a terminal.

    progress = Progress.for_stream(sys.stderr, total=1000000)
    progress.update(250000)          # rows done so far
    progress.close()                 # clears the line

The line shows the rows done of the total (``~`` when the total is an
estimate), the share done, the rate and the time left.  It is redrawn at
most ten times a second with a carriage return and no other control
sequence.  ``for_stream`` returns a progress that draws nothing when the
stream is not a terminal.
"""

import os
import time


def _width(stream):
    """The columns of the terminal ``stream`` is on (80 when unknown)."""
    try:
        return os.get_terminal_size(stream.fileno()).columns or 80
    except (AttributeError, OSError, ValueError):
        return 80


def _count(n):
    return "{:,}".format(int(n))


def _duration(seconds):
    seconds = int(seconds + 0.5)
    hours, rest = divmod(seconds, 3600)
    minutes, seconds = divmod(rest, 60)
    if hours:
        return "%d:%02d:%02d" % (hours, minutes, seconds)
    return "%d:%02d" % (minutes, seconds)


class Progress(object):
    """Progress of ``total`` rows (None: unknown) on a terminal stream."""

    INTERVAL = 0.1

    def __init__(self, stream, total=None, estimated=False, clock=time.monotonic):
        self.stream = stream
        self.total = total
        self.estimated = estimated
        self._clock = clock
        self._start = clock()
        self._drawn = None
        self._shown = False

    @classmethod
    def for_stream(cls, stream, total=None, estimated=False):
        isatty = getattr(stream, "isatty", None)
        try:
            terminal = bool(isatty and isatty())
        except ValueError:   # a closed stream
            terminal = False
        return cls(stream, total, estimated) if terminal else Silent()

    def line(self, done, width):
        """The text for ``done`` rows on a line of ``width`` columns."""
        elapsed = max(self._clock() - self._start, 1e-9)
        rate = done / elapsed
        total = self.total
        if total is not None and done > total:
            total = done
        parts = []
        if total:
            share = min(done / float(total), 1.0)
            parts.append("%s of %s%s rows" % (_count(done), "~" if self.estimated else "", _count(total)))
            parts.append("%3d%%" % int(share * 100))
        else:
            share = None
            parts.append("%s rows" % _count(done))
        parts.append("%s rows/s" % _count(rate))
        if total and done and rate > 0:
            parts.append("%s left" % _duration((total - done) / rate))
        text = "  ".join(parts)
        room = width - len(text) - 4
        if share is not None and room >= 10:
            bar = min(room, 40)
            filled = int(round(share * bar))
            text = "[" + "#" * filled + "." * (bar - filled) + "]  " + text
        return text[:max(width - 1, 0)]

    def update(self, done, total=None, estimated=None):
        if total is not None:
            self.total = total
        if estimated is not None:
            self.estimated = estimated
        now = self._clock()
        if self._drawn is not None and now - self._drawn < self.INTERVAL:
            return
        self._drawn = now
        width = _width(self.stream)
        self._write("\r" + self.line(done, width).ljust(width - 1))
        self._shown = True

    def close(self):
        """Clear the line, leaving the cursor at its start."""
        if self._shown:
            width = _width(self.stream)
            self._write("\r" + " " * (width - 1) + "\r")
            self._shown = False

    def _write(self, text):
        try:
            self.stream.write(text)
            self.stream.flush()
        except (OSError, ValueError):
            self._shown = False


class Silent(object):
    """The progress of a run that is not on a terminal: draws nothing."""

    def update(self, done, total=None, estimated=None):
        pass

    def close(self):
        pass

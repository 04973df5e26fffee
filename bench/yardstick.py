"""Timing helpers shared by the Python benchmarks.

Every measurement here is a wall-clock time taken with ``timeit`` (the
garbage collector off while it runs).  A shared machine slows down in
spells, so the benchmarks never time one thing many times in a row and then
the next: they take the repeats *in turn* (A B C A B C ...) and report the
median, so a slow spell lands on every contender alike.
"""

import gc
import os
import time
import timeit


def median(values):
    ordered = sorted(values)
    n = len(ordered)
    if not n:
        raise ValueError("median of nothing")
    middle = n // 2
    return ordered[middle] if n % 2 else 0.5 * (ordered[middle - 1] + ordered[middle])


def calibrate(timer, target):
    """The loop count that makes one repeat of ``timer`` take about ``target`` s."""
    number = 1
    while True:
        elapsed = timer.timeit(number)
        if elapsed >= target / 5 or number >= 1 << 30:
            break
        number *= 10 if elapsed < target / 50 else 2
    return max(1, int(number * target / max(elapsed, 1e-9)))


def interleaved(timers, repeats, target=0.1):
    """Median ns per loop of each of ``timers`` (a dict of name -> timeit.Timer),
    the repeats taken in turn across them; also the per-repeat values."""
    numbers = dict((name, calibrate(timer, target)) for name, timer in timers.items())
    samples = dict((name, []) for name in timers)
    for _ in range(repeats):
        for name, timer in timers.items():
            samples[name].append(timer.timeit(numbers[name]) / numbers[name] * 1e9)
    return dict((name, median(values)) for name, values in samples.items()), samples


def once(call):
    """(wall, CPU) seconds taken by one call of ``call()``, the garbage
    collector off; CPU is this process's, every thread's."""
    enabled = gc.isenabled()
    gc.disable()
    try:
        cpu, start = time.process_time(), time.perf_counter()
        call()
        return time.perf_counter() - start, time.process_time() - cpu
    finally:
        if enabled:
            gc.enable()


def ratio_text(value, digits=2):
    return "-" if value is None else "%.*f" % (digits, value)


def table(headers, rows, align=None):
    """Rows of strings as a plain-text table: a header, a rule, the rows;
    the first column left-aligned and the others right-aligned."""
    widths = [max(len(str(cell)) for cell in column) for column in zip(headers, *rows)]
    align = align or ["<"] + [">"] * (len(headers) - 1)

    def line(cells):
        return "  ".join("%s" % (str(c).ljust(w) if a == "<" else str(c).rjust(w))
                         for c, w, a in zip(cells, widths, align)).rstrip()

    return "\n".join([line(headers), line(["-" * w for w in widths])] + [line(r) for r in rows])


def make_timer(stmt, namespace):
    return timeit.Timer(stmt, globals=namespace)


# --- what the rest of the machine is doing --------------------------------

def busy_seconds():
    """CPU seconds the whole machine has spent busy since boot (/proc/stat)."""
    with open("/proc/stat") as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    idle = fields[3] + (fields[4] if len(fields) > 4 else 0)
    return (sum(fields[:8]) - idle) / float(os.sysconf("SC_CLK_TCK"))


def own_seconds():
    """CPU seconds of this process and of its children that have ended."""
    t = os.times()
    return t.user + t.system + t.children_user + t.children_system


class LoadWatch(object):
    """How many cores other processes kept busy since start (or restart)."""

    def __init__(self):
        self.restart()

    def restart(self):
        self.start = (busy_seconds(), own_seconds(), time.time())

    def others(self):
        busy, own, wall = self.start
        elapsed = time.time() - wall
        if elapsed <= 0:
            return 0.0
        return max(0.0, (busy_seconds() - busy) - (own_seconds() - own)) / elapsed


def wait_quiet(limit, threshold=0.25, window=0.5):
    """Waits (up to ``limit`` seconds) for a ``window`` in which other
    processes keep less than ``threshold`` cores busy; returns their load
    in the last window."""
    deadline = time.time() + limit
    while True:
        watch = LoadWatch()
        time.sleep(window)
        load = watch.others()
        if load < threshold or time.time() >= deadline:
            return load

"""The file sweep, ``sweep_file``: a reader thread ahead of the solve, a
writer thread behind it, the batches solved in this process or on a Dask
cluster, in bounded memory."""

import os
import queue
import threading

import numpy as np

from ductrix.files import describe
from ductrix.sweep.cluster import _on_cluster, _readable_row_groups, _row_groups_on_cluster
from ductrix.sweep.columns import STATUS_NAMES, Plan, _solve_batch, assemble, status_counts
from ductrix.sweep.errors import SweepError
from ductrix.sweep.sources import (BATCH_ROWS, CSV_BLOCK_BYTES, Source, _attempts, _is_path, _sink,
                                   file_format, rewritable, settle_text_columns)


class _Flusher(object):
    """Forces what has been written to a file to the disk as the writing
    goes on (from the writing thread, beside the solving), so that the
    final fsync before the rename into place has little left to do."""

    def __init__(self, name):
        self._handle = None
        if _is_path(name) and os.path.isfile(name):
            try:
                self._handle = os.open(name, os.O_RDONLY)
            except OSError:
                pass

    def sync(self):
        if self._handle is not None:
            try:
                os.fdatasync(self._handle)
            except (OSError, AttributeError):   # a pipe or device; no fdatasync
                self.close()

    def close(self):
        if self._handle is not None:
            os.close(self._handle)
            self._handle = None


class _Ahead(object):
    """Runs an iterator in a thread, ``depth`` items ahead of its consumer,
    so that reading overlaps solving; exceptions reach the consumer."""

    _END = object()

    def __init__(self, iterable, depth=2):
        self._queue = queue.Queue(depth)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, args=(iter(iterable),), daemon=True)
        self._thread.start()

    def _put(self, item):
        while not self._stop.is_set():
            try:
                self._queue.put(item, timeout=0.1)
                return True
            except queue.Full:
                pass
        return False

    def _run(self, iterator):
        try:
            for item in iterator:
                if not self._put((item, None)):
                    return
            self._put((self._END, None))
        except BaseException as error:
            self._put((None, error))

    def __iter__(self):
        while True:
            item, error = self._queue.get()
            if error is not None:
                raise error
            if item is self._END:
                return
            yield item

    def stop(self):
        self._stop.set()
        self._thread.join()


class _Behind(object):
    """Writes batches into a sink from a thread, up to ``depth`` behind, so
    that writing overlaps solving; a write error is raised at the next call."""

    _END = object()

    def __init__(self, sink, depth=2, flusher=None):
        self._sink = sink
        self._flusher = flusher
        self._queue = queue.Queue(depth)
        self._error = None
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while True:
            batch = self._queue.get()
            if batch is self._END:
                return
            if self._error is None:
                try:
                    self._sink.write(batch)
                    if self._flusher is not None:
                        self._flusher.sync()
                except BaseException as error:
                    self._error = error

    def write(self, batch):
        self._raise()
        self._queue.put(batch)

    def _raise(self):
        if self._error is not None:
            raise self._error

    def finish(self):
        """Wait for every batch to be written; raise a write error."""
        self._queue.put(self._END)
        self._thread.join()
        self._raise()

    def abandon(self, wait=1.0):
        """Stop writing: the batches not yet written are dropped.  Returns
        whether the writing thread has ended; it may not within ``wait``
        seconds when a pipe's reader has stopped reading, and is then left
        behind (a daemon) rather than hang the run."""
        self._error = self._error or KeyboardInterrupt()
        try:
            while True:
                self._queue.get_nowait()
        except queue.Empty:
            pass
        try:
            self._queue.put_nowait(self._END)
        except queue.Full:
            pass
        self._thread.join(wait)
        return not self._thread.is_alive()


class WriteError(Exception):
    """The output cannot be written; ``error`` is the cause."""

    def __init__(self, error):
        Exception.__init__(self, describe(error))
        self.error = error


def sweep_file(quantity, cases, output, output_format=None, fixed=None, threads=None, client=None,
               progress=None, batch_rows=BATCH_ROWS, block_bytes=CSV_BLOCK_BYTES):
    """Stream the file ``cases`` (.csv or .parquet) to ``output``, a path
    written as named or a binary file open for writing, in
    ``output_format`` (".csv" or ".parquet"; None: by the extension of
    ``output``, a path).

    ``fixed``: case values for columns the file lacks.  ``client``: a Dask
    client; each batch is then solved on its cluster (``threads`` threads a
    task, default 1) and written in the input's order, else in this process
    (``threads`` default: every core).  ``progress``: has update(done, total,
    estimated).  Returns the rows of each Status (an array indexed by
    Status).  Raises SweepError (cannot read, no rows, the cluster lost),
    OptionClash, WriteError.

    A CSV column whose cells past the first block do not fit the type of
    the first is read again as text, and a regular file is then written
    again from its start.  An output that cannot be (a pipe, a device, an
    open file) is written once: the columns to read as text are settled
    first, by reading the cases through without solving.
    """
    extension = output_format or file_format(output)
    text_columns = None if rewritable(output) else settle_text_columns(cases, quantity, block_bytes)
    for attempt in _attempts(text_columns):
        with attempt:
            source = Source(cases, quantity, text_columns=attempt, batch_rows=batch_rows,
                            block_bytes=block_bytes)
            plan = Plan(quantity, source.file_names, fixed)
            schema = plan.output_schema(source.schema)
            counts = _stream(plan, source, schema, output, extension, threads, client, progress)
    if not counts.sum():
        raise SweepError("%s: no rows" % cases)
    return counts


def _stream(plan, source, schema, output, extension, threads, client, progress):
    try:
        sink = _sink(output, extension, schema)
    except (OSError, Exception) as error:
        raise WriteError(error)
    groups = _readable_row_groups(client, source) if client is not None else None

    def solve(batches):
        if client is None:
            solved = ((batch, _solve_batch(plan, batch, threads)) for batch in batches)
        elif groups is not None:
            solved = _row_groups_on_cluster(client, plan, source.path, groups, batches, threads or 1)
        else:
            solved = _on_cluster(client, plan, batches, threads or 1)
        try:
            for batch, computed in solved:
                yield assemble(plan, schema, batch, computed), status_counts(computed)
        finally:
            solved.close()       # cancels the batches still on a cluster

    def report(counts):
        if progress is not None:
            rows = int(counts.sum())
            total, estimated = source.total, False
            if total is None:
                share = source.fraction()
                total, estimated = (int(rows / share) if share else None), True
            progress.update(rows, total, estimated)

    return stream_batches(source.batches(by_row_group=groups is not None), solve, sink, output, report)


def stream_batches(batches, solve, sink, output, report=None):
    """Run batches through a solve into a sink in bounded memory, and return
    the rows of each Status (an array indexed by Status).

    ``batches`` is read in a thread ahead of the solving; ``solve(batches)``
    yields, in order, a record batch to write and the rows of each Status in
    it (it may solve several at once: on threads, on a cluster); the record
    batches are written into ``sink`` (write, close) by a thread behind,
    the file ``output`` forced to disk as the writing goes on; ``report``,
    where given, is called with the counts so far after each batch.  On any
    exception (Ctrl-C included) the solve is closed (cancelling what is in
    flight), the reading stopped and the writing abandoned; the caller then
    discards the output.  A sink that cannot be written raises WriteError."""
    counts = np.zeros(len(STATUS_NAMES), dtype=np.int64)
    ahead = _Ahead(batches)
    flusher = _Flusher(output)
    behind = _Behind(sink, flusher=flusher)
    solved, done = None, False
    try:
        solved = solve(iter(ahead))
        for out, batch_counts in solved:
            try:
                behind.write(out)
            except Exception as error:
                raise WriteError(error)
            counts += batch_counts
            if report is not None:
                report(counts)
        try:
            behind.finish()
            sink.close()
        except Exception as error:
            raise WriteError(error)
        done = True
    finally:
        if not done:
            if solved is not None:
                solved.close()
            ahead.stop()
            if behind.abandon():
                try:
                    sink.close()
                except Exception:
                    pass
        flusher.close()
    return counts

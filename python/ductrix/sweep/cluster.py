"""Batches solved on a Dask cluster, in the input's order with a bounded
number in flight: row groups a worker reads from a Parquet file every worker
sees (``_row_groups_on_cluster``), else batches sent inside their tasks
(``_on_cluster``), a lost cluster raised as a ClusterError naming it;
``Cluster``, the Dask client of a run, on a LocalCluster started for it or
an existing cluster; and ``in_order``, the window of tasks of any executor
(``on_cluster``: of a Dask client)."""

import contextlib
import logging
import os
import signal
import threading
import warnings
from collections import deque

from ductrix.sweep.columns import _solve_batch, solve_columns
from ductrix.sweep.errors import ClusterError, require
from ductrix.sweep.sources import BATCH_ROWS


def in_order(submit, batches, window, result=None, cancel=None):
    """(batch, result) pairs in the order of ``batches``, each batch's task
    started by ``submit(batch)`` (a future: of a thread pool, of a Dask
    client) with at most ``window`` in flight; ``result(future)`` waits for
    one (default: its own ``result()``).  Closing the generator cancels the
    tasks still in flight (``cancel(futures)``; default: each its own
    ``cancel()``)."""
    pending = deque()
    wait = result or (lambda future: future.result())
    try:
        for batch in batches:
            pending.append((batch, submit(batch)))
            while len(pending) >= window:
                batch, future = pending.popleft()
                yield batch, wait(future)
        while pending:
            batch, future = pending.popleft()
            yield batch, wait(future)
    finally:
        futures = [future for _, future in pending]
        if cancel is not None:
            cancel(futures)
        else:
            for future in futures:
                future.cancel()


class Cluster(object):
    """The Dask client of a run (``client``): None when neither ``workers``
    nor ``scheduler`` is given (the run stays in this process), a
    LocalCluster of ``workers`` single-threaded processes started for the
    run, or the cluster whose scheduler is at ``scheduler`` (``address``:
    the scheduler's address either way).

        with Cluster(workers=2) as cluster:
            sweep_file(..., client=cluster.client)

    Leaving the block closes what was started; after an exception
    (KeyboardInterrupt included) the LocalCluster's worker processes are
    killed first, since a graceful close would wait for the batches they
    are solving.  Raises ClusterError when the cluster cannot be started or
    reached.  The workers of a LocalCluster log errors only; with ``quiet``
    no log line of Dask is written, here or in them (for a program that
    reports the outcome of its run itself).

    At a terminal, Ctrl-C signals the whole process group.  The worker
    processes start with SIGINT blocked, so that this process alone takes
    it and stops the run (and then the cluster), without a traceback from
    each worker; the workers are started after the scheduler, while this
    process waits for them with SIGINT open, so that Ctrl-C interrupts a
    start as it does the run.
    """

    START_SECONDS = 60    # for the workers of a LocalCluster to start

    def __init__(self, workers=None, scheduler=None, quiet=False):
        self.client = self._cluster = None
        self.address = scheduler
        if workers is None and scheduler is None:
            return
        distributed = require("distributed")
        log_level = logging.ERROR
        if quiet:
            log_level = _QUIET
            _drop_dask_logs(log_level)
        try:
            if scheduler is not None:
                self.client = distributed.Client(scheduler, timeout="20s")
                return
            with _sigint_blocked():
                # The scheduler alone, its HTTP server on a free port (the
                # usual 8787 may be another cluster's, and Dask then warns).
                self._cluster = distributed.LocalCluster(
                    n_workers=0, threads_per_worker=1, processes=True, dashboard_address=None,
                    scheduler_kwargs={"dashboard_address": ":0"}, silence_logs=log_level)
            self.address = self._cluster.scheduler_address
            self.client = distributed.Client(self._cluster)
            self._cluster.scale(workers)
            self._cluster.wait_for_workers(workers, timeout=self.START_SECONDS)
        except BaseException as error:
            self.close(abandon=True)
            if not isinstance(error, (OSError, ValueError)):   # TimeoutError is an OSError
                raise
            if scheduler is not None:
                raise ClusterError("cannot reach the Dask scheduler at %s: %s"
                                   % (scheduler, _first_line(error))) from None
            raise ClusterError("cannot start a Dask LocalCluster of %d workers: %s"
                               % (workers, _first_line(error))) from None

    def close(self, abandon=False):
        """Close the client and the LocalCluster started for the run;
        ``abandon``: kill its worker processes first."""
        client, cluster, self.client, self._cluster = self.client, self._cluster, None, None
        if client is not None:
            _quietly(client.close)
        if cluster is not None:
            if abandon:
                for worker in list(cluster.workers.values()):
                    pid = getattr(worker, "pid", None)
                    if pid:
                        try:
                            os.kill(pid, signal.SIGKILL)
                        except OSError:
                            pass
            _quietly(cluster.close)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        self.close(abandon=kind is not None)
        return False


@contextlib.contextmanager
def _sigint_blocked():
    """SIGINT blocked in this thread for the block, so that the threads
    started in it (a cluster's event loop) and the processes they spawn
    start with it blocked; a Ctrl-C meanwhile is raised when the block ends.
    The resource tracker of multiprocessing is started first, from here:
    the thread that starts it has SIGINT unblocked afterwards."""
    mask = getattr(signal, "pthread_sigmask", None)
    if mask is None:
        yield
        return
    from multiprocessing import resource_tracker
    resource_tracker.ensure_running()
    previous = mask(signal.SIG_BLOCK, {signal.SIGINT})
    try:
        yield
    finally:
        mask(signal.SIG_SETMASK, previous)


_QUIET = logging.CRITICAL + 1     # above every level: no line at all


def _drop_dask_logs(level):
    """Drop the log lines of Dask in this process below ``level``: lost
    connections, retries and restarted workers are the run's to report."""
    for name in ("distributed", "tornado"):
        logger = logging.getLogger(name)
        logger.setLevel(level)
        for handler in logger.handlers:
            handler.setLevel(level)


def _quietly(call):
    try:
        call()
    except Exception:
        pass


def _first_line(error):
    text = str(error).strip()
    return text.splitlines()[0] if text else type(error).__name__


_CONNECTION_LOST = "the connection to its scheduler was lost"


def _failure(error):
    """What failed in the cluster when a task's future raised ``error``, in
    a few words; None for the task's own error."""
    distributed = require("distributed")
    from distributed.comm import CommClosedError
    from distributed.scheduler import KilledWorker
    if isinstance(error, distributed.client.FutureCancelledError):
        reason = getattr(error, "reason", "")
        return _CONNECTION_LOST if "connection" in reason else "a task was cancelled (%s)" % reason
    if isinstance(error, KilledWorker):
        return "the workers running a batch died %d times" % (getattr(error, "allowed_failures", 0) + 1)
    if isinstance(error, (CommClosedError, ConnectionError)):
        return _CONNECTION_LOST
    if isinstance(error, OSError):    # TimeoutError too
        return _first_line(error)
    return None


def _address(client):
    """The scheduler's address, taken while the client is connected."""
    return getattr(getattr(client, "scheduler", None), "address", None) or "an unknown address"


def _lost(address, failure):
    return ClusterError("lost the Dask cluster at %s: %s" % (address, failure))


# How often a wait for a task looks at the client's connection to its
# scheduler: a task submitted as the connection is lost is never answered.
_WAIT_SECONDS = 0.5


def _result(client, future, address):
    """The result of a task's ``future``, waited for while the client is
    connected to its scheduler; a lost cluster is a ClusterError naming
    ``address``."""
    done = threading.Event()
    future.add_done_callback(lambda _: done.set())
    while not done.wait(_WAIT_SECONDS):
        if client.status != "running":
            raise _lost(address, _CONNECTION_LOST)
    try:
        return future.result()
    except Exception as error:
        failure = _failure(error)
        if failure is None:
            raise
        raise _lost(address, failure) from None


def _cancel(client, futures):
    """Cancel the tasks still in flight, where the cluster is still there."""
    futures = list(futures)
    if futures and getattr(client, "status", None) == "running":
        _quietly(lambda: client.cancel(futures))


def on_cluster(client, submit, batches):
    """``in_order`` on a Dask client: a few tasks per worker thread in
    flight, a lost cluster raised as a ClusterError, the tasks still in
    flight cancelled where the cluster is still there."""
    address = _address(client)
    return in_order(submit, batches, _window(client), result=lambda future: _result(client, future, address),
                    cancel=lambda futures: _cancel(client, futures))


def _window(client):
    """Tasks in flight on a cluster: a few per worker thread."""
    try:
        slots = sum(client.nthreads().values())
    except Exception:
        slots = 1
    return 2 * max(slots, 1) + 2


def _file_signature(path):
    """(size, modification time) of a file, or None where it cannot be seen."""
    try:
        info = os.stat(path)
    except OSError:
        return None
    return info.st_size, info.st_mtime_ns


def _readable_row_groups(client, source):
    """The row counts of the row groups of the Parquet file ``source`` when
    every worker of the cluster sees the same file and no row group is
    large; else None (the batches then travel to the workers)."""
    rows = source.row_groups(4 * BATCH_ROWS)
    if rows is None:
        return None
    path = os.path.abspath(source.path)
    here = _file_signature(path)
    try:
        there = client.run(_file_signature, path)
    except Exception:
        return None
    if not there or any(signature != here for signature in there.values()):
        return None
    return rows


def _solve_row_group(plan, path, group, threads):
    """solve_columns over one row group of a Parquet file (a Dask task)."""
    import pyarrow.parquet as pq
    parquet = pq.ParquetFile(path)
    rows = parquet.metadata.row_group(group).num_rows
    table = parquet.read_row_group(group, columns=plan.keywords) if plan.keywords else None
    columns = dict((name, table.column(name).combine_chunks()) for name in plan.keywords)
    return solve_columns(plan, columns, rows, threads)


def _row_groups_on_cluster(client, plan, path, groups, batches, threads):
    """(batch, computed) pairs in the file's order, each row group solved by
    a task that reads it from the file on its worker; this process reads the
    same rows for the output.  A task is its path and row group, so a task
    lost with a worker is run again elsewhere."""
    path = os.path.abspath(path)
    address = _address(client)
    window = _window(client)
    todo = deque(group for group, rows in enumerate(groups) if rows)
    pending = deque()
    try:
        computed, offset = None, 0
        for batch in batches:
            while computed is None or offset >= computed.num_rows:
                while todo and len(pending) < window:
                    pending.append(client.submit(_solve_row_group, plan, path, todo.popleft(),
                                                 threads, pure=False))
                computed, offset = _result(client, pending.popleft(), address), 0
            yield batch, computed.slice(offset, batch.num_rows)
            offset += batch.num_rows
    finally:
        _cancel(client, pending)


def _on_cluster(client, plan, batches, threads):
    """(batch, computed) pairs in the input's order, each batch solved by a
    task on the client's cluster.  A batch travels inside its task (only its
    keyword columns), so a task lost with a worker is run again elsewhere;
    at most a few batches per worker thread are in flight."""

    def submit(batch):
        part = batch.select(plan.keywords) if plan.keywords else batch.select([])
        return client.submit(_solve_batch, plan, part, threads, pure=False)

    with warnings.catch_warnings():
        warnings.filterwarnings("ignore", message=".*[Ll]arge .*")
        solved = on_cluster(client, submit, batches)
        try:
            for pair in solved:
                yield pair
        finally:
            solved.close()

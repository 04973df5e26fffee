"""Batches solved on a Dask cluster, in the input's order with a bounded
number in flight: row groups a worker reads from a Parquet file every worker
sees (``_row_groups_on_cluster``), else batches sent inside their tasks
(``_on_cluster``); ``in_order``, the window of tasks of any executor."""

import os
import warnings
from collections import deque

from ductrix.sweep.columns import _solve_batch, solve_columns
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
                computed, offset = pending.popleft().result(), 0
            yield batch, computed.slice(offset, batch.num_rows)
            offset += batch.num_rows
    finally:
        for future in pending:
            future.cancel()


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
        solved = in_order(submit, batches, _window(client))
        try:
            for pair in solved:
                yield pair
        finally:
            solved.close()

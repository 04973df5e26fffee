"""Many nominations of one GasLib network, each solved, written as one table.

    >>> from ductrix import Status
    >>> from ductrix.scenarios import sweep_scenarios
    >>> counts = sweep_scenarios("GasLib-134-v2.net", "GasLib-134-nominations.zip", "days.parquet")
    >>> counts[Status.OK]                 # nominations answered: 2464 of 2468

``ductrix network FILE.net --scenarios DIR_OR_ZIP -o OUT.parquet`` runs it.
The nominations are every ``.scn`` file in a folder (and its subfolders) or
a zip archive, taken in the order of their paths (the resource forks macOS
leaves beside them, ``._name.scn`` and ``__MACOSX/``, are not nominations).  The ``.net`` file and the
controls are read once (``gaslib.Nominations``): a nomination costs its own
small file and its solve.  Batches of nominations are solved on every core
of this process (the solver releases the GIL) or as tasks on a Dask
cluster, in the same batches either way, and written in order, the output
whole or not at all.  A nomination without an answer, or one that cannot
be read, is a row with its status and reason; it never stops the run.  A
nomination of more than 16 MiB (``MAX_NOMINATION_BYTES``; a zip member
uncompressed) is not read: its row is BAD_INPUT, naming the cap.

The output is wide, one row a nomination:

    scenario            its path in the folder or zip, "/"-separated
                        ("Nominations-134/2011-11-01.scn")
    status              OK, or the ductrix.Status name of why there is no answer
    reason              the cause, naming the element ("" with an answer)
    iterations          Newton iterations
    supply, demand      std m3/h into and out of the network at its nodes
    fuel                std m3/h burnt by the compressors
    linepack            std m3 held in the pipes
    power               kW, all compressors together
    pressure_min, pressure_min_node, pressure_max, pressure_max_node
                        the lowest and highest node pressures (kPag) and where
    violations          nodes outside their pmin/pmax (reported, not enforced)
    below_pmin, worst_below_pmin, worst_below_pmin_by
                        the nodes below their pmin: how many, the one furthest
                        below and by how much (kPa); null names and kPa where
                        none is
    above_pmax, worst_above_pmax, worst_above_pmax_by
                        the same of the nodes above their pmax
    p_<node>            each node's pressure (kPag), in the order of the .net file
    ratio_<compressor>, power_<compressor>, state_<compressor>
                        each compressor's pressure ratio, shaft power (kW) and
                        state (control, the limit that binds, or off), a group
                        of columns a quantity, in the order of the .net file

Every column after ``reason`` is null in a row without an answer.  Each
nomination is solved from the flat start, so its answer does not depend on
its neighbours or on how the run was spread.
"""

import os
import threading
import zipfile
import zlib
from collections import Counter
from concurrent.futures import ThreadPoolExecutor

import numpy as np

from ductrix.gaslib import Nominations, Stopped
from ductrix.network import COMPRESSOR_STATES, NetworkError, out_of_bounds
from ductrix.status import Status
from ductrix.sweep.cluster import in_order, on_cluster
from ductrix.sweep.columns import STATUS_NAMES
from ductrix.sweep.errors import SweepError, _arrow
from ductrix.sweep.sources import _sink, file_format
from ductrix.sweep.streaming import WriteError, stream_batches

SUFFIX = ".scn"
# The most bytes a nomination may hold (a zip member uncompressed): far
# above any GasLib nomination (tens of KB), far below what would take a run
# minutes to read.  A larger one is a BAD_INPUT row, never decompressed whole.
MAX_NOMINATION_BYTES = 16 << 20
READ_BYTES = 1 << 20  # a nomination is read this much at a time, up to the cap
# The bytes of nominations a batch holds at most (a batch of large ones is
# shorter): what a run holds in memory stays bounded, and so does the time
# an interrupted run waits for the batch being read.
BATCH_BYTES = 16 << 20
BATCH = 64            # nominations a task: enough to outweigh the cost of a task and of a row group

# The columns of a row with an answer, after scenario, status and reason.
NUMBERS = (("iterations", "int64"), ("supply", "float64"), ("demand", "float64"), ("fuel", "float64"),
           ("linepack", "float64"), ("power", "float64"), ("pressure_min", "float64"),
           ("pressure_min_node", "string"), ("pressure_max", "float64"), ("pressure_max_node", "string"),
           ("violations", "int64"), ("below_pmin", "int64"), ("worst_below_pmin", "string"),
           ("worst_below_pmin_by", "float64"), ("above_pmax", "int64"), ("worst_above_pmax", "string"),
           ("worst_above_pmax_by", "float64"))
# The wide columns, a group a quantity: (prefix, the solve's array, kind),
# one column a node or a compressor; kinds: "number", or "state" (the
# compressors' state codes, written by name).
NODE_COLUMNS = (("p_", "nodes.pressure", "number"),)
COMPRESSOR_COLUMNS = (("ratio_", "compressors.ratio", "number"), ("power_", "compressors.power", "number"),
                      ("state_", "compressors.state", "state"))


def is_nomination(path):
    """Whether a "/"-separated path names a nomination: a .scn file, but not
    the resource fork macOS writes beside a file it copies or zips
    ("._name.scn", in zips under "__MACOSX/")."""
    parts = path.split("/")
    return (parts[-1].lower().endswith(SUFFIX) and not parts[-1].startswith("._")
            and parts[0] != "__MACOSX")


class ScenarioFiles(object):
    """The ``.scn`` files of a folder (its subfolders too) or a zip archive:
    ``names``, their paths inside it ("/"-separated, sorted), and
    ``batches(size)``, lists of (name, bytes, error) read in order (error:
    why the file cannot be read, its bytes then None).  A nomination of
    more than ``max_bytes`` (a zip member uncompressed) is not read: its
    error names the cap."""

    def __init__(self, path, max_bytes=MAX_NOMINATION_BYTES):
        self.path = path
        self.max_bytes = int(max_bytes)
        if self.max_bytes < 1:
            raise ValueError("max_bytes must be a positive number of bytes, not %r" % (max_bytes,))
        if os.path.isdir(path):
            self.zip = False
            names = []
            for folder, subfolders, files in os.walk(path):
                subfolders.sort()
                relative = os.path.relpath(folder, path)
                for name in files:
                    name = name if relative == "." else "/".join(relative.split(os.sep) + [name])
                    if is_nomination(name):
                        names.append(name)
        elif os.path.isfile(path) and zipfile.is_zipfile(path):
            self.zip = True
            try:
                with zipfile.ZipFile(path) as archive:
                    names = [info.filename for info in archive.infolist()
                             if not info.is_dir() and is_nomination(info.filename)]
            except (OSError, zipfile.BadZipFile) as error:
                raise SweepError("cannot read %s: %s" % (path, error))
            # A member written twice under one name: reading by name would
            # give the last one's nomination in both rows.
            twice = sorted(name for name, count in Counter(names).items() if count > 1)
            if twice:
                raise SweepError("%s: two members are named %s: which nomination it is cannot be told"
                                 % (path, twice[0]))
        elif os.path.exists(path):
            raise SweepError("%s: neither a folder nor a zip archive of %s nominations" % (path, SUFFIX))
        else:
            raise SweepError("cannot read %s: No such file or directory" % path)
        self.names = sorted(names)
        if not self.names:
            raise SweepError("%s: no %s nominations in it" % (path, SUFFIX))

    def batches(self, size, stop=None, max_batch_bytes=BATCH_BYTES):
        """Lists of (name, bytes, error) in order: ``size`` nominations, or
        fewer where they hold ``max_batch_bytes`` between them.  Setting the
        event ``stop`` stops the reading (gaslib.Stopped) between nominations
        and between pieces of one."""
        archive = zipfile.ZipFile(self.path) if self.zip else None
        try:
            batch, held = [], 0
            for name in self.names:
                read = self._read(archive, name, stop)
                batch.append(read)
                held += len(read[1] or b"")
                if len(batch) >= size or held >= max_batch_bytes:
                    yield batch
                    batch, held = [], 0
            if batch:
                yield batch
        finally:
            if archive is not None:
                archive.close()

    def _read(self, archive, name, stop=None):
        try:
            if archive is not None:
                info = archive.getinfo(name)
                if info.file_size > self.max_bytes:
                    return name, None, self._too_large(name, "%d bytes uncompressed" % info.file_size)
                handle = archive.open(info)
            else:
                handle = open(os.path.join(self.path, *name.split("/")), "rb")
            with handle:
                # No more than the cap and a byte, whatever the zip's header says.
                pieces, size = [], 0
                while size <= self.max_bytes:
                    if stop is not None and stop.is_set():
                        raise Stopped()
                    piece = handle.read(min(READ_BYTES, self.max_bytes + 1 - size))
                    if not piece:
                        break
                    pieces.append(piece)
                    size += len(piece)
        except (OSError, zipfile.BadZipFile, RuntimeError, EOFError, zlib.error) as error:
            return name, None, "cannot read %s: %s" % (name, getattr(error, "strerror", None) or error)
        if size > self.max_bytes:
            return name, None, self._too_large(name, "more than %d bytes" % self.max_bytes)
        return name, b"".join(pieces), None

    def _too_large(self, name, size):
        return "%s: %s, above the cap of %s on a nomination's size" % (name, size, _bytes(self.max_bytes))


def _bytes(count):
    """A byte count as people read it: "16 MiB (16777216 bytes)"."""
    for unit, size in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if count >= size and count % size == 0:
            return "%d %s (%d bytes)" % (count // size, unit, count)
    return "%d bytes" % count


class Layout(object):
    """The output table of a network's nominations: its ``schema``, and
    ``record(rows)``, a record batch of solved rows."""

    def __init__(self, node_names, compressor_names=()):
        pa, _ = _arrow()
        self.wide = [(prefix, key, kind, list(node_names)) for prefix, key, kind in NODE_COLUMNS]
        self.wide += [(prefix, key, kind, list(compressor_names)) for prefix, key, kind in COMPRESSOR_COLUMNS]
        fields = [("scenario", pa.string()), ("status", pa.string()), ("reason", pa.string())]
        fields += [(name, getattr(pa, kind)()) for name, kind in NUMBERS]
        fields += [(prefix + name, pa.string() if kind == "state" else pa.float64())
                   for prefix, _, kind, names in self.wide for name in names]
        self.schema = pa.schema(fields)

    def row(self, name, network, out):
        """The values of a nomination with an answer, ``out`` its solve."""
        names = network.tables["nodes"]["name"]
        pressure = out["nodes.pressure"]
        low, high = int(np.argmin(pressure)), int(np.argmax(pressure))
        power = out["compressors.power"]
        values = {"iterations": int(out["iterations"]), "supply": float(out["supply"]),
                  "demand": float(out["demand"]), "fuel": float(out["fuel"]),
                  "linepack": float(out["linepack"]), "power": float(np.sum(power)) if len(power) else 0.0,
                  "pressure_min": float(pressure[low]), "pressure_min_node": names[low],
                  "pressure_max": float(pressure[high]), "pressure_max_node": names[high],
                  "violations": int(np.count_nonzero(out["nodes.violation"]))}
        violation = out["nodes.violation"]
        for (side, bound), nodes in zip((("below", "pmin"), ("above", "pmax")), out_of_bounds(violation)):
            column = "%s_%s" % (side, bound)
            worst = nodes[0] if len(nodes) else None
            values[column] = len(nodes)
            values["worst_" + column] = names[worst] if worst is not None else None
            values["worst_%s_by" % column] = abs(float(violation[worst])) if worst is not None else None
        return name, Status.OK, "", values, out

    def record(self, rows):
        """A record batch of rows (name, status, reason, values or None,
        the solve's arrays or None)."""
        pa, _ = _arrow()
        answered = np.array([values is not None for _, _, _, values, _ in rows], dtype=bool)
        missing = ~answered
        columns = [pa.array([row[0] for row in rows], pa.string()),
                   pa.array([STATUS_NAMES[row[1]] for row in rows], pa.string()),
                   pa.array([row[2] for row in rows], pa.string())]
        for name, kind in NUMBERS:
            cells = [values[name] if values is not None else None for _, _, _, values, _ in rows]
            columns.append(pa.array(cells, getattr(pa, kind)()))
        for _, key, kind, names in self.wide:
            cells = np.zeros((len(rows), len(names)), dtype=np.int8 if kind == "state" else np.float64)
            for i, row in enumerate(rows):
                if row[4] is not None:
                    cells[i] = row[4][key]
            for j in range(len(names)):
                if kind == "state":
                    states = np.array(COMPRESSOR_STATES, dtype=object)[cells[:, j]]
                    columns.append(pa.array(states, pa.string(), mask=missing))
                else:
                    columns.append(pa.array(cells[:, j], pa.float64(), mask=missing))
        return pa.RecordBatch.from_arrays(columns, schema=self.schema)


def solve_nominations(nominations, layout, batch, stop=None):
    """One batch of (name, bytes, error) solved: a record batch of its rows.
    A task of the sweep, in this process or on a cluster.  ``stop``: an
    event whose setting (the run interrupted) stops the batch between
    nominations and within a nomination's reading (gaslib.Stopped)."""
    rows = []
    for name, data, error in batch:
        if stop is not None and stop.is_set():
            raise Stopped()
        if error is not None:
            rows.append((name, Status.BAD_INPUT, error, None, None))
            continue
        try:
            network = nominations.network(name, data, stop)
            out = network.solve_arrays()
        except NetworkError as failure:
            rows.append((name, failure.status, str(failure), None, None))
            continue
        rows.append(layout.row(name, network, out))
    return layout.record(rows)


def status_counts(record):
    """Rows of each Status in a record batch of the layout."""
    codes = [STATUS_NAMES.index(name) for name in record.column(1).to_pylist()]
    return np.bincount(np.array(codes, dtype=np.int64), minlength=len(STATUS_NAMES))


def sweep_scenarios(net_file, scenarios, output, output_format=None, controls=None, threads=None,
                    client=None, progress=None, batch_size=BATCH, max_bytes=MAX_NOMINATION_BYTES, **case):
    """Solve every nomination in ``scenarios`` (a folder or zip of .scn
    files, or its ScenarioFiles) of the GasLib network ``net_file`` (or its
    gaslib.Nominations) and write one row each (see the module's
    documentation) to ``output``, a path or a binary file open for writing,
    in ``output_format`` (".csv" or ".parquet"; None: by the extension of
    ``output``, a path).

    ``controls``: as ``Network.read_gaslib`` takes them; ``case``: gas and
    method keywords (both for a ``net_file`` path).  ``client``: a Dask
    client, whose cluster then solves the batches; else ``threads`` threads
    of this process (default: every core).  ``progress``: has
    update(done, total).  Returns the rows of each Status (an array indexed
    by Status).  ``max_bytes``: the cap on a nomination's size (a zip
    member's uncompressed), beyond which it is a BAD_INPUT row naming the
    cap (for a ``scenarios`` path; ScenarioFiles carry their own).  Raises
    GasLibError (the network or the controls cannot be read), SweepError
    (no nominations, the cluster lost), WriteError.  Interrupted (Ctrl-C,
    SIGTERM), the run stops the nominations being read and solved on its
    threads and returns at once."""
    extension = output_format or file_format(output)
    if isinstance(net_file, Nominations):
        if controls is not None or case:
            raise TypeError("controls and case keywords are those of the Nominations given")
        nominations = net_file
    else:
        nominations = Nominations(net_file, controls, **case)
    files = scenarios if isinstance(scenarios, ScenarioFiles) else ScenarioFiles(scenarios, max_bytes)
    layout = Layout(nominations.node_names, nominations.compressor_names)
    try:
        sink = _sink(output, extension, layout.schema)
    except Exception as error:
        raise WriteError(error)
    total = len(files.names)

    # Set when the run ends, interrupted or not: the reading of nominations
    # and the batches still running stop at their next piece of input.
    stop = threading.Event()

    def solve(batches):
        pool = None
        if client is None:
            workers = threads or os.cpu_count() or 1
            pool = ThreadPoolExecutor(workers)
            solved = in_order(lambda batch: pool.submit(solve_nominations, nominations, layout, batch, stop),
                              batches, 2 * workers)
        else:
            shared = client.scatter(nominations, broadcast=True)
            solved = on_cluster(client, lambda batch: client.submit(solve_nominations, shared, layout, batch,
                                                                    pure=False), batches)
        try:
            for _, record in solved:
                yield record, status_counts(record)
        finally:
            stop.set()
            solved.close()
            if pool is not None:
                pool.shutdown(wait=True)

    def report(counts):
        if progress is not None:
            progress.update(int(counts.sum()), total)

    return stream_batches(files.batches(batch_size, stop), solve, sink, output, report)

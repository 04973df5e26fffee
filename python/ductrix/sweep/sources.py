"""Files of cases and of answers: ``file_format``, ``Source`` (a .csv or
.parquet file read in batches, a CSV column read again as text when a later
block does not fit the type of its first) and the sinks writing output
batches (``_sink``)."""

import os
import re
import stat

from ductrix.files import describe
from ductrix.sweep.columns import CASE_COLUMNS, RESULT_COLUMNS, Plan
from ductrix.sweep.errors import SweepError, _arrow

FORMATS = (".csv", ".parquet")

# Rows per batch when streaming Parquet; CSV batches are blocks of bytes.
BATCH_ROWS = 1 << 18
CSV_BLOCK_BYTES = 16 << 20


def _one_line(text):
    lines = [line.strip() for line in str(text).splitlines() if line.strip()]
    return lines[0] if lines else str(text)


def file_format(path):
    """".csv" or ".parquet" by the extension of ``path``; SweepError otherwise."""
    extension = os.path.splitext(path)[1].lower()
    if extension not in FORMATS:
        raise SweepError("%s: unknown file type %r; use .csv or .parquet"
                         % (path, extension or "(no extension)"))
    return extension


class Source(object):
    """A .csv or .parquet file of cases, read in batches.

    ``names`` and ``schema`` describe the columns read (the quantity's
    column and old status/reason columns are not read); ``total`` is the row
    count when the file records it (Parquet), else None, and ``fraction()``
    the share of the file read so far.  Keyword columns of a CSV file are
    read as numbers, the others with the types pyarrow infers from the first
    block; ``text_columns`` names columns to read as text instead.
    """

    def __init__(self, path, quantity, text_columns=(), batch_rows=BATCH_ROWS,
                 block_bytes=CSV_BLOCK_BYTES):
        pa, _ = _arrow()
        self.path = path
        self.format = file_format(path)
        self.total = None
        self._position = None
        try:
            info = os.stat(path)
            if not stat.S_ISREG(info.st_mode):
                raise SweepError("%s: not a regular file; a sweep reads its cases more than once, so "
                                 "save what a pipe or device gives to a file first" % path)
            self.size = info.st_size
            if self.format == ".csv":
                self._open_csv(quantity, text_columns, block_bytes)
            else:
                self._open_parquet(quantity, batch_rows)
        except pa.ArrowInvalid as error:
            raise _changed_column(error, self) or SweepError("%s: %s" % (path, _one_line(error)))
        except (OSError, pa.ArrowException) as error:
            raise SweepError("%s: %s" % (path, describe(error)))

    def _open_csv(self, quantity, text_columns, block_bytes):
        pa, _ = _arrow()
        import pyarrow.csv as pcsv
        self.file_names = []
        with pa.OSFile(self.path) as head:
            header = pcsv.open_csv(head, read_options=pcsv.ReadOptions(block_size=1 << 16))
            self.file_names = header.schema.names
        Plan(quantity, self.file_names)    # duplicates and letter case, before any work
        self.names = [name for name in self.file_names
                      if name != quantity and name not in RESULT_COLUMNS]
        # Keyword columns are read as numbers; a column with a cell that is
        # not one is read again as text (see _attempts), so that a clean file
        # is parsed once.  Only an empty cell is null: "NA" stays text.
        types = dict((name, pa.string() if name in text_columns or not CASE_COLUMNS[name].numeric
                      else pa.float64())
                     for name in self.names if name in CASE_COLUMNS)
        types.update((name, pa.string()) for name in text_columns if name in self.names)
        self._file = pa.OSFile(self.path)
        self._position = self._file.tell
        self._reader = pcsv.open_csv(
            self._file, read_options=pcsv.ReadOptions(block_size=block_bytes),
            convert_options=pcsv.ConvertOptions(column_types=types, include_columns=self.names,
                                                null_values=[""], strings_can_be_null=False))
        self.schema = self._reader.schema

    def _open_parquet(self, quantity, batch_rows):
        import pyarrow.parquet as pq
        self._parquet = pq.ParquetFile(self.path, pre_buffer=False, buffer_size=1 << 20)
        self.file_names = self._parquet.schema_arrow.names
        Plan(quantity, self.file_names)
        self.names = [name for name in self.file_names
                      if name != quantity and name not in RESULT_COLUMNS]
        self.schema = self._parquet.schema_arrow
        self.schema = self._schema_of(self.names)
        self.total = self._parquet.metadata.num_rows
        self._batch_rows = batch_rows

    def _schema_of(self, names):
        pa, _ = _arrow()
        return pa.schema([self.schema.field(name) for name in names])

    def fraction(self):
        """The share of the file read so far (0 to 1), for estimates."""
        if self._position is None or not self.size:
            return None
        if self._file.closed:
            return 1.0
        try:
            return min(self._position() / float(self.size), 1.0)
        except (OSError, ValueError):
            return None

    def row_groups(self, limit):
        """The row counts of the row groups of a Parquet file whose row groups
        are all at most ``limit`` rows; None for any other file."""
        if self.format != ".parquet":
            return None
        metadata = self._parquet.metadata
        rows = [metadata.row_group(group).num_rows for group in range(metadata.num_row_groups)]
        return rows if max(rows or [0]) <= limit else None

    def batches(self, by_row_group=False):
        """The file's rows as pyarrow RecordBatches of the columns in
        ``names``; ``by_row_group``: the batches of each row group of a
        Parquet file in turn, none spanning two, none empty."""
        pa, _ = _arrow()
        try:
            if self.format == ".csv":
                for batch in self._reader:
                    yield batch
            elif by_row_group:
                for group in range(self._parquet.metadata.num_row_groups):
                    for batch in self._parquet.read_row_group(group, columns=self.names).to_batches():
                        if batch.num_rows:
                            yield batch
            else:
                for batch in self._parquet.iter_batches(batch_size=self._batch_rows,
                                                        columns=self.names):
                    yield batch
        except pa.ArrowInvalid as error:
            changed = _changed_column(error, self)
            if changed is not None:
                raise changed
            raise SweepError("%s: %s" % (self.path, _one_line(error)))
        except (OSError, pa.ArrowException) as error:
            raise SweepError("%s: %s" % (self.path, describe(error)))
        finally:
            self.close()

    def close(self):
        closer = getattr(getattr(self, "_file", None), "close", None)
        if closer:
            closer()


class _TypeChanged(Exception):
    """A CSV column whose cells past the first block do not fit the type
    inferred from it: the file is read again with that column as text."""

    def __init__(self, path, column):
        Exception.__init__(self, column)
        self.path = path
        self.column = column


_CSV_COLUMN = re.compile(r"^In CSV column #(\d+): .*conversion error")


def _changed_column(error, source):
    match = _CSV_COLUMN.match(str(error))
    if source.format != ".csv" or not match:
        return None
    index = int(match.group(1))
    if index >= len(source.file_names):
        return None
    return _TypeChanged(source.path, source.file_names[index])


class _Attempt(set):
    """One attempt at reading a file: the set of columns read as text.  As a
    context manager it swallows the _TypeChanged of a column not yet read as
    text, adding it, so that the next attempt reads it as text; with
    ``last``, a column changing type is an error instead (the file changed
    since its types were settled)."""

    def __init__(self, columns=(), last=False):
        set.__init__(self, columns)
        self.done = False
        self.last = last

    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        if kind is None:
            self.done = True
        elif kind is _TypeChanged:
            if value.column in self or self.last:
                raise SweepError("%s: cannot read column %r" % (value.path, value.column))
            self.add(value.column)
            return True
        return False


def _attempts(text_columns=None):
    """Attempts at reading a file, each with one more column read as text,
    until one reads the whole file (once, for a file whose every column
    keeps the type its first block shows).  ``text_columns``: the columns
    settled beforehand (``settle_text_columns``); the one attempt then may
    not need another."""
    attempt = _Attempt() if text_columns is None else _Attempt(text_columns, last=True)
    while not attempt.done:
        yield attempt


def settle_text_columns(path, quantity, block_bytes=CSV_BLOCK_BYTES):
    """The columns of the file ``path`` to read as text: those of a CSV file
    with a cell past the first block that does not fit the type inferred
    from it, found by reading the file through without solving.  For an
    output that cannot be written twice (a pipe, a device), whose sweep must
    then read the cases once more but write its answers once."""
    if file_format(path) != ".csv":
        return set()
    for attempt in _attempts():
        with attempt:
            for _ in Source(path, quantity, text_columns=attempt, block_bytes=block_bytes).batches():
                pass
    return set(attempt)


class _CsvSink(object):
    """A CSV file of output batches: a plain header, then pyarrow's rows
    (text quoted, numbers in their shortest exact form, nulls empty).
    ``output``: a path, or a binary file open for writing, which is flushed
    but left open at the end."""

    def __init__(self, output, schema):
        pa, _ = _arrow()
        import pyarrow.csv as pcsv
        self._owned = _is_path(output)
        self._file = pa.OSFile(output, "wb") if self._owned else pa.PythonFile(output, mode="w")
        self._file.write((",".join(_csv_name(field.name) for field in schema) + "\n").encode("utf-8"))
        self._writer = pcsv.CSVWriter(self._file, schema,
                                      write_options=pcsv.WriteOptions(include_header=False))

    def write(self, batch):
        self._writer.write_batch(batch)

    def close(self):
        try:
            self._writer.close()
        finally:
            if self._owned:
                self._file.close()
            else:
                self._file.flush()


def _csv_name(name):
    name = str(name)
    if re.search(r'[",\r\n]', name) or name != name.strip():
        return '"' + name.replace('"', '""') + '"'
    return name


class _ParquetSink(object):
    """A Parquet file of output batches, a row group each.  Text columns are
    dictionary encoded (status and reason take a few values); numbers are
    not, as trying the dictionary on every row group of measured values
    costs more time than the rest of the writing.  ``output``: a path, or a
    binary file open for writing, left open at the end."""

    def __init__(self, output, schema):
        pa, _ = _arrow()
        import pyarrow.parquet as pq
        text = [field.name for field in schema
                if pa.types.is_string(field.type) or pa.types.is_large_string(field.type)]
        self._writer = pq.ParquetWriter(output, schema, use_dictionary=text)

    def write(self, batch):
        self._writer.write_batch(batch)

    def close(self):
        self._writer.close()


def _is_path(output):
    return isinstance(output, (str, bytes, os.PathLike))


def rewritable(output):
    """Whether ``output`` can be written again from its start: a path of a
    regular file or of none yet, not a pipe, a device or an open file."""
    if not _is_path(output):
        return False
    try:
        return stat.S_ISREG(os.stat(output).st_mode)
    except OSError:
        return True


def _sink(output, extension, schema):
    return (_CsvSink if extension == ".csv" else _ParquetSink)(output, schema)

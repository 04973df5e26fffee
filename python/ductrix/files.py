"""Output files that appear whole or not at all.

An ``Output`` is written under a temporary name beside its target (a hidden
``.NAME.XXXXXX.part`` in the same directory, so that the final rename stays on
one file system) and renamed over the target only by ``commit()``, after the
data has reached the disk.  ``discard()`` removes the temporary file; an
``Outputs`` group commits every member or discards every member, so a
failed, interrupted (Ctrl-C) or disk-full run leaves neither a partial file
nor a temporary one, and an existing file is replaced only on success.

A target that exists and is not a regular file (a character device such as
/dev/null, a named pipe) cannot be replaced by a rename and is written in
place.  So is a descriptor this process already holds, named as /dev/stdout,
/dev/stderr, /dev/fd/N or /proc/self/fd/N: it is written through a duplicate
of the descriptor, at its current position, so that ``--csv /dev/stdout``
into a file or a pipe keeps what the command prints there, in order.  Write
an output through ``Output.open()``, which knows each of these.  A symbolic
link is followed: the file it points to is replaced, not the link.

An output is refused before any work when it is the same file as one of the
command's inputs (after links: a name, a link to it or a hard link), since
replacing the input is never what was meant.
"""

import contextlib
import os
import re
import stat
import signal
import sys
import tempfile
import threading


class OutputError(Exception):
    """An output that cannot be written, in one line naming it."""


_ERRNO = re.compile(r"\[errno (\d+)\]", re.IGNORECASE)


def describe(error):
    """The cause of an OSError in a few words: its strerror, or the one of
    the errno a library put in its message (pyarrow's "[errno 28] ...")."""
    text = getattr(error, "strerror", None) or str(error)
    match = _ERRNO.search(text)
    if match:
        return os.strerror(int(match.group(1)))
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    return lines[0] if lines else type(error).__name__


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def check_target(path, what="output"):
    """Refuse a path that cannot become a file: empty, an existing directory,
    or in a directory that does not exist (for a link, the directory of the
    file it points to).  Returns the path to write (links followed)."""
    if not path:
        raise OutputError("%s: the file name is empty" % what)
    target = os.path.realpath(path)
    if os.path.isdir(target):
        raise OutputError("cannot write %s: it is a directory" % path)
    parent = os.path.dirname(target)
    if not os.path.isdir(parent):
        if os.path.islink(path):
            raise OutputError("cannot write %s: it is a link to %s, and directory %s does not exist"
                              % (path, os.readlink(path), parent))
        raise OutputError("cannot write %s: directory %s does not exist"
                          % (path, os.path.dirname(path) or "."))
    return target


# /proc/PID/fd/N and /proc/PID/task/TID/fd/N once the directories' links are
# followed (/dev/stdout, /dev/fd and /proc/self lead there).
_DESCRIPTOR_PATH = re.compile(r"^/proc/(\d+)(?:/task/\d+)?/fd/(\d+)$")
_MAX_LINKS = 40     # as the system's own limit on links followed in one name


def own_descriptor(path):
    """The descriptor of this process that ``path`` names (/dev/stdout,
    /dev/fd/N, /proc/self/fd/N, or a link to one of them), else None."""
    path = os.path.abspath(path)
    for _ in range(_MAX_LINKS):
        directory = os.path.realpath(os.path.dirname(path))
        path = os.path.join(directory, os.path.basename(path))
        match = _DESCRIPTOR_PATH.match(path)
        if match and int(match.group(1)) == os.getpid():
            return int(match.group(2))
        if not os.path.islink(path):
            return None
        path = os.path.join(directory, os.readlink(path))
    return None


def same_file(first, second):
    """Whether two paths name one file, after links (hard links included)."""
    try:
        one, other = os.stat(first), os.stat(second)
    except (OSError, ValueError):
        return False
    return (one.st_dev, one.st_ino) == (other.st_dev, other.st_ino)


class Output(object):
    """One output file: write it through ``open()``, then ``commit()`` or
    ``discard()``.

    ``path`` is the target as given (for messages); ``name`` is the file
    written, the temporary file or, for a device or pipe, the target itself;
    ``in_place`` tells the second case (nothing to rename or remove), and
    ``descriptor`` is the descriptor of this process the target names, if
    any.  ``inputs``: the paths the command reads; an output that is one of
    them is refused.
    """

    def __init__(self, path, what="output", inputs=()):
        self.path = path
        self.descriptor = own_descriptor(path) if path else None
        self._mode = 0o666 & ~_umask()
        for source in inputs:
            if same_file(path, source):
                raise OutputError("cannot write %s: it is the same file as the input %s" % (path, source))
        if self.descriptor is not None:
            try:
                os.fstat(self.descriptor)
            except OSError as error:
                raise OutputError("cannot write %s: %s" % (path, describe(error)))
            self.target = self.name = os.path.abspath(path)
            self.in_place = True
            return
        self.target = check_target(path, what)
        try:
            info = os.stat(self.target)
        except OSError:
            info = None
        self.in_place = info is not None and not stat.S_ISREG(info.st_mode)
        if self.in_place:
            # Opened by the name given: a link under /proc/PID/fd opens its
            # pipe, the name it resolves to ("pipe:[...]") does not.
            self.name = os.path.abspath(path)
            return
        if info is not None:
            self._mode = stat.S_IMODE(info.st_mode)
        directory, base = os.path.split(self.target)
        try:
            handle, self.name = tempfile.mkstemp(dir=directory, prefix="." + base + ".", suffix=".part")
        except OSError as error:
            raise OutputError("cannot write %s: %s" % (path, error.strerror or error))
        os.close(handle)
        self._open = True

    def open(self, mode="wb"):
        """The file to write, open in ``mode`` ("wb" or "w"): the temporary
        file, the device or pipe, or a duplicate of this process's descriptor
        (sharing its position; what Python has buffered for it is written
        out first).  Opening a named pipe waits for its reader; Ctrl-C still
        interrupts the wait.  A device, pipe or descriptor opened in binary
        is unbuffered: its writers pass large blocks, and closing it never
        waits on a reader that has stopped reading."""
        buffering = 0 if "b" in mode and self.in_place else -1
        try:
            if self.descriptor is None:
                return open(self.name, mode, buffering)
            for stream in (sys.stdout, sys.stderr):
                try:
                    if stream is not None and stream.fileno() == self.descriptor:
                        stream.flush()
                except (AttributeError, OSError, ValueError):
                    pass
            return os.fdopen(os.dup(self.descriptor), mode, buffering)
        except OSError as error:
            raise self.error(error)

    def error(self, error):
        """An OutputError naming the target for ``error`` (an OSError or message)."""
        if isinstance(error, OutputError):
            return error
        return OutputError("cannot write %s: %s" % (self.path, describe(error)))

    def commit(self):
        """Put the written file in place (after forcing it to disk)."""
        if self.in_place:
            return
        try:
            handle = os.open(self.name, os.O_RDONLY)
            try:
                os.fsync(handle)
            finally:
                os.close(handle)
            os.chmod(self.name, self._mode)
            os.replace(self.name, self.target)
        except OSError as error:
            self.discard()
            raise self.error(error)
        self._open = False

    def discard(self):
        """Remove the temporary file; the target is left as it was."""
        if self.in_place or not getattr(self, "_open", False):
            return
        self._open = False
        try:
            os.unlink(self.name)
        except OSError:
            pass


@contextlib.contextmanager
def _signals_held():
    """SIGINT and SIGTERM arriving in the block are only noted; they are
    raised again, to their own handlers, when it ends.  (Blocking them at the
    OS would not do: any other thread of the process may take the signal.)"""
    held = (signal.SIGINT, signal.SIGTERM)
    # Not on another thread, nor over a handler set outside Python (which
    # could not be put back).
    if threading.current_thread() is not threading.main_thread() or \
            any(signal.getsignal(number) is None for number in held):
        yield
        return
    pending = []
    previous = [(number, signal.signal(number, lambda number, frame: pending.append(number)))
                for number in held]
    try:
        yield
    finally:
        for number, handler in previous:
            signal.signal(number, handler)
        for number in pending:
            os.kill(os.getpid(), number)


class Outputs(object):
    """The output files of one command: all committed, or all discarded;
    ``inputs`` are the files the command reads, which no output may be.

        with Outputs(inputs=["line.csv"]) as outputs:
            csv = outputs.add("p.csv")       # checked and created up front
            ... write csv.name ...
        # committed here when the block ends normally; discarded on any
        # exception, KeyboardInterrupt and SystemExit included
    """

    def __init__(self, inputs=()):
        self._members = []
        self._folders = []     # folders made for the outputs, removed again on discard
        self._inputs = tuple(path for path in inputs if path)

    def folder(self, path, what="output"):
        """Make the folder ``path`` for outputs if it does not exist (its
        parent must); a folder made here is removed again, if still empty,
        when the group is discarded."""
        if not path:
            raise OutputError("%s: the folder name is empty" % what)
        if os.path.isdir(path):
            return
        if os.path.lexists(path):
            raise OutputError("cannot write %s: it exists and is not a folder" % path)
        parent = os.path.dirname(os.path.realpath(path))
        if not os.path.isdir(parent):
            raise OutputError("cannot write %s: folder %s does not exist" % (path, os.path.dirname(path) or "."))
        with _signals_held():
            try:
                os.mkdir(path)
            except OSError as error:
                raise OutputError("cannot write %s: %s" % (path, describe(error)))
            self._folders.append(path)

    def add(self, path, what="output"):
        for member in self._members:
            if member.target == os.path.realpath(path):
                raise OutputError("%s and %s name the same file" % (member.path, path))
        # Ctrl-C or SIGTERM between creating the temporary file and listing it
        # here would leave it behind: hold them until it is listed.
        with _signals_held():
            output = Output(path, what, self._inputs)
            self._members.append(output)
        return output

    def commit(self):
        members, self._members = self._members, []
        try:
            for member in members:
                member.commit()
        except BaseException:
            for member in members:
                member.discard()
            self._remove_folders()
            raise
        self._folders = []

    def discard(self):
        members, self._members = self._members, []
        for member in members:
            member.discard()
        self._remove_folders()

    def _remove_folders(self):
        folders, self._folders = self._folders, []
        for path in reversed(folders):
            try:
                os.rmdir(path)
            except OSError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        if kind is None:
            self.commit()
        else:
            self.discard()
        return False

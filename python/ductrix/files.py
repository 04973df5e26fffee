"""Output files that appear whole or not at all.

An ``Output`` is written under a temporary name beside its target (a hidden
``.NAME.XXXXXX.part`` in the same directory, so that the final rename stays on
one file system) and renamed over the target only by ``commit()``, after the
data has reached the disk.  ``discard()`` removes the temporary file; an
``Outputs`` group commits every member or discards every member, so a
failed, interrupted (Ctrl-C) or disk-full run leaves neither a partial file
nor a temporary one, and an existing file is replaced only on success.

A target that exists and is not a regular file (a character device such as
/dev/null or /dev/stdout, a named pipe) cannot be replaced by a rename and
is written in place.  A symbolic link is followed: the file it points to is
replaced, not the link.
"""

import contextlib
import os
import re
import stat
import signal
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
    or in a directory that does not exist.  Returns the path to write (links
    followed)."""
    if not path:
        raise OutputError("%s: the file name is empty" % what)
    target = os.path.realpath(path)
    if os.path.isdir(target):
        raise OutputError("cannot write %s: it is a directory" % path)
    parent = os.path.dirname(target)
    if not os.path.isdir(parent):
        raise OutputError("cannot write %s: directory %s does not exist"
                          % (path, os.path.dirname(path) or "."))
    return target


class Output(object):
    """One output file: write to ``name``, then ``commit()`` or ``discard()``.

    ``path`` is the target as given (for messages); ``name`` is the file to
    write, the temporary file or, for a device or pipe, the target itself.
    """

    def __init__(self, path, what="output"):
        self.path = path
        self.target = check_target(path, what)
        self._mode = 0o666 & ~_umask()
        try:
            info = os.stat(self.target)
        except OSError:
            info = None
        self.in_place = info is not None and not stat.S_ISREG(info.st_mode)
        if self.in_place:
            self.name = self.target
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
    """The output files of one command: all committed, or all discarded.

        with Outputs() as outputs:
            csv = outputs.add("p.csv")       # checked and created up front
            ... write csv.name ...
        # committed here when the block ends normally; discarded on any
        # exception, KeyboardInterrupt and SystemExit included
    """

    def __init__(self):
        self._members = []

    def add(self, path, what="output"):
        for member in self._members:
            if member.target == os.path.realpath(path):
                raise OutputError("%s and %s name the same file" % (member.path, path))
        # Ctrl-C or SIGTERM between creating the temporary file and listing it
        # here would leave it behind: hold them until it is listed.
        with _signals_held():
            output = Output(path, what)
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
            raise

    def discard(self):
        members, self._members = self._members, []
        for member in members:
            member.discard()

    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        if kind is None:
            self.commit()
        else:
            self.discard()
        return False

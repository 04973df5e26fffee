"""What the legacy engine prints, captured as text.

The engine writes through C stdio to file descriptor 1, beside Python's own
sys.stdout buffer; its report and self test are captured here so that the
command line can order and filter them.  Works on Python 2.7 and 3.
"""

import os
import sys
import tempfile


def _flush_c_stdio():
    import ctypes
    ctypes.CDLL(None).fflush(None)


def engine_output(call):
    """Run ``call()`` and return, as text, what it printed to file descriptor 1.

    The engine writes through C stdio, beside Python's own sys.stdout buffer;
    capturing the descriptor (and flushing C stdio before giving it back)
    keeps the two in order and lets the text be filtered.
    """
    sys.stdout.flush()
    _flush_c_stdio()
    saved = os.dup(1)
    capture = tempfile.TemporaryFile()
    try:
        os.dup2(capture.fileno(), 1)
        try:
            call()
        finally:
            _flush_c_stdio()
            os.dup2(saved, 1)
        capture.seek(0)
        return capture.read().decode("ascii", "replace")
    finally:
        os.close(saved)
        capture.close()

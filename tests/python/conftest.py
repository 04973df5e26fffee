"""Fixtures shared by the module and package tests.

The pipeline data set is one per process: every test gets it back as it
found it. Facts about a fresh process (defaults at load time, what happens
while no class is registered) are checked in a child interpreter.
"""

import ctypes
import os
import signal
import subprocess
import sys
import textwrap

import pytest

import _ductrix

# A run started in the background of a shell without job control inherits
# SIGINT ignored, and so would every command a test starts, which then
# cannot show how it honours Ctrl-C. The tests' own process takes it back
# (a handler, unlike an ignored signal, is not inherited across exec).
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)

# The interpreter's integer types: Python 2 has int and long, Python 3 int only.
PY2 = sys.version_info[0] == 2
LONG = long if PY2 else int  # noqa: F821

# The variables linked into _ductrix.cvar, in link order.
LINKED_VARIABLES = (
    "myglobal", "Pipefns__accuracy", "Pipefns_i", "Pipefns_j", "Pipefns_k",
    "Pipefns__Flow", "Pipefns__HHV", "Pipefns__Pu", "Pipefns__Pd", "Pipefns__Diam",
    "Pipefns__Leng", "Pipefns__Deltah", "Pipefns__Rough", "Pipefns__Tabs", "Pipefns__Eta",
    "Pipefns__SG", "Pipefns__N2", "Pipefns__CO2", "Pipefns__Dragf", "Pipefns__Z",
)


@pytest.fixture(autouse=True)
def restore_data_set():
    """Save every linked variable through cvar, and restore it after the test."""
    saved = [(name, getattr(_ductrix.cvar, name)) for name in LINKED_VARIABLES]
    yield
    for name, value in saved:
        setattr(_ductrix.cvar, name, value)


@pytest.fixture
def child_python():
    """run(source) -> (stdout, stderr, exit status) of `source` in a fresh
    interpreter that imports the same _ductrix as this one. Its exit flushes
    the engine's C stdio output."""
    here = os.path.dirname(os.path.abspath(_ductrix.__file__))
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (here, env.get("PYTHONPATH")) if p)

    def run(source):
        child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(source)], env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = child.communicate()
        return out.decode("latin-1"), err.decode("latin-1"), child.returncode
    return run


@pytest.fixture
def c_output(capfd):
    """read() -> what the engine has printed through C stdio since the last read."""
    def read():
        sys.stdout.flush()
        ctypes.CDLL(None).fflush(None)
        return capfd.readouterr().out
    return read

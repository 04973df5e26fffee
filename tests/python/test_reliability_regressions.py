"""Faults that the fuzzer, the memcheck run and the solver properties found,
each pinned by its reproducer."""
import os
import subprocess
import sys
import tempfile

import pytest

import _ductrix

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import memcheck_ours  # noqa: E402


def store(**stored):
    for name, value in stored.items():
        setattr(_ductrix.cvar, "Pipefns__" + name, value)


def solve(name):
    return getattr(_ductrix, "Pipefns_" + name)(None)


def test_pressure_solvers_settle_where_the_iteration_contracts_slowly():
    # Cold, heavy gas and a large descent: each pass of the downstream-pressure
    # iteration closes only about 13 % of the gap, so it needs some 160 passes
    # to settle. A pass cap below that returned a pressure 2.7e-3 kPa off.
    store(accuracy=1e-7, SG=0.75, N2=0.0, CO2=0.0, Tabs=273.15625, Pu=7201.0, Pd=1800.25,
          Diam=1.0, Leng=3000.0, Rough=1e-5, Eta=1e-5, Dragf=1.0, Deltah=-3000.0)
    _ductrix.cvar.Pipefns__Flow = solve("Flowfn")
    assert abs(solve("Pdownfn") - 1800.25) < 1e-5
    assert abs(solve("Pupfn") - 7201.0) < 1e-5


def valgrind_available():
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        return False
    try:
        return subprocess.call(["valgrind", "--version"], stdout=subprocess.PIPE) == 0
    except OSError:
        return False


REFUSALS = """
import _ductrix
for call in (lambda: _ductrix.Pipefns_Pu(None, "x"),          # overload message
             lambda: _ductrix.Pipefns_zfn(None, "x", 1, 1, 1, 1),  # argument message
             lambda: setattr(_ductrix.cvar, "Pipefns__Z", "x")):  # variable message
    try:
        call()
    except Exception:
        pass
"""


@pytest.mark.skipif(not valgrind_available(), reason="needs valgrind, and no sanitizer runtime")
@pytest.mark.skipif(sys.version_info[0] < 3,
                    reason="Python 2 keeps small objects in its own arenas, out of memcheck's sight")
def test_refusal_messages_are_still_reachable_at_exit():
    # The refusal messages are made once and kept; a cache that dropped its
    # pointers at exit left every message as a definitely-lost block.
    env = dict(os.environ, PYTHONMALLOC="malloc")
    env["PYTHONPATH"] = os.pathsep.join(
        p for p in (os.path.dirname(os.path.abspath(_ductrix.__file__)), env.get("PYTHONPATH")) if p)
    handle, xml = tempfile.mkstemp(suffix=".xml")
    os.close(handle)
    try:
        subprocess.call(["valgrind", "--leak-check=full", "--show-leak-kinds=definite",
                         "--xml=yes", "--xml-file=" + xml, sys.executable, "-c", REFUSALS],
                        env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        assert memcheck_ours.our_reports(xml) == []
    finally:
        os.remove(xml)

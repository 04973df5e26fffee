"""A long loop over every module function leaves no growing memory behind.

The loop runs in a child interpreter (this file run as a script), so that it
can register destructor classes of its own, own its process memory and leave
the test process's state alone. It calls every function of _ductrix with
accepted and with refused arguments, reads and writes every linked variable,
makes and drops owning objects and makes and deletes arrays. Then it reports:

* reference counts of every object it passed in (floats, strings, pointer
  objects, classes, the functions themselves): a call that keeps or drops a
  reference it does not own shows here;
* the interpreter's live blocks and tracked objects (Python objects leaked);
* the process's heap (or resident set) over tight loops of each allocating
  path: native blocks such as Pipefns objects, arrays and any bookkeeping
  about them.

Each measure is taken after a warm-up, over a second batch of the same
rounds, so caches and free lists that fill once do not count.
"""
import ctypes
import gc
import itertools
import json
import os
import subprocess
import sys

import pytest

REPORT_MARK = "LEAKCHECK "
WARMUP_ROUNDS = 50
ROUNDS = 400
TIGHT_LOOPS = 20000
# Bound on memory growth per tight loop. Leaking the smallest native block
# the loops make (a Pipefns object, one malloc chunk of 32 bytes) 20000 times
# grows the heap by 640 kB; arrays by far more.
HEAP_SLACK = 64 * 1024
# Blocks that come and go between batches (seen up to about 140 on a loaded
# machine); a leak adds ROUNDS or more.
BLOCK_SLACK = ROUNDS // 2


# ---------------------------------------------------------------- the child

class GoodPipefns(object):
    pass


class GoodIntArray(object):
    pass


class Carrier(object):
    def __init__(self, this):
        self.this = this


def expect_error(fn, *args):
    try:
        fn(*args)
    except (TypeError, NotImplementedError, OverflowError, IndexError, ValueError,
            MemoryError, NameError, RuntimeError):
        return
    raise AssertionError("%s%r was accepted" % (getattr(fn, "__name__", fn), args))


def one_round(m, v, called):
    """Every module function, accepted and refused, plus cvar and ownership paths."""
    def call(name, *args):
        called.add(name)
        return getattr(m, name)(*args)

    def refuse(name, *args):
        called.add(name)
        expect_error(getattr(m, name), *args)

    p = call("new_Pipefns")
    held = Carrier(p)
    refuse("new_Pipefns", 1)
    for name, args, bad in [
        ("Pipefns_density", (v.pressure, 293.15, 0.9), (v.pressure, 293.15, v.text)),
        ("Pipefns_zfn", (v.pressure, 293.15, 0.6, 1.0, 2.0), (v.pressure, v.text, 0.6, 1.0, 2.0)),
        ("Pipefns_ftspl", (10.0, 1e7), (10.0, v.only_float)),
        ("Pipefns_pavf1", (v.pressure, 3801.325), (v.pressure, None)),
        ("Pipefns_pavf2", (v.pressure, 3801.325), (v.big, 3801.325)),
        ("Pipefns_asumitems", (v.small, 2), (v.small, 2.5)),
    ]:
        call(name, held, *args)
        refuse(name, held, *bad)
        refuse(name, v.array, *args)
    refuse("Pipefns_asumitems", p, 2 ** 31 - 1, 1)
    for name in ("Pipefns_Flowfn", "Pipefns_Pupfn", "Pipefns_Pdownfn",
                 "Pipefns_Lengfn", "Pipefns_Diamfn", "Pipefns_showmaindata", "Pipefns_testrun"):
        call(name, p)
        refuse(name, v.text)
        refuse(name)
    for args in [(), (v.small,), (v.small, 1), (v.small, 1, 0)]:
        call("Pipefns_textcolor", p, *args)
    refuse("Pipefns_textcolor", p, 2.0)
    refuse("Pipefns_textcolor", p, 1, 2, 3, 4)
    for accessor in v.accessors:
        name = "Pipefns_" + accessor
        value = call(name, p)
        call(name, held, value)
        refuse(name, p, v.text)
        refuse(name, p, v.big)
        refuse(name)
    for link in v.links:
        value = getattr(m.cvar, link)
        setattr(m.cvar, link, value)
        expect_error(setattr, m.cvar, link, v.text)
        if link != "myglobal":
            call(link + "_get", v.text, v.pressure)
            call(link + "_set", value)
            refuse(link + "_set", v.text)
            refuse(link + "_set")
    expect_error(getattr, m.cvar, "no_such_variable")
    expect_error(setattr, m.cvar, "no_such_variable", 1.0)
    str(m.cvar), repr(m.cvar)
    call("Pipefns_swigregister", GoodPipefns)
    refuse("Pipefns_swigregister")
    call("intArray_swigregister", GoodIntArray)
    refuse("intArray_swigregister", 1, 2)

    a = call("new_intArray", 64)
    refuse("new_intArray", -1)
    refuse("new_intArray", 2.0)
    refuse("new_intArray", 2 ** 62)
    call("intArray___setitem__", a, 3, v.small)
    call("intArray___getitem__", a, 3)
    refuse("intArray___getitem__", a, 64)
    refuse("intArray___setitem__", a, 0, 2.5)
    refuse("intArray___setitem__", p, 0, 1)
    view = call("intArray_cast", a)
    again = call("intArray_frompointer", view)
    call("intArray___getitem__", again, 3)
    refuse("intArray___getitem__", view, 0)
    refuse("intArray_cast", p)
    refuse("intArray_frompointer", p)
    p.disown(), p.acquire(), p.own(), repr(p), str(p)
    call("delete_intArray", a)
    refuse("delete_intArray", a)              # released once already
    refuse("intArray___getitem__", again, 0)  # a view of a released block
    refuse("delete_intArray", p)
    call("delete_Pipefns", p)
    refuse("delete_Pipefns", p)
    refuse("delete_Pipefns", v.array)
    call("delete_Pipefns", None)
    call("delete_intArray", None)
    # Owning objects dropped without delete: the registered destructor runs.
    call("new_Pipefns")
    call("new_intArray", 16)
    Carrier(call("new_Pipefns"))


def tight_loops(m):
    """Each allocating path on its own, many times: name -> loop body."""
    def pipefns_deleted():
        m.delete_Pipefns(m.new_Pipefns())

    def pipefns_dropped():
        m.new_Pipefns()

    def array_deleted():
        m.delete_intArray(m.new_intArray(8))

    def array_dropped():
        m.new_intArray(8)

    def array_views():
        a = m.new_intArray(8)
        m.intArray_frompointer(m.intArray_cast(a))

    def refused_calls():
        for fn, args in [(m.Pipefns_zfn, (None, "x", 1, 1, 1, 1)),
                         (m.Pipefns_Pu, (None, "x")),
                         (m.new_intArray, (-1,)),
                         (m.Pipefns__Z_set, ("x",))]:
            try:
                fn(*args)
            except Exception:
                pass

    def second_deletes():
        a = m.new_intArray(8)
        m.delete_intArray(a)
        try:
            m.delete_intArray(a)
        except Exception:
            pass
        p = m.new_Pipefns()
        m.delete_Pipefns(p)
        try:
            m.delete_Pipefns(p)
        except Exception:
            pass

    return [(f.__name__, f) for f in (pipefns_deleted, pipefns_dropped, array_deleted,
                                      array_dropped, array_views, refused_calls, second_deletes)]


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks",
                 "uordblks", "fordblks", "keepcost")]


def process_memory():
    """Bytes the C heap hands out (glibc), else the resident set size.

    The heap count sees every native block, however small; the resident set
    grows only once freed pages no longer absorb new blocks."""
    try:
        libc = ctypes.CDLL(None)
        libc.mallinfo2.restype = MallInfo2
        info = libc.mallinfo2()
        return info.uordblks + info.hblkhd
    except (AttributeError, OSError):
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def allocated_blocks():
    gc.collect()
    blocks = getattr(sys, "getallocatedblocks", lambda: 0)()
    return blocks, len(gc.get_objects())


class Values(object):
    """The objects passed into the module; their reference counts are watched."""

    def __init__(self, m):
        self.pressure = float("5000.25")     # a float object of its own, not a cached constant
        self.text = "not a number" + str(len(sys.argv))
        self.big = 10 ** 400
        self.small = int("1048579")          # not one of the interpreter's cached small ints
        self.only_float = type("OnlyFloat", (object,), {"__float__": lambda s: 1.0})()
        self.array = m.new_intArray(2)
        self.links = [n.strip() for n in str(m.cvar).strip("()").split(",")]
        self.accessors = ["Flow", "HHV", "TJpd", "Pu", "Pd", "Diam", "Leng", "Deltah", "Rough",
                          "TempC", "Eta", "SG", "N2", "CO2", "Dragf", "Z", "accuracy"]

    def watched(self, m):
        objs = dict((k, getattr(self, k)) for k in
                    ("pressure", "text", "big", "small", "only_float", "array"))
        objs.update(GoodPipefns=GoodPipefns, GoodIntArray=GoodIntArray, cvar=m.cvar)
        for name in dir(m):
            obj = getattr(m, name)
            # The interpreter shares small ints (the colour codes) with everything.
            if not name.startswith("__") and not isinstance(obj, int):
                objs["module." + name] = obj
        return objs


def child_main():
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)                      # the engine's report and self test
    import _ductrix as m
    GoodPipefns.__swig_destroy__ = m.delete_Pipefns
    GoodIntArray.__swig_destroy__ = m.delete_intArray
    m.Pipefns_swigregister(GoodPipefns)
    m.intArray_swigregister(GoodIntArray)
    v = Values(m)
    called = set()
    for _ in range(WARMUP_ROUNDS):
        one_round(m, v, called)
    watched = v.watched(m)
    refs = dict((k, sys.getrefcount(o)) for k, o in watched.items())
    for _ in range(ROUNDS):
        one_round(m, v, called)
    # Caches that fill once (interned names, type attribute caches) have filled
    # by now; a leak of even one block per round shows in the next batch.
    blocks = allocated_blocks()
    for _ in range(ROUNDS):
        one_round(m, v, called)
    blocks_after = allocated_blocks()
    ref_changes = dict((k, sys.getrefcount(o) - refs[k]) for k, o in watched.items()
                       if sys.getrefcount(o) != refs[k])
    heap, loop_blocks = {}, {}
    for name, body in tight_loops(m):
        for _ in itertools.repeat(None, TIGHT_LOOPS // 4):   # no list of ints (Python 2)
            body()
        blocks_before, _ = allocated_blocks()
        before = process_memory()
        for _ in itertools.repeat(None, TIGHT_LOOPS):
            body()
        heap[name] = process_memory() - before
        loop_blocks[name] = allocated_blocks()[0] - blocks_before
    report = dict(called=sorted(called), ref_changes=ref_changes, heap=heap, loop_blocks=loop_blocks,
                  blocks=[blocks[0], blocks_after[0]], objects=[blocks[1], blocks_after[1]])
    sys.stderr.write(REPORT_MARK + json.dumps(report) + "\n")


# ---------------------------------------------------------------- the tests

def under_sanitizer():
    return "libasan" in os.environ.get("LD_PRELOAD", "") or "ASAN_OPTIONS" in os.environ


@pytest.fixture(scope="module")
def report():
    import _ductrix
    env = dict(os.environ)   # the child imports the same _ductrix as this process
    here = os.path.dirname(os.path.abspath(_ductrix.__file__))
    env["PYTHONPATH"] = os.pathsep.join(p for p in (here, env.get("PYTHONPATH")) if p)
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__)], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = proc.communicate()
    err = err.decode("utf-8", "replace")
    assert proc.returncode == 0, err
    lines = [l for l in err.splitlines() if l.startswith(REPORT_MARK)]
    assert lines, err
    return json.loads(lines[-1][len(REPORT_MARK):])


def test_the_loop_reaches_every_module_function(report):
    import _ductrix
    functions = set(n for n in dir(_ductrix)
                    if callable(getattr(_ductrix, n)) and not n.startswith("__"))
    assert functions - set(report["called"]) == set()


def test_no_reference_count_changes(report):
    assert report["ref_changes"] == {}


def test_no_growth_of_python_objects(report):
    before, after = report["blocks"]
    assert after - before <= BLOCK_SLACK, report["blocks"]
    before, after = report["objects"]
    assert after - before <= BLOCK_SLACK, report["objects"]
    grown = dict((name, n) for name, n in report["loop_blocks"].items() if n > BLOCK_SLACK)
    assert grown == {}, report["loop_blocks"]


def test_no_growth_of_process_memory(report):
    if under_sanitizer():
        pytest.skip("the sanitizer's quarantine keeps freed memory resident")
    grown = dict((name, size) for name, size in report["heap"].items() if size > HEAP_SLACK)
    assert grown == {}, report["heap"]


if __name__ == "__main__":
    child_main()

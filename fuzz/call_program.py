"""Random call programs against the extension module _ductrix.

A program is decoded from a byte string: each step picks an operation (a
module function call with a random argument list, a cvar read, write or
delete, a pointer-object method, dropping or wrapping a pointer, registering
a class, a call into the ductrix package) and its arguments from the bytes
that follow. The same bytes always
give the same program, so an input that the fuzzer found replays exactly in
the regression tests (tests/python/test_reliability_fuzz_corpus.py).

A clean Python exception is an acceptable outcome of any step. A step fails
(raises ProgramFailure) when the module raises SystemError, which means it
broke the C API contract (a result with an error set, or no result and no
error), when a refused module call or cvar assignment changed the data set
anyway, or when a single call takes longer than CALL_LIMIT seconds. Crashes
and sanitizer reports end the process and are caught by whoever runs it.

Plain Python 2.7/3 code with no third-party imports: the fuzz driver
(fuzz_module.py, atheris on Python 3) and the corpus replay both use it.
"""
import copy
import gc
import struct
import sys
import time
import weakref

CALL_LIMIT = 1.0          # seconds one call may take, sanitizers included
MAX_STEPS = 32            # operations per program
MAX_POOL = 24             # pointer objects and carriers kept alive at once
# Array lengths from 2**16 up to this bound are shrunk: such blocks can be
# allocated and would only measure the machine's memory (an owning array
# dropped while a class without destructor is registered stays allocated, by
# design). Beyond the bound no block can exist and the module must refuse the
# count with a clean error.
HUGE_ARRAY_FLOOR = 1 << 16
HUGE_ARRAY_CEILING = 1 << 40

PY2 = sys.version_info[0] == 2
clock = getattr(time, "perf_counter", time.time)
long_type = long if PY2 else int  # noqa: F821 (long is Python 2 only)


class ProgramFailure(AssertionError):
    """A step of a program showed a fault of the module."""


class ByteSource(object):
    """Decodes choices from a byte string; reads past the end give zeros."""

    def __init__(self, data):
        self.data = bytearray(data)
        self.pos = 0

    def exhausted(self):
        return self.pos >= len(self.data)

    def byte(self):
        if self.pos >= len(self.data):
            self.pos += 1
            return 0
        b = self.data[self.pos]
        self.pos += 1
        return b

    def raw(self, n):
        return bytes(bytearray(self.byte() for _ in range(n)))

    def below(self, n):
        """A number in [0, n) from one byte (two when n exceeds 256)."""
        if n <= 1:
            return 0
        v = self.byte()
        if n > 256:
            v = v * 256 + self.byte()
        return v % n

    def pick(self, seq):
        return seq[self.below(len(seq))]

    def signed(self, nbytes):
        v = 0
        for _ in range(nbytes):
            v = v * 256 + self.byte()
        if v >= 1 << (8 * nbytes - 1):
            v -= 1 << (8 * nbytes)
        return v

    def double(self):
        return struct.unpack("<d", self.raw(8))[0]


# ---------------------------------------------------------------- values

SPECIAL_FLOATS = [
    float("nan"), float("inf"), float("-inf"), 0.0, -0.0, 5e-324, -5e-324,
    2.2250738585072014e-308, 2.225073858507201e-308, 1.7976931348623157e308,
    -1.7976931348623157e308, 1e-300, 1e300, 1.0, -1.0, 0.5, 1e-07, 0.1,
]

# Values near the pipeline's working range, so that the solvers run their
# loops rather than stop at once on nonsense.
PHYSICAL_FLOATS = [
    393038.0, 38.5, 6996.325, 3801.325, 0.847, 1300000.0, 0.0, 300.0, -300.0,
    1.5e-05, 2e-06, 293.15, 1.1e-05, 0.6, 1.0, 2.0, 0.97, 0.8936, 6895.0,
    3700.0, 847.0, 1300.0, 15.0, 20.0, 11.0, 50000.0, 600000.0, 6.959658013200988,
    10.0, 7.0, 1e7, 1e9, 0.9, 13900.0, 27900.0, 230.0, 383.0,
]
SCALES = [1.0, 1.0, 1.0, 0.5, 2.0, 10.0, 0.1, -1.0, 1.0000001, 0.9999999]

INT_EDGES = [
    0, 1, -1, 2, 3, 7, 8, 255, 256, 2 ** 31 - 1, 2 ** 31, -2 ** 31, -2 ** 31 - 1,
    2 ** 32 - 1, 2 ** 32, 2 ** 63 - 1, 2 ** 63, -2 ** 63, -2 ** 63 - 1,
    2 ** 64 - 1, 2 ** 64, -2 ** 64, 10 ** 400, -10 ** 400, 2 ** 1024, -(2 ** 1024),
]

TEXTS = ["", "7000", "nan", "x" * 300, u"\u00e9\u20ac", b"\x00\xff", u"\ud800"]

ODD_OBJECTS = [complex(1, 2), [], (), {}, [1.0], (1.0,), object(), len,
               sys, type, Exception("x"), bytearray(b"12")]


class FloatSub(float):
    """A float subclass whose conversion methods must not be called."""

    def __float__(self):
        raise RuntimeError("FloatSub.__float__ called")


class IntSub(int):
    """An int subclass whose conversion methods must not be called."""

    def __index__(self):
        raise RuntimeError("IntSub.__index__ called")

    def __int__(self):
        raise RuntimeError("IntSub.__int__ called")


class LongSub(long_type):
    pass


class OnlyFloat(object):
    def __float__(self):
        return 2.5


class OnlyIndex(object):
    def __index__(self):
        return 3

    def __int__(self):
        return 3


class RaisingFloat(object):
    def __float__(self):
        raise ValueError("no float")


class RaisingIndex(object):
    def __index__(self):
        raise ValueError("no index")


def _numeric_lookalike(src):
    kind = src.below(9)
    if kind == 0:
        return FloatSub(src.pick(SPECIAL_FLOATS + PHYSICAL_FLOATS))
    if kind == 1:
        return IntSub(src.pick([0, 1, -1, 3, 2 ** 31 - 1, -2 ** 31]))
    if kind == 2:
        return LongSub(src.pick(INT_EDGES))
    return [OnlyFloat(), OnlyIndex(), RaisingFloat(), RaisingIndex(), True, False][kind - 3]


# ---------------------------------------------------------------- objects that carry `this`

class Holder(object):
    """An object whose `this` attribute is some other object."""

    def __init__(self, this):
        self.this = this


class SelfHolder(object):
    """An object that carries itself: `this` leads back to the same object."""

    def __init__(self):
        self.this = self


class RaisingHolder(object):
    """Looking up `this` raises."""

    @property
    def this(self):
        raise ValueError("no this here")


class GetattrHolder(object):
    """Every missing attribute, `this` included, resolves to one target."""

    def __init__(self, target):
        self._target = target

    def __getattr__(self, name):
        return self._target


class SlotHolder(object):
    __slots__ = ("this",)

    def __init__(self, this):
        self.this = this


def _make_carrier(src, world):
    target = world.pick_pointer(src)
    kind = src.below(7)
    if kind == 0:
        return Holder(target)
    if kind == 1:
        return Holder(Holder(target))
    if kind == 2:
        world.made_cycles = True
        return SelfHolder()
    if kind == 3:
        return RaisingHolder()
    if kind == 4:
        return GetattrHolder(target)
    if kind == 5:
        return SlotHolder(target)
    return Holder(src.pick([42, "this", 1.5, None, target]))


# ---------------------------------------------------------------- classes to register

def _destroy_raises(*args):
    raise ZeroDivisionError("destroy failed")


def make_registrable_classes(mod):
    """Classes (and non-classes) that the *_swigregister functions may get."""

    def destroy_twice(ptr):
        # Re-entrant release: the destructor runs module code, twice.
        for _ in range(2):
            try:
                mod.delete_intArray(ptr)
            except Exception:
                pass
            try:
                mod.delete_Pipefns(ptr)
            except Exception:
                pass
        mod.Pipefns_zfn(None, 5000.0, 293.15, 0.6, 1.0, 2.0)

    class GoodPipefns(object):
        __swig_destroy__ = mod.delete_Pipefns

    class GoodIntArray(object):
        __swig_destroy__ = mod.delete_intArray

    class SwappedDestroy(object):
        # Registered for Pipefns it releases through the array function.
        __swig_destroy__ = mod.delete_intArray

    class RaisingDestroy(object):
        __swig_destroy__ = staticmethod(_destroy_raises)

    class ReentrantDestroy(object):
        __swig_destroy__ = staticmethod(destroy_twice)

    class NotCallableDestroy(object):
        __swig_destroy__ = 5

    class NoDestroy(object):
        pass

    class IntClass(int):
        __swig_destroy__ = mod.delete_intArray

    class SlotsClass(object):
        __slots__ = ()

    class ReadOnlyThis(object):
        @property
        def this(self):
            return None

    class NewRaises(object):
        def __new__(cls, *a):
            raise RuntimeError("__new__ must not run")

        def __init__(self, *a):
            raise RuntimeError("__init__ must not run")

    return [GoodPipefns, GoodIntArray, SwappedDestroy, RaisingDestroy,
            ReentrantDestroy, NotCallableDestroy, NoDestroy, IntClass,
            SlotsClass, ReadOnlyThis, NewRaises, 42, None, "cls", len, mod, type]


# ---------------------------------------------------------------- the world of one program

def is_pointer_object(obj):
    return type(obj).__name__ == "PySwigObject"


class World(object):
    """The module, the package classes, and the objects a program made."""

    def __init__(self, mod, package=None):
        self.mod = mod
        self.package = package
        self.functions = sorted(n for n in dir(mod)
                                if not n.startswith("__") and callable(getattr(mod, n))
                                and not isinstance(getattr(mod, n), type))
        self.link_names = [n.strip() for n in str(mod.cvar).strip("()").split(",") if n.strip()]
        self.defaults = [(n, getattr(mod.cvar, n)) for n in self.link_names]
        self.classes = make_registrable_classes(mod)
        self.baseline = self._baseline_classes()
        self.pool = []
        self.made_cycles = False
        # A destructor's exception cannot propagate out of a release; the
        # interpreter reports it as "unraisable". An expected refusal is
        # dropped quietly, a SystemError is kept as a fault of the program.
        self.unraisable_faults = []
        if hasattr(sys, "unraisablehook"):
            sys.unraisablehook = self._unraisable

    def _unraisable(self, info):
        if issubclass(info.exc_type, SystemError):
            self.unraisable_faults.append("%s in %r" % (info.exc_value, info.object))

    def _baseline_classes(self):
        if self.package is not None:
            return self.package.Pipefns, self.package.intArray
        return self.classes[0], self.classes[1]

    def reset(self):
        """Make the process state the same before every program."""
        self.pool = []
        if self.made_cycles:
            gc.collect()
            self.made_cycles = False
        self.mod.Pipefns_swigregister(self.baseline[0])
        self.mod.intArray_swigregister(self.baseline[1])
        for name, value in self.defaults:
            setattr(self.mod.cvar, name, value)
        self._seed_pool()

    def _seed_pool(self):
        """Live and released objects of every pointer type, owning and not."""
        m = self.mod
        steps = [
            lambda: m.new_Pipefns(),
            lambda: m.new_intArray(4),
            lambda: m.intArray_cast(self.pool[1]),
            lambda: m.intArray_frompointer(self.pool[2]),
            lambda: self._released(m.new_Pipefns(), m.delete_Pipefns),
            lambda: self._released(m.new_intArray(2), m.delete_intArray),
        ]
        for step in steps:
            try:
                self.pool.append(step())
            except Exception:
                self.pool.append(None)
        if self.package is not None:
            for make in (lambda: self.package.Pipefns(), lambda: self.package.intArray(3)):
                try:
                    self.pool.append(make())
                except Exception:
                    pass

    @staticmethod
    def _released(obj, delete):
        delete(obj)
        return obj

    def data_set(self):
        """Every linked variable, exactly (repr tells -0.0 and each NaN apart from numbers)."""
        return [repr(getattr(self.mod.cvar, name)) for name in self.link_names]

    def pick_pointer(self, src):
        if not self.pool:
            return None
        return self.pool[src.below(len(self.pool))]

    def keep(self, obj):
        """Keep results that carry addresses for later steps."""
        if is_pointer_object(obj) or _has_this(obj):
            self.pool.append(obj)
            if len(self.pool) > MAX_POOL:
                del self.pool[0]

    # -- values

    def value(self, src):
        kind = src.below(16)
        if kind == 0:
            return src.pick(SPECIAL_FLOATS)
        if kind == 1:
            return src.double()
        if kind == 2:
            return src.pick(PHYSICAL_FLOATS) * src.pick(SCALES)
        if kind == 3:
            return src.pick(INT_EDGES)
        if kind == 4:
            return src.signed(1)
        if kind == 5:
            return src.signed(8)
        if kind == 6:
            return src.pick([1, -1]) * 10 ** src.below(30) + src.signed(1)
        if kind == 7:
            return src.pick([True, False])
        if kind == 8:
            return src.pick(TEXTS)
        if kind == 9:
            return None
        if kind == 10:
            return src.pick(ODD_OBJECTS)
        if kind in (11, 12):
            return self.pick_pointer(src)
        if kind == 13:
            return _numeric_lookalike(src)
        if kind == 14:
            carrier = _make_carrier(src, self)
            self.keep(carrier)
            return carrier
        return src.pick(self.classes)

    def arguments(self, src):
        count = src.pick([0, 1, 1, 2, 2, 3, 3, 4, 5, 6])
        return [self.value(src) for _ in range(count)]


def _has_this(obj):
    try:
        return is_pointer_object(object.__getattribute__(obj, "this"))
    except Exception:
        return False


def timed(fn, *args, **kwargs):
    """Call fn; a SystemError or a call slower than CALL_LIMIT is a fault."""
    start = clock()
    try:
        return fn(*args, **kwargs)
    except SystemError as e:
        raise ProgramFailure("%s raised SystemError: %s" % (_name(fn), e))
    finally:
        spent = clock() - start
        if spent > CALL_LIMIT:
            raise ProgramFailure("%s took %.2f s" % (_name(fn), spent))


def _name(fn):
    return getattr(fn, "__name__", repr(fn))


# ---------------------------------------------------------------- operations

def op_call(src, world):
    name = src.pick(world.functions)
    fn = getattr(world.mod, name)
    args = world.arguments(src)
    if name == "new_intArray" and args:
        args[0] = _tame_array_count(args[0])
    kwargs = {"value": world.value(src)} if src.below(16) == 0 else {}
    before = world.data_set()
    try:
        result = timed(fn, *args, **kwargs)
    except ProgramFailure:
        raise
    except Exception as e:
        if world.data_set() != before:
            raise ProgramFailure("%s refused (%s: %s) but changed the data set"
                                 % (name, type(e).__name__, e))
        return
    world.keep(result)


def _tame_array_count(n):
    if isinstance(n, (int, long_type)) and HUGE_ARRAY_FLOOR <= n < HUGE_ARRAY_CEILING:
        return n % 4096
    return n


def _link_name(src, world):
    extra = ["Pipefns__z", "Flow", "__class__", "__dict__", "__doc__", "", "myglobal\x00x"]
    return src.pick(world.link_names + extra)


def op_cvar_get(src, world):
    _quietly(getattr, world.mod.cvar, _link_name(src, world))


def op_cvar_set(src, world):
    name, value = _link_name(src, world), world.value(src)
    before = world.data_set()
    try:
        timed(setattr, world.mod.cvar, name, value)
    except ProgramFailure:
        raise
    except Exception as e:
        if world.data_set() != before:
            raise ProgramFailure("cvar.%s = %r refused (%s) but changed the data set"
                                 % (name, value, type(e).__name__))


def op_cvar_del(src, world):
    _quietly(delattr, world.mod.cvar, _link_name(src, world))


def op_cvar_show(src, world):
    cvar = world.mod.cvar
    _quietly(src.pick([str, repr, dir, hash, bool]), cvar)


def op_pointer_method(src, world):
    target = world.pick_pointer(src)
    other = world.pick_pointer(src)
    actions = [
        lambda: target.own(), lambda: target.own(world.value(src)), lambda: target.disown(),
        lambda: target.acquire(), lambda: repr(target), lambda: str(target),
        lambda: hash(target), lambda: int(target), lambda: target == other,
        lambda: target < other, lambda: bool(target), lambda: target.own(1, 2),
        lambda: getattr(target, src.pick(["this", "thisown", "next", "append", "__hex__"])),
        lambda: setattr(target, "thisown", world.value(src)),
        lambda: copy.copy(target), lambda: weakref.ref(target), lambda: target.__reduce_ex__(2),
    ]
    _quietly(src.pick(actions))


def op_drop(src, world):
    if world.pool:
        del world.pool[src.below(len(world.pool))]


def op_carrier(src, world):
    world.keep(_make_carrier(src, world))


def op_register(src, world):
    register = src.pick([world.mod.Pipefns_swigregister, world.mod.intArray_swigregister])
    _quietly(register, src.pick(world.classes))


def op_collect(src, world):
    gc.collect()


def op_package(src, world):
    pkg = world.package
    if pkg is None:
        return
    target = world.pick_pointer(src)
    actions = [
        lambda: pkg.intArray(_tame_array_count(world.value(src))),
        lambda: target[world.value(src)],
        lambda: target.__setitem__(world.value(src), world.value(src)),
        lambda: target.cast(),
        lambda: pkg.intArray.frompointer(target),
        lambda: pkg.Pipefns(),
        lambda: getattr(target, src.pick(["Flowfn", "Pupfn", "Pdownfn", "Diamfn", "Lengfn"]))(),
        lambda: getattr(target, src.pick(["Pu", "Flow", "TempC", "accuracy"]))(world.value(src)),
        lambda: setattr(target, "thisown", world.value(src)),
    ]
    try:
        world.keep(timed(src.pick(actions)))
    except ProgramFailure:
        raise
    except Exception:
        pass


PIPELINE_FIELDS = ["flow", "pu", "pd", "diam", "leng", "deltah", "rough", "temp", "eta", "sg",
                   "n2", "co2", "dragf", "hhv", "accuracy", "nonsense"]


def op_pipeline(src, world):
    """A package Pipeline with random fields, asked one question."""
    pkg = world.package
    if pkg is None:
        return
    case = dict((src.pick(PIPELINE_FIELDS), world.value(src)) for _ in range(src.below(4)))
    try:
        line = timed(pkg.Pipeline, **case)
    except ProgramFailure:
        raise
    except Exception:
        return
    question = src.pick(["solve_flow", "solve_pu", "solve_pd", "solve_diam", "solve_leng",
                         "solve", "profile", "replace", "write_data_set", "__repr__"])
    if question == "solve":
        args = (src.pick(["flow", "pu", "pd", "diam", "leng", "x", None]),)
    elif question == "profile":
        # The work grows with the number of points; keep it to what a second allows.
        args = (src.pick([2, 3, 11, 100, 0, -1, 2.5, "5", True]),)
    else:
        args = ()
    _quietly(getattr(line, question), *args)


def op_many(src, world):
    """solve_many over a few rows of random fields (columns or scalars), and
    a route of a few random segments: the modern core under the sanitizers."""
    pkg = world.package
    if pkg is None or not hasattr(pkg, "solve_many"):
        return
    rows = src.below(4)
    cases = {}
    for _ in range(src.below(4)):
        name = src.pick(PIPELINE_FIELDS[:-1] + ["z_method", "friction", "constants"])
        if name in ("z_method", "friction", "constants"):
            cases[name] = src.pick(["nx19", "aga8-gross1", "aga8-gross2", "aga", "colebrook", "exact", "legacy",
                                    "x"])
        elif src.below(2):
            cases[name] = [world.value(src) for _ in range(rows)]
        else:
            cases[name] = world.value(src)
    quantity = src.pick(["flow", "pu", "pd", "diam", "leng"])
    solutions = _quietly(pkg.solve_many, quantity, cases, src.pick([1, 2, None]))
    if solutions is not None and len(solutions):
        _quietly(solutions.reason, src.below(len(solutions)))
    segments = [dict((key, world.value(src)) for key in ("leng", "diam", "deltah"))
                for _ in range(1 + src.below(3))]
    route = _quietly(pkg.Route, segments)
    if route is not None:
        _quietly(route.solve, src.pick(["pd", "pu", "flow"]))


COMPONENT_PICKS = ["methane", "ethane", "hydrogen", "nitrogen", "carbon_dioxide", "propane", "n_decane",
                   "water", "helium", "butane", 3]


def op_gas(src, world):
    """A gas given by a random composition: a Pipeline by DETAIL or
    GERG-2008, z_factor and gas_properties over random states, and
    solve_many with per-row component columns."""
    pkg = world.package
    if pkg is None or not hasattr(pkg, "gas_properties"):
        return
    composition = dict((src.pick(COMPONENT_PICKS), world.value(src)) for _ in range(src.below(4)))
    if src.below(2):
        composition = {"methane": 100 - src.below(3) * 10, "hydrogen": src.below(3) * 10}
    method = src.pick(["aga8-detail", "gerg-2008", "nx19", "x"])
    line = _quietly(lambda: pkg.Pipeline(composition=composition, z_method=method))
    if line is not None:
        _quietly(getattr(line, src.pick(["solve_flow", "solve_pd", "solve_pu", "solve_diam", "solve_leng"])))
    states = [world.value(src) for _ in range(src.below(4))]
    pressure = src.pick([states, world.value(src), "5000"])
    _quietly(pkg.z_factor, pressure, world.value(src), None, None, None, 38.5, method, composition)
    _quietly(pkg.gas_properties, pressure, world.value(src), composition, method)
    rows = src.below(3)
    cases = {"z_method": method, "x_methane": [world.value(src) for _ in range(rows)],
             "x_hydrogen": world.value(src)}
    solutions = _quietly(pkg.solve_many, "flow", cases, 1)
    if solutions is not None and len(solutions):
        _quietly(solutions.reason, src.below(len(solutions)))


def _quietly(fn, *args):
    try:
        return timed(fn, *args)
    except ProgramFailure:
        raise
    except Exception:
        return None


OPERATIONS = [op_call] * 8 + [
    op_cvar_get, op_cvar_set, op_cvar_set, op_cvar_del, op_cvar_show,
    op_pointer_method, op_pointer_method, op_drop, op_drop, op_carrier,
    op_register, op_collect, op_package, op_package, op_pipeline, op_many, op_gas,
]


def run_program(data, world):
    """Run the program that data encodes; ProgramFailure on a fault."""
    world.reset()
    src = ByteSource(data)
    steps = 0
    try:
        while not src.exhausted() and steps < MAX_STEPS:
            src.pick(OPERATIONS)(src, world)
            steps += 1
    finally:
        # Dropping the pool runs the releases of owning objects now, while
        # this program's classes are still registered.
        world.pool = []
    if world.unraisable_faults:
        faults, world.unraisable_faults = world.unraisable_faults, []
        raise ProgramFailure("SystemError while releasing: " + "; ".join(faults))
    return steps


def load_world():
    """Import the module (and the package, when present) and build a World."""
    import _ductrix
    try:
        import ductrix
    except Exception:
        ductrix = None
    if ductrix is not None and not (hasattr(ductrix, "Pipefns") and hasattr(ductrix, "intArray")):
        ductrix = None
    return World(_ductrix, ductrix)

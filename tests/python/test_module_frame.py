"""The call frame: argument conversion, error kinds and messages, overload
dispatch, and the argument-count errors of the interpreter's tuple parser."""

import ctypes

import pytest

import _ductrix
from conftest import LONG


class FloatSub(float):
    pass


class IntSub(int):
    pass


class OffersFloat(object):
    def __float__(self):
        return 1.0

    def __index__(self):
        return 1

    def __int__(self):
        return 1


class Carrier(object):
    """Stands for a Pipefns object by carrying its pointer object as `this`."""

    def __init__(self, this):
        self.this = this


@pytest.fixture
def p():
    pointer = _ductrix.new_Pipefns()
    yield pointer
    _ductrix.delete_Pipefns(pointer)


def parser_message(format, args):
    """The TypeError the interpreter's own tuple parser raises for `args`."""
    parse = ctypes.pythonapi.PyArg_ParseTuple
    slots = [ctypes.c_void_p() for _ in range(8)]
    with pytest.raises(TypeError) as info:
        parse(ctypes.py_object(tuple(args)), format.encode("ascii"),
              *[ctypes.byref(s) for s in slots])
    return str(info.value)


# --- argument conversion --------------------------------------------------

DOUBLES_ACCEPTED = [(2.5, 2.5), (FloatSub(1.5), 1.5), (3, 3.0), (IntSub(4), 4.0), (True, 1.0),
                    (LONG(7), 7.0), (2 ** 70, float(2 ** 70)), (float("inf"), float("inf"))]
DOUBLES_REFUSED = ["1.0", None, 1j, OffersFloat(), 10 ** 400, [1.0]]


@pytest.mark.parametrize("value, stored", DOUBLES_ACCEPTED)
def test_double_arguments_accepted(p, value, stored):
    assert _ductrix.Pipefns_pavf1(p, value, 0.0) is not None
    _ductrix.Pipefns_Z(p, value)
    assert _ductrix.cvar.Pipefns__Z == stored


@pytest.mark.parametrize("value", DOUBLES_REFUSED)
def test_double_arguments_refused_with_the_argument_message(p, value):
    with pytest.raises(TypeError) as info:
        _ductrix.Pipefns_zfn(p, 1.0, 2.0, value, 4.0, 5.0)
    assert str(info.value) == "in method 'Pipefns_zfn', argument 4 of type 'double'"


INTS_ACCEPTED = [(5, 5), (IntSub(-6), -6), (True, 1), (LONG(2 ** 31 - 1), 2 ** 31 - 1),
                 (-2 ** 31, -2 ** 31)]
INTS_REFUSED = [2.0, 2 ** 31, -2 ** 31 - 1, 2 ** 70, "1", None, OffersFloat()]


@pytest.mark.parametrize("value, expected", INTS_ACCEPTED)
def test_int_arguments_accepted(p, value, expected):
    assert _ductrix.Pipefns_asumitems(p, value, 0) == expected


@pytest.mark.parametrize("value", INTS_REFUSED)
def test_int_arguments_refused_with_the_argument_message(p, value):
    with pytest.raises(TypeError) as info:
        _ductrix.Pipefns_asumitems(p, 1, value)
    assert str(info.value) == "in method 'Pipefns_asumitems', argument 3 of type 'int'"


def test_pointer_argument_forms(p):
    expected = _ductrix.Pipefns_Pu(p)
    for carrier in (p, Carrier(p), Carrier(Carrier(p)), None):
        assert _ductrix.Pipefns_Pu(carrier) == expected


def test_pointer_arguments_refused():
    array = _ductrix.new_intArray(3)
    for wrong in (42, "p", Carrier(42), array, _ductrix.intArray_cast(array), Carrier(array)):
        with pytest.raises(TypeError) as info:
            _ductrix.Pipefns_Flowfn(wrong)
        assert str(info.value) == "in method 'Pipefns_Flowfn', argument 1 of type 'Pipefns *'"
    _ductrix.delete_intArray(array)


def test_a_this_attribute_that_raises_is_a_refusal_not_its_error():
    class Raising(object):
        @property
        def this(self):
            raise RuntimeError("not here")
    with pytest.raises(TypeError):
        _ductrix.Pipefns_Flowfn(Raising())


def test_a_cycle_of_this_attributes_is_refused():
    loop = Carrier(None)
    loop.this = loop
    with pytest.raises(TypeError):
        _ductrix.Pipefns_Flowfn(loop)


def test_arguments_are_converted_in_order_and_the_first_refusal_is_reported():
    with pytest.raises(TypeError) as info:
        _ductrix.Pipefns_density(42, "x", 2, 3)
    assert "argument 1 of type 'Pipefns *'" in str(info.value)


def test_a_refused_call_changes_nothing(p):
    before = _ductrix.cvar.Pipefns__Pu
    with pytest.raises(NotImplementedError):
        _ductrix.Pipefns_Pu(p, "7000")
    assert _ductrix.cvar.Pipefns__Pu == before


# --- argument counts: exactly the tuple parser's own message ---------------

COUNT_CASES = [
    ("new_Pipefns", ":new_Pipefns", (1,)),
    ("delete_Pipefns", "O:delete_Pipefns", ()),
    ("Pipefns_Flowfn", "O:Pipefns_Flowfn", ()),
    ("Pipefns_testrun", "O:Pipefns_testrun", (None, None)),
    ("Pipefns_density", "OOOO:Pipefns_density", (None, 1.0)),
    ("Pipefns_zfn", "OOOOOO:Pipefns_zfn", (None,) * 7),
    ("Pipefns_asumitems", "OOO:Pipefns_asumitems", (None, 1)),
    ("Pipefns__Z_set", "O:set", ()),
    ("Pipefns__Z_set", "O:set", (1, 2)),
    ("Pipefns_swigregister", "O:swigregister", ()),
    ("intArray_swigregister", "O:swigregister", (1, 2)),
    ("new_intArray", "O:new_intArray", ()),
    ("intArray___getitem__", "OO:intArray___getitem__", (None,)),
    ("intArray___setitem__", "OOO:intArray___setitem__", (None, 1, 2, 3)),
    ("intArray_cast", "O:intArray_cast", ()),
    ("intArray_frompointer", "O:intArray_frompointer", (None, None)),
]


@pytest.mark.parametrize("name, format, args", COUNT_CASES)
def test_wrong_argument_counts_raise_the_parsers_own_error(name, format, args):
    with pytest.raises(TypeError) as info:
        getattr(_ductrix, name)(*args)
    assert str(info.value) == parser_message(format, args)


def test_get_functions_ignore_their_arguments():
    _ductrix.cvar.Pipefns__Z = 0.75
    assert _ductrix.Pipefns__Z_get() == _ductrix.Pipefns__Z_get(1, "two", None) == 0.75


# --- overloaded functions ---------------------------------------------------

def overload_message(function, *prototypes):
    return ("Wrong number of arguments for overloaded function '%s'.\n"
            "  Possible C/C++ prototypes are:\n%s" % (
                function, "".join("    %s\n" % p for p in prototypes)))


ACCESSORS = ("Flow", "HHV", "TJpd", "Pu", "Pd", "Diam", "Leng", "Deltah", "Rough", "TempC",
             "Eta", "SG", "N2", "CO2", "Dragf", "Z", "accuracy")


@pytest.mark.parametrize("accessor", ACCESSORS)
def test_each_accessor_reads_writes_and_refuses(p, accessor):
    function = getattr(_ductrix, "Pipefns_" + accessor)
    assert function(p, 2.0) is None
    assert function(p) == pytest.approx(2.0, rel=1e-12)
    assert type(function(p)) is float
    expected = overload_message("Pipefns_" + accessor, "%s(Pipefns *,double)" % accessor,
                                "%s(Pipefns *)" % accessor)
    before = _ductrix.cvar.Pipefns__Flow
    for args in [(p, "7000"), (p, 1, 2), (), (p, 10 ** 400), (42,), (42, 1.0), (p, None)]:
        with pytest.raises(NotImplementedError) as info:
            function(*args)
        assert str(info.value) == expected
    assert _ductrix.cvar.Pipefns__Flow == before


def test_accessors_take_ints_longs_and_bools(p):
    for value in (7000, LONG(7000), True, 7000.0):
        _ductrix.Pipefns_Pu(p, value)
        assert _ductrix.cvar.Pipefns__Pu == float(value) + 101.325


TEXTCOLOR_MESSAGE = overload_message(
    "Pipefns_textcolor", "textcolor(Pipefns *,int,int,int)", "textcolor(Pipefns *,int,int)",
    "textcolor(Pipefns *,int)", "textcolor(Pipefns *)")


@pytest.mark.parametrize("args, sequence", [
    ((), "[1;37;40m"), ((2,), "[1;32;40m"), ((2, 0), "[0;32;40m"), ((2, 3, 4), "[3;32;44m"),
    ((True, -10, LONG(1)), "[-10;31;41m"),
])
def test_textcolor_fills_in_the_defaults(p, c_output, args, sequence):
    assert _ductrix.Pipefns_textcolor(p, *args) is None
    assert c_output() == "\x1b" + sequence


@pytest.mark.parametrize("args", [(), (2.0,), (1, 2, 3, 4), (1, "2"), (2 ** 31,)])
def test_textcolor_refusals_raise_the_overload_message(p, c_output, args):
    with pytest.raises(NotImplementedError) as info:
        _ductrix.Pipefns_textcolor(*((p,) + args if args != () else ()))
    assert str(info.value) == TEXTCOLOR_MESSAGE
    assert c_output() == ""


# --- results ----------------------------------------------------------------

def test_none_is_the_object_of_every_operation(p):
    assert _ductrix.Pipefns_Flowfn(None) == _ductrix.Pipefns_Flowfn(p)
    assert _ductrix.Pipefns_density(None, 5000.0, 293.15, 0.9) == \
        _ductrix.Pipefns_density(p, 5000.0, 293.15, 0.9)


def test_results_are_floats_and_non_finite_values_pass_through(p):
    _ductrix.Pipefns_HHV(p, 0.0)
    _ductrix.Pipefns_TJpd(p, 1.0)
    assert _ductrix.Pipefns_Flow(p) == float("inf")
    tjpd = _ductrix.Pipefns_TJpd(p)
    assert tjpd != tjpd
    assert type(_ductrix.Pipefns_pavf1(p, 7000, 4000)) is float


def test_asumitems_adds_and_refuses_a_sum_outside_int(p):
    assert _ductrix.Pipefns_asumitems(p, 2, 3) == 5
    assert _ductrix.Pipefns_asumitems(p, 2 ** 31 - 1, -1) == 2 ** 31 - 2
    assert type(_ductrix.Pipefns_asumitems(p, 2, 3)) is int
    for a, b in ((2 ** 31 - 1, 1), (-2 ** 31, -1)):
        with pytest.raises(OverflowError) as info:
            _ductrix.Pipefns_asumitems(p, a, b)
        assert str(info.value).startswith("in method 'Pipefns_asumitems'")
    with pytest.raises(TypeError) as info:
        _ductrix.Pipefns_asumitems(p, 2 ** 40, 1)
    assert "argument 2 of type 'int'" in str(info.value)

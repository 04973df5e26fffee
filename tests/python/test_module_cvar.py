"""The variable link cvar and the _get/_set functions."""

import pytest

import _ductrix
from conftest import LINKED_VARIABLES, LONG, PY2


DOUBLE_VARIABLES = [n for n in LINKED_VARIABLES if n not in ("Pipefns_i", "Pipefns_j", "Pipefns_k")]
INT_VARIABLES = ["Pipefns_i", "Pipefns_j", "Pipefns_k"]


def c_name(link_name):
    """Pipefns__Flow -> Pipefns::_Flow, as the messages name it."""
    return link_name.replace("Pipefns_", "Pipefns::", 1)


def test_str_lists_the_names_newest_first_and_repr_is_fixed():
    assert str(_ductrix.cvar) == "(%s)" % ", ".join(reversed(LINKED_VARIABLES))
    assert repr(_ductrix.cvar) == "<Swig global variables>"
    assert type(_ductrix.cvar).__name__ == "swigvarlink"
    assert type(_ductrix.cvar).__doc__ == "Swig var link object"


def test_cvar_is_one_object():
    assert _ductrix.cvar is _ductrix.cvar


def test_load_time_values_in_a_fresh_process(child_python):
    out, err, status = child_python("""
        import sys, _ductrix
        names = str(_ductrix.cvar)[1:-1].split(", ")
        for name in reversed(names):
            value = getattr(_ductrix.cvar, name)
            sys.stdout.write("%s %s %r\\n" % (name, type(value).__name__, value))
    """)
    assert status == 0 and err == ""
    assert out.splitlines() == [
        "myglobal float 3.14159", "Pipefns__accuracy float 1e-07", "Pipefns_i int 0",
        "Pipefns_j int 0", "Pipefns_k int 0", "Pipefns__Flow float 393038.0",
        "Pipefns__HHV float 38.5", "Pipefns__Pu float 6996.325", "Pipefns__Pd float 3801.325",
        "Pipefns__Diam float 0.847", "Pipefns__Leng float 1300000.0",
        "Pipefns__Deltah float 0.0", "Pipefns__Rough float 1.5e-05",
        "Pipefns__Tabs float 293.15", "Pipefns__Eta float 1.1e-05", "Pipefns__SG float 0.6",
        "Pipefns__N2 float 1.0", "Pipefns__CO2 float 2.0", "Pipefns__Dragf float 0.97",
        "Pipefns__Z float 0.8936"]


@pytest.mark.parametrize("value, stored", [(0.5, 0.5), (1, 1.0), (True, 1.0), (LONG(3), 3.0),
                                           (2 ** 70, float(2 ** 70))])
@pytest.mark.parametrize("name", DOUBLE_VARIABLES)
def test_double_variables_accept_numbers(name, value, stored):
    setattr(_ductrix.cvar, name, value)
    assert getattr(_ductrix.cvar, name) == stored
    assert type(getattr(_ductrix.cvar, name)) is float


@pytest.mark.parametrize("value, stored", [(5, 5), (True, 1), (LONG(-7), -7),
                                           (2 ** 31 - 1, 2 ** 31 - 1), (-2 ** 31, -2 ** 31)])
@pytest.mark.parametrize("name", INT_VARIABLES)
def test_int_variables_accept_ints_in_range(name, value, stored):
    setattr(_ductrix.cvar, name, value)
    assert getattr(_ductrix.cvar, name) == stored
    assert type(getattr(_ductrix.cvar, name)) is int


REFUSED = [(n, v, "double") for n in ("myglobal", "Pipefns__SG", "Pipefns__Z")
           for v in ("1.0", None, 1j, 10 ** 400)] + \
          [(n, v, "int") for n in INT_VARIABLES for v in (2.5, 2.0, 2 ** 31, -2 ** 31 - 1, "1")]


@pytest.mark.parametrize("name, value, ctype", REFUSED)
def test_refused_values_leave_the_variable_alone(name, value, ctype):
    before = getattr(_ductrix.cvar, name)
    message = "in variable '%s' of type '%s'" % (c_name(name), ctype)
    with pytest.raises(TypeError) as info:
        setattr(_ductrix.cvar, name, value)
    assert str(info.value) == message
    assert getattr(_ductrix.cvar, name) == before
    if name != "myglobal":           # the _set function refuses with the same message
        with pytest.raises(TypeError) as info:
            getattr(_ductrix, name + "_set")(value)
        assert str(info.value) == message
        assert getattr(_ductrix.cvar, name) == before


@pytest.mark.parametrize("name", ["Pipefns__z", "Flow", "Pipefns__Flow ", "myGlobal", "this",
                                  "__class__x", "_"])
def test_unknown_names_raise_name_error_and_add_nothing(name):
    for action in (lambda: getattr(_ductrix.cvar, name),
                   lambda: setattr(_ductrix.cvar, name, 1.0),
                   lambda: delattr(_ductrix.cvar, name)):
        with pytest.raises(NameError) as info:
            action()
        assert str(info.value) == "Unknown C global variable"
    assert str(_ductrix.cvar) == "(%s)" % ", ".join(reversed(LINKED_VARIABLES))


def test_special_names_follow_the_interpreter():
    if PY2:   # the link answers every name itself
        with pytest.raises(NameError):
            _ductrix.cvar.__class__
    else:     # special names fall back to the ordinary lookup when not linked
        assert _ductrix.cvar.__class__ is type(_ductrix.cvar)
        assert isinstance(_ductrix.cvar, type(_ductrix.cvar))
        with pytest.raises(AttributeError):
            _ductrix.cvar.__no_such_thing__
    with pytest.raises(NameError):
        _ductrix.cvar.__class__ = object


def test_deleting_a_linked_variable_is_refused():
    before = _ductrix.cvar.Pipefns__Z
    with pytest.raises(AttributeError) as info:
        del _ductrix.cvar.Pipefns__Z
    assert str(info.value) == "linked variable 'Pipefns__Z' cannot be deleted"
    assert _ductrix.cvar.Pipefns__Z == before


@pytest.mark.parametrize("name", LINKED_VARIABLES[1:])
def test_get_and_set_functions_share_the_variable_with_cvar(name):
    get = getattr(_ductrix, name + "_get")
    put = getattr(_ductrix, name + "_set")
    assert put(1) is None
    assert getattr(_ductrix.cvar, name) == 1 == get()
    setattr(_ductrix.cvar, name, 2)
    assert get() == 2 and type(get()) is type(getattr(_ductrix.cvar, name))


def test_myglobal_has_no_functions():
    assert not [n for n in dir(_ductrix) if "myglobal" in n]


def test_cvar_and_accessors_see_each_other():
    p = _ductrix.new_Pipefns()
    _ductrix.Pipefns_Pu(p, 0)
    assert _ductrix.cvar.Pipefns__Pu == 101.325
    _ductrix.cvar.Pipefns__Tabs = 300.0
    assert _ductrix.Pipefns_TempC(p) == 300.0 - 273.15
    _ductrix.delete_Pipefns(p)


@pytest.mark.skipif(not PY2, reason="only Python 2 has a print slot")
def test_print_statement_form(child_python):
    out, err, status = child_python("""
        import _ductrix
        print _ductrix.cvar
    """)
    assert status == 0 and err == ""
    assert out == "Swig global variables (%s)\n\n" % ", ".join(reversed(LINKED_VARIABLES))

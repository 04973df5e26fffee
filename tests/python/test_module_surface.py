"""What `import _ductrix` offers: the functions in order, the constants, cvar,
the registry module, and nothing else."""

import sys

import pytest

import _ductrix

PY2 = sys.version_info[0] == 2

ACCESSORS = ("Flow", "HHV", "TJpd", "Pu", "Pd", "Diam", "Leng", "Deltah", "Rough", "TempC",
             "Eta", "SG", "N2", "CO2", "Dragf", "Z", "accuracy")
MEMBERS = ("_accuracy", "i", "j", "k", "_Flow", "_HHV", "_Pu", "_Pd", "_Diam", "_Leng",
           "_Deltah", "_Rough", "_Tabs", "_Eta", "_SG", "_N2", "_CO2", "_Dragf", "_Z")
FUNCTIONS = (
    ["new_Pipefns", "delete_Pipefns"]
    + ["Pipefns_" + n for n in ("testrun", "showmaindata", "density", "zfn", "ftspl", "pavf1",
                                "pavf2", "Flowfn", "Pupfn", "Pdownfn", "Lengfn", "Diamfn",
                                "textcolor", "asumitems")]
    + ["Pipefns_" + a for a in ACCESSORS]
    + [name for m in MEMBERS for name in ("Pipefns_%s_get" % m, "Pipefns_%s_set" % m)]
    + ["Pipefns_swigregister", "new_intArray", "delete_intArray", "intArray___getitem__",
       "intArray___setitem__", "intArray_cast", "intArray_frompointer", "intArray_swigregister"]
)

CONSTANTS = [
    ("_a0", 1.737177928), ("_a1", 1.413), ("_a2", 0.0004336), ("_a4", 68081.0),
    ("_a5", 0.0683911), ("_a6", 3.7), ("_a7", 4635022561.0), ("_a8", 2.5), ("_a9", 0.2),
    ("PCONV", 101.325), ("TCONV", 273.15),
    ("BRIGHT", 1), ("DIM", 2), ("UNDERLINE", 3), ("BLINK", 5), ("REVERSE", 7), ("HIDDEN", 8),
    ("BLACK", 0), ("RED", 1), ("GREEN", 2), ("YELLOW", 3), ("BLUE", 4), ("MAGENTA", 5),
    ("CYAN", 6), ("WHITE", 7),
]


def own_names():
    return [n for n in vars(_ductrix) if not (n.startswith("__") and n.endswith("__"))]


def test_the_module_holds_exactly_the_functions_constants_and_cvar():
    assert len(FUNCTIONS) == 79
    expected = FUNCTIONS + [name for name, _ in CONSTANTS] + ["cvar"]
    if PY2:   # no insertion order to check
        assert sorted(own_names()) == sorted(expected)
    else:     # functions in table order, then the constants in order, then cvar
        assert own_names() == expected


def test_no_documentation_strings():
    assert _ductrix.__doc__ is None
    assert [n for n in FUNCTIONS if getattr(_ductrix, n).__doc__ is not None] == []


@pytest.mark.parametrize("name, value", CONSTANTS)
def test_constants_have_their_values_and_types(name, value):
    constant = getattr(_ductrix, name)
    assert constant == value
    assert type(constant) is type(value)


def test_no_constant_numbered_3_and_none_for_attribute_0():
    assert not hasattr(_ductrix, "_a3")
    attributes = ("BRIGHT", "DIM", "UNDERLINE", "BLINK", "REVERSE", "HIDDEN")
    assert 0 not in [getattr(_ductrix, a) for a in attributes]


def test_keyword_arguments_are_refused_by_the_interpreter():
    p = _ductrix.new_Pipefns()
    for call in (lambda: _ductrix.Pipefns_Pu(p, v=1.0),
                 lambda: _ductrix.Pipefns__Z_get(x=1),
                 lambda: _ductrix.new_Pipefns(x=1)):
        with pytest.raises(TypeError) as info:
            call()
        assert "keyword" in str(info.value)
    _ductrix.delete_Pipefns(p)


def test_the_registry_module_holds_the_type_pointer():
    registry = sys.modules["swig_runtime_data4"]
    handle = registry.type_pointer
    assert type(handle).__name__ == ("PyCObject" if PY2 else "PyCapsule")
    assert [n for n in vars(registry) if not n.startswith("__")] == ["type_pointer"]


def test_a_registry_made_elsewhere_is_left_alone(child_python):
    out, err, status = child_python("""
        import sys, types
        foreign = types.ModuleType("swig_runtime_data4")
        foreign.type_pointer = "not ours"
        sys.modules["swig_runtime_data4"] = foreign
        import _ductrix
        p = _ductrix.new_Pipefns()
        handle = sys.modules["swig_runtime_data4"].type_pointer
        sys.stdout.write("%s %r\\n" % (handle, _ductrix.Pipefns_Pu(p)))
        _ductrix.delete_Pipefns(p)
    """)
    assert (out, err, status) == ("not ours 6895.0\n", "", 0)


@pytest.mark.skipif(not PY2, reason="Python 2 entry point")
def test_python2_entry_point_is_exported():
    import ctypes
    library = ctypes.CDLL(_ductrix.__file__)
    assert library.init_ductrix

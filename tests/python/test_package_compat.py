"""The proxy classes ductrix.Pipefns and ductrix.intArray."""

import subprocess
import sys

import pytest

import _ductrix
import ductrix
from ductrix.capture import engine_output
from ductrix.compat import ACCESSORS, MEMBERS, OPERATIONS


# The design case through the accessors, in engineering units.
DESIGN_CASE = (("Flow", 393038.0), ("Pu", 6895.0), ("Pd", 3700.0), ("Diam", 847.0),
               ("Leng", 1300.0), ("Deltah", 0.0), ("Rough", 15.0), ("TempC", 20.0), ("Eta", 11.0),
               ("SG", 0.6), ("N2", 1.0), ("CO2", 2.0), ("Dragf", 0.97), ("HHV", 38.5),
               ("accuracy", 1e-07))


def write_design_case():
    engine = ductrix.Pipefns()
    for accessor, value in DESIGN_CASE:
        getattr(engine, accessor)(value)


def test_every_pipefns_function_of_the_module_is_a_method():
    prefix = "Pipefns_"
    wrapped = set(name[len(prefix):] for name in dir(_ductrix)
                  if name.startswith(prefix) and not name.endswith(("_get", "_set", "swigregister")))
    assert wrapped == set(OPERATIONS + ACCESSORS)
    for name in wrapped:
        assert callable(getattr(ductrix.Pipefns, name))


@pytest.mark.parametrize("accessor, value, member, stored", [
    ("Flow", 5000.0, "_Flow", 5000.0),
    ("HHV", 40.0, "_HHV", 40.0),
    ("Pu", 7000.0, "_Pu", 7101.325),
    ("Pd", 0.0, "_Pd", 101.325),
    ("Diam", 500.0, "_Diam", 0.5),
    ("Leng", 2.0, "_Leng", 2000.0),
    ("Deltah", -30.0, "_Deltah", -30.0),
    ("Rough", 2.0, "_Rough", 2e-06),
    ("TempC", 30.0, "_Tabs", 303.15),
    ("Eta", 12.0, "_Eta", 1.2e-05),
    ("SG", 0.7, "_SG", 0.7),
    ("N2", 3.0, "_N2", 3.0),
    ("CO2", 4.0, "_CO2", 4.0),
    ("Dragf", 0.9, "_Dragf", 0.9),
    ("Z", 0.5, "_Z", 0.5),
    ("accuracy", 1e-05, "_accuracy", 1e-05),
])
def test_accessor_methods_convert_and_members_read_stored_units(accessor, value, member, stored):
    p = ductrix.Pipefns()
    assert getattr(p, accessor)(value) is None
    assert getattr(p, member) == pytest.approx(stored, rel=1e-12)
    assert getattr(_ductrix.cvar, "Pipefns_" + member) == getattr(p, member)
    assert getattr(ductrix.Pipefns(), accessor)() == pytest.approx(value, rel=1e-12, abs=1e-12)


def test_member_properties_write_the_shared_data_set():
    p = ductrix.Pipefns()
    p._Pu = 5000.0
    p.k = 3
    assert _ductrix.Pipefns__Pu_get() == 5000.0
    assert ductrix.Pipefns().Pu() == pytest.approx(5000.0 - 101.325)
    assert _ductrix.cvar.Pipefns_k == 3
    assert set(MEMBERS) == set(name[len("Pipefns_"):-len("_get")] for name in dir(_ductrix)
                               if name.startswith("Pipefns_") and name.endswith("_get"))


@pytest.mark.parametrize("name, args", [
    ("Flowfn", ()), ("Pupfn", ()), ("Pdownfn", ()), ("Diamfn", ()), ("Lengfn", ()),
    ("zfn", (5000.0, 310.0, 0.6, 1.0, 2.0)), ("density", (5000.0, 293.15, 0.9)),
    ("pavf1", (7000.0, 3800.0)), ("pavf2", (7000.0, 3800.0)), ("ftspl", (10.0, 1e6)),
    ("asumitems", (2, 3)),
])
def test_operation_methods_answer_like_the_module_functions(name, args):
    write_design_case()   # every answer finite
    assert getattr(ductrix.Pipefns(), name)(*args) == getattr(_ductrix, "Pipefns_" + name)(None, *args)


def test_methods_raise_the_module_errors():
    p = ductrix.Pipefns()
    with pytest.raises(NotImplementedError) as overload:
        p.Pu("7000")
    assert "overloaded function 'Pipefns_Pu'" in str(overload.value)
    with pytest.raises(TypeError) as argument:
        p.density(1.0, 2.0, "x")
    assert str(argument.value) == "in method 'Pipefns_density', argument 4 of type 'double'"
    with pytest.raises(TypeError):
        ductrix.Pipefns(1)


def test_textcolor_method_prints_the_escape_sequence():
    p = ductrix.Pipefns()
    out = engine_output(lambda: (p.textcolor(), p.textcolor(ductrix.GREEN, ductrix.UNDERLINE, ductrix.BLUE)))
    assert out == "\x1b[1;37;40m\x1b[3;32;44m"


def test_instance_owns_its_object_and_thisown_moves_the_flag():
    p = ductrix.Pipefns()
    assert p.thisown and p.this.own()
    assert "Pipefns *" in repr(p.this) and "Pipefns *" in repr(p)
    p.thisown = False
    assert not p.this.own()
    p.thisown = True
    assert p.this.own()
    _ductrix.delete_Pipefns(p)
    assert not p.thisown


def test_raw_pointer_results_are_released_through_the_registered_classes(child_python):
    out, err, status = child_python("""
        import _ductrix, ductrix
        p = _ductrix.new_Pipefns()
        a = _ductrix.new_intArray(4)
        assert type(p) is type(a) and not isinstance(p, ductrix.Pipefns)
        view = _ductrix.intArray_frompointer(_ductrix.intArray_cast(a))
        assert isinstance(view, ductrix.intArray) and not view.thisown
        del view, p, a
        print("done")
    """)
    assert (out, err, status) == ("done\n", "", 0)


OLD_STYLE_PROGRAM = """
    from ductrix import Pipefns, intArray
    p = Pipefns()
    p.Pu(6895)
    p.Pd(3700)
    p.Diam(847)
    p.Leng(1300)
    print("%.0f" % p.Flowfn())
    p.Flow(393038)
    print("%.0f" % (p.Pdownfn() - 101.325))
    a = intArray(3)
    a[2] = 7
    b = intArray.frompointer(a.cast())
    print("%d %d" % (a[2], b[2]))
    del b
    del p, a
    kept = Pipefns(), intArray(2)   # released at interpreter exit
"""


def test_old_style_program_runs_unchanged_and_prints_no_leak_message(child_python):
    out, err, status = child_python(OLD_STYLE_PROGRAM)
    assert (out, err, status) == ("393038\n3700\n7 7\n", "", 0)


def test_without_the_classes_the_module_reports_the_leak(child_python):
    # The control case: the raw module alone prints the leak message, so the
    # test above would see it if the registration failed.
    out, _, status = child_python("""
        import _ductrix
        p = _ductrix.new_Pipefns()
        del p
    """)
    assert status == 0
    assert out == "swig/python detected a memory leak of type 'Pipefns *', no destructor found.\n"


def test_int_array_indexing_views_and_iteration():
    a = ductrix.intArray(4)
    a[0] = -5
    a[3] = 2 ** 31 - 1
    assert [a[0], a[3]] == [-5, 2 ** 31 - 1]
    pointer = a.cast()
    assert "int *" in repr(pointer) and not pointer.own()
    view = ductrix.intArray.frompointer(pointer)
    assert isinstance(view, ductrix.intArray) and not view.thisown
    view[1] = 11
    assert a[1] == 11
    assert list(a) == [-5, 11, 0, 2 ** 31 - 1]   # iteration stops at IndexError
    assert ductrix.intArray.frompointer(None) is None
    with pytest.raises(TypeError):
        a[0] = 2.5
    with pytest.raises(IndexError):
        a[4]


def test_package_reexports_the_constants_and_cvar():
    assert len(ductrix.CONSTANTS) == 25
    for name in ductrix.CONSTANTS:
        assert getattr(ductrix, name) is getattr(_ductrix, name)
    assert ductrix.cvar is _ductrix.cvar
    for name in ductrix.__all__:
        assert hasattr(ductrix, name)


@pytest.mark.skipif(sys.version_info >= (3, 8), reason="checks the interpreters without the modern API")
def test_older_interpreters_keep_the_legacy_face_only():
    assert not hasattr(ductrix, "Pipeline") and not hasattr(ductrix, "solve_many")
    assert ductrix.Pipefns()._Pu == _ductrix.Pipefns__Pu_get()
    child = subprocess.Popen([sys.executable, "-m", "ductrix"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    out, err = child.communicate()
    assert child.returncode == 1 and out == b""
    assert b"needs Python 3.8 or newer" in err

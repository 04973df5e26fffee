"""Pointer objects, ownership and release, class registration and wrapping.

Class registration is process-wide (and the package registers its own
classes), so everything that depends on which class is registered runs in a
fresh child interpreter."""

import re

import pytest

import _ductrix

LEAK = "swig/python detected a memory leak of type '%s', no destructor found.\n"


def test_pointer_object_forms():
    p = _ductrix.new_Pipefns()
    match = re.match(r"<Swig Object of type 'Pipefns \*' at 0x([0-9a-f]+)>$", repr(p))
    assert match
    assert int(match.group(1), 16) == int(p) != 0
    assert str(p).endswith("_p_Pipefns")
    assert type(p).__name__ == "PySwigObject"
    assert p.own() is True
    _ductrix.delete_Pipefns(p)


def test_own_disown_acquire_move_the_flag():
    p = _ductrix.new_Pipefns()
    assert p.disown() is None and p.own() is False
    assert p.acquire() is None and p.own() is True
    assert p.own(False) is True and p.own() is False
    assert p.own(1) is False and p.own() is True
    _ductrix.delete_Pipefns(p)


def test_delete_disowns_and_a_second_delete_is_refused(c_output):
    p = _ductrix.new_Pipefns()
    assert _ductrix.delete_Pipefns(p) is None
    assert p.own() is False
    with pytest.raises(ValueError) as info:
        _ductrix.delete_Pipefns(p)
    assert str(info.value) == ("in method 'delete_Pipefns', argument 1 of type 'Pipefns *' "
                               "was already released")
    p.acquire()     # even an owning object of a released block releases nothing
    del p
    assert c_output() == ""


def test_delete_of_none_does_nothing():
    assert _ductrix.delete_Pipefns(None) is None
    assert _ductrix.delete_intArray(None) is None


def test_delete_refuses_other_types():
    a = _ductrix.new_intArray(1)
    with pytest.raises(TypeError) as info:
        _ductrix.delete_Pipefns(a)
    assert str(info.value) == "in method 'delete_Pipefns', argument 1 of type 'Pipefns *'"
    assert a.own() is True
    _ductrix.delete_intArray(a)


def test_without_a_class_dropping_an_owner_prints_the_leak_message(child_python):
    out, err, status = child_python("""
        import _ductrix
        p = _ductrix.new_Pipefns()
        del p
        a = _ductrix.new_intArray(2)
        del a
        q = _ductrix.new_Pipefns()
        q.disown()
        del q                      # not owning: silent
        r = _ductrix.new_Pipefns()
        _ductrix.delete_Pipefns(r)
        del r                      # deleted: silent
    """)
    assert (out, err, status) == (LEAK % "Pipefns *" + LEAK % "intArray *", "", 0)


def test_a_class_without_destroy_still_leaks(child_python):
    out, err, status = child_python("""
        import _ductrix
        class K(object):
            pass
        assert _ductrix.Pipefns_swigregister(K) is None
        p = _ductrix.new_Pipefns()
        del p
    """)
    assert (out, err, status) == (LEAK % "Pipefns *", "", 0)


def test_registered_destroy_releases_the_owner_once(child_python):
    out, err, status = child_python("""
        import sys, _ductrix
        seen = []
        def destroy(pointer):
            seen.append((repr(pointer), pointer.own()))
            return _ductrix.delete_Pipefns(pointer)
        class K(object):
            __swig_destroy__ = staticmethod(destroy)
        class L(object):
            pass
        _ductrix.Pipefns_swigregister(L)
        _ductrix.Pipefns_swigregister(K)        # registering again replaces L
        p = _ductrix.new_Pipefns()
        shown = repr(p)
        del p
        assert seen == [(shown, False)], seen
        q = _ductrix.new_Pipefns()
        _ductrix.delete_Pipefns(q)
        del q                                   # already deleted: destroy not called
        assert len(seen) == 1
        sys.stdout.write("done\\n")
    """)
    assert (out, err, status) == ("done\n", "", 0)


def test_destroy_that_raises_is_reported_not_propagated(child_python):
    out, err, status = child_python("""
        import _ductrix
        def destroy(pointer):
            raise RuntimeError("refusing")
        class K(object):
            __swig_destroy__ = staticmethod(destroy)
        _ductrix.intArray_swigregister(K)
        a = _ductrix.new_intArray(2)
        del a
        print("after")
    """)
    assert status == 0 and out == "after\n"
    assert "RuntimeError" in err and "refusing" in err


def test_registered_class_wraps_pointer_results_but_never_new(child_python):
    out, err, status = child_python("""
        import sys, _ductrix
        class A(object):
            __swig_destroy__ = _ductrix.delete_intArray
            def __init__(self):
                raise AssertionError("the initialiser must not run")
        a = _ductrix.new_intArray(3)
        bare = _ductrix.intArray_frompointer(_ductrix.intArray_cast(a))
        assert type(bare).__name__ == "PySwigObject"
        _ductrix.intArray_swigregister(A)
        b = _ductrix.new_intArray(3)
        assert type(b).__name__ == "PySwigObject" and b.own()
        view = _ductrix.intArray_frompointer(_ductrix.intArray_cast(b))
        assert type(view) is A and view.this.own() is False
        assert int(view.this) == int(b)
        _ductrix.intArray___setitem__(view, 1, 9)        # an instance stands for its this
        assert _ductrix.intArray___getitem__(b, 1) == 9
        assert type(_ductrix.intArray_cast(b)).__name__ == "PySwigObject"
        del view
        del b                                           # released through A: no leak line
        _ductrix.delete_intArray(a)
        sys.stdout.write("done\\n")
    """)
    assert (out, err, status) == ("done\n", "", 0)


@pytest.mark.parametrize("cls_source", [
    "class C(object):\n    def __new__(cls, needed): return object.__new__(cls)",
    "C = 42",
    "class C(object):\n    __slots__ = ()",
])
def test_a_class_that_cannot_wrap_gives_the_pointer_object(child_python, cls_source):
    out, err, status = child_python(cls_source + """
import sys, _ductrix
_ductrix.intArray_swigregister(C)
a = _ductrix.new_intArray(1)
r = _ductrix.intArray_frompointer(a)
sys.stdout.write(type(r).__name__ + "\\n")
_ductrix.delete_intArray(a)
""")
    assert (out, err, status) == ("PySwigObject\n", "", 0)

"""The int array helper: new, delete, get and set items, the two views, and
the recorded length and liveness that turn misuse into Python errors."""

import pytest

import _ductrix
from conftest import LONG, PY2


class IntSub(int):
    pass


@pytest.fixture
def array():
    a = _ductrix.new_intArray(3)
    yield a
    if a.own():
        _ductrix.delete_intArray(a)


def bare(result):
    """The pointer object of a result that may be wrapped in a registered class."""
    return getattr(result, "this", result)


def get(a, i):
    return _ductrix.intArray___getitem__(a, i)


def put(a, i, v):
    return _ductrix.intArray___setitem__(a, i, v)


def test_new_array_is_owned_zero_filled_and_of_its_type(array):
    assert repr(array).startswith("<Swig Object of type 'intArray *' at 0x")
    assert str(array).endswith("_p_intArray")
    assert array.own() is True
    assert [get(array, i) for i in range(3)] == [0, 0, 0]


def test_empty_array_is_a_block_of_no_elements():
    a = _ductrix.new_intArray(0)
    assert a.own() is True
    with pytest.raises(IndexError):
        get(a, 0)
    _ductrix.delete_intArray(a)


@pytest.mark.parametrize("count", [3, LONG(3), True, IntSub(2), 2 ** 63])
def test_counts_accepted(count):
    if count == 2 ** 63:          # fits size_t, but no such block: MemoryError
        with pytest.raises(MemoryError):
            _ductrix.new_intArray(count)
        return
    a = _ductrix.new_intArray(count)
    put(a, int(count) - 1, 1)
    _ductrix.delete_intArray(a)


@pytest.mark.parametrize("count, kind", [
    (-1, OverflowError), (2.0, TypeError), ("3", TypeError), (None, TypeError),
    (-2 ** 70, TypeError), (2 ** 64, TypeError), (LONG(-1), TypeError if PY2 else OverflowError),
])
def test_counts_refused(count, kind):
    with pytest.raises(kind) as info:
        _ductrix.new_intArray(count)
    assert type(info.value) is kind
    assert str(info.value) == "in method 'new_intArray', argument 1 of type 'size_t'"


@pytest.mark.parametrize("count", [2 ** 62, 2 ** 61 + 1])
def test_impossible_counts_raise_memory_error(count):
    with pytest.raises(MemoryError):
        _ductrix.new_intArray(count)


def test_set_then_get(array):
    assert put(array, 2, 7) is None
    assert get(array, 2) == 7 and type(get(array, 2)) is int
    put(array, LONG(0), -2 ** 31)
    put(array, True, 2 ** 31 - 1)
    assert [get(array, i) for i in range(3)] == [-2 ** 31, 2 ** 31 - 1, 7]


@pytest.mark.parametrize("args, kind, message", [
    ((0, 2.5), TypeError, "argument 3 of type 'int'"),
    ((0, 2 ** 31), TypeError, "argument 3 of type 'int'"),
    ((-1, 5), OverflowError, "argument 2 of type 'size_t'"),
    ((1.0, 5), TypeError, "argument 2 of type 'size_t'"),
    ((-1, "x"), OverflowError, "argument 2 of type 'size_t'"),
])
def test_setitem_refusals_leave_the_element_alone(array, args, kind, message):
    put(array, 0, 11)
    with pytest.raises(kind) as info:
        put(array, *args)
    assert type(info.value) is kind
    assert str(info.value) == "in method 'intArray___setitem__', %s" % message
    assert get(array, 0) == 11


def test_a_bad_array_is_reported_before_a_bad_index():
    with pytest.raises(TypeError) as info:
        get(42, -1)
    assert str(info.value) == "in method 'intArray___getitem__', argument 1 of type 'intArray *'"


def test_indexes_beyond_the_length_raise_index_error(array):
    for index in (3, 4, 2 ** 40, 2 ** 64 - 1):
        for action in (lambda: get(array, index), lambda: put(array, index, 1)):
            with pytest.raises(IndexError) as info:
                action()
            assert "out of range" in str(info.value)


def test_views_share_the_block(array):
    pointer = _ductrix.intArray_cast(array)
    assert repr(pointer).startswith("<Swig Object of type 'int *' at 0x")
    assert int(pointer) == int(array) and pointer.own() is False
    view = bare(_ductrix.intArray_frompointer(pointer))
    again = bare(_ductrix.intArray_frompointer(array))   # an intArray * is an int * as well
    assert int(view) == int(again) == int(array)
    assert view.own() is False and again.own() is False
    put(view, 1, 5)
    assert get(array, 1) == 5 == get(again, 1)
    with pytest.raises(TypeError) as info:
        get(pointer, 0)                              # an int * is not an intArray *
    assert str(info.value) == "in method 'intArray___getitem__', argument 1 of type 'intArray *'"


def test_views_of_none_are_none():
    assert _ductrix.intArray_cast(None) is None
    assert _ductrix.intArray_frompointer(None) is None


@pytest.mark.parametrize("function", ["intArray_cast", "delete_intArray"])
def test_a_pipefns_object_is_not_an_array(function):
    p = _ductrix.new_Pipefns()
    with pytest.raises(TypeError) as info:
        getattr(_ductrix, function)(p)
    assert str(info.value) == "in method '%s', argument 1 of type 'intArray *'" % function
    _ductrix.delete_Pipefns(p)


def test_delete_disowns_and_every_view_sees_the_release(array, c_output):
    view = _ductrix.intArray_frompointer(_ductrix.intArray_cast(array))
    assert _ductrix.delete_intArray(array) is None
    assert array.own() is False
    for action, name in ((lambda: get(view, 0), "intArray___getitem__"),
                         (lambda: put(array, 0, 1), "intArray___setitem__"),
                         (lambda: _ductrix.delete_intArray(view), "delete_intArray"),
                         (lambda: _ductrix.delete_intArray(array), "delete_intArray")):
        with pytest.raises(ValueError) as info:
            action()
        assert str(info.value) == ("in method '%s', argument 1 of type 'intArray *' "
                                   "was already released" % name)
    view = None
    assert c_output() == ""


def test_deleting_through_a_view_releases_the_block_once(array):
    view = _ductrix.intArray_frompointer(array)
    _ductrix.delete_intArray(view)
    with pytest.raises(ValueError):
        get(array, 0)
    assert array.own() is True       # the owner was not the object deleted ...
    array.disown()                   # ... and dropping it would not release again anyway


@pytest.mark.parametrize("function, args", [
    ("intArray___getitem__", (None, 0)), ("intArray___setitem__", (None, 0, 1)),
])
def test_none_is_not_a_block(function, args):
    with pytest.raises(ValueError) as info:
        getattr(_ductrix, function)(*args)
    assert str(info.value) == ("in method '%s', argument 1 of type 'intArray *' "
                               "is None (a null pointer)" % function)

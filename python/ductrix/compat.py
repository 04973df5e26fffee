"""Proxy classes over the raw module: ``Pipefns`` and ``intArray``.

Programs written against a generated proxy module expect a class per C++
type: ``p = Pipefns()`` makes and owns an engine object, every operation and
accessor is a method (``p.Flowfn()``, ``p.Pu()``, ``p.Pu(7000)``), ``p.this``
is the pointer object and ``p.thisown`` its own flag.  Both classes are
registered with the module at import, so:

* results of type ``intArray *`` (``intArray.frompointer``) come back as
  ``intArray`` instances;
* dropping the last reference to an owning pointer object calls the class's
  ``__swig_destroy__`` (``delete_Pipefns`` / ``delete_intArray``), which
  releases the object exactly once, instead of printing the leak message.

The methods pass ``self.this`` to the module, so argument checks and error
messages are the module's own.
"""

import _ductrix

# Operations of Pipefns, each reached as _ductrix.Pipefns_<name>(this, ...).
OPERATIONS = (
    "testrun", "showmaindata", "density", "zfn", "ftspl", "pavf1", "pavf2",
    "Flowfn", "Pupfn", "Pdownfn", "Lengfn", "Diamfn", "textcolor", "asumitems",
)

# Accessor pairs in engineering units: p.Pu() reads, p.Pu(v) writes.
ACCESSORS = (
    "Flow", "HHV", "TJpd", "Pu", "Pd", "Diam", "Leng", "Deltah", "Rough",
    "TempC", "Eta", "SG", "N2", "CO2", "Dragf", "Z", "accuracy",
)

# Static members in stored units, as attributes: p._Pu reads and p._Pu = v
# writes through _ductrix.Pipefns__Pu_get / Pipefns__Pu_set.
MEMBERS = (
    "_accuracy", "i", "j", "k", "_Flow", "_HHV", "_Pu", "_Pd", "_Diam",
    "_Leng", "_Deltah", "_Rough", "_Tabs", "_Eta", "_SG", "_N2", "_CO2",
    "_Dragf", "_Z",
)


def _method(name, function):
    def method(self, *args):
        return function(self.this, *args)
    method.__name__ = name
    method.__doc__ = "Calls _ductrix.%s on this object." % function.__name__
    return method


def _member(name):
    getter = getattr(_ductrix, "Pipefns_%s_get" % name)
    setter = getattr(_ductrix, "Pipefns_%s_set" % name)
    return property(lambda self: getter(), lambda self, value: setter(value),
                    doc="Pipefns::%s in stored units (shared by every object)." % name)


def _thisown_get(self):
    return self.this.own()


def _thisown_set(self, owned):
    if owned:
        self.this.acquire()
    else:
        self.this.disown()


class _Proxy(object):
    """What both proxy classes share: the pointer object and its own flag."""

    thisown = property(_thisown_get, _thisown_set,
                       doc="True while this object releases its C++ object when dropped.")

    def __repr__(self):
        return "<%s.%s; proxy of %r >" % (
            self.__class__.__module__, self.__class__.__name__, self.this)


class Pipefns(_Proxy):
    """A handle on the pipeline engine; every object reaches one data set."""

    __swig_destroy__ = _ductrix.delete_Pipefns

    def __init__(self, *args):
        # The module checks the argument count, with its own message.
        self.this = _ductrix.new_Pipefns(*args)


for _name in OPERATIONS + ACCESSORS:
    setattr(Pipefns, _name, _method(_name, getattr(_ductrix, "Pipefns_" + _name)))
for _name in MEMBERS:
    setattr(Pipefns, _name, _member(_name))
del _name


class intArray(_Proxy):
    """A C array of ints: a = intArray(n); a[i] = v; a[i]; a.cast()."""

    __swig_destroy__ = _ductrix.delete_intArray

    def __init__(self, nelements):
        self.this = _ductrix.new_intArray(nelements)

    def __getitem__(self, index):
        return _ductrix.intArray___getitem__(self.this, index)

    def __setitem__(self, index, value):
        _ductrix.intArray___setitem__(self.this, index, value)

    def cast(self):
        """The array as a non-owning ``int *`` pointer object."""
        return _ductrix.intArray_cast(self.this)

    @staticmethod
    def frompointer(pointer):
        """A non-owning ``intArray`` over the block that ``pointer`` addresses."""
        return _ductrix.intArray_frompointer(pointer)


_ductrix.Pipefns_swigregister(Pipefns)
_ductrix.intArray_swigregister(intArray)

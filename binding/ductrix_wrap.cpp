// ductrix_wrap.cpp - the Python module _ductrix over class Pipefns.
//
// The module holds 79 functions (the function table at the end of this file,
// in its fixed order), 25 constants and the variable link cvar. Each kind of
// function is one body over a table: the plain operations, the 17 accessor
// pairs, the linked variables with their _get/_set functions, and the int
// array helper. Argument conversion, messages and pointer objects come from
// the runtime.
#include "runtime.h"

#include "pipefns.h"

#include <climits>
#include <cstdlib>
#include <new>

namespace {

// ===========================================================================
// Pointer types, in registry order
// ===========================================================================

rt_type types[] = {
    {"_p_Pipefns", "Pipefns *", NULL, NULL},
    {"_p_char", "char *", NULL, NULL},
    {"_p_int", "int *", "_p_intArray", NULL},   // an intArray * is an int * unchanged
    {"_p_intArray", "intArray *", NULL, NULL},
};
rt_type *const PIPEFNS = &types[0];
rt_type *const INT_POINTER = &types[2];
rt_type *const INT_ARRAY = &types[3];

// Operations called with None as their object run on this one. A Pipefns
// holds no data of its own, so every object gives the same result.
Pipefns none_handle;

// The object argument of a Pipefns operation, without raising.
inline bool as_pipefns(PyObject *o, Pipefns **out)
{
    rt_pointer_arg arg;
    if (rt_as_pointer(o, PIPEFNS, &arg) != RT_OK)
        return false;
    *out = arg.address ? (Pipefns *)arg.address : &none_handle;
    return true;
}

// ===========================================================================
// Plain operations: the object, then a fixed number of doubles
// ===========================================================================

struct Method {
    const char *name;
    int doubles;                 // double arguments after the object
    bool returns_none;
    double (*call)(Pipefns *, const double *);
};

constexpr Method methods[] = {
    {"Pipefns_testrun", 0, true, [](Pipefns *p, const double *) { p->testrun(); return 0.0; }},
    {"Pipefns_showmaindata", 0, true, [](Pipefns *p, const double *) { p->showmaindata(); return 0.0; }},
    {"Pipefns_density", 3, false, [](Pipefns *p, const double *v) { return p->density(v[0], v[1], v[2]); }},
    {"Pipefns_zfn", 5, false,
     [](Pipefns *p, const double *v) { return p->zfn(v[0], v[1], v[2], v[3], v[4]); }},
    {"Pipefns_ftspl", 2, false, [](Pipefns *p, const double *v) { return p->ftspl(v[0], v[1]); }},
    {"Pipefns_pavf1", 2, false, [](Pipefns *p, const double *v) { return p->pavf1(v[0], v[1]); }},
    {"Pipefns_pavf2", 2, false, [](Pipefns *p, const double *v) { return p->pavf2(v[0], v[1]); }},
    {"Pipefns_Flowfn", 0, false, [](Pipefns *p, const double *) { return p->Flowfn(); }},
    {"Pipefns_Pupfn", 0, false, [](Pipefns *p, const double *) { return p->Pupfn(); }},
    {"Pipefns_Pdownfn", 0, false, [](Pipefns *p, const double *) { return p->Pdownfn(); }},
    {"Pipefns_Lengfn", 0, false, [](Pipefns *p, const double *) { return p->Lengfn(); }},
    {"Pipefns_Diamfn", 0, false, [](Pipefns *p, const double *) { return p->Diamfn(); }},
};

template <size_t Row>
PyObject *method(PyObject *const *args, Py_ssize_t nargs)
{
    constexpr const Method &m = methods[Row];
    if (nargs != m.doubles + 1)
        return rt_argcount_error(args, nargs, m.doubles + 1, m.name);
    Pipefns *self;
    if (!as_pipefns(args[0], &self))
        return rt_argument_error(RT_TYPE_ERROR, m.name, 1, "Pipefns *");
    double values[5];
    for (int i = 0; i < m.doubles; ++i) {
        if (int status = rt_as_double(args[i + 1], &values[i]))
            return rt_argument_error(status, m.name, i + 2, "double");
    }
    double result = m.call(self, values);
    if (m.returns_none)
        Py_RETURN_NONE;
    return PyFloat_FromDouble(result);
}

// ===========================================================================
// textcolor: the object and zero to three ints, the rest defaulted
// ===========================================================================

PyObject *textcolor(PyObject *const *args, Py_ssize_t nargs)
{
    static const char *const prototypes[] = {
        "textcolor(Pipefns *,int,int,int)", "textcolor(Pipefns *,int,int)",
        "textcolor(Pipefns *,int)", "textcolor(Pipefns *)", NULL};
    int codes[3] = {WHITE, BRIGHT, BLACK};   // fg, attr, bg
    Pipefns *self;
    bool accepted = nargs >= 1 && nargs <= 4 && as_pipefns(args[0], &self);
    for (Py_ssize_t i = 1; accepted && i < nargs; ++i)
        accepted = rt_as_int(args[i], &codes[i - 1]) == RT_OK;
    if (!accepted)
        return rt_overload_error("Pipefns_textcolor", prototypes);
    self->textcolor(codes[0], codes[1], codes[2]);
    Py_RETURN_NONE;
}

// ===========================================================================
// asumitems: the sum of two ints, refused when it leaves the int range
// ===========================================================================

PyObject *asumitems(PyObject *const *args, Py_ssize_t nargs)
{
    const char *name = "Pipefns_asumitems";
    if (nargs != 3)
        return rt_argcount_error(args, nargs, 3, name);
    Pipefns *self;
    int terms[2];
    if (!as_pipefns(args[0], &self))
        return rt_argument_error(RT_TYPE_ERROR, name, 1, "Pipefns *");
    for (int i = 0; i < 2; ++i) {
        if (int status = rt_as_int(args[i + 1], &terms[i]))
            return rt_argument_error(status, name, i + 2, "int");
    }
    long long sum = ductrix_wide_sum(terms[0], terms[1]);
    if (sum < INT_MIN || sum > INT_MAX) {
        PyErr_Format(PyExc_OverflowError, "in method '%s', the sum %lld does not fit in type 'int'",
                     name, sum);
        return NULL;
    }
    return RT_INT_FROM_LONG(self->asumitems(terms[0], terms[1]));
}

// ===========================================================================
// Accessor pairs: read with the object alone, write with the object and a double
// ===========================================================================

struct Accessor {
    const char *name;
    const char *prototypes[3];   // for the overload message
    double (*get)(Pipefns *);
    void (*set)(Pipefns *, double);
};

#define ACCESSOR_PAIRS(X)                                                                      \
    X(Flow) X(HHV) X(TJpd) X(Pu) X(Pd) X(Diam) X(Leng) X(Deltah) X(Rough) X(TempC) X(Eta) X(SG) \
    X(N2) X(CO2) X(Dragf) X(Z) X(accuracy)

#define ACCESSOR_ROW(X)                                                         \
    {"Pipefns_" #X, {#X "(Pipefns *,double)", #X "(Pipefns *)", NULL},          \
     [](Pipefns *p) { return p->X(); }, [](Pipefns *p, double v) { p->X(v); }},
constexpr Accessor accessors[] = {ACCESSOR_PAIRS(ACCESSOR_ROW)};

#define ACCESSOR_INDEX(X) ACCESSOR_##X,
enum AccessorIndex { ACCESSOR_PAIRS(ACCESSOR_INDEX) ACCESSOR_COUNT };

template <size_t Row>
PyObject *accessor(PyObject *const *args, Py_ssize_t nargs)
{
    constexpr const Accessor &a = accessors[Row];
    Pipefns *self;
    double value;
    if (nargs == 1 && as_pipefns(args[0], &self))
        return PyFloat_FromDouble(a.get(self));
    if (nargs == 2 && as_pipefns(args[0], &self) && rt_as_double(args[1], &value) == RT_OK) {
        a.set(self, value);
        Py_RETURN_NONE;
    }
    return rt_overload_error(a.name, a.prototypes);
}

// ===========================================================================
// Linked variables: cvar, and a _get/_set pair for each Pipefns member
// ===========================================================================

#define LINKED_MEMBERS(X)                                                                       \
    X(_accuracy, double) X(i, int) X(j, int) X(k, int) X(_Flow, double) X(_HHV, double)         \
    X(_Pu, double) X(_Pd, double) X(_Diam, double) X(_Leng, double) X(_Deltah, double)          \
    X(_Rough, double) X(_Tabs, double) X(_Eta, double) X(_SG, double) X(_N2, double)            \
    X(_CO2, double) X(_Dragf, double) X(_Z, double)

#define STORAGE_double(v) &v, nullptr
#define STORAGE_int(v) nullptr, &v
#define VARIABLE_ROW(member, type) \
    {"Pipefns_" #member, "Pipefns::" #member, STORAGE_##type(Pipefns::member)},
// In link order: the variable linked last is found first.
const rt_variable linked_variables[] = {
    {"myglobal", "myglobal", &myglobal, nullptr},
    LINKED_MEMBERS(VARIABLE_ROW)
};

#define VARIABLE_INDEX(member, type) VARIABLE##member,
enum VariableIndex { VARIABLE_MYGLOBAL, LINKED_MEMBERS(VARIABLE_INDEX) VARIABLE_COUNT };

// _get ignores whatever arguments it is given.
template <size_t Row>
PyObject *variable_get(PyObject *const *, Py_ssize_t)
{
    return rt_variable_get(&linked_variables[Row]);
}

template <size_t Row>
PyObject *variable_set(PyObject *const *args, Py_ssize_t nargs)
{
    if (nargs != 1)
        return rt_argcount_error(args, nargs, 1, "set");
    if (rt_variable_set(&linked_variables[Row], args[0]) != 0)
        return NULL;
    Py_RETURN_NONE;
}

// ===========================================================================
// Object lifetime and class registration
// ===========================================================================

// A Pipefns holds no data, so it lives in the record of its block.
PyObject *new_pipefns(PyObject *const *args, Py_ssize_t nargs)
{
    if (nargs != 0)
        return rt_argcount_error(args, nargs, 0, "new_Pipefns");
    rt_block *block = rt_block_new_inline(sizeof(Pipefns));
    if (!block)
        return NULL;
    Pipefns *object = new (block->address) Pipefns();
    PyObject *result = rt_new_pointer(object, PIPEFNS, true, block, false);
    if (!result) {
        object->~Pipefns();
        rt_block_discard(block);
    }
    return result;
}

// delete_Pipefns and delete_intArray: refuse a block that was already
// released or that this module did not make, then take the own flag away
// from the pointer object and release the block once.
template <void (*Release)(void *)>
PyObject *delete_block(PyObject *const *args, Py_ssize_t nargs, const char *name, rt_type *type)
{
    if (nargs != 1)
        return rt_argcount_error(args, nargs, 1, name);
    rt_pointer_arg arg;
    if (rt_as_pointer(args[0], type, &arg) != RT_OK)
        return rt_argument_error(RT_TYPE_ERROR, name, 1, type->display);
    if (!arg.address)
        Py_RETURN_NONE;
    if (rt_check_block(arg, name, 1, type) != 0)
        return NULL;
    arg.object->own = 0;
    Release(arg.object->block->address);
    arg.object->block->address = NULL;
    Py_RETURN_NONE;
}

void release_pipefns(void *address)
{
    ((Pipefns *)address)->~Pipefns();   // its storage goes with its record
}

PyObject *delete_pipefns(PyObject *const *args, Py_ssize_t nargs)
{
    return delete_block<release_pipefns>(args, nargs, "delete_Pipefns", PIPEFNS);
}

template <size_t TypeIndex>
PyObject *swigregister(PyObject *const *args, Py_ssize_t nargs)
{
    if (nargs != 1)
        return rt_argcount_error(args, nargs, 1, "swigregister");
    rt_register_class(&types[TypeIndex], args[0]);
    Py_RETURN_NONE;
}

// ===========================================================================
// The int array: zero-filled blocks whose length and liveness are recorded
// ===========================================================================

PyObject *new_int_array(PyObject *const *args, Py_ssize_t nargs)
{
    const char *name = "new_intArray";
    if (nargs != 1)
        return rt_argcount_error(args, nargs, 1, name);
    size_t count;
    if (int status = rt_as_size_t(args[0], &count))
        return rt_argument_error(status, name, 1, "size_t");
    if (count > (size_t)PY_SSIZE_T_MAX / sizeof(int))
        return PyErr_NoMemory();
    // calloc: zero-filled without touching the pages of a large block.
    int *data = (int *)calloc(count ? count : 1, sizeof(int));
    if (!data)
        return PyErr_NoMemory();
    rt_block *block = rt_block_new(data, count);
    PyObject *result = block ? rt_new_pointer(data, INT_ARRAY, true, block, false) : NULL;
    if (!result) {
        free(data);
        if (block)
            rt_block_discard(block);
    }
    return result;
}

void release_int_array(void *address)
{
    free(address);
}

PyObject *delete_int_array(PyObject *const *args, Py_ssize_t nargs)
{
    return delete_block<release_int_array>(args, nargs, "delete_intArray", INT_ARRAY);
}

// Element `index` of a live array, or NULL with ValueError or IndexError set.
int *element(const rt_pointer_arg &array, size_t index, const char *name)
{
    if (rt_check_block(array, name, 1, INT_ARRAY) != 0)
        return NULL;
    const rt_block *block = array.object->block;
    if (index >= block->length) {
        PyErr_Format(PyExc_IndexError, "in method '%s', index %zu out of range for %zu elements",
                     name, index, block->length);
        return NULL;
    }
    return (int *)block->address + index;
}

PyObject *int_array_getitem(PyObject *const *args, Py_ssize_t nargs)
{
    const char *name = "intArray___getitem__";
    if (nargs != 2)
        return rt_argcount_error(args, nargs, 2, name);
    rt_pointer_arg array;
    size_t index;
    if (rt_as_pointer(args[0], INT_ARRAY, &array) != RT_OK)
        return rt_argument_error(RT_TYPE_ERROR, name, 1, "intArray *");
    if (int status = rt_as_size_t(args[1], &index))
        return rt_argument_error(status, name, 2, "size_t");
    int *e = element(array, index, name);
    return e ? RT_INT_FROM_LONG(*e) : NULL;
}

PyObject *int_array_setitem(PyObject *const *args, Py_ssize_t nargs)
{
    const char *name = "intArray___setitem__";
    if (nargs != 3)
        return rt_argcount_error(args, nargs, 3, name);
    rt_pointer_arg array;
    size_t index;
    int value;
    if (rt_as_pointer(args[0], INT_ARRAY, &array) != RT_OK)
        return rt_argument_error(RT_TYPE_ERROR, name, 1, "intArray *");
    if (int status = rt_as_size_t(args[1], &index))
        return rt_argument_error(status, name, 2, "size_t");
    if (int status = rt_as_int(args[2], &value))
        return rt_argument_error(status, name, 3, "int");
    int *e = element(array, index, name);
    if (!e)
        return NULL;
    *e = value;
    Py_RETURN_NONE;
}

// The views share the block record of the pointer object they come from.
template <size_t FromIndex, size_t ToIndex, bool Wrap>
PyObject *int_array_view(PyObject *const *args, Py_ssize_t nargs, const char *name)
{
    if (nargs != 1)
        return rt_argcount_error(args, nargs, 1, name);
    rt_pointer_arg from;
    if (rt_as_pointer(args[0], &types[FromIndex], &from) != RT_OK)
        return rt_argument_error(RT_TYPE_ERROR, name, 1, types[FromIndex].display);
    return rt_new_pointer(from.address, &types[ToIndex], false,
                          from.object ? from.object->block : NULL, Wrap);
}

PyObject *int_array_cast(PyObject *const *args, Py_ssize_t nargs)
{
    return int_array_view<3, 2, false>(args, nargs, "intArray_cast");
}

PyObject *int_array_frompointer(PyObject *const *args, Py_ssize_t nargs)
{
    return int_array_view<2, 3, true>(args, nargs, "intArray_frompointer");
}

// ===========================================================================
// The function table, in its fixed order
// ===========================================================================

#define METHOD(row) RT_FUNCTION(methods[row].name, method<row>)
#define ACCESSOR_FUNCTION(X) RT_FUNCTION("Pipefns_" #X, accessor<ACCESSOR_##X>),
#define GET_SET_FUNCTIONS(member, type)                                     \
    RT_FUNCTION("Pipefns_" #member "_get", variable_get<VARIABLE##member>), \
    RT_FUNCTION("Pipefns_" #member "_set", variable_set<VARIABLE##member>),

PyMethodDef functions[] = {
    RT_FUNCTION("new_Pipefns", new_pipefns),
    RT_FUNCTION("delete_Pipefns", delete_pipefns),
    METHOD(0), METHOD(1), METHOD(2), METHOD(3), METHOD(4), METHOD(5),
    METHOD(6), METHOD(7), METHOD(8), METHOD(9), METHOD(10), METHOD(11),
    RT_FUNCTION("Pipefns_textcolor", textcolor),
    RT_FUNCTION("Pipefns_asumitems", asumitems),
    ACCESSOR_PAIRS(ACCESSOR_FUNCTION)
    LINKED_MEMBERS(GET_SET_FUNCTIONS)
    RT_FUNCTION("Pipefns_swigregister", swigregister<0>),
    RT_FUNCTION("new_intArray", new_int_array),
    RT_FUNCTION("delete_intArray", delete_int_array),
    RT_FUNCTION("intArray___getitem__", int_array_getitem),
    RT_FUNCTION("intArray___setitem__", int_array_setitem),
    RT_FUNCTION("intArray_cast", int_array_cast),
    RT_FUNCTION("intArray_frompointer", int_array_frompointer),
    RT_FUNCTION("intArray_swigregister", swigregister<3>),
    {NULL, NULL, 0, NULL},
};
static_assert(sizeof methods / sizeof methods[0] == 12, "every plain operation has a METHOD row");
static_assert(sizeof functions / sizeof functions[0] == 79 + 1, "79 functions and the end mark");

// ===========================================================================
// Constants
// ===========================================================================

struct FloatConstant {
    const char *name;
    double value;
};
struct IntConstant {
    const char *name;
    long value;
};

#define CONSTANT(name) {#name, name}
const FloatConstant float_constants[] = {
    CONSTANT(_a0), CONSTANT(_a1), CONSTANT(_a2), CONSTANT(_a4), CONSTANT(_a5), CONSTANT(_a6),
    CONSTANT(_a7), CONSTANT(_a8), CONSTANT(_a9), CONSTANT(PCONV), CONSTANT(TCONV),
};
const IntConstant int_constants[] = {
    CONSTANT(BRIGHT), CONSTANT(DIM), CONSTANT(UNDERLINE), CONSTANT(BLINK), CONSTANT(REVERSE),
    CONSTANT(HIDDEN), CONSTANT(BLACK), CONSTANT(RED), CONSTANT(GREEN), CONSTANT(YELLOW),
    CONSTANT(BLUE), CONSTANT(MAGENTA), CONSTANT(CYAN), CONSTANT(WHITE),
};

int set_constant(PyObject *dict, const char *name, PyObject *value)
{
    int status = value ? PyDict_SetItemString(dict, name, value) : -1;
    Py_XDECREF(value);
    return status;
}

// ===========================================================================
// Initialisation: the module, the registry, the constants, cvar
// ===========================================================================

PyObject *initialise()
{
    PyObject *module = rt_module_create("_ductrix", functions);
    if (!module)
        return NULL;
    PyObject *dict = PyModule_GetDict(module);
    if (rt_join_registry(types, sizeof types / sizeof types[0]) < 0)
        goto fail;
    for (const FloatConstant &c : float_constants) {
        if (set_constant(dict, c.name, PyFloat_FromDouble(c.value)) < 0)
            goto fail;
    }
    for (const IntConstant &c : int_constants) {
        if (set_constant(dict, c.name, RT_INT_FROM_LONG(c.value)) < 0)
            goto fail;
    }
    if (set_constant(dict, "cvar", rt_link_new(linked_variables, VARIABLE_COUNT)) < 0)
        goto fail;
    return module;
fail:
    Py_DECREF(module);
    return NULL;
}

}  // namespace

#if RT_PY3
extern "C" __attribute__((visibility("default"))) PyObject *PyInit__ductrix(void)
{
    return initialise();
}
#else
// Python 2's PyMODINIT_FUNC does not export the symbol under hidden visibility.
extern "C" __attribute__((visibility("default"))) void init_ductrix(void)
{
    PyObject *module = initialise();   // Python 2 keeps it in sys.modules
    Py_XDECREF(module);
}
#endif

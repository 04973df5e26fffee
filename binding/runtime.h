// runtime.h - the binding runtime: what every wrapped function needs and
// nothing that knows about Pipefns.
//
//   - Python 2 / 3 differences: module creation, int vs long, the calling
//     convention (METH_FASTCALL where the interpreter has it);
//   - argument conversion, one routine per C type, and the messages of a
//     refused call;
//   - pointer objects (type "PySwigObject"): an address, its pointer type and
//     an own flag, plus the record of the block the address points into;
//   - the type table, the process-wide registry "swig_runtime_data4" and
//     class registration;
//   - the variable link (type "swigvarlink") behind the module's cvar.
#ifndef DUCTRIX_RUNTIME_H
#define DUCTRIX_RUNTIME_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <cstddef>

#if PY_MAJOR_VERSION >= 3
#define RT_PY3 1
#define RT_INT_FROM_LONG PyLong_FromLong
#else
#define RT_PY3 0
#define RT_INT_FROM_LONG PyInt_FromLong
#endif

// ---------------------------------------------------------------------------
// Calling convention. Every wrapped function is written once as a body over
// the positional arguments as an array; rt_entry adapts it to the fastest
// convention the interpreter offers. Neither accepts keyword arguments: the
// interpreter refuses them before the function is entered.
// ---------------------------------------------------------------------------
typedef PyObject *(*rt_body)(PyObject *const *args, Py_ssize_t nargs);

#if defined(METH_FASTCALL) && PY_VERSION_HEX >= 0x03070000
#define RT_CALLING METH_FASTCALL
template <rt_body Body>
PyObject *rt_entry(PyObject *, PyObject *const *args, Py_ssize_t nargs)
{
    return Body(args, nargs);
}
#else
#define RT_CALLING METH_VARARGS
template <rt_body Body>
PyObject *rt_entry(PyObject *, PyObject *args)
{
    return Body(&PyTuple_GET_ITEM(args, 0), PyTuple_GET_SIZE(args));
}
#endif

// One row of a module function table.
#define RT_FUNCTION(name, body) \
    { name, (PyCFunction)(void (*)(void))&rt_entry<body>, RT_CALLING, NULL }

// ---------------------------------------------------------------------------
// Pointer types, blocks and pointer objects.
// ---------------------------------------------------------------------------
struct rt_type {
    const char *name;            // "_p_Pipefns": ends the str form of a pointer object
    const char *display;         // "Pipefns *": repr, messages, leak message
    const char *accepts;         // name of one more type whose address is taken unchanged, or NULL
    PyObject *cls;               // class registered for this type, or NULL
};

// Record of a block that the binding allocated. Every pointer object that
// carries an address into the block shares the record, so each of them sees
// at once when the block is released, and nothing is released twice. A small
// object can live in the record itself (rt_block_new_inline): its storage
// then goes when the object has been released and no pointer object is left.
enum { RT_INLINE_STORAGE = 16 };
struct rt_block {
    Py_ssize_t refs;             // pointer objects holding this record
    void *address;               // the block, or NULL once it has been released
    size_t length;               // number of elements
    bool is_inline;              // the block is `storage`
    alignas(16) unsigned char storage[RT_INLINE_STORAGE];
};

struct rt_pointer_object {
    PyObject_HEAD
    void *address;
    rt_type *type;
    int own;                     // this object releases the block when it goes away
    rt_block *block;             // NULL when the address did not come from this binding
};

// A pointer argument after conversion. `keep` holds the pointer object found
// through a `this` attribute for as long as the call runs.
struct rt_pointer_arg {
    void *address = nullptr;
    rt_pointer_object *object = nullptr;
    PyObject *keep = nullptr;
    rt_pointer_arg() = default;
    rt_pointer_arg(const rt_pointer_arg &) = delete;
    rt_pointer_arg &operator=(const rt_pointer_arg &) = delete;
    ~rt_pointer_arg() { Py_XDECREF(keep); }
};

extern PyTypeObject *rt_pointer_type;

// A record for `length` elements at `address`; or for an object of `size`
// bytes (at most RT_INLINE_STORAGE) stored in the record. NULL with
// MemoryError set when no record can be had.
rt_block *rt_block_new(void *address, size_t length);
rt_block *rt_block_new_inline(size_t size);
// Give back a record that no pointer object has taken.
void rt_block_discard(rt_block *block);

// A pointer result: None for a null address, else a pointer object; with
// `wrap`, an instance of the class registered for the type when there is one.
PyObject *rt_new_pointer(void *address, rt_type *type, bool own, rt_block *block, bool wrap);

// Attach `cls` to `type` (replacing an earlier class).
void rt_register_class(rt_type *type, PyObject *cls);

// ---------------------------------------------------------------------------
// Argument conversion: 0 on success, else the error kind of the refusal. The
// value is written only on success; no Python error is left pending.
// ---------------------------------------------------------------------------
enum rt_status { RT_OK = 0, RT_TYPE_ERROR, RT_OVERFLOW_ERROR };

int rt_as_double_slow(PyObject *o, double *out);
inline int rt_as_double(PyObject *o, double *out)
{
    if (PyFloat_CheckExact(o)) {
        *out = PyFloat_AS_DOUBLE(o);
        return RT_OK;
    }
    return rt_as_double_slow(o, out);
}
int rt_as_int(PyObject *o, int *out);
int rt_as_size_t(PyObject *o, size_t *out);

// None gives the null address; a pointer object is used directly; any other
// object is searched for a `this` attribute that is or carries one. Only a
// pointer object whose type is `type`, or one that `type` accepts, is taken.
int rt_as_pointer_slow(PyObject *o, rt_type *type, rt_pointer_arg *out);
inline int rt_as_pointer(PyObject *o, rt_type *type, rt_pointer_arg *out)
{
    if (Py_TYPE(o) == rt_pointer_type && ((rt_pointer_object *)o)->type == type) {
        out->object = (rt_pointer_object *)o;
        out->address = out->object->address;
        return RT_OK;
    }
    return rt_as_pointer_slow(o, type, out);
}

// ---------------------------------------------------------------------------
// Messages. Each raises and returns NULL.
// ---------------------------------------------------------------------------
// "in method 'F', argument N of type 'T'", as TypeError or OverflowError by status.
PyObject *rt_argument_error(int status, const char *function, int argument, const char *ctype);
// NotImplementedError "Wrong number of arguments for overloaded function 'F'. ..."
// with the prototypes of the NULL-terminated list.
PyObject *rt_overload_error(const char *function, const char *const *prototypes);
// The interpreter's own argument-count TypeError: the arguments are handed to
// the tuple parser with the format of `expected` "O" letters and ":name".
PyObject *rt_argcount_error(PyObject *const *args, Py_ssize_t nargs, int expected, const char *name);
// A block argument that cannot be used: None, released, or not made by this
// binding. ValueError in the style of the argument message; 0 when usable.
int rt_block_error(const rt_pointer_arg &arg, const char *function, int argument,
                   const rt_type *type);
inline int rt_check_block(const rt_pointer_arg &arg, const char *function, int argument,
                          const rt_type *type)
{
    if (arg.object && arg.object->block && arg.object->block->address)
        return 0;
    return rt_block_error(arg, function, argument, type);
}

// ---------------------------------------------------------------------------
// Linked variables and the link object.
// ---------------------------------------------------------------------------
struct rt_variable {
    const char *link_name;       // attribute of cvar, "Pipefns__Flow"
    const char *c_name;          // for messages, "Pipefns::_Flow"
    double *as_double;           // exactly one of these two is set
    int *as_int;
};

PyObject *rt_variable_get(const rt_variable *v);
int rt_variable_set(const rt_variable *v, PyObject *value);   // 0 stored, 1 refused (TypeError set)

// The one link object of the process, over `count` variables linked in order.
PyObject *rt_link_new(const rt_variable *variables, size_t count);

// ---------------------------------------------------------------------------
// Module set-up.
// ---------------------------------------------------------------------------
// Create the module from its function table, without documentation string.
PyObject *rt_module_create(const char *name, PyMethodDef *functions);
// Ready the runtime's types and join (or create) the registry with this
// module's type table. 0 on success.
int rt_join_registry(rt_type *types, size_t count);

#endif

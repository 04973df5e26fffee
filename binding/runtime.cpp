// runtime.cpp - pointer objects, type registry, argument conversion and
// messages, the variable link, and the Python 2 / 3 differences.
#include "runtime.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

PyObject *this_name;             // interned "this"
PyObject *empty_tuple;

PyObject *string_from(const char *s)
{
#if RT_PY3
    return PyUnicode_FromString(s);
#else
    return PyString_FromString(s);
#endif
}

// The pending exception, kept aside while code that may raise runs in a
// deallocator.
struct saved_error {
#if PY_VERSION_HEX >= 0x030C0000
    PyObject *exc = PyErr_GetRaisedException();
    ~saved_error() { PyErr_SetRaisedException(exc); }
#else
    PyObject *type, *value, *traceback;
    saved_error() { PyErr_Fetch(&type, &value, &traceback); }
    ~saved_error() { PyErr_Restore(type, value, traceback); }
#endif
};

}  // namespace

// ===========================================================================
// Blocks
// ===========================================================================

// Records come and go with every new object, so the freed ones are kept on a
// list (linked through `address`) for the next.
static rt_block *spare_records;
static int spare_count;
enum { SPARE_RECORDS_KEPT = 256 };

static rt_block *block_alloc()
{
    rt_block *b = spare_records;
    if (b) {
        spare_records = (rt_block *)b->address;
        spare_count--;
    } else if (!(b = (rt_block *)PyObject_Malloc(sizeof(rt_block)))) {
        PyErr_NoMemory();
        return NULL;
    }
    b->refs = 0;
    return b;
}

void rt_block_discard(rt_block *b)
{
    if (spare_count < SPARE_RECORDS_KEPT) {
        b->address = spare_records;
        spare_records = b;
        spare_count++;
    } else {
        PyObject_Free(b);
    }
}

rt_block *rt_block_new(void *address, size_t length)
{
    rt_block *b = block_alloc();
    if (b) {
        b->address = address;
        b->length = length;
        b->is_inline = false;
    }
    return b;
}

rt_block *rt_block_new_inline(size_t size)
{
    if (size > RT_INLINE_STORAGE) {
        PyErr_SetString(PyExc_SystemError, "object too large for its record");
        return NULL;
    }
    rt_block *b = block_alloc();
    if (b) {
        b->address = b->storage;
        b->length = 1;
        b->is_inline = true;
    }
    return b;
}

// An object stored in its record that nobody released (its owner was
// disowned) stays, with its record, for whoever holds its address.
static void block_release_ref(rt_block *b)
{
    if (b && --b->refs == 0 && !(b->is_inline && b->address))
        rt_block_discard(b);
}

// ===========================================================================
// Pointer objects
// ===========================================================================

// The type objects are filled in by ready_types(), field by field, which reads
// the same on every interpreter version.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
static PyTypeObject pointer_type_object = {PyVarObject_HEAD_INIT(NULL, 0)};
static PyTypeObject link_type_object = {PyVarObject_HEAD_INIT(NULL, 0)};
#pragma GCC diagnostic pop
PyTypeObject *rt_pointer_type = &pointer_type_object;

static PyObject *new_pointer_object(void *address, rt_type *type, bool own, rt_block *block)
{
    rt_pointer_object *p = PyObject_New(rt_pointer_object, rt_pointer_type);
    if (!p)
        return NULL;
    p->address = address;
    p->type = type;
    p->own = own;
    p->block = block;
    if (block)
        block->refs++;
    return (PyObject *)p;
}

// An owning pointer object is going away: release what it owns through its
// class's __swig_destroy__, or report the leak when there is none. The
// destroy function gets a non-owning stand-in that shares the block record,
// so it cannot trigger this path again.
static void release_owned(rt_pointer_object *p)
{
    saved_error keep;
    PyObject *destroy = NULL;
    if (p->type->cls) {
        destroy = PyObject_GetAttrString(p->type->cls, "__swig_destroy__");
        if (!destroy)
            PyErr_Clear();
    }
    if (!destroy) {
        printf("swig/python detected a memory leak of type '%s', no destructor found.\n",
               p->type->display);
        return;
    }
    PyObject *stand_in = new_pointer_object(p->address, p->type, false, p->block);
    PyObject *result = stand_in ? PyObject_CallFunctionObjArgs(destroy, stand_in, NULL) : NULL;
    if (!result)
        PyErr_WriteUnraisable(destroy);
    Py_XDECREF(result);
    Py_XDECREF(stand_in);
    Py_DECREF(destroy);
}

static void pointer_dealloc(PyObject *self)
{
    rt_pointer_object *p = (rt_pointer_object *)self;
    // A block that was already released (through another object) is not released again.
    if (p->own && p->address && (!p->block || p->block->address))
        release_owned(p);
    block_release_ref(p->block);
    PyObject_Del(self);
}

static PyObject *pointer_repr(PyObject *self)
{
    rt_pointer_object *p = (rt_pointer_object *)self;
    char text[256];
    snprintf(text, sizeof text, "<Swig Object of type '%s' at 0x%lx>", p->type->display,
             (unsigned long)(size_t)p->address);
    return string_from(text);
}

static PyObject *pointer_str(PyObject *self)
{
    rt_pointer_object *p = (rt_pointer_object *)self;
    char text[256];
    snprintf(text, sizeof text, "_%lx%s", (unsigned long)(size_t)p->address, p->type->name);
    return string_from(text);
}

static PyObject *pointer_int(PyObject *self)
{
    return PyLong_FromVoidPtr(((rt_pointer_object *)self)->address);
}

// own() reads the own flag; own(flag) sets it and returns the previous value.
static PyObject *pointer_own(PyObject *self, PyObject *args)
{
    rt_pointer_object *p = (rt_pointer_object *)self;
    PyObject *flag = NULL;
    if (!PyArg_ParseTuple(args, "|O:own", &flag))
        return NULL;
    PyObject *previous = PyBool_FromLong(p->own);
    if (flag) {
        int truth = PyObject_IsTrue(flag);
        if (truth < 0) {
            Py_DECREF(previous);
            return NULL;
        }
        p->own = truth;
    }
    return previous;
}

static PyObject *pointer_disown(PyObject *self, PyObject *)
{
    ((rt_pointer_object *)self)->own = 0;
    Py_RETURN_NONE;
}

static PyObject *pointer_acquire(PyObject *self, PyObject *)
{
    ((rt_pointer_object *)self)->own = 1;
    Py_RETURN_NONE;
}

static PyMethodDef pointer_methods[] = {
    {"own", pointer_own, METH_VARARGS, "own() -> bool; own(flag) sets the own flag, returns the old one"},
    {"disown", pointer_disown, METH_NOARGS, "clear the own flag"},
    {"acquire", pointer_acquire, METH_NOARGS, "set the own flag"},
    {NULL, NULL, 0, NULL}};

static PyNumberMethods pointer_number;

PyObject *rt_new_pointer(void *address, rt_type *type, bool own, rt_block *block, bool wrap)
{
    if (!address)
        Py_RETURN_NONE;
    PyObject *pointer = new_pointer_object(address, type, own, block);
    if (!pointer || !wrap || !type->cls)
        return pointer;

    // An instance of the registered class, made without running its
    // initialiser, with the pointer object as `this`.
    PyObject *cls = type->cls, *instance = NULL;
#if !RT_PY3
    if (PyClass_Check(cls)) {
        PyObject *dict = PyDict_New();
        if (dict && PyDict_SetItem(dict, this_name, pointer) == 0)
            instance = PyInstance_NewRaw(cls, dict);
        Py_XDECREF(dict);
    } else
#endif
    if (PyType_Check(cls)) {
        PyTypeObject *t = (PyTypeObject *)cls;
        instance = t->tp_new ? t->tp_new(t, empty_tuple, NULL) : NULL;
        if (instance && PyObject_SetAttr(instance, this_name, pointer) < 0)
            Py_CLEAR(instance);
    }
    if (!instance) {
        PyErr_Clear();
        return pointer;
    }
    Py_DECREF(pointer);
    return instance;
}

void rt_register_class(rt_type *type, PyObject *cls)
{
    PyObject *old = type->cls;
    Py_INCREF(cls);
    type->cls = cls;
    Py_XDECREF(old);
}

// ===========================================================================
// Argument conversion
// ===========================================================================

int rt_as_double_slow(PyObject *o, double *out)
{
    if (PyFloat_Check(o)) {
        *out = PyFloat_AS_DOUBLE(o);
        return RT_OK;
    }
#if !RT_PY3
    if (PyInt_Check(o)) {
        *out = (double)PyInt_AS_LONG(o);
        return RT_OK;
    }
#endif
    if (PyLong_Check(o)) {
        double v = PyLong_AsDouble(o);
        if (v == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return RT_TYPE_ERROR;
        }
        *out = v;
        return RT_OK;
    }
    return RT_TYPE_ERROR;
}

int rt_as_int(PyObject *o, int *out)
{
    long v;
#if !RT_PY3
    if (PyInt_Check(o)) {
        v = PyInt_AS_LONG(o);
    } else
#endif
    if (PyLong_Check(o)) {
        int overflow;
        v = PyLong_AsLongAndOverflow(o, &overflow);
        if (overflow)
            return RT_TYPE_ERROR;
        if (v == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return RT_TYPE_ERROR;
        }
    } else {
        return RT_TYPE_ERROR;
    }
    if (v < INT_MIN || v > INT_MAX)
        return RT_TYPE_ERROR;
    *out = (int)v;
    return RT_OK;
}

// An int that is negative is an overflow; a long that does not fit is the
// wrong type. On Python 3 an int is a value that fits in a C long.
int rt_as_size_t(PyObject *o, size_t *out)
{
#if RT_PY3
    if (!PyLong_Check(o))
        return RT_TYPE_ERROR;
    int overflow;
    long v = PyLong_AsLongAndOverflow(o, &overflow);
    if (!overflow) {
        if (v == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return RT_TYPE_ERROR;
        }
        if (v < 0)
            return RT_OVERFLOW_ERROR;
        *out = (size_t)v;
        return RT_OK;
    }
    if (overflow < 0)
        return RT_TYPE_ERROR;
    size_t u = PyLong_AsSize_t(o);
#else
    if (PyInt_Check(o)) {
        long v = PyInt_AS_LONG(o);
        if (v < 0)
            return RT_OVERFLOW_ERROR;
        *out = (size_t)v;
        return RT_OK;
    }
    if (!PyLong_Check(o))
        return RT_TYPE_ERROR;
    size_t u = PyLong_AsUnsignedLong(o);
#endif
    if (u == (size_t)-1 && PyErr_Occurred()) {
        PyErr_Clear();
        return RT_TYPE_ERROR;
    }
    *out = u;
    return RT_OK;
}

static bool type_accepts(const rt_type *required, const rt_type *found)
{
    // Types of another module on this runtime are matched by name.
    return found == required || strcmp(found->name, required->name) == 0 ||
           (required->accepts && strcmp(required->accepts, found->name) == 0);
}

int rt_as_pointer_slow(PyObject *o, rt_type *type, rt_pointer_arg *out)
{
    if (o == Py_None) {
        out->address = NULL;
        out->object = NULL;
        return RT_OK;
    }
    // Follow `this` attributes a few levels deep; a cycle ends in a refusal.
    PyObject *held = NULL;
    for (int depth = 0; depth < 16 && Py_TYPE(o) != rt_pointer_type; ++depth) {
        PyObject *next = PyObject_GetAttr(o, this_name);
        if (!next) {
            PyErr_Clear();
            break;
        }
        Py_XDECREF(held);
        held = o = next;
    }
    if (Py_TYPE(o) != rt_pointer_type || !type_accepts(type, ((rt_pointer_object *)o)->type)) {
        Py_XDECREF(held);
        return RT_TYPE_ERROR;
    }
    out->object = (rt_pointer_object *)o;
    out->address = out->object->address;
    Py_XDECREF(out->keep);
    out->keep = held;
    return RT_OK;
}

// ===========================================================================
// Messages
// ===========================================================================

namespace {

// The messages of refused calls are few and fixed: each is made once and
// kept, so that a refusal costs little more than raising. A message is known
// by the addresses of the (static) texts it is made from and a number.
struct message_key {
    const void *text;
    long number;
    const void *detail;
    bool operator==(const message_key &o) const
    {
        return text == o.text && number == o.number && detail == o.detail;
    }
};
struct message_key_hash {
    size_t operator()(const message_key &k) const
    {
        return std::hash<const void *>()(k.text) ^ (std::hash<const void *>()(k.detail) << 1) ^
               (size_t)k.number * 0x9e3779b97f4a7c15ULL;
    }
};
// Allocated once and never destroyed: the strings live as long as the
// process, and a static destructor at exit would drop the map's nodes while
// the strings still hang off them, which leak checkers count as lost.
typedef std::unordered_map<message_key, PyObject *, message_key_hash> message_cache;
message_cache &messages = *new message_cache();

template <typename Build>
void raise_message(PyObject *kind, const message_key &key, Build build)
{
    auto found = messages.find(key);
    if (found == messages.end()) {
        PyObject *text = string_from(build().c_str());
        if (!text)
            return;
        found = messages.emplace(key, text).first;
    }
    PyErr_SetObject(kind, found->second);
}

}  // namespace

PyObject *rt_argument_error(int status, const char *function, int argument, const char *ctype)
{
    raise_message(status == RT_OVERFLOW_ERROR ? PyExc_OverflowError : PyExc_TypeError,
                  {function, argument, ctype}, [&] {
                      return std::string("in method '") + function + "', argument " +
                             std::to_string(argument) + " of type '" + ctype + "'";
                  });
    return NULL;
}

PyObject *rt_overload_error(const char *function, const char *const *prototypes)
{
    raise_message(PyExc_NotImplementedError, {function, -1, prototypes}, [&] {
        std::string text = "Wrong number of arguments for overloaded function '";
        text += function;
        text += "'.\n  Possible C/C++ prototypes are:\n";
        for (const char *const *p = prototypes; *p; ++p) {
            text += "    ";
            text += *p;
            text += "\n";
        }
        return text;
    });
    return NULL;
}

PyObject *rt_argcount_error(PyObject *const *args, Py_ssize_t nargs, int expected, const char *name)
{
    char format[128];
    int n = 0;
    for (; n < expected && n < 8; ++n)
        format[n] = 'O';
    snprintf(format + n, sizeof format - n, ":%s", name);

    PyObject *tuple = PyTuple_New(nargs);
    if (!tuple)
        return NULL;
    for (Py_ssize_t i = 0; i < nargs; ++i) {
        Py_INCREF(args[i]);
        PyTuple_SET_ITEM(tuple, i, args[i]);
    }
    PyObject *slot[8];
    int parsed = PyArg_ParseTuple(tuple, format, &slot[0], &slot[1], &slot[2], &slot[3],
                                  &slot[4], &slot[5], &slot[6], &slot[7]);
    Py_DECREF(tuple);
    if (parsed)
        PyErr_Format(PyExc_SystemError, "%s: argument count accepted unexpectedly", name);
    return NULL;
}

int rt_block_error(const rt_pointer_arg &arg, const char *function, int argument,
                   const rt_type *type)
{
    const char *problem = NULL;
    if (!arg.object)
        problem = "is None (a null pointer)";
    else if (!arg.object->block)
        problem = "was not made by this module";
    else if (!arg.object->block->address)
        problem = "was already released";
    if (!problem)
        return 0;
    PyErr_Format(PyExc_ValueError, "in method '%s', argument %d of type '%s' %s", function,
                 argument, type->display, problem);
    return -1;
}

// ===========================================================================
// Linked variables and the link object
// ===========================================================================

PyObject *rt_variable_get(const rt_variable *v)
{
    if (v->as_double)
        return PyFloat_FromDouble(*v->as_double);
    return RT_INT_FROM_LONG(*v->as_int);
}

int rt_variable_set(const rt_variable *v, PyObject *value)
{
    // Convert the whole value before storing, so a refusal leaves it as it was.
    if (v->as_double) {
        double d;
        if (rt_as_double(value, &d) == RT_OK) {
            *v->as_double = d;
            return 0;
        }
    } else {
        int i;
        if (rt_as_int(value, &i) == RT_OK) {
            *v->as_int = i;
            return 0;
        }
    }
    raise_message(PyExc_TypeError, {v, -2, NULL}, [&] {
        return std::string("in variable '") + v->c_name + "' of type '" +
               (v->as_double ? "double" : "int") + "'";
    });
    return 1;
}

namespace {

struct link_object {
    PyObject_HEAD
    const rt_variable *variables;
    size_t count;
    PyObject *positions;         // link name -> position in `variables`
};

PyObject *the_link;              // the runtime's own reference

PyObject *unknown_variable()
{
    PyErr_SetString(PyExc_NameError, "Unknown C global variable");
    return NULL;
}

// The linked variable called `name`, or NULL (no Python error set).
const rt_variable *find_variable(PyObject *self, PyObject *name)
{
    link_object *link = (link_object *)self;
    PyObject *position = PyDict_GetItem(link->positions, name);
    if (!position)
        return NULL;
#if RT_PY3
    return &link->variables[PyLong_AsLong(position)];
#else
    return &link->variables[PyInt_AS_LONG(position)];
#endif
}

PyObject *link_getattro(PyObject *self, PyObject *name)
{
    if (const rt_variable *v = find_variable(self, name)) {
        PyObject *value = rt_variable_get(v);
        if (value || PyErr_Occurred())
            return value;
        return unknown_variable();
    }
#if RT_PY3
    // Python 3's isinstance, help and inspect read special names such as
    // __class__ and expect the ordinary answer; every other name is the link's.
    if (PyUnicode_Check(name)) {
        Py_ssize_t n = PyUnicode_GetLength(name);
        if (n > 4 && PyUnicode_READ_CHAR(name, 0) == '_' && PyUnicode_READ_CHAR(name, 1) == '_' &&
            PyUnicode_READ_CHAR(name, n - 2) == '_' && PyUnicode_READ_CHAR(name, n - 1) == '_')
            return PyObject_GenericGetAttr(self, name);
    }
#endif
    return unknown_variable();
}

int link_setattro(PyObject *self, PyObject *name, PyObject *value)
{
    const rt_variable *v = find_variable(self, name);
    if (!v) {
        unknown_variable();
        return -1;
    }
    if (!value) {
        PyErr_Format(PyExc_AttributeError, "linked variable '%s' cannot be deleted", v->link_name);
        return -1;
    }
    if (rt_variable_set(v, value) == 0)
        return 0;
    if (!PyErr_Occurred())
        unknown_variable();
    return -1;
}

PyObject *link_repr(PyObject *)
{
    return string_from("<Swig global variables>");
}

// "(" and the link names, the variable linked last first, then ")".
std::string link_names(PyObject *self)
{
    link_object *link = (link_object *)self;
    std::string text = "(";
    for (size_t i = link->count; i-- > 0;) {
        text += link->variables[i].link_name;
        if (i > 0)
            text += ", ";
    }
    return text + ")";
}

PyObject *link_str(PyObject *self)
{
    return string_from(link_names(self).c_str());
}

#if !RT_PY3
int link_print(PyObject *self, FILE *fp, int)
{
    fprintf(fp, "Swig global variables %s\n", link_names(self).c_str());
    return 0;
}
#endif

void link_dealloc(PyObject *self)
{
    Py_XDECREF(((link_object *)self)->positions);
    PyObject_Del(self);
}

}  // namespace

PyObject *rt_link_new(const rt_variable *variables, size_t count)
{
    if (the_link) {
        PyErr_SetString(PyExc_SystemError, "the variable link exists already");
        return NULL;
    }
    link_object *link = PyObject_New(link_object, &link_type_object);
    if (!link)
        return NULL;
    link->variables = variables;
    link->count = count;
    link->positions = PyDict_New();
    for (size_t i = 0; link->positions && i < count; ++i) {
        PyObject *position = RT_INT_FROM_LONG((long)i);
        if (!position || PyDict_SetItemString(link->positions, variables[i].link_name, position) < 0)
            Py_CLEAR(link->positions);
        Py_XDECREF(position);
    }
    if (!link->positions) {
        Py_DECREF(link);
        return NULL;
    }
    Py_INCREF(link);
    the_link = (PyObject *)link;
    return (PyObject *)link;
}

// ===========================================================================
// Module creation, types and the registry
// ===========================================================================

PyObject *rt_module_create(const char *name, PyMethodDef *functions)
{
#if RT_PY3
    static PyModuleDef definition = {PyModuleDef_HEAD_INIT, NULL, NULL, -1, NULL,
                                     NULL, NULL, NULL, NULL};
    definition.m_name = name;
    definition.m_methods = functions;
    return PyModule_Create(&definition);
#else
    PyObject *module = Py_InitModule4(name, functions, NULL, NULL, PYTHON_API_VERSION);
    Py_XINCREF(module);          // borrowed on Python 2
    return module;
#endif
}

namespace {

// What the registry's "type_pointer" holds: shared by every module built on
// this runtime in the process, so that their pointer objects are one type.
struct type_table {
    rt_type *types;
    size_t count;
    type_table *next;
};

struct registry {
    unsigned long layout;        // changes whenever this struct or rt_pointer_object does
    PyTypeObject *pointer_type;
    type_table *tables;          // every joined module's types, newest first
};

const unsigned long registry_layout = 0x64780001UL;
const char registry_module[] = "swig_runtime_data4";
const char registry_attribute[] = "type_pointer";
#if RT_PY3
const char registry_capsule[] = "swig_runtime_data4.type_pointer";
#else
// A PyCObject has no name; its description pointer carries this mark instead.
void *const registry_mark = (void *)registry_layout;
#endif

registry own_registry = {registry_layout, &pointer_type_object, NULL};

PyObject *registry_handle(registry *r)
{
#if RT_PY3
    return PyCapsule_New(r, registry_capsule, NULL);
#else
    return PyCObject_FromVoidPtrAndDesc(r, registry_mark, NULL);
#endif
}

registry *registry_from_handle(PyObject *handle)
{
#if RT_PY3
    if (!PyCapsule_IsValid(handle, registry_capsule))
        return NULL;
    registry *r = (registry *)PyCapsule_GetPointer(handle, registry_capsule);
#else
    if (!PyCObject_Check(handle) || PyCObject_GetDesc(handle) != registry_mark)
        return NULL;
    registry *r = (registry *)PyCObject_AsVoidPtr(handle);
#endif
    return r && r->layout == registry_layout ? r : NULL;
}

// The registry of the process. A registry module that another runtime made
// is left as it is, and this module keeps a registry of its own.
registry *join()
{
    PyObject *module = PyImport_ImportModule(registry_module);
    PyObject *handle = module ? PyObject_GetAttrString(module, registry_attribute) : NULL;
    Py_XDECREF(module);
    if (handle) {
        registry *r = registry_from_handle(handle);
        Py_DECREF(handle);
        return r ? r : &own_registry;
    }
    PyErr_Clear();
#if RT_PY3
    module = PyImport_AddModule(registry_module);
#else
    static PyMethodDef no_functions[] = {{NULL, NULL, 0, NULL}};
    module = Py_InitModule4(registry_module, no_functions, NULL, NULL, PYTHON_API_VERSION);
#endif
    handle = module ? registry_handle(&own_registry) : NULL;
    if (!handle || PyModule_AddObject(module, registry_attribute, handle) < 0) {
        Py_XDECREF(handle);
        PyErr_Clear();
    }
    return &own_registry;
}

int ready_types()
{
    PyTypeObject *p = &pointer_type_object;
    p->tp_name = "PySwigObject";
    p->tp_basicsize = sizeof(rt_pointer_object);
    p->tp_dealloc = pointer_dealloc;
    p->tp_repr = pointer_repr;
    p->tp_str = pointer_str;
    p->tp_flags = Py_TPFLAGS_DEFAULT;
    p->tp_doc = "Swig object carries a C/C++ instance pointer";
    p->tp_methods = pointer_methods;
    pointer_number.nb_int = pointer_int;
#if !RT_PY3
    pointer_number.nb_long = pointer_int;
#endif
    p->tp_as_number = &pointer_number;

    PyTypeObject *l = &link_type_object;
    l->tp_name = "swigvarlink";
    l->tp_basicsize = sizeof(link_object);
    l->tp_dealloc = link_dealloc;
    l->tp_repr = link_repr;
    l->tp_str = link_str;
    l->tp_getattro = link_getattro;
    l->tp_setattro = link_setattro;
    l->tp_flags = Py_TPFLAGS_DEFAULT;
    l->tp_doc = "Swig var link object";
#if !RT_PY3
    l->tp_print = link_print;
#endif
    return PyType_Ready(p) < 0 || PyType_Ready(l) < 0 ? -1 : 0;
}

}  // namespace

int rt_join_registry(rt_type *types, size_t count)
{
    if (!this_name) {
        if (ready_types() < 0)
            return -1;
#if RT_PY3
        this_name = PyUnicode_InternFromString("this");
#else
        this_name = PyString_InternFromString("this");
#endif
        empty_tuple = PyTuple_New(0);
        if (!this_name || !empty_tuple)
            return -1;
    }
    registry *r = join();
    rt_pointer_type = r->pointer_type;
    static type_table table;
    table.types = types;
    table.count = count;
    table.next = r->tables;
    r->tables = &table;
    return 0;
}

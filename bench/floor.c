/* floor.c - _floor: the cheapest calls from Python into C, the floor under
 * any binding's per-call cost.
 *
 * Each function only accepts its arguments the way its calling convention
 * allows and returns a float (as the engine's calls do), so a row of the
 * call benchmark shows what the interpreter's call machinery costs before a
 * binding does any work of its own. Python 3.7 and newer (METH_FASTCALL).
 * Also: toggle_collect(), the switch of callgrind's counting.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* Valgrind's client requests, for counting instructions over a stretch of
 * Python code under callgrind (bench/single.py --instructions). */
#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define FLOOR_HAVE_CALLGRIND 1
#endif
#endif

static PyObject *result(double v) { return PyFloat_FromDouble(v); }

/* f(p): arguments in a tuple, parsed with "O:f". */
static PyObject *floor_varargs(PyObject *self, PyObject *args) {
    PyObject *p;
    (void)self;
    if (!PyArg_ParseTuple(args, "O:f", &p)) return NULL;
    return result(1.0);
}

/* f(p): the single argument passed directly. */
static PyObject *floor_o(PyObject *self, PyObject *p) {
    (void)self;
    (void)p;
    return result(1.0);
}

/* f(): no arguments at all. */
static PyObject *floor_noargs(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    return result(1.0);
}

/* f(p): arguments as a C array, the count checked by hand. */
static PyObject *floor_fastcall(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
    (void)self;
    if (nargs != 1) {
        PyErr_Format(PyExc_TypeError, "f() takes exactly 1 argument (%zd given)", nargs);
        return NULL;
    }
    (void)args;
    return result(1.0);
}

/* f(p, a, b, c, d, e): a pointer and five doubles through "Oddddd". */
static PyObject *floor_varargs6(PyObject *self, PyObject *args) {
    PyObject *p;
    double a, b, c, d, e;
    (void)self;
    if (!PyArg_ParseTuple(args, "Oddddd:f", &p, &a, &b, &c, &d, &e)) return NULL;
    return result(a + b + c + d + e);
}

/* f(p, a, b, c, d, e): the same six arguments as a C array, each double
 * converted with PyFloat_AsDouble. */
static PyObject *floor_fastcall6(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
    double sum = 0;
    Py_ssize_t i;
    (void)self;
    if (nargs != 6) {
        PyErr_Format(PyExc_TypeError, "f() takes exactly 6 arguments (%zd given)", nargs);
        return NULL;
    }
    for (i = 1; i < 6; ++i) {
        double v = PyFloat_AsDouble(args[i]);
        if (v == -1.0 && PyErr_Occurred()) return NULL;
        sum += v;
    }
    return result(sum);
}

/* toggle_collect(): switches callgrind's counting on or off (run it with
 * --collect-atstart=no); False when built without valgrind's header. */
static PyObject *floor_toggle_collect(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
#ifdef FLOOR_HAVE_CALLGRIND
    CALLGRIND_TOGGLE_COLLECT;
    Py_RETURN_TRUE;
#else
    Py_RETURN_FALSE;
#endif
}

static PyMethodDef floor_methods[] = {
    {"varargs", floor_varargs, METH_VARARGS, "f(p) through METH_VARARGS and \"O:f\"."},
    {"o", floor_o, METH_O, "f(p) through METH_O."},
    {"noargs", floor_noargs, METH_NOARGS, "f() through METH_NOARGS."},
    {"fastcall", (PyCFunction)(void (*)(void))floor_fastcall, METH_FASTCALL, "f(p) through METH_FASTCALL."},
    {"varargs6", floor_varargs6, METH_VARARGS, "f(p, 5 doubles) through METH_VARARGS and \"Oddddd\"."},
    {"fastcall6", (PyCFunction)(void (*)(void))floor_fastcall6, METH_FASTCALL,
     "f(p, 5 doubles) through METH_FASTCALL and PyFloat_AsDouble."},
    {"toggle_collect", floor_toggle_collect, METH_NOARGS, "Switches callgrind's counting on or off."},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef floor_module = {
    PyModuleDef_HEAD_INIT, "_floor", "The cheapest calls into C, for the call benchmark.", -1,
    floor_methods, NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit__floor(void) { return PyModule_Create(&floor_module); }

// core_module.cpp - the Python module ductrix._core over the re-entrant core
// (engine/core), built with nanobind; Python 3.8 and newer.
//
// Conversions and errors only: every physical rule and every message comes
// from the core.
//
//   Case                 one case in engineering units, as attributes named
//                        after the fields, and its methods (z_method,
//                        friction); solve(quantity) and solve_<q>()
//   solve_many(...)      column arrays in, answers and statuses out, the GIL
//                        released for the whole batch
//   explain(q, inputs)   (status, cause) of one case, "" when it has an answer
//   solve_route(...)     a route of segments marched end to end
//   route_states(...)    Z, density, velocity and regime at a route's boundaries
//   z_factor(...)        Z of a gas at one state
//   FIELDS, QUANTITIES   the field table and the unknowns, in index order
//   Z_METHODS, FRICTIONS the method names, in code order
//   check_network, solve_network   the network solver (network_binding.cpp)
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/batch.h"
#include "core/case.h"
#include "core/colebrook.h"
#include "core/fields.h"
#include "core/gas.h"
#include "core/messages.h"
#include "core/route.h"
#include "core/sound.h"
#include "core/transmission_factor.h"

namespace nb = nanobind;
using namespace ductrix::core;

void register_network(nb::module_ &m);  // network_binding.cpp

namespace {

const char *const kQuantityNames[kQuantityCount] = {"flow", "pu", "pd", "diam", "leng"};

// The exception class solves raise: SolveError(message, status), set by the
// package when it loads (a ValueError subclass with a Status attribute).
PyObject *solve_error = PyExc_ValueError;

Quantity quantity_from_index(int q) {
    if (q < 0 || q >= kQuantityCount) throw nb::value_error("quantity index out of range");
    return static_cast<Quantity>(q);
}

// Methods by their codes: ValueError for a code out of range.
Options options_from(int z_method, int friction) {
    if (z_method < 0 || z_method >= kZMethodCount) throw nb::value_error("z_method code out of range");
    if (friction < 0 || friction >= kFrictionCount) throw nb::value_error("friction code out of range");
    Options o;
    o.z_method = static_cast<ZMethod>(z_method);
    o.friction = static_cast<Friction>(friction);
    return o;
}

// Raises a Python exception of the given type: set, then thrown as
// nb::python_error, so that the slot below can hand it back as well.
[[noreturn]] void raise(PyObject *type, const std::string &message) {
    PyErr_SetString(type, message.c_str());
    throw nb::python_error();
}

// The package's readers of a value (ductrix.cells.read_number and
// read_method, set when it loads): every value but a float, an exact integer
// a float holds exactly and an exact method name is read there, so
// that a value means the same through every surface and is refused in the
// same words.
PyObject *number_reader = nullptr;
PyObject *method_reader = nullptr;

// The largest integer magnitude every smaller integer of which a double holds exactly.
const long long kExactInteger = 1LL << 53;

// The code of a method name, or ValueError "<what> must be one of ..., not <repr>".
int method_code(nb::handle value, const char *what, const char *const *names, int count) {
    if (PyUnicode_CheckExact(value.ptr())) {
        std::string name = nb::cast<std::string>(value);
        for (int i = 0; i < count; ++i)
            if (name == names[i]) return i;
    }
    if (method_reader) {
        nb::object read = nb::steal(PyObject_CallFunction(method_reader, "Os", value.ptr(), what));
        if (!read.is_valid()) throw nb::python_error();
        if (nb::isinstance<nb::str>(read)) {
            std::string name = nb::cast<std::string>(read);
            for (int i = 0; i < count; ++i)
                if (name == names[i]) return i;
        }
    }
    std::string message = std::string(what) + " must be one of ";
    for (int i = 0; i < count; ++i) message += std::string(i ? ", " : "") + names[i];
    message += std::string(", not ") + nb::repr(value).c_str();
    raise(PyExc_ValueError, message);
}

// One case as a Python object: the Inputs of the core and its methods.
struct PyCase {
    Inputs in = design_inputs();
    Options options;
};

// The keywords as interned strings, made once when the module loads: the
// fields in field order, then z_method and friction. Keyword names in a call
// are interned too, so a name is mostly found by identity.
PyObject *keyword_names[kFieldCount + 2];
const int kZMethodKeyword = kFieldCount, kFrictionKeyword = kFieldCount + 1;

void intern_keyword_names() {
    for (int f = 0; f < kFieldCount; ++f) keyword_names[f] = PyUnicode_InternFromString(kFields[f].name);
    keyword_names[kZMethodKeyword] = PyUnicode_InternFromString("z_method");
    keyword_names[kFrictionKeyword] = PyUnicode_InternFromString("friction");
}

// The keyword index of a name (a field, kZMethodKeyword or kFrictionKeyword), or -1.
int keyword_index(nb::handle name) {
    for (int k = 0; k < kFieldCount + 2; ++k)
        if (name.ptr() == keyword_names[k]) return k;
    if (!PyUnicode_Check(name.ptr())) return -1;
    for (int k = 0; k < kFieldCount + 2; ++k)
        if (PyUnicode_Compare(name.ptr(), keyword_names[k]) == 0) return k;
    if (PyErr_Occurred()) PyErr_Clear();
    return -1;
}

// The number of a value for a field, or ValueError naming the field.
double to_number(nb::handle value, int field) {
    PyObject *v = value.ptr();
    if (PyFloat_Check(v)) return PyFloat_AS_DOUBLE(v);     // numpy's float64 too
    if (PyLong_CheckExact(v)) {
        int overflow = 0;
        long long i = PyLong_AsLongLongAndOverflow(v, &overflow);
        if (!overflow && i >= -kExactInteger && i <= kExactInteger) return static_cast<double>(i);
        if (PyErr_Occurred()) PyErr_Clear();
    }
    if (number_reader) {
        PyObject *read = PyObject_CallFunctionObjArgs(number_reader, v, keyword_names[field], nullptr);
        if (!read) throw nb::python_error();
        double number = PyFloat_AsDouble(read);
        Py_DECREF(read);
        if (number == -1.0 && PyErr_Occurred()) throw nb::python_error();
        return number;
    }
    PyObject *number = PyNumber_Float(v);
    if (!number) {
        PyErr_Clear();
        std::string shown = nb::repr(value).c_str();
        raise(PyExc_ValueError, std::string(kFields[field].name) + " must be a number, not " + shown);
    }
    double d = PyFloat_AS_DOUBLE(number);
    Py_DECREF(number);
    return d;
}

// Sets keyword k (keyword_index) of a case.
void set_keyword(PyCase &c, int k, nb::handle value) {
    if (k < kFieldCount) {
        c.in.value[k] = to_number(value, k);
    } else if (k == kZMethodKeyword) {
        c.options.z_method = static_cast<ZMethod>(method_code(value, "z_method", kZMethodNames, kZMethodCount));
    } else {
        c.options.friction = static_cast<Friction>(method_code(value, "friction", kFrictionNames, kFrictionCount));
    }
}

// Raises SolveError(message, status).
[[noreturn]] void raise_solve_error(const std::string &message, Status status) {
    PyObject *error = PyObject_CallFunction(solve_error, "si", message.c_str(), static_cast<int>(status));
    if (error) {
        PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error)), error);
        Py_DECREF(error);
    }
    throw nb::python_error();
}

// The answer, or SolveError naming the cause.
double solve_or_raise(const PyCase &c, Quantity q) {
    Trace trace;
    Outcome out = solve(q, c.in, c.options, trace);
    if (out.status != Status::ok) raise_solve_error(explain(q, c.in, out), out.status);
    return out.value;
}

typedef nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu> InColumn;
typedef nb::ndarray<double, nb::ndim<1>, nb::c_contig, nb::device::cpu> OutValues;
typedef nb::ndarray<std::int8_t, nb::ndim<1>, nb::c_contig, nb::device::cpu> OutStatus;
typedef nb::ndarray<const std::int8_t, nb::ndim<1>, nb::c_contig, nb::device::cpu> InCodes;

// A code column of length rows or 1, each code checked.
CodeColumn code_column(const InCodes &codes, std::size_t rows, int count, const char *what) {
    std::size_t n = codes.shape(0);
    if (n != rows && n != 1) throw nb::value_error((std::string(what) + " column has the wrong length").c_str());
    for (std::size_t i = 0; i < n; ++i)
        if (codes.data()[i] < 0 || codes.data()[i] >= count)
            throw nb::value_error((std::string(what) + " code out of range").c_str());
    return CodeColumn{codes.data(), n == 1};
}

// Columns: one 1-D float64 array per field, each of length rows or 1
// (broadcast). Outputs are written into values and status (length rows).
void solve_many(int quantity, nb::tuple columns, std::size_t rows, OutValues values, OutStatus status,
                int threads, InCodes z_method, InCodes friction) {
    Batch batch;
    batch.quantity = quantity_from_index(quantity);
    batch.z_method = code_column(z_method, rows, kZMethodCount, "z_method");
    batch.friction = code_column(friction, rows, kFrictionCount, "friction");
    if (nb::len(columns) != static_cast<std::size_t>(kFieldCount))
        throw nb::value_error("one column per field is needed");
    if (values.shape(0) != rows || status.shape(0) != rows)
        throw nb::value_error("output arrays must have one element per row");
    // Keep the arrays alive (and their views valid) for the whole batch.
    InColumn held[kFieldCount];
    for (int f = 0; f < kFieldCount; ++f) {
        held[f] = nb::cast<InColumn>(columns[f]);
        std::size_t n = held[f].shape(0);
        if (n != rows && n != 1) throw nb::value_error("a column has the wrong length");
        if (n == 0) throw nb::value_error("a column is empty");
        batch.columns[f] = Column{held[f].data(), n == 1};
    }
    batch.rows = rows;
    batch.values = values.data();
    batch.status = status.data();
    nb::gil_scoped_release release;
    solve_batch(batch, threads);
}

// The field values of a sequence, in field order.
Inputs inputs_from(nb::sequence values) {
    if (nb::len(values) != static_cast<std::size_t>(kFieldCount))
        throw nb::value_error("one value per field is needed");
    Inputs in;
    for (int f = 0; f < kFieldCount; ++f) in.value[f] = to_number(values[f], f);
    return in;
}

// (status, cause) of one case given as a sequence of the field values.
nb::tuple explain_case(int quantity, nb::sequence values, int z_method, int friction) {
    Inputs in = inputs_from(values);
    Quantity q = quantity_from_index(quantity);
    Trace trace;
    Outcome out = solve(q, in, options_from(z_method, friction), trace);
    return nb::make_tuple(static_cast<int>(out.status), explain(q, in, out));
}

RouteInputs route_from(nb::sequence shared, const InColumn &leng, const InColumn &diam,
                       const InColumn &deltah, const InColumn &rough, const InColumn &dragf) {
    std::size_t n = leng.shape(0);
    if (n == 0) throw nb::value_error("a route needs at least one segment");
    for (const InColumn *c : {&diam, &deltah, &rough, &dragf})
        if (c->shape(0) != n) throw nb::value_error("segment columns differ in length");
    return RouteInputs{inputs_from(shared), leng.data(), diam.data(), deltah.data(), rough.data(),
                       dragf.data(), n};
}

// (status, answer, failing segment or -1, cause); pressures (n + 1, kPag) filled.
nb::tuple solve_route_py(int quantity, nb::sequence shared, InColumn leng, InColumn diam, InColumn deltah,
                         InColumn rough, InColumn dragf, OutValues pressures, int z_method, int friction) {
    Options o = options_from(z_method, friction);
    Quantity q = quantity_from_index(quantity);
    if (q != Quantity::pd && q != Quantity::pu && q != Quantity::flow)
        throw nb::value_error("a route solves for pd, pu or flow");
    RouteInputs route = route_from(shared, leng, diam, deltah, rough, dragf);
    if (pressures.shape(0) != route.n + 1) throw nb::value_error("pressures need n + 1 elements");
    RouteOutcome out;
    {
        nb::gil_scoped_release release;
        out = solve_route(q, route, o, pressures.data());
    }
    std::string cause = explain_route(q, route, out, pressures.data());
    for (std::size_t i = 0; i <= route.n; ++i) pressures.data()[i] = kpag_from_abs(pressures.data()[i]);
    return nb::make_tuple(static_cast<int>(out.cause.status), out.value, out.segment, cause);
}

// Z, density (kg/m3), velocity (m/s) and regime (1 fully turbulent) at each
// boundary, from its pressure (kPag) and the segment that starts there (the
// last boundary: the segment that ends there); (status, boundary or -1, cause).
nb::tuple route_states(nb::sequence shared, InColumn leng, InColumn diam, InColumn deltah, InColumn rough,
                       InColumn dragf, InColumn pressures, OutValues z, OutValues density, OutValues velocity,
                       OutValues turbulent, int z_method, int friction) {
    RouteInputs route = route_from(shared, leng, diam, deltah, rough, dragf);
    Options o = options_from(z_method, friction);
    std::size_t points = route.n + 1;
    for (const OutValues *a : {&z, &density, &velocity, &turbulent})
        if (a->shape(0) != points) throw nb::value_error("state arrays need n + 1 elements");
    if (pressures.shape(0) != points) throw nb::value_error("pressures need n + 1 elements");
    std::vector<double> absolute(points);
    for (std::size_t i = 0; i < points; ++i) absolute[i] = kpa_abs_from_gauge(pressures.data()[i]);
    std::vector<PointState> states(points);
    StatesOutcome out = boundary_states(route, o, absolute.data(), states.data());
    if (out.cause.status == Status::ok)
        for (std::size_t i = 0; i < points; ++i) {
            z.data()[i] = states[i].z;
            density.data()[i] = states[i].density;
            velocity.data()[i] = states[i].velocity;
            turbulent.data()[i] = states[i].fully_turbulent ? 1 : 0;
        }
    return nb::make_tuple(static_cast<int>(out.cause.status), out.point, explain_route_state(route, out));
}

// Z of a gas (pressure kPag, temp degC, sg, n2 and co2 mol %, hhv MJ/m3) by
// the method of the given code, or SolveError.
double z_factor(double pressure, double temp, double sg, double n2, double co2, double hhv, int method) {
    Inputs in = design_inputs();
    in.value[kPu] = pressure;
    in.value[kTemp] = temp;
    in.value[kSg] = sg;
    in.value[kN2] = n2;
    in.value[kCo2] = co2;
    in.value[kHhv] = hhv;
    Outcome out = gas_z_factor(in, options_from(method, 0));
    if (out.status != Status::ok) raise_solve_error(explain_z_factor(in, out), out.status);
    return out.value;
}

nb::tuple names_of(const char *const *names, int count) {
    nb::list out;
    for (int i = 0; i < count; ++i) out.append(names[i]);
    return nb::tuple(out);
}

// Case(**keywords): the type's own initializer, so that a case is built in
// one call (no Python __init__, no generic dispatch). Keyword arguments only,
// each a field or a method; every name is checked before any value is taken,
// as a Python signature would.
int case_init(PyObject *self, PyObject *args, PyObject *kwargs) {
    const char *type = Py_TYPE(self)->tp_name;
    try {
        if (args && PyTuple_GET_SIZE(args) != 0)
            raise(PyExc_TypeError, std::string(type) + "() takes keyword arguments only");
        PyCase c;
        if (kwargs) {
            PyObject *name, *value;
            Py_ssize_t pos = 0;
            while (PyDict_Next(kwargs, &pos, &name, &value))
                if (keyword_index(name) < 0)
                    raise(PyExc_TypeError, std::string(type) + "() got an unexpected keyword argument "
                                               + nb::repr(name).c_str());
            pos = 0;
            while (PyDict_Next(kwargs, &pos, &name, &value)) set_keyword(c, keyword_index(name), value);
        }
        new (nb::inst_ptr<PyCase>(self)) PyCase(c);
        nb::inst_mark_ready(self);
        return 0;
    } catch (nb::python_error &e) {
        e.restore();
        return -1;
    }
}

PyType_Slot kCaseSlots[] = {{Py_tp_init, reinterpret_cast<void *>(case_init)}, {0, nullptr}};

}  // namespace

NB_MODULE(_core, m) {
    m.doc() = "The re-entrant pipeline core: one case, or many as column arrays.";
    intern_keyword_names();

    nb::list fields;
    for (const FieldInfo &f : kFields)
        fields.append(nb::make_tuple(f.name, f.unit, f.design, f.meaning));
    m.attr("FIELDS") = nb::tuple(fields);
    m.attr("QUANTITIES") = names_of(kQuantityNames, kQuantityCount);
    m.attr("Z_METHODS") = names_of(kZMethodNames, kZMethodCount);
    m.attr("FRICTIONS") = names_of(kFrictionNames, kFrictionCount);

    m.def("_set_solve_error", [](nb::handle cls) {
        Py_INCREF(cls.ptr());
        solve_error = cls.ptr();
    });
    m.def("_set_readers", [](nb::handle number, nb::handle method) {
        Py_INCREF(number.ptr());
        Py_INCREF(method.ptr());
        Py_XDECREF(number_reader);
        Py_XDECREF(method_reader);
        number_reader = number.ptr();
        method_reader = method.ptr();
    });

    nb::class_<PyCase> cls(m, "Case",
                           "Case(**keywords): one pipeline case in engineering units; keywords are the "
                           "fields and the methods, the rest is the design case.",
                           nb::type_slots(kCaseSlots));

    for (int f = 0; f < kFieldCount; ++f) {
        // The setter takes any object (None included) and converts it as
        // float() does, so that a refusal names the field.
        cls.def_prop_rw(
            kFields[f].name, [f](const PyCase &c) { return c.in.value[f]; },
            [f](PyCase &c, nb::handle v) { c.in.value[f] = to_number(v, f); },
            nb::for_setter(nb::arg("value").none()), kFields[f].meaning);
    }
    cls.def_prop_rw(
        "z_method", [](const PyCase &c) { return kZMethodNames[static_cast<int>(c.options.z_method)]; },
        [](PyCase &c, nb::handle v) {
            c.options.z_method = static_cast<ZMethod>(method_code(v, "z_method", kZMethodNames, kZMethodCount));
        },
        nb::for_setter(nb::arg("value").none()), "compressibility method: nx19, aga8-gross1, aga8-gross2 or ideal");
    cls.def_prop_rw(
        "friction", [](const PyCase &c) { return kFrictionNames[static_cast<int>(c.options.friction)]; },
        [](PyCase &c, nb::handle v) {
            c.options.friction = static_cast<Friction>(method_code(v, "friction", kFrictionNames, kFrictionCount));
        },
        nb::for_setter(nb::arg("value").none()), "friction law: aga or colebrook");
    cls.def("_values", [](const PyCase &c) {
        nb::list out;
        for (double v : c.in.value) out.append(v);
        return nb::tuple(out);
    }, "The field values in field order.");
    cls.def("solve", [](const PyCase &c, const std::string &quantity) {
        for (int q = 0; q < kQuantityCount; ++q)
            if (quantity == kQuantityNames[q]) return solve_or_raise(c, static_cast<Quantity>(q));
        std::string message = "unknown quantity '" + quantity + "': choose one of flow, pu, pd, diam, leng";
        throw nb::value_error(message.c_str());
    }, nb::arg("quantity"), "The answer for quantity (flow, pu, pd, diam or leng) in engineering units.");
    cls.def("_rough_pipe_law", [](const PyCase &c) {
        Case k = to_case(c.in);
        return rough_pipe_law(pipe_terms(k, k.diam), k.flow);
    }, "True where the AGA procedure takes the rough-pipe law for this flow and diameter.");
    cls.def("solve_flow", [](const PyCase &c) { return solve_or_raise(c, Quantity::flow); },
            "Flow, std m3/h, between pu and pd. With friction aga, where the ends fit two flows (one on "
            "each side of the AGA law's step), the larger, fully turbulent one.");
    cls.def("solve_pu", [](const PyCase &c) { return solve_or_raise(c, Quantity::pu); },
            "Upstream pressure, kPag, that delivers flow at pd.");
    cls.def("solve_pd", [](const PyCase &c) { return solve_or_raise(c, Quantity::pd); },
            "Downstream pressure, kPag, that flow leaves from pu.");
    cls.def("solve_diam", [](const PyCase &c) { return solve_or_raise(c, Quantity::diam); },
            "Internal diameter, mm, that carries flow from pu to pd.");
    cls.def("solve_leng", [](const PyCase &c) { return solve_or_raise(c, Quantity::leng); },
            "Length, km, over which flow runs from pu down to pd.");

    m.def("solve_many", &solve_many, nb::arg("quantity"), nb::arg("columns"), nb::arg("rows"),
          nb::arg("values"), nb::arg("status"), nb::arg("threads"), nb::arg("z_method"), nb::arg("friction"));
    m.def("explain", &explain_case, nb::arg("quantity"), nb::arg("values"), nb::arg("z_method") = 0,
          nb::arg("friction") = 0);
    m.def("solve_route", &solve_route_py, nb::arg("quantity"), nb::arg("shared"), nb::arg("leng"),
          nb::arg("diam"), nb::arg("deltah"), nb::arg("rough"), nb::arg("dragf"), nb::arg("pressures"),
          nb::arg("z_method") = 0, nb::arg("friction") = 0);
    m.def("route_states", &route_states, nb::arg("shared"), nb::arg("leng"), nb::arg("diam"),
          nb::arg("deltah"), nb::arg("rough"), nb::arg("dragf"), nb::arg("pressures"), nb::arg("z"),
          nb::arg("density"), nb::arg("velocity"), nb::arg("turbulent"), nb::arg("z_method") = 0,
          nb::arg("friction") = 0);
    m.def("colebrook", [](double reynolds, double relative_roughness) {
        Colebrook c = colebrook(reynolds, relative_roughness);
        return nb::make_tuple(c.transmission_factor, c.friction_factor);
    }, nb::arg("reynolds"), nb::arg("relative_roughness"),
       "(F, Darcy f) of the Colebrook-White equation; NaN where it has no solution.");
    m.def("z_factor", &z_factor, nb::arg("pressure"), nb::arg("temp"), nb::arg("sg"), nb::arg("n2"),
          nb::arg("co2"), nb::arg("hhv"), nb::arg("method"));
    register_network(m);
}

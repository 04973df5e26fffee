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
//   z_factor(...)        Z of a gas at many states
//   gas_properties(...)  every property of a gas given by its composition at
//                        many states
//   gas_quality(...)     ISO 6976:2016 calorific values, Wobbe index and relative
//                        density of a composition at 15 degC, 101.325 kPa
//   THERMAL_KEYWORDS     the thermal line's options (thermal, soil_temp, u, cp)
//   DEFAULT_U            the overall heat transfer coefficient without u
//   FIELDS, QUANTITIES   the field table and the unknowns, in index order
//   Z_METHODS, FRICTIONS, CONSTANTS   the method names, in code order
//   COMPONENTS           the component ids of a composition, in index order
//   RANGE_CLASSES        the range class names, in code order
//   check_network, solve_network   the network solver (network_binding.cpp)
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/case.h"
#include "core/fields.h"
#include "core/physical_constants.h"
#include "core/flow/colebrook.h"
#include "core/flow/transmission_factor.h"
#include "core/gas/calorific.h"
#include "core/gas/composed_gas.h"
#include "core/gas/gas.h"
#include "core/line/batch.h"
#include "core/line/line_messages.h"
#include "core/line/route.h"
#include "core/line/sound.h"

namespace nb = nanobind;
using namespace ductrix::core;

void register_network(nb::module_ &m);  // network_binding.cpp

// Methods by their codes: ValueError for a code out of range (the network
// binding reads them here too).
Options options_from(int z_method, int friction, int constants) {
    if (z_method < 0 || z_method >= kZMethodCount) throw nb::value_error("z_method code out of range");
    if (friction < 0 || friction >= kFrictionCount) throw nb::value_error("friction code out of range");
    if (constants < 0 || constants >= kConstantsCount) throw nb::value_error("constants code out of range");
    Options o;
    o.z_method = static_cast<ZMethod>(z_method);
    o.friction = static_cast<Friction>(friction);
    o.constants = static_cast<Constants>(constants);
    return o;
}

namespace {

const char *const kQuantityNames[kQuantityCount] = {"flow", "pu", "pd", "diam", "leng"};

// The exception class solves raise: SolveError(message, status), set by the
// package when it loads (a ValueError subclass with a Status attribute).
PyObject *solve_error = PyExc_ValueError;

Quantity quantity_from_index(int q) {
    if (q < 0 || q >= kQuantityCount) throw nb::value_error("quantity index out of range");
    return static_cast<Quantity>(q);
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

// One case as a Python object: the Inputs of the core, its methods and its
// composition (mol %, when has_composition). gas_given: sg, n2, co2 or hhv was
// set, which a composition may not join. z_method_given: a z_method was
// set; without one, a case with a composition takes GERG-2008.
// soil_temp: degC (NaN: the case's temperature), into options.soil_temp (K)
// when solved.
struct PyCase {
    Inputs in = design_inputs();
    Options options;
    bool has_composition = false;
    bool gas_given = false;
    bool z_method_given = false;
    double composition[kComponentCount] = {};
    double soil_temp = NAN;

    ZMethod z_method() const { return z_method_given ? options.z_method : default_z_method(has_composition); }

    // The options with the composition attached (valid while the case lives).
    Options solve_options() const {
        Options o = options;
        o.z_method = z_method();
        if (has_composition) o.composition = composition;
        o.soil_temp = std::isnan(soil_temp) ? NAN : kelvin_from_celsius(soil_temp);
        return o;
    }
};

// The keywords as interned strings, made once when the module loads: the
// fields in field order, then z_method, friction, constants and composition.
// Keyword names in a call are interned too, so a name is mostly found by
// identity.
const int kKeywordCount = kFieldCount + 8;
PyObject *keyword_names[kKeywordCount];
const int kZMethodKeyword = kFieldCount, kFrictionKeyword = kFieldCount + 1;
const int kConstantsKeyword = kFieldCount + 2, kCompositionKeyword = kFieldCount + 3;
// The thermal line's options (not fields: the legacy engine has none of
// them, and the field table is the legacy face's and solve_many's columns).
const int kThermalKeyword = kFieldCount + 4, kSoilTempKeyword = kFieldCount + 5;
const int kUKeyword = kFieldCount + 6, kCpKeyword = kFieldCount + 7;
const char *const kThermalNames[4] = {"thermal", "soil_temp", "u", "cp"};

void intern_keyword_names() {
    for (int f = 0; f < kFieldCount; ++f) keyword_names[f] = PyUnicode_InternFromString(kFields[f].name);
    keyword_names[kZMethodKeyword] = PyUnicode_InternFromString("z_method");
    keyword_names[kFrictionKeyword] = PyUnicode_InternFromString("friction");
    keyword_names[kConstantsKeyword] = PyUnicode_InternFromString("constants");
    keyword_names[kCompositionKeyword] = PyUnicode_InternFromString("composition");
    for (int k = 0; k < 4; ++k) keyword_names[kThermalKeyword + k] = PyUnicode_InternFromString(kThermalNames[k]);
}

// The keyword index of a name (a field, kZMethodKeyword, kFrictionKeyword,
// kConstantsKeyword or kCompositionKeyword), or -1.
int keyword_index(nb::handle name) {
    for (int k = 0; k < kKeywordCount; ++k)
        if (name.ptr() == keyword_names[k]) return k;
    if (!PyUnicode_Check(name.ptr())) return -1;
    for (int k = 0; k < kKeywordCount; ++k)
        if (PyUnicode_Compare(name.ptr(), keyword_names[k]) == 0) return k;
    if (PyErr_Occurred()) PyErr_Clear();
    return -1;
}

// The number of a value for the keyword or name `name` (a str), or
// ValueError naming it: the package's one reading of a value where it has
// set one, else float().
double to_number(nb::handle value, PyObject *name) {
    PyObject *v = value.ptr();
    if (PyFloat_Check(v)) return PyFloat_AS_DOUBLE(v);     // numpy's float64 too
    if (PyLong_CheckExact(v)) {
        int overflow = 0;
        long long i = PyLong_AsLongLongAndOverflow(v, &overflow);
        if (!overflow && i >= -kExactInteger && i <= kExactInteger) return static_cast<double>(i);
        if (PyErr_Occurred()) PyErr_Clear();
    }
    if (number_reader) {
        PyObject *read = PyObject_CallFunctionObjArgs(number_reader, v, name, nullptr);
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
        raise(PyExc_ValueError, std::string(nb::borrow<nb::str>(name).c_str()) + " must be a number, not " + shown);
    }
    double d = PyFloat_AS_DOUBLE(number);
    Py_DECREF(number);
    return d;
}

double to_number(nb::handle value, int field) { return to_number(value, keyword_names[field]); }

double to_number(nb::handle value, const std::string &name) {
    nb::str text(name.c_str());
    return to_number(value, text.ptr());
}

// A composition {component id: mol %} into percent (kComponentCount values,
// 0 for a component not named): TypeError for a value that is not a mapping,
// ValueError for an unknown id or a value that is not a number.
void composition_from(nb::handle value, double *percent) {
    if (!PyDict_Check(value.ptr()))
        raise(PyExc_TypeError, std::string("composition must be a dict of component to mol %, not ") +
                                   nb::repr(value).c_str());
    for (int i = 0; i < kComponentCount; ++i) percent[i] = 0;
    PyObject *key, *item;
    Py_ssize_t pos = 0;
    while (PyDict_Next(value.ptr(), &pos, &key, &item)) {
        nb::object held_key = nb::borrow(key), held_item = nb::borrow(item);  // alive while read
        const char *id = PyUnicode_Check(key) ? PyUnicode_AsUTF8(key) : nullptr;  // null: not text
        if (!id && PyErr_Occurred()) PyErr_Clear();
        int i = id ? component_index(id) : -1;
        if (i < 0) {
            std::string message = std::string("unknown component ") + nb::repr(key).c_str() +
                                  " in the composition: choose from ";
            for (int k = 0; k < kComponentCount; ++k) message += std::string(k ? ", " : "") + kComponentIds[k];
            raise(PyExc_ValueError, message);
        }
        percent[i] = to_number(item, std::string("composition['") + kComponentIds[i] + "']");
    }
}

// ValueError: a composition with sg, n2, co2 or hhv given as well.
[[noreturn]] void raise_both_gases() {
    raise(PyExc_ValueError, "sg, n2, co2 and hhv are derived from the composition: give the gas as sg, n2, "
                            "co2 and hhv or as a composition, not both");
}

// The fields a composition gives: sg, n2, co2 and hhv (ISO 6976:2016).
bool derived_from_composition(int f) { return f == kSg || f == kN2 || f == kCo2 || f == kHhv; }

// Sets the composition of a case (None: none).
void set_composition(PyCase &c, nb::handle value) {
    if (value.is_none()) {
        c.has_composition = false;
        return;
    }
    if (c.gas_given) raise_both_gases();
    composition_from(value, c.composition);
    c.has_composition = true;
}

// Sets field f of a case.
void set_field(PyCase &c, int f, nb::handle value) {
    if (derived_from_composition(f)) {
        if (c.has_composition) raise_both_gases();
        c.gas_given = true;
    }
    c.in.value[f] = to_number(value, f);
}

// A flag (thermal): True or False, else as the package's reader of the
// keyword reads it ("true", "false", 1, 0, ...), else ValueError.
bool to_flag(nb::handle value, const char *name) {
    if (value.ptr() == Py_True) return true;
    if (value.ptr() == Py_False) return false;
    if (method_reader) {
        nb::object read = nb::steal(PyObject_CallFunction(method_reader, "Os", value.ptr(), name));
        if (!read.is_valid()) throw nb::python_error();
        if (read.ptr() == Py_True) return true;
        if (read.ptr() == Py_False) return false;
    }
    raise(PyExc_ValueError, std::string(name) + " must be True or False, not " + nb::repr(value).c_str());
}

// A number option that None resets to its default (NaN).
double optional_number(nb::handle value, const char *name) {
    if (value.is_none()) return NAN;
    return to_number(value, std::string(name));
}

// Sets a thermal option of a case (keyword k).
void set_thermal(PyCase &c, int k, nb::handle value) {
    switch (k - kThermalKeyword) {
    case 0: c.options.thermal = to_flag(value, "thermal"); break;
    case 1: c.soil_temp = optional_number(value, "soil_temp"); break;
    case 2: c.options.u = value.is_none() ? kDefaultHeatTransfer : to_number(value, std::string("u")); break;
    default: c.options.cp = optional_number(value, "cp"); break;
    }
}

// The thermal options of a module-level call: None (off), or a tuple
// (thermal, soil_temp degC or NaN, u, cp or NaN) the package has read.
void thermal_into(Options &o, nb::handle thermal) {
    if (thermal.is_none()) return;
    nb::tuple t = nb::borrow<nb::tuple>(thermal);
    if (nb::len(t) != 4) throw nb::value_error("thermal needs (thermal, soil_temp, u, cp)");
    o.thermal = to_flag(t[0], "thermal");
    double soil = optional_number(t[1], "soil_temp");
    o.soil_temp = std::isnan(soil) ? NAN : kelvin_from_celsius(soil);
    o.u = t[2].is_none() ? kDefaultHeatTransfer : to_number(t[2], std::string("u"));
    o.cp = optional_number(t[3], "cp");
}

// Sets keyword k (keyword_index) of a case.
void set_keyword(PyCase &c, int k, nb::handle value) {
    if (k >= kThermalKeyword) {
        set_thermal(c, k, value);
    } else if (k < kFieldCount) {
        set_field(c, k, value);
    } else if (k == kCompositionKeyword) {
        set_composition(c, value);
    } else if (k == kZMethodKeyword) {
        c.options.z_method = static_cast<ZMethod>(method_code(value, "z_method", kZMethodNames, kZMethodCount));
        c.z_method_given = true;
    } else if (k == kFrictionKeyword) {
        c.options.friction = static_cast<Friction>(method_code(value, "friction", kFrictionNames, kFrictionCount));
    } else {
        c.options.constants =
            static_cast<Constants>(method_code(value, "constants", kConstantsNames, kConstantsCount));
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

// The outcome of a solve, or SolveError naming the cause.
Outcome solve_or_raise_outcome(const PyCase &c, Quantity q) {
    Trace trace;
    Outcome out = solve(q, c.in, c.solve_options(), trace);
    if (out.status != Status::ok) raise_solve_error(explain(q, c.in, out), out.status);
    return out;
}

double solve_or_raise(const PyCase &c, Quantity q) { return solve_or_raise_outcome(c, q).value; }

// (class name, item, value, low, high, unit) of a range check.
nb::tuple range_tuple(const RangeCheck &r) {
    return nb::make_tuple(kRangeClassNames[static_cast<int>(r.range)], r.item, r.value, r.low, r.high, r.unit);
}

// A composition given as a sequence of kComponentCount mol % values, or None.
struct OptionalComposition {
    bool given = false;
    double percent[kComponentCount];
};

OptionalComposition composition_values(nb::handle values) {
    OptionalComposition c;
    if (values.is_none()) return c;
    nb::sequence seq = nb::borrow<nb::sequence>(values);
    if (nb::len(seq) != static_cast<std::size_t>(kComponentCount))
        throw nb::value_error("one value per component is needed");
    for (int i = 0; i < kComponentCount; ++i)
        c.percent[i] = to_number(seq[i], std::string("x_") + kComponentIds[i]);
    c.given = true;
    return c;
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
// composition: None, or one column per component (mol %), each of length
// rows or 1.
void solve_many(int quantity, nb::tuple columns, std::size_t rows, OutValues values, OutStatus status,
                int threads, InCodes z_method, InCodes friction, InCodes constants, nb::object composition,
                nb::object range, nb::object thermal) {
    Batch batch;
    Options thermal_options;
    thermal_into(thermal_options, thermal);
    batch.thermal = thermal_options.thermal;
    batch.soil_temp = thermal_options.soil_temp;
    batch.u = thermal_options.u;
    batch.cp = thermal_options.cp;
    batch.quantity = quantity_from_index(quantity);
    batch.z_method = code_column(z_method, rows, kZMethodCount, "z_method");
    batch.friction = code_column(friction, rows, kFrictionCount, "friction");
    batch.constants = code_column(constants, rows, kConstantsCount, "constants");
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
    InColumn held_composition[kComponentCount];
    if (!composition.is_none()) {
        nb::tuple parts = nb::cast<nb::tuple>(composition);
        if (nb::len(parts) != static_cast<std::size_t>(kComponentCount))
            throw nb::value_error("one composition column per component is needed");
        for (int k = 0; k < kComponentCount; ++k) {
            held_composition[k] = nb::cast<InColumn>(parts[k]);
            std::size_t n = held_composition[k].shape(0);
            if (n != rows && n != 1) throw nb::value_error("a column has the wrong length");
            batch.composition[k] = Column{held_composition[k].data(), n == 1};
        }
        batch.has_composition = true;
    }
    OutStatus held_range;
    if (!range.is_none()) {
        held_range = nb::cast<OutStatus>(range);
        if (held_range.shape(0) != rows) throw nb::value_error("output arrays must have one element per row");
        batch.range = held_range.data();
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

// (status, cause) of one case given as a sequence of the field values and
// its composition (None or the mol % of each component).
nb::tuple explain_case(int quantity, nb::sequence values, int z_method, int friction, int constants,
                       nb::object composition, nb::object thermal) {
    Inputs in = inputs_from(values);
    Quantity q = quantity_from_index(quantity);
    OptionalComposition gas = composition_values(composition);
    Options o = options_from(z_method, friction, constants);
    thermal_into(o, thermal);
    if (gas.given) o.composition = gas.percent;
    Trace trace;
    Outcome out = solve(q, in, o, trace);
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

// (status, answer, failing segment or -1, cause); pressures (n + 1, kPag) filled,
// and temps (n + 1, degC; the shared temperature without thermal) when given.
nb::tuple solve_route_py(int quantity, nb::sequence shared, InColumn leng, InColumn diam, InColumn deltah,
                         InColumn rough, InColumn dragf, OutValues pressures, int z_method, int friction,
                         int constants, nb::object composition, nb::object thermal, nb::object temps_out) {
    Options o = options_from(z_method, friction, constants);
    thermal_into(o, thermal);
    OptionalComposition gas = composition_values(composition);
    if (gas.given) o.composition = gas.percent;
    Quantity q = quantity_from_index(quantity);
    if (q != Quantity::pd && q != Quantity::pu && q != Quantity::flow)
        throw nb::value_error("a route solves for pd, pu or flow");
    RouteInputs route = route_from(shared, leng, diam, deltah, rough, dragf);
    if (pressures.shape(0) != route.n + 1) throw nb::value_error("pressures need n + 1 elements");
    OutValues temps;
    if (!temps_out.is_none()) {
        temps = nb::cast<OutValues>(temps_out);
        if (temps.shape(0) != route.n + 1) throw nb::value_error("temps need n + 1 elements");
    }
    double *t = temps_out.is_none() ? nullptr : temps.data();
    if (t)
        for (std::size_t i = 0; i <= route.n; ++i) t[i] = kelvin_from_celsius(route.shared[kTemp]);
    RouteOutcome out;
    {
        nb::gil_scoped_release release;
        out = solve_route(q, route, o, pressures.data(), t);
    }
    std::string cause = explain_route(q, route, out, pressures.data());
    for (std::size_t i = 0; i <= route.n; ++i) pressures.data()[i] = kpag_from_abs(pressures.data()[i]);
    if (t)
        for (std::size_t i = 0; i <= route.n; ++i) t[i] = celsius_from_kelvin(t[i]);
    return nb::make_tuple(static_cast<int>(out.cause.status), out.value, out.segment, cause);
}

// Z, density (kg/m3), velocity (m/s) and regime (1 fully turbulent) at each
// boundary, from its pressure (kPag) and the segment that starts there (the
// last boundary: the segment that ends there); (status, boundary or -1, cause).
nb::tuple route_states(nb::sequence shared, InColumn leng, InColumn diam, InColumn deltah, InColumn rough,
                       InColumn dragf, InColumn pressures, OutValues z, OutValues density, OutValues velocity,
                       OutValues turbulent, int z_method, int friction, int constants, nb::object composition,
                       nb::object temps_in) {
    RouteInputs route = route_from(shared, leng, diam, deltah, rough, dragf);
    Options o = options_from(z_method, friction, constants);
    OptionalComposition given = composition_values(composition);
    if (given.given) o.composition = given.percent;
    std::size_t points = route.n + 1;
    for (const OutValues *a : {&z, &density, &velocity, &turbulent})
        if (a->shape(0) != points) throw nb::value_error("state arrays need n + 1 elements");
    if (pressures.shape(0) != points) throw nb::value_error("pressures need n + 1 elements");
    std::vector<double> absolute(points);
    for (std::size_t i = 0; i < points; ++i) absolute[i] = kpa_abs_from_gauge(pressures.data()[i]);
    std::vector<PointState> states(points);
    // temps_in: each boundary's temperature (degC) of a thermal route.
    std::vector<double> kelvin;
    if (!temps_in.is_none()) {
        InColumn temps = nb::cast<InColumn>(temps_in);
        if (temps.shape(0) != points) throw nb::value_error("temps need n + 1 elements");
        for (std::size_t i = 0; i < points; ++i) kelvin.push_back(kelvin_from_celsius(temps.data()[i]));
    }
    StatesOutcome out = boundary_states(route, o, absolute.data(), states.data(), kelvin.empty() ? nullptr : kelvin.data());
    if (out.cause.status == Status::ok)
        for (std::size_t i = 0; i < points; ++i) {
            z.data()[i] = states[i].z;
            density.data()[i] = states[i].density;
            velocity.data()[i] = states[i].velocity;
            turbulent.data()[i] = states[i].fully_turbulent ? 1 : 0;
        }
    return nb::make_tuple(static_cast<int>(out.cause.status), out.point, explain_route_state(route, out));
}

// The gas of z_factor and gas_properties: its inputs at the first state,
// its method and composition, characterized once for all states.
struct StateGas {
    Inputs in = design_inputs();
    OptionalComposition composition;
    Options options;
    std::unique_ptr<ComposedGas> composed;
};

// The gas (sg, n2, co2 mol %, hhv MJ/m3; or a composition) by the method of
// the given code; SolveError when the composition is refused.
void prepare_gas(StateGas &g, double sg, double n2, double co2, double hhv, int method, nb::object composition) {
    g.in.value[kSg] = sg;
    g.in.value[kN2] = n2;
    g.in.value[kCo2] = co2;
    g.in.value[kHhv] = hhv;
    g.options = options_from(method, 0, 0);
    g.composition = composition_values(composition);
    if (g.composition.given) g.options.composition = g.composition.percent;
    if (g.composition.given || takes_composition(g.options.z_method)) {
        g.composed.reset(new ComposedGas);
        Outcome checked = compose_case_gas(g.options, *g.composed);
        if (checked.status != Status::ok) raise_solve_error(explain_z_factor(g.in, checked), checked.status);
        g.options.composed = g.composed.get();
    }
}

std::size_t state_count(const InColumn &pressure, const InColumn &temp) {
    std::size_t np = pressure.shape(0), nt = temp.shape(0);
    if (np != nt && np != 1 && nt != 1) throw nb::value_error("pressure and temp differ in length");
    return np == 1 ? nt : np;
}

// Z (and, with properties, every property) of a gas at every state of two
// columns (pressure kPag, temp degC, of one length or 1) on threads, the
// range class codes into range. Returns -1, or the index of the first state
// without an answer; SolveError when it is the only state.
long solve_gas_states(const StateGas &g, const InColumn &pressure, const InColumn &temp, double *z,
                      std::int8_t *range, double *const *properties, int threads) {
    StateBatch b;
    b.gas = g.in;
    b.options = g.options;
    b.pressure = Column{pressure.data(), pressure.shape(0) == 1};
    b.temp = Column{temp.data(), temp.shape(0) == 1};
    b.rows = state_count(pressure, temp);
    b.z = z;
    b.range = range;
    b.properties = properties;
    Outcome refusal;
    std::size_t failed;
    {
        nb::gil_scoped_release release;
        failed = solve_states(b, threads, refusal);
    }
    if (failed == b.rows) return -1;
    if (b.rows == 1) raise_solve_error(explain_z_factor(state_inputs(b, failed), refusal), refusal.status);
    return static_cast<long>(failed);
}

// Z at every state, into z and range (DETAIL and GERG-2008: the range class
// codes; 0 otherwise); see solve_gas_states.
long z_factor(InColumn pressure, InColumn temp, double sg, double n2, double co2, double hhv, int method,
              nb::object composition, OutValues z, OutStatus range, int threads) {
    StateGas g;
    prepare_gas(g, sg, n2, co2, hhv, method, composition);
    std::size_t n = state_count(pressure, temp);
    if (z.shape(0) != n || range.shape(0) != n) throw nb::value_error("output arrays need one element per state");
    return solve_gas_states(g, pressure, temp, z.data(), range.data(), nullptr, threads);
}

// Every property at every state of a gas given by its composition, into
// the nine output arrays in the order of StateBatch::properties, and range;
// see solve_gas_states.
long gas_properties_many(InColumn pressure, InColumn temp, int method, nb::object composition, nb::tuple outputs,
                         OutStatus range, int threads) {
    StateGas g;
    prepare_gas(g, 0.6, 0, 0, 0, method, composition);
    std::size_t n = state_count(pressure, temp);
    if (nb::len(outputs) != static_cast<std::size_t>(kStatePropertyCount))
        throw nb::value_error("nine output arrays are needed");
    OutValues held[kStatePropertyCount];
    double *columns[kStatePropertyCount];
    for (int k = 0; k < kStatePropertyCount; ++k) {
        held[k] = nb::cast<OutValues>(outputs[k]);
        if (held[k].shape(0) != n) throw nb::value_error("output arrays need one element per state");
        columns[k] = held[k].data();
    }
    if (range.shape(0) != n) throw nb::value_error("output arrays need one element per state");
    return solve_gas_states(g, pressure, temp, columns[0], range.data(), columns, threads);
}

// (hhv, lhv, wobbe, relative_density, molar_mass, z_base) of a gas given by
// its composition (the mol % of each component) by the method of the given
// code (aga8-detail or gerg-2008), at 15 degC and 101.325 kPa; SolveError
// when the composition is refused or has no state at base.
nb::tuple gas_quality_of(int method, nb::object composition) {
    StateGas g;
    prepare_gas(g, 0.6, 0, 0, 0, method, composition);
    const ComposedGas &gas = *g.composed;
    GasQuality q = gas_quality(gas);
    if (q.status != EosStatus::ok) raise_solve_error(
        std::string("dry air has no state at 15 degC and 101.325 kPa by ") + composed_method_title(gas.method) +
            ": " + describe(q.status), Status::gas_out_of_range);
    return nb::make_tuple(q.calorific.hhv, q.calorific.lhv, q.wobbe, q.relative_density, gas.molar_mass,
                          gas.z_base);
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
    m.attr("CONSTANTS") = names_of(kConstantsNames, kConstantsCount);
    m.attr("COMPOSITION_Z_METHOD") = kZMethodNames[static_cast<int>(default_z_method(true))];
    m.attr("COMPONENTS") = names_of(kComponentIds, kComponentCount);
    m.attr("RANGE_CLASSES") = names_of(kRangeClassNames, kRangeClassCount);
    m.attr("THERMAL_KEYWORDS") = names_of(kThermalNames, 4);
    m.attr("DEFAULT_U") = kDefaultHeatTransfer;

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
        // float() does, so that a refusal names the field. With a
        // composition, sg, n2, co2 and hhv read as derived from it (NaN when
        // it is refused).
        cls.def_prop_rw(
            kFields[f].name,
            [f](const PyCase &c) {
                if (!c.has_composition || !derived_from_composition(f)) return c.in.value[f];
                Options o = c.solve_options();
                if (!takes_composition(o.z_method)) o.z_method = default_z_method(true);
                std::unique_ptr<ComposedGas> gas(new ComposedGas);
                if (compose_case_gas(o, *gas).status != Status::ok) return double(NAN);
                o.composed = gas.get();
                return with_composed_gas(c.in, o).value[f];
            },
            [f](PyCase &c, nb::handle v) { set_field(c, f, v); },
            nb::for_setter(nb::arg("value").none()), kFields[f].meaning);
    }
    cls.def_prop_rw(
        "composition",
        [](const PyCase &c) -> nb::object {
            if (!c.has_composition) return nb::none();
            nb::dict out;
            for (int i = 0; i < kComponentCount; ++i)
                if (c.composition[i] != 0) out[kComponentIds[i]] = c.composition[i];
            return out;
        },
        [](PyCase &c, nb::handle v) { set_composition(c, v); }, nb::for_setter(nb::arg("value").none()),
        "the gas as mol % of each component (aga8-detail and gerg-2008), or None");
    cls.def("_solve_range", [](const PyCase &c, int quantity) {
        Outcome out = solve_or_raise_outcome(c, quantity_from_index(quantity));
        return nb::make_tuple(out.value, range_tuple(out.range));
    }, nb::arg("quantity"), "(answer, range check) of a solve.");
    cls.def_prop_rw(
        "z_method", [](const PyCase &c) { return kZMethodNames[static_cast<int>(c.z_method())]; },
        [](PyCase &c, nb::handle v) {
            c.options.z_method = static_cast<ZMethod>(method_code(v, "z_method", kZMethodNames, kZMethodCount));
            c.z_method_given = true;
        },
        nb::for_setter(nb::arg("value").none()),
        "compressibility method: nx19, aga8-gross1, aga8-gross2, ideal, aga8-detail or gerg-2008 (without "
        "one: gerg-2008 with a composition, else nx19)");
    cls.def_prop_rw(
        "friction", [](const PyCase &c) { return kFrictionNames[static_cast<int>(c.options.friction)]; },
        [](PyCase &c, nb::handle v) {
            c.options.friction = static_cast<Friction>(method_code(v, "friction", kFrictionNames, kFrictionCount));
        },
        nb::for_setter(nb::arg("value").none()), "friction law: aga or colebrook");
    cls.def_prop_rw(
        "constants", [](const PyCase &c) { return kConstantsNames[static_cast<int>(c.options.constants)]; },
        [](PyCase &c, nb::handle v) {
            c.options.constants =
                static_cast<Constants>(method_code(v, "constants", kConstantsNames, kConstantsCount));
        },
        nb::for_setter(nb::arg("value").none()),
        "the pipeline equation's coefficients: exact (from the physical constants) or legacy (the legacy "
        "module's)");
    cls.def_prop_rw(
        "thermal", [](const PyCase &c) { return c.options.thermal; },
        [](PyCase &c, nb::handle v) { set_thermal(c, kThermalKeyword, v); }, nb::for_setter(nb::arg("value").none()),
        "march pressure and temperature together along the line (True), or the isothermal pipeline "
        "equation (False, the default)");
    cls.def_prop_rw(
        "soil_temp", [](const PyCase &c) -> nb::object {
            if (std::isnan(c.soil_temp)) return nb::none();
            return nb::float_(c.soil_temp);
        },
        [](PyCase &c, nb::handle v) { set_thermal(c, kSoilTempKeyword, v); }, nb::for_setter(nb::arg("value").none()),
        "degC, the ground's temperature of a thermal line; None: the case's temp");
    cls.def_prop_rw(
        "u", [](const PyCase &c) { return c.options.u; },
        [](PyCase &c, nb::handle v) { set_thermal(c, kUKeyword, v); }, nb::for_setter(nb::arg("value").none()),
        "W/m2/K, the overall heat transfer coefficient on the inner diameter's surface (None: the default)");
    cls.def_prop_rw(
        "cp", [](const PyCase &c) -> nb::object {
            if (std::isnan(c.options.cp)) return nb::none();
            return nb::float_(c.options.cp);
        },
        [](PyCase &c, nb::handle v) { set_thermal(c, kCpKeyword, v); }, nb::for_setter(nb::arg("value").none()),
        "J/(kg K), the gas's heat capacity for a thermal line by nx19, aga8-gross1/2 or ideal; None: not given");
    cls.def("_solve_temp", [](const PyCase &c, int quantity) {
        Outcome out = solve_or_raise_outcome(c, quantity_from_index(quantity));
        double temp = c.options.thermal ? celsius_from_kelvin(out.temp_out) : c.in[kTemp];
        return nb::make_tuple(out.value, temp);
    }, nb::arg("quantity"), "(answer, outlet temperature degC) of a solve; the outlet of an isothermal line is at temp.");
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
        Case k = to_case(c.in, c.solve_options());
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
          nb::arg("values"), nb::arg("status"), nb::arg("threads"), nb::arg("z_method"), nb::arg("friction"),
          nb::arg("constants"), nb::arg("composition").none() = nb::none(), nb::arg("range").none() = nb::none(),
          nb::arg("thermal").none() = nb::none());
    m.def("explain", &explain_case, nb::arg("quantity"), nb::arg("values"), nb::arg("z_method") = 0,
          nb::arg("friction") = 0, nb::arg("constants") = 0, nb::arg("composition").none() = nb::none(),
          nb::arg("thermal").none() = nb::none());
    m.def("solve_route", &solve_route_py, nb::arg("quantity"), nb::arg("shared"), nb::arg("leng"),
          nb::arg("diam"), nb::arg("deltah"), nb::arg("rough"), nb::arg("dragf"), nb::arg("pressures"),
          nb::arg("z_method") = 0, nb::arg("friction") = 0, nb::arg("constants") = 0, nb::arg("composition").none() = nb::none(),
          nb::arg("thermal").none() = nb::none(), nb::arg("temps").none() = nb::none());
    m.def("route_states", &route_states, nb::arg("shared"), nb::arg("leng"), nb::arg("diam"),
          nb::arg("deltah"), nb::arg("rough"), nb::arg("dragf"), nb::arg("pressures"), nb::arg("z"),
          nb::arg("density"), nb::arg("velocity"), nb::arg("turbulent"), nb::arg("z_method") = 0,
          nb::arg("friction") = 0, nb::arg("constants") = 0, nb::arg("composition").none() = nb::none(),
          nb::arg("temps").none() = nb::none());
    m.def("colebrook", [](double reynolds, double relative_roughness) {
        Colebrook c = colebrook(reynolds, relative_roughness);
        return nb::make_tuple(c.transmission_factor, c.friction_factor);
    }, nb::arg("reynolds"), nb::arg("relative_roughness"),
       "(F, Darcy f) of the Colebrook-White equation; NaN where it has no solution.");
    m.def("z_factor", &z_factor, nb::arg("pressure"), nb::arg("temp"), nb::arg("sg"), nb::arg("n2"),
          nb::arg("co2"), nb::arg("hhv"), nb::arg("method"), nb::arg("composition").none(), nb::arg("z"),
          nb::arg("range"), nb::arg("threads") = 1);
    m.def("gas_properties", &gas_properties_many, nb::arg("pressure"), nb::arg("temp"), nb::arg("method"),
          nb::arg("composition").none(), nb::arg("outputs"), nb::arg("range"), nb::arg("threads") = 1);
    m.def("gas_quality", &gas_quality_of, nb::arg("method"), nb::arg("composition"));
    register_network(m);
}

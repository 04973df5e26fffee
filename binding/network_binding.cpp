// network_binding.cpp - the network solver in ductrix._core: numpy arrays and
// the case in, result arrays out. Conversions only; the GIL is released
// while the core checks and solves.
//
//   check_network(arrays, case, z_method, friction, constants)
//       (status, cause, kind, element) of the checks alone
//   solve_network(arrays, case, z_method, friction, constants, start)
//       a dict of result arrays and totals, with status, cause, kind,
//       element and iterations
//   ISENTROPIC_EXPONENT
//       the compressors' isentropic exponent where neither their kappa nor
//       the gas method gives one
//
// `arrays` is a dict of 1-D arrays keyed "table.column" (float64; int64 for
// node indices; int8 for flags and codes), `case` the field values in field
// order (float64), `start` None or a dict of start arrays ("nodes.pressure",
// "<table>.flow"; "compressors.state", "regulators.state" as int8 codes, -1
// none, where given).
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/fields.h"
#include "core/gas/helmholtz.h"
#include "core/network/network.h"

namespace nb = nanobind;
using namespace ductrix::core;

Options options_from(int z_method, int friction, int constants);  // core_module.cpp

namespace {

template <class T>
using Column = nb::ndarray<const T, nb::ndim<1>, nb::c_contig, nb::device::cpu>;

// The arrays of one call, kept alive while the core reads them.
struct Held {
    nb::dict arrays;
    std::vector<nb::object> keep;

    // The array under key with n elements (any_length: any, returned in n).
    template <class T>
    const T *get(const char *key, std::size_t &n, bool any_length) {
        if (!arrays.contains(key)) throw nb::value_error((std::string("missing array ") + key).c_str());
        nb::object value = arrays[key];
        Column<T> column;
        if (!nb::try_cast(value, column))
            throw nb::type_error((std::string(key) + " has the wrong type or layout").c_str());
        keep.push_back(value);
        if (any_length) n = column.shape(0);
        else if (column.shape(0) != n) throw nb::value_error((std::string(key) + " has the wrong length").c_str());
        return column.data();
    }

    // The array under key, of exactly n elements.
    template <class T>
    const T *get(const char *key, std::size_t n) {
        return get<T>(key, n, false);
    }

    // The from and to node columns of a link table; returns its row count.
    std::size_t links(const std::string &table, const std::int64_t *&from, const std::int64_t *&to) {
        std::size_t n = 0;
        from = get<std::int64_t>((table + ".from").c_str(), n, true);
        to = get<std::int64_t>((table + ".to").c_str(), n);
        return n;
    }
};

NetworkInputs inputs_from(Held &h, const Column<double> &gas) {
    if (gas.shape(0) != static_cast<std::size_t>(kFieldCount)) throw nb::value_error("one case value per field");
    NetworkInputs net;
    for (int f = 0; f < kFieldCount; ++f) net.gas.value[f] = gas.data()[f];
    std::size_t n = 0;
    net.elevation = h.get<double>("nodes.elevation", n, true);
    net.nodes = n;
    net.pressure = h.get<double>("nodes.pressure", n);
    net.demand = h.get<double>("nodes.demand", n);
    net.pmin = h.get<double>("nodes.pmin", n);
    net.pmax = h.get<double>("nodes.pmax", n);

    n = net.pipes = h.links("pipes", net.pipe_from, net.pipe_to);
    net.pipe_leng = h.get<double>("pipes.leng", n);
    net.pipe_diam = h.get<double>("pipes.diam", n);
    net.pipe_rough = h.get<double>("pipes.rough", n);
    net.pipe_dragf = h.get<double>("pipes.dragf", n);

    n = net.compressors = h.links("compressors", net.compressor_from, net.compressor_to);
    net.control = h.get<std::int8_t>("compressors.control", n);
    net.setting = h.get<double>("compressors.setting", n);
    net.max_power = h.get<double>("compressors.max_power", n);
    net.max_discharge = h.get<double>("compressors.max_discharge", n);
    net.min_suction = h.get<double>("compressors.min_suction", n);
    net.max_ratio = h.get<double>("compressors.max_ratio", n);
    net.efficiency = h.get<double>("compressors.efficiency", n);
    net.fuel_rate = h.get<double>("compressors.fuel_rate", n);
    net.kappa = h.get<double>("compressors.kappa", n);

    n = net.regulators = h.links("regulators", net.regulator_from, net.regulator_to);
    net.setpoint = h.get<double>("regulators.setpoint", n);

    n = net.valves = h.links("valves", net.valve_from, net.valve_to);
    net.valve_open = h.get<std::int8_t>("valves.open", n);

    n = net.resistors = h.links("resistors", net.resistor_from, net.resistor_to);
    net.zeta = h.get<double>("resistors.zeta", n);
    net.resistor_diam = h.get<double>("resistors.diam", n);
    return net;
}

void start_from(Held &h, NetworkInputs &net) {
    net.warm_pressure = h.get<double>("nodes.pressure", net.nodes);
    net.warm_compressor_flow = h.get<double>("compressors.flow", net.compressors);
    net.warm_regulator_flow = h.get<double>("regulators.flow", net.regulators);
    net.warm_valve_flow = h.get<double>("valves.flow", net.valves);
    net.warm_resistor_flow = h.get<double>("resistors.flow", net.resistors);
    // The devices' states, where the start has them (an answer does).
    if (h.arrays.contains("compressors.state"))
        net.warm_compressor_state = h.get<std::int8_t>("compressors.state", net.compressors);
    if (h.arrays.contains("regulators.state"))
        net.warm_regulator_state = h.get<std::int8_t>("regulators.state", net.regulators);
}

// A vector as a new numpy array that takes over its storage (no copy).
template <class T>
nb::object to_array(std::vector<T> &&v) {
    auto *held = new std::vector<T>(std::move(v));
    if (held->empty()) held->reserve(1);  // an array's data is never null
    nb::capsule owner(held, [](void *p) noexcept { delete static_cast<std::vector<T> *>(p); });
    return nb::cast(nb::ndarray<nb::numpy, T, nb::ndim<1>>(held->data(), {held->size()}, owner));
}

// The composition of the gas: None, or a float64 array of one mol % per
// component, attached to the options (valid while `held` lives).
typedef nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu> CompositionArray;

void attach_composition(nb::object composition, CompositionArray &held, Options &o) {
    if (composition.is_none()) return;
    held = nb::cast<CompositionArray>(composition);
    if (held.shape(0) != static_cast<std::size_t>(kComponentCount))
        throw nb::value_error("one composition value per component is needed");
    o.composition = held.data();
}

nb::tuple check_network_py(nb::dict arrays, Column<double> gas, int z_method, int friction, int constants,
                           nb::object composition) {
    Held h{arrays, {}};
    NetworkInputs net = inputs_from(h, gas);
    Options o = options_from(z_method, friction, constants);
    CompositionArray held;
    attach_composition(composition, held, o);
    NetworkOutcome out;
    {
        nb::gil_scoped_release release;
        out = check_network(net, o);
    }
    return nb::make_tuple(static_cast<int>(out.status), out.cause, static_cast<int>(out.kind), out.element);
}

nb::dict solve_network_py(nb::dict arrays, Column<double> gas, int z_method, int friction, int constants,
                          nb::object start, nb::object composition) {
    Held h{arrays, {}};
    NetworkInputs net = inputs_from(h, gas);
    Options o = options_from(z_method, friction, constants);
    CompositionArray held;
    attach_composition(composition, held, o);
    Held warm{nb::dict(), {}};
    if (!start.is_none()) {
        if (!nb::try_cast(start, warm.arrays))
            throw nb::type_error("start must be a dict of arrays as a solve returns them (nodes.pressure, "
                                 "compressors.flow, ...) or None");
        start_from(warm, net);
    }
    NetworkSolution s;
    NetworkOutcome out;
    {
        nb::gil_scoped_release release;
        out = solve_network(net, o, s);
    }
    nb::dict r;
    r["status"] = static_cast<int>(out.status);
    r["cause"] = out.cause;
    r["kind"] = static_cast<int>(out.kind);
    r["element"] = out.element;
    r["iterations"] = s.iterations;
    if (out.status != Status::ok) return r;
    r["nodes.pressure"] = to_array(std::move(s.pressure));
    r["nodes.demand"] = to_array(std::move(s.demand));
    r["nodes.z"] = to_array(std::move(s.z));
    r["nodes.density"] = to_array(std::move(s.density));
    r["nodes.violation"] = to_array(std::move(s.violation));
    r["pipes.flow"] = to_array(std::move(s.pipe_flow));
    r["pipes.velocity_from"] = to_array(std::move(s.velocity_from));
    r["pipes.velocity_to"] = to_array(std::move(s.velocity_to));
    r["pipes.reynolds"] = to_array(std::move(s.reynolds));
    r["pipes.regime"] = to_array(std::move(s.regime));
    r["pipes.dp"] = to_array(std::move(s.pipe_dp));
    r["pipes.friction"] = to_array(std::move(s.friction));
    r["compressors.flow"] = to_array(std::move(s.compressor_flow));
    r["compressors.ratio"] = to_array(std::move(s.ratio));
    r["compressors.power"] = to_array(std::move(s.power));
    r["compressors.fuel"] = to_array(std::move(s.fuel));
    r["compressors.kappa"] = to_array(std::move(s.kappa));
    r["compressors.state"] = to_array(std::move(s.compressor_state));
    r["regulators.flow"] = to_array(std::move(s.regulator_flow));
    r["regulators.state"] = to_array(std::move(s.regulator_state));
    r["regulators.dp"] = to_array(std::move(s.regulator_dp));
    r["valves.flow"] = to_array(std::move(s.valve_flow));
    r["resistors.flow"] = to_array(std::move(s.resistor_flow));
    r["resistors.dp"] = to_array(std::move(s.resistor_dp));
    r["supply"] = s.supply;
    r["demand"] = s.total_demand;
    r["fuel"] = s.total_fuel;
    r["linepack"] = s.linepack;
    return r;
}

}  // namespace

void register_network(nb::module_ &m) {
    m.attr("ISENTROPIC_EXPONENT") = kIsentropicExponent;
    m.def("check_network", &check_network_py, nb::arg("arrays"), nb::arg("case"), nb::arg("z_method"),
          nb::arg("friction"), nb::arg("constants"), nb::arg("composition").none() = nb::none());
    m.def("solve_network", &solve_network_py, nb::arg("arrays"), nb::arg("case"), nb::arg("z_method"),
          nb::arg("friction"), nb::arg("constants"), nb::arg("start").none(),
          nb::arg("composition").none() = nb::none());
}

// network_model.cpp - a network in stored units: its model, the devices
// Newton holds idle, and a composed gas's network in ideal volumes.
#include "network/network_solver.h"

#include <cmath>

#include "gas/gas.h"
#include "line/line_messages.h"

namespace ductrix {
namespace core {
namespace network_solver {

// Sets the same four fields for each refusal; `element` is -1 where the cause concerns the whole
// network, as in compose_network_gas.
NetworkOutcome refuse(Status status, ElementKind kind, long element, const std::string &cause) {
    NetworkOutcome out;
    out.status = status;
    out.kind = kind;
    out.element = element;
    out.cause = cause;
    return out;
}

// The model keeps a pointer to `net`, not a copy, so `net` must outlive it. Rows of the equations
// come from here: free nodes first, in node order, then devices in the order they are pushed.
Model build_model(const NetworkInputs &net, const Options &o) {
    Model m;
    m.in = &net;
    m.gas = to_case(net.gas, o);
    m.o = o;
    m.n = net.nodes;
    m.fixed.resize(m.n);
    m.unknown.assign(m.n, -1);
    for (std::size_t i = 0; i < m.n; ++i) {
        // NaN marks a node whose pressure is to be solved for. Pressures {50, NaN, NaN} give
        // unknown {-1, 0, 1} and free_nodes 2.
        m.fixed[i] = std::isnan(net.pressure[i]) ? kNaN : kpa_abs_from_gauge(net.pressure[i]);
        // The highest fixed pressure becomes the scale by which merit() weighs pressure residuals
        // and newton() tells a vanished pressure.
        if (std::isnan(m.fixed[i])) m.unknown[i] = static_cast<long>(m.free_nodes++);
        else m.pressure_scale = std::max(m.pressure_scale, m.fixed[i]);
    }
    // -1 leaves a pipe's flow to follow from its end pressures; move_to_differences later writes a
    // device position here for pipes that need their own row.
    m.pipe_device.assign(net.pipes, -1);
    m.pipes.reserve(net.pipes);
    m.constants.reserve(net.pipes);
    for (std::size_t k = 0; k < net.pipes; ++k) {
        Case c = m.gas;
        c.leng = metres_from_km(net.pipe_leng[k]);
        c.diam = metres_from_mm(net.pipe_diam[k]);
        c.rough = metres_from_um(net.pipe_rough[k]);
        c.dragf = net.pipe_dragf[k];
        // Positive where the pipe climbs from its `from` node to its `to` node.
        c.deltah = net.elevation[net.pipe_to[k]] - net.elevation[net.pipe_from[k]];
        m.pipes.push_back(c);
        // Taken once the geometry is complete, and kept at the same index as the pipe's case.
        m.constants.push_back(pipe_constants(c));
    }
    // A device's position fixes its flow x.q[d] and its row free_nodes + d: with 3 free nodes, 2
    // compressors and 1 valve, the valve is device 2 in row 5. Pipes turned into devices later are
    // appended, so these positions hold.
    for (std::size_t k = 0; k < net.compressors; ++k)
        m.devices.push_back({DeviceKind::compressor, k, net.compressor_from[k], net.compressor_to[k]});
    for (std::size_t k = 0; k < net.regulators; ++k)
        m.devices.push_back({DeviceKind::regulator, k, net.regulator_from[k], net.regulator_to[k]});
    for (std::size_t k = 0; k < net.valves; ++k)
        m.devices.push_back({DeviceKind::valve, k, net.valve_from[k], net.valve_to[k]});
    for (std::size_t k = 0; k < net.resistors; ++k)
        m.devices.push_back({DeviceKind::resistor, k, net.resistor_from[k], net.resistor_to[k]});
    m.standard_density = gas_density(kStandardPressure, kStandardTemperature, m.gas.sg, 1);
    return m;
}

ElementKind element_kind(DeviceKind k) {
    switch (k) {
    case DeviceKind::compressor: return ElementKind::compressor;
    case DeviceKind::regulator: return ElementKind::regulator;
    case DeviceKind::valve: return ElementKind::valve;
    case DeviceKind::pipe: return ElementKind::pipe;
    default: return ElementKind::resistor;
    }
}

// Devices at positions 0 compressor, 1 regulator, 2 valve come out as {2, 1, 0}; within a kind the
// order of m.devices stays. Pipe devices are left out.
std::vector<std::size_t> devices_by_kind(const Model &m) {
    std::vector<std::size_t> order;
    for (DeviceKind kind : {DeviceKind::valve, DeviceKind::regulator, DeviceKind::compressor, DeviceKind::resistor})
        for (std::size_t d = 0; d < m.devices.size(); ++d)
            if (m.devices[d].kind == kind) order.push_back(d);
    return order;
}

// Marks devices whose law would repeat what other laws already fix; add_device gives them the row
// q = 0 instead, since a repeated row makes the Jacobian singular. The result is indexed like
// m.devices.
std::vector<char> idle_devices(const Model &m) {
    std::vector<char> idle(m.devices.size(), 0);
    // The extra member m.n stands for all fixed pressures, so nodes held separately count as one
    // group.
    Groups joined(m.n + 1);
    for (std::size_t i = 0; i < m.n; ++i)
        if (m.unknown[i] < 0) joined.join(i, m.n);
    for (std::size_t d : devices_by_kind(m)) {
        const Device &dev = m.devices[d];
        // Of two open valves side by side, the first joins the ends and carries the flow; the
        // second finds them joined and goes idle.
        if (dev.kind == DeviceKind::valve && m.in->valve_open[dev.index])
            idle[d] = !joined.join(static_cast<std::size_t>(dev.from), static_cast<std::size_t>(dev.to));
    }
    // A second grouping without the fixed-pressure member: a resistor between two fixed nodes has
    // a real pressure difference to obey and must keep its law.
    Groups valves(m.n);
    for (const Device &dev : m.devices)
        if (dev.kind == DeviceKind::valve && m.in->valve_open[dev.index])
            valves.join(static_cast<std::size_t>(dev.from), static_cast<std::size_t>(dev.to));
    // Runs after every open valve is joined, since the last one may be what connects a resistor's
    // ends. Equal end pressures drive no flow through it.
    for (std::size_t d = 0; d < m.devices.size(); ++d)
        if (m.devices[d].kind == DeviceKind::resistor)
            idle[d] = valves.find(static_cast<std::size_t>(m.devices[d].from))
                      == valves.find(static_cast<std::size_t>(m.devices[d].to));
    return idle;
}

// `held` owns the composed gas and `o` only points to it, so `held` must live as long as `o` is
// used. A gas already composed, or one needing no composition, leaves `held` untouched.
NetworkOutcome compose_network_gas(const NetworkInputs &net, const Options &given, Options &o,
                                   std::unique_ptr<ComposedGas> &held) {
    o = given;
    if (given.composed || !(given.composition || takes_composition(given.z_method))) return NetworkOutcome();
    held.reset(new ComposedGas);
    Outcome checked = compose_case_gas(given, *held);
    if (checked.status != Status::ok)
        return refuse(checked.status, ElementKind::none, -1, explain_z_factor(net.gas, checked));
    // Set only after the check, so a refusal never leaves `o` pointing at a gas that failed.
    o.composed = held.get();
    return NetworkOutcome();
}

// Volumes are divided by z_base and hhv multiplied by it, which keeps the energy: at z_base 0.998,
// a flow of 998 at hhv 40 becomes 1000 at 39.92. The scaled arrays live in `s`, so `s` must
// outlive any use of s.net.
void scale_to_ideal_volumes(const NetworkInputs &given, const ComposedGas &gas, ScaledNetwork &s) {
    s.net = given;
    Options o;
    o.composed = &gas;
    s.net.gas = with_composed_gas(given.gas, o);
    // The composition's own hhv (with_composed_gas), per real standard m3,
    // made per ideal one.
    s.net.gas.value[kHhv] *= gas.z_base;
    auto scaled = [&](const double *values, std::size_t n, std::vector<double> &into) -> const double * {
        // An absent array stays null, so a missing warm start is not mistaken for one of zeros.
        if (!values) return nullptr;
        into.assign(values, values + n);
        for (double &v : into) v /= gas.z_base;
        return into.data();
    };
    s.net.demand = scaled(given.demand, given.nodes, s.demand);
    s.net.setting = scaled(given.setting, given.compressors, s.setting);
    // Only a flow setting is a volume; a ratio of 1.5 or a discharge pressure gets its given value
    // back. Writing in place keeps the pointer in s.net.setting valid.
    for (std::size_t k = 0; k < given.compressors; ++k)
        if (given.control[k] != static_cast<std::int8_t>(CompressorControl::flow)) s.setting[k] = given.setting[k];
    s.net.warm_compressor_flow = scaled(given.warm_compressor_flow, given.compressors, s.warm[0]);
    s.net.warm_regulator_flow = scaled(given.warm_regulator_flow, given.regulators, s.warm[1]);
    s.net.warm_valve_flow = scaled(given.warm_valve_flow, given.valves, s.warm[2]);
    s.net.warm_resistor_flow = scaled(given.warm_resistor_flow, given.resistors, s.warm[3]);
}

// Undoes the division of scale_to_ideal_volumes, 1000 becoming 998 at z_base 0.998. Apply it once
// per solution, as each call multiplies again.
void scale_to_real_volumes(const ComposedGas &gas, NetworkSolution &out) {
    for (std::vector<double> *flows : {&out.demand, &out.pipe_flow, &out.compressor_flow, &out.fuel,
                                       &out.regulator_flow, &out.valve_flow, &out.resistor_flow})
        for (double &v : *flows) v *= gas.z_base;
    out.supply *= gas.z_base;
    out.total_demand *= gas.z_base;
    out.total_fuel *= gas.z_base;
    out.linepack *= gas.z_base;
}

}  // namespace network_solver
}  // namespace core
}  // namespace ductrix

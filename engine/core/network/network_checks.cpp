// network_checks.cpp - check_network: every input of a network against its
// range, the gas by its method, islands without a held pressure, and open
// valves between different fixed pressures.
#include "network/network_solver.h"

#include <cmath>

#include "fields.h"
#include "line/line_messages.h"
#include "network/network_messages.h"

namespace ductrix {
namespace core {
namespace network_solver {

namespace {

// Islands: nodes joined by pipes, open valves and the other devices.
NetworkOutcome check_islands(const NetworkInputs &net) {
    // Groups keeps one representative per set of joined nodes, so two nodes lie in the same island
    // exactly when find gives the same index for both.
    Groups u(net.nodes);
    // A null `open` joins every element of the kind; with an array, entries of 0 are skipped, so a
    // closed valve does not connect its ends. Compressors and regulators always connect, whatever
    // state the solver may later put them in.
    auto join = [&](const std::int64_t *from, const std::int64_t *to, std::size_t n, const std::int8_t *open) {
        for (std::size_t k = 0; k < n; ++k)
            if (!open || open[k]) u.join(static_cast<std::size_t>(from[k]), static_cast<std::size_t>(to[k]));
    };
    join(net.pipe_from, net.pipe_to, net.pipes, nullptr);
    join(net.compressor_from, net.compressor_to, net.compressors, nullptr);
    join(net.regulator_from, net.regulator_to, net.regulators, nullptr);
    join(net.valve_from, net.valve_to, net.valves, net.valve_open);
    join(net.resistor_from, net.resistor_to, net.resistors, nullptr);
    // These flags are kept per island at its representative's index. They are filled after the
    // last join, since a later join could change the representative and strand a flag.
    std::vector<char> has_fixed(net.nodes, 0), has_injection(net.nodes, 0), has_demand(net.nodes, 0);
    for (std::size_t i = 0; i < net.nodes; ++i) {
        std::size_t r = u.find(i);
        if (!std::isnan(net.pressure[i])) has_fixed[r] = 1;
        if (net.demand[i] < 0) has_injection[r] = 1;
        if (net.demand[i] > 0) has_demand[r] = 1;
    }
    // The refusal names the lowest-numbered node of the first island without a fixed pressure.
    // With nodes 0, 1, 2, one pipe 0-1 and only node 0 fixed, node 2 is named with 1 member.
    for (std::size_t i = 0; i < net.nodes; ++i) {
        std::size_t r = u.find(i);
        if (has_fixed[r]) continue;
        std::size_t members = 0;
        // A full count of the island's nodes, affordable because the function returns right after
        // it.
        for (std::size_t j = 0; j < net.nodes; ++j) members += u.find(j) == r;
        return refuse(Status::no_solution, ElementKind::node, static_cast<long>(i),
                      explain_island(members, has_demand[r] && !has_injection[r]));
    }
    return NetworkOutcome();
}

// Open valves: no pressure difference, so none may join two different fixed
// pressures (named by the valve that joins their groups).
NetworkOutcome check_valves(const NetworkInputs &net) {
    // These groups hold open valves only, unlike those of check_islands: nodes joined by a pipe
    // may differ in pressure.
    Groups u(net.nodes);
    // An entry is meaningful only at a group's representative, and -1 means that no node of the
    // group is held. Before any valve is joined each node represents itself.
    std::vector<long> fixed_node(net.nodes, -1);  // per group: a fixed-pressure node in it
    for (std::size_t i = 0; i < net.nodes; ++i)
        if (!std::isnan(net.pressure[i])) fixed_node[i] = static_cast<long>(i);
    for (std::size_t k = 0; k < net.valves; ++k) {
        if (!net.valve_open[k]) continue;
        std::size_t a = u.find(static_cast<std::size_t>(net.valve_from[k]));
        std::size_t b = u.find(static_cast<std::size_t>(net.valve_to[k]));
        long fa = fixed_node[a], fb = fixed_node[b];
        // Equal held pressures pass. With node 0 at 500 kPag, node 1 free, node 2 at 400, and
        // valves 0-1 and 1-2, the first valve makes 0 the held node of its group; the second then
        // meets 500 against 400 and is the one named.
        if (fa >= 0 && fb >= 0 && net.pressure[fa] != net.pressure[fb])
            return refuse(Status::no_solution, ElementKind::valve, static_cast<long>(k),
                          explain_valve_between_held(fa, net.pressure[fa], fb, net.pressure[fb]));
        // fa and fb were read before the join because either representative may survive it;
        // find(a) afterwards gives the one that did, and the held node is carried over to it.
        if (u.join(a, b)) fixed_node[u.find(a)] = fa >= 0 ? fa : fb;
    }
    return NetworkOutcome();
}

NetworkOutcome element_error(ElementKind kind, std::size_t k, const std::string &why) {
    return refuse(Status::bad_input, kind, static_cast<long>(k), why);
}

}  // namespace

}  // namespace network_solver

using namespace network_solver;

// Returns at the first refusal, so the order of the checks decides which one the caller sees.
// Ranges and end nodes come before the gas, and the graph checks come last because they use the
// end nodes as indices unchecked.
NetworkOutcome check_network(const NetworkInputs &given, const Options &given_options) {
    Options o;
    std::unique_ptr<ComposedGas> composed;
    NetworkOutcome composing = compose_network_gas(given, given_options, o, composed);
    if (composing.status != Status::ok) return composing;
    // Scaled here when composed here; a caller that passes its composed gas
    // passes the network scaled already.
    ScaledNetwork scaled;
    if (composed) scale_to_ideal_volumes(given, *composed, scaled);
    // `scaled` is declared outside the branch above so that this reference stays valid to the end
    // of the function.
    const NetworkInputs &net = composed ? scaled.net : given;
    // The case: the gas, the accuracy and the pipes' default wall (sg, n2 and
    // co2 are the composition's when there is one, checked with it).
    static const int kCaseFields[] = {kTemp, kEta, kHhv, kAccuracy, kRough, kDragf, kSg, kN2, kCo2};
    // The count cuts the list short: the first 6 fields are checked in either case, the last 3
    // only without a composition. The order of kCaseFields therefore matters.
    Outcome gas = validate_fields(net.gas, kCaseFields, o.composed ? 6 : 9);
    if (gas.status != Status::ok)
        return refuse(gas.status, ElementKind::none, -1, explain(Quantity::flow, net.gas, gas));
    const double inf = HUGE_VAL;
    for (std::size_t i = 0; i < net.nodes; ++i) {
        // The flag after each bound tells whether the bound itself is allowed, and a final true
        // lets NaN through as "not given". Each later test runs only while `why` is empty, so the
        // first field out of range is the one reported.
        std::string why = explain_range("elevation", net.elevation[i], -inf, false, inf, false, "m");
        if (why.empty()) why = explain_range("pressure", net.pressure[i], -PCONV, false, inf, false, "kPag", true);
        if (why.empty()) why = explain_range("demand", net.demand[i], -inf, false, inf, false, "std m3/h");
        if (why.empty()) why = explain_range("pmin", net.pmin[i], -PCONV, false, inf, false, "kPag", true);
        if (why.empty()) why = explain_range("pmax", net.pmax[i], -PCONV, false, inf, false, "kPag", true);
        if (!why.empty()) return element_error(ElementKind::node, i, why);
    }
    struct Ends { ElementKind kind; const std::int64_t *from, *to; std::size_t n; };
    const Ends ends[] = {{ElementKind::pipe, net.pipe_from, net.pipe_to, net.pipes},
                         {ElementKind::compressor, net.compressor_from, net.compressor_to, net.compressors},
                         {ElementKind::regulator, net.regulator_from, net.regulator_to, net.regulators},
                         {ElementKind::valve, net.valve_from, net.valve_to, net.valves},
                         {ElementKind::resistor, net.resistor_from, net.resistor_to, net.resistors}};
    // Signed like the indices, so that a negative index compares as negative.
    auto n = static_cast<std::int64_t>(net.nodes);
    for (const Ends &e : ends)
        for (std::size_t k = 0; k < e.n; ++k) {
            // Both ends must be known to lie in 0..n-1 before check_islands and check_valves cast
            // them to unsigned node numbers.
            if (e.from[k] < 0 || e.from[k] >= n || e.to[k] < 0 || e.to[k] >= n)
                return element_error(e.kind, k, explain(NetworkFault::node_index_out_of_range));
            if (e.from[k] == e.to[k]) return element_error(e.kind, k, explain(NetworkFault::runs_to_itself));
        }
    for (std::size_t k = 0; k < net.pipes; ++k) {
        std::string why = explain_range("leng", net.pipe_leng[k], 0, false, inf, false, "km");
        if (why.empty()) why = explain_range("diam", net.pipe_diam[k], 0, false, inf, false, "mm");
        if (why.empty()) why = explain_range("rough", net.pipe_rough[k], 0, true, inf, false, "um");
        if (why.empty()) why = explain_range("dragf", net.pipe_dragf[k], 0, false, 1, true, "");
        // Compared in metres: a 100 mm pipe has a limit of 0.37 m, so a roughness of 300000 um
        // passes and 400000 um is refused.
        if (why.empty() && !(metres_from_um(net.pipe_rough[k]) < metres_from_mm(net.pipe_diam[k]) * 3.7))
            why = explain(NetworkFault::rough_above_diameter);
        if (!why.empty()) return element_error(ElementKind::pipe, k, why);
    }
    for (std::size_t k = 0; k < net.compressors; ++k) {
        std::string why;
        int control = net.control[k];
        // The control decides what `setting` means and hence its range and unit, so an unknown
        // code is refused before the setting is looked at. NaN is not accepted here, as it is for
        // the limits below.
        if (control < 0 || control > 2) why = explain(NetworkFault::unknown_control);
        else if (control == 0) why = explain_range("ratio", net.setting[k], 1, true, inf, false, "");
        else if (control == 1) why = explain_range("discharge", net.setting[k], -PCONV, false, inf, false, "kPag");
        else why = explain_range("flow", net.setting[k], 0, true, inf, false, "std m3/h");
        if (why.empty()) why = explain_range("max_power", net.max_power[k], 0, false, inf, false, "kW", true);
        if (why.empty())
            why = explain_range("max_discharge", net.max_discharge[k], -PCONV, false, inf, false, "kPag", true);
        if (why.empty())
            why = explain_range("min_suction", net.min_suction[k], -PCONV, false, inf, false, "kPag", true);
        if (why.empty()) why = explain_range("max_ratio", net.max_ratio[k], 1, true, inf, false, "", true);
        if (why.empty()) why = explain_range("efficiency", net.efficiency[k], 0, false, 1, true, "");
        if (why.empty()) why = explain_range("fuel_rate", net.fuel_rate[k], 0, true, inf, false, "");
        // kappa may be missing as a whole array (null) or for one compressor (NaN).
        if (why.empty() && net.kappa) why = explain_range("kappa", net.kappa[k], 1, false, inf, false, "", true);
        // Fuel is power times fuel_rate over hhv, so a heating value is needed only where fuel is
        // drawn. The negated comparison also catches a NaN hhv.
        if (why.empty() && net.fuel_rate[k] > 0 && !(net.gas[kHhv] > 0))
            why = explain_fuel_without_hhv(net.gas[kHhv]);
        if (!why.empty()) return element_error(ElementKind::compressor, k, why);
    }
    for (std::size_t k = 0; k < net.regulators; ++k) {
        std::string why = explain_range("setpoint", net.setpoint[k], -PCONV, false, inf, false, "kPag");
        if (!why.empty()) return element_error(ElementKind::regulator, k, why);
    }
    // A zeta of 0 is allowed, a resistor without a drop, but the diameter must be positive because
    // the velocity in its law depends on it.
    for (std::size_t k = 0; k < net.resistors; ++k) {
        std::string why = explain_range("zeta", net.zeta[k], 0, true, inf, false, "");
        if (why.empty()) why = explain_range("diam", net.resistor_diam[k], 0, false, inf, false, "mm");
        if (!why.empty()) return element_error(ElementKind::resistor, k, why);
    }
    // The gas by the method: its composition and temperature, and Z at every
    // fixed pressure.
    Inputs state = net.gas;
    bool any_fixed = false;
    for (std::size_t i = 0; i < net.nodes; ++i) {
        if (std::isnan(net.pressure[i])) continue;
        any_fixed = true;
        // Only the pressure changes from node to node; the rest of `state` stays the network's
        // gas.
        state.value[kPu] = net.pressure[i];
        Outcome z = gas_z_factor(state, o);
        // A node is blamed only when its pressure is the cause. Any other cause lies in the gas
        // shared by all nodes, so the refusal names no element.
        if (z.status != Status::ok)
            return refuse(z.status, z.cause == Cause::gas_pressure ? ElementKind::node : ElementKind::none,
                          z.cause == Cause::gas_pressure ? static_cast<long>(i) : -1, explain_z_factor(state, z));
    }
    // With no held pressure the gas is still tried once, at 0 kPag, so that a bad composition or
    // temperature is reported ahead of the missing pressure. A refusal of the pressure itself is
    // ignored, since 0 is not the caller's value.
    if (!any_fixed) {
        state.value[kPu] = 0;
        Outcome z = gas_z_factor(state, o);
        if (z.status != Status::ok && z.cause != Cause::gas_pressure)
            return refuse(z.status, ElementKind::none, -1, explain_z_factor(state, z));
    }
    NetworkOutcome islands = check_islands(net);
    // Valves are looked at only once every island has a held pressure.
    return islands.status != Status::ok ? islands : check_valves(net);
}

}  // namespace core
}  // namespace ductrix

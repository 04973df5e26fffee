// network_results.cpp - the answer as results: the flows round loops of open
// valves, then every node's, device's and pipe's results in engineering
// units and the network's totals.
#include "network/network_solver.h"

#include <cmath>

#include "gas/gas.h"
#include "messages.h"
#include "network/network_messages.h"

namespace ductrix {
namespace core {
namespace network_solver {

namespace {

// The flow (std m3/h) leaving each node through its pipes and devices.
std::vector<double> flow_out_of_nodes(const Model &m, const Point &x, const Evaluation &e) {
    const NetworkInputs &net = *m.in;
    std::vector<double> net_out(m.n, 0.0);
    for (std::size_t k = 0; k < net.pipes; ++k) {
        // Positive flow runs from pipe_from to pipe_to, so a pipe adds to one end exactly what it
        // takes from the other. A pipe carrying 100 gives +100 at its from node and -100 at its to
        // node; a positive sum marks a node that feeds gas into the network.
        net_out[net.pipe_from[k]] += e.pipes[k].flow;
        net_out[net.pipe_to[k]] -= e.pipes[k].flow;
    }
    for (std::size_t d = 0; d < m.devices.size(); ++d) {
        if (m.devices[d].kind == DeviceKind::pipe) continue;  // its flow is the pipe's, counted above
        net_out[m.devices[d].from] += x.q[d];
        net_out[m.devices[d].to] -= x.q[d];
    }
    return net_out;
}

// Every device's flow, pressure difference, state and (compressors) ratio,
// power, exponent and fuel, the fuel added to the flow leaving its suction
// node in `net_out`.
void fill_device_results(const Model &m, const States &s, const Point &x, std::vector<double> &net_out,
                         NetworkSolution &out) {
    const NetworkInputs &net = *m.in;
    out.compressor_flow.resize(net.compressors);
    out.ratio.resize(net.compressors);
    out.power.resize(net.compressors);
    out.fuel.resize(net.compressors);
    out.kappa.resize(net.compressors);
    out.compressor_state = s.compressor;
    out.regulator_flow.resize(net.regulators);
    out.regulator_dp.resize(net.regulators);
    out.regulator_state = s.regulator;
    out.valve_flow.resize(net.valves);
    out.resistor_flow.resize(net.resistors);
    out.resistor_dp.resize(net.resistors);
    // The total is summed in the loop below, so it must start from zero even if `out` has been
    // used before.
    out.total_fuel = 0;
    for (std::size_t d = 0; d < m.devices.size(); ++d) {
        const Device &dev = m.devices[d];
        // k counts within the device's kind while d counts over all devices: x.q is read by d, the
        // result arrays are written by k.
        std::size_t k = dev.index;
        double q = x.q[d], pa = x.p[dev.from], pb = x.p[dev.to];
        switch (dev.kind) {
        case DeviceKind::compressor: {
            bool off = s.compressor[k] == static_cast<std::int8_t>(CompressorState::off);
            out.compressor_flow[k] = off ? 0.0 : q;
            // The ratio comes from the node pressures alone, so a compressor that is off still
            // reports one, although its flow and power are set to zero.
            out.ratio[k] = pb / pa;
            CompressorPower w = compressor_power(m, k, q, pa, pb);
            out.power[k] = off ? 0.0 : w.kw;
            out.kappa[k] = w.kappa;
            // Taken from the reported power, not from w.kw, so that a compressor that is off burns
            // no fuel.
            out.fuel[k] = out.power[k] * fuel_per_kw(m, k);
            out.total_fuel += out.fuel[k];
            // This has to happen before fill_node_results reads `net_out`: where the suction node
            // has a fixed pressure, its fuel then counts towards what that node must supply.
            net_out[dev.from] += out.fuel[k];
            break;
        }
        case DeviceKind::regulator:
            out.regulator_flow[k] = q;
            out.regulator_dp[k] = pa - pb;
            break;
        case DeviceKind::valve: out.valve_flow[k] = q; break;
        case DeviceKind::resistor:
            out.resistor_flow[k] = q;
            out.resistor_dp[k] = pa - pb;
            break;
        case DeviceKind::pipe: break;  // a pipe's results (fill_pipe_results)
        }
    }
}

// Every node's pressure, demand (a fixed-pressure node's: what its balance
// leaves of `net_out`), Z, density and limit violation, and the totals of
// supply and demand; refused where a pressure lies beyond the range of the
// compressibility method.
NetworkOutcome fill_node_results(const Model &m, const Options &o, const Point &x,
                                 const std::vector<double> &net_out, NetworkSolution &out) {
    const NetworkInputs &net = *m.in;
    out.supply = out.total_demand = 0;
    for (std::size_t i = 0; i < m.n; ++i) {
        double p = x.p[i];
        out.pressure[i] = kpag_from_abs(p);
        // A fixed-pressure node's demand is what its balance leaves.
        out.demand[i] = m.unknown[i] < 0 ? -net_out[i] : net.demand[i];
        // Demand is positive for gas leaving the network and negative for gas entering it. A
        // fixed-pressure node with net_out 100 gets demand -100, which raises supply by 100, so
        // both totals stay at or above zero.
        if (out.demand[i] > 0) out.total_demand += out.demand[i];
        else out.supply -= out.demand[i];
        double z = compressibility(m.gas, o, p);
        // Written as a negation so that a NaN is refused along with zero and negative values,
        // since every comparison with NaN is false.
        if (!(z > 0))
            return refuse(Status::gas_out_of_range, ElementKind::node, static_cast<long>(i),
                          explain_node_beyond_z(kpag_from_abs(p), kpag_from_abs(max_pressure(m.gas, o))));
        out.z[i] = z;
        out.density[i] = gas_density(p, m.gas.tabs, m.gas.sg, z);
        // The violation is signed: at a pmax of 500 a pressure of 520 gives +20, at a pmin of 300
        // a pressure of 280 gives -20, and within the limits it is 0. A NaN limit means the node
        // has none.
        double v = 0;
        if (!std::isnan(net.pmax[i]) && out.pressure[i] > net.pmax[i]) v = out.pressure[i] - net.pmax[i];
        if (!std::isnan(net.pmin[i]) && out.pressure[i] < net.pmin[i]) v = out.pressure[i] - net.pmin[i];
        out.violation[i] = v;
    }
    return NetworkOutcome();
}

// Every pipe's flow, end velocities (at the nodes' Z), Reynolds number,
// pressure drop, regime and Darcy friction factor, and the linepack; refused where a pipe's gas
// would choke.
NetworkOutcome fill_pipe_results(const Model &m, const Options &o, const Point &x, const Evaluation &e,
                                 NetworkSolution &out) {
    const NetworkInputs &net = *m.in;
    out.pipe_flow.resize(net.pipes);
    out.velocity_from.resize(net.pipes);
    out.velocity_to.resize(net.pipes);
    out.reynolds.resize(net.pipes);
    out.pipe_dp.resize(net.pipes);
    out.regime.resize(net.pipes);
    out.friction.resize(net.pipes);
    out.linepack = 0;
    const double pi = 3.14159265358979323846;
    for (std::size_t k = 0; k < net.pipes; ++k) {
        const Case &c = m.pipes[k];
        const PipeFlow &f = e.pipes[k];
        double pa = x.p[net.pipe_from[k]], pb = x.p[net.pipe_to[k]];
        // Tested before anything is stored for this pipe; a refusal here leaves the results of
        // this pipe and the later ones unfilled, and the linepack a partial sum.
        PipeChoke choke = pipe_choke(c, o, f.flow, pa, pb);
        if (choke.choked)
            return refuse(Status::choked, ElementKind::pipe, static_cast<long>(k),
                          explain_choke(choke.velocity, choke.press, choke.limit));
        out.pipe_flow[k] = f.flow;
        // out.z must already hold the nodes' values, which is why fill_node_results runs first.
        out.velocity_from[k] = gas_velocity(f.flow, c.diam, pa, c.tabs, out.z[net.pipe_from[k]]);
        out.velocity_to[k] = gas_velocity(f.flow, c.diam, pb, c.tabs, out.z[net.pipe_to[k]]);
        out.reynolds[k] = f.reynolds;
        out.pipe_dp[k] = pa - pb;
        out.regime[k] = static_cast<std::int8_t>(f.on_rule ? f.regime : Regime::step);
        out.friction[k] = pipe_friction(c, m.constants[k], f);
        // Gas held in the pipe at its mean pressure, in std m3.
        double volume = pi / 4 * c.diam * c.diam * c.leng;
        double pm = pipe_mean_pressure(pa, pb);
        // Scales the geometric volume to standard conditions by pressure, temperature and Z. For
        // example, 100 m3 at 50 times standard pressure, at standard temperature and with Z 0.9,
        // holds 100 * 50 / 0.9, about 5556 std m3.
        out.linepack += volume * (pm / kStandardPressure) * (kStandardTemperature / c.tabs) / f.z;
    }
    return NetworkOutcome();
}

}  // namespace

// Solves for one potential per node, with the net flow the valves carry out of each node as the
// right-hand side. Take two valves from A to B carrying 100 and 0: A is held at zero, B's equation
// is 2 phi = -100, so phi is -50 and each valve gets 0 - (-50) = 50.
void spread_valve_loops(const Model &m, Point &x) {
    const NetworkInputs &net = *m.in;
    std::vector<std::size_t> valves;
    bool loops = false;
    for (std::size_t d = 0; d < m.devices.size(); ++d)
        if (m.devices[d].kind == DeviceKind::valve && net.valve_open[m.devices[d].index]) {
            valves.push_back(d);
            loops = loops || m.idle[d];
        }
    // Without an idle open valve there is no loop, and Newton's flows already stand.
    if (!loops) return;
    // All fixed-pressure nodes share this one extra index past the last node, so valves that meet
    // at different fixed nodes still count as joined.
    const std::size_t ground = m.n;
    auto at = [&](std::int64_t i) { return m.unknown[i] < 0 ? ground : static_cast<std::size_t>(i); };
    Groups joined(m.n + 1);
    for (std::size_t d : valves) joined.join(at(m.devices[d].from), at(m.devices[d].to));
    std::vector<char> in_loop(m.n + 1, 0), pinned(m.n + 1, 0);
    // Marks are kept by group root, so they may be set only once all joins are done; a later join
    // could change the root.
    for (std::size_t d : valves)
        if (m.idle[d]) in_loop[joined.find(at(m.devices[d].from))] = 1;
    // The fixed-pressure group has its zero already, so no free node in it is held as well.
    pinned[joined.find(ground)] = 1;
    std::vector<long> column(m.n + 1, -1);
    long size = 0;
    for (std::size_t i = 0; i < m.n; ++i) {
        std::size_t root = joined.find(i);
        if (m.unknown[i] < 0 || !in_loop[root]) continue;
        // Without one held node the group's rows would sum to zero and the matrix would be
        // singular.
        if (!pinned[root]) pinned[root] = 1;  // phi = 0 here
        else column[i] = size++;
    }
    std::vector<Eigen::Triplet<double>> entries;
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(size);
    for (std::size_t d : valves) {
        long a = column[at(m.devices[d].from)], b = column[at(m.devices[d].to)];
        // A valve with both ends on one index adds no equation; the last loop gives it zero flow.
        if (!in_loop[joined.find(at(m.devices[d].from))] || at(m.devices[d].from) == at(m.devices[d].to)) continue;
        // Triplets at the same place are summed, so the diagonal ends up counting the valves at
        // the node.
        if (a >= 0) entries.emplace_back(a, a, 1.0), rhs[a] += x.q[d];
        if (b >= 0) entries.emplace_back(b, b, 1.0), rhs[b] -= x.q[d];
        // An end without a column has potential zero, so it needs no coupling term.
        if (a >= 0 && b >= 0) entries.emplace_back(a, b, -1.0), entries.emplace_back(b, a, -1.0);
    }
    Eigen::VectorXd phi = Eigen::VectorXd::Zero(size);
    if (size > 0) {
        Eigen::SparseMatrix<double> laplacian(size, size);
        laplacian.setFromTriplets(entries.begin(), entries.end());
        Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> ldlt(laplacian);
        // x.q is not written until the last loop, so giving up here or below leaves Newton's flows
        // whole.
        if (ldlt.info() != Eigen::Success) return;
        phi = ldlt.solve(rhs);
        if (!phi.allFinite()) return;
    }
    for (std::size_t d : valves) {
        std::size_t a = at(m.devices[d].from), b = at(m.devices[d].to);
        // Valves of groups without a loop keep their flow.
        if (!in_loop[joined.find(a)]) continue;
        x.q[d] = (column[a] >= 0 ? phi[column[a]] : 0.0) - (column[b] >= 0 ? phi[column[b]] : 0.0);
    }
}

NetworkOutcome fill_results(const Model &m, const Options &o, const States &s, const Point &x,
                            const Evaluation &e, int iterations, NetworkSolution &out) {
    out.iterations = iterations;
    out.pressure.resize(m.n);
    out.demand.resize(m.n);
    out.z.resize(m.n);
    out.density.resize(m.n);
    out.violation.resize(m.n);
    // The order matters: the devices add fuel to `net_out`, the nodes turn it into demands and
    // store Z, and the pipes use that Z. A refusal ends the sequence with `out` only partly
    // filled, so the status must be checked before the results are used.
    std::vector<double> net_out = flow_out_of_nodes(m, x, e);
    fill_device_results(m, s, x, net_out, out);
    NetworkOutcome nodes = fill_node_results(m, o, x, net_out, out);
    if (nodes.status != Status::ok) return nodes;
    return fill_pipe_results(m, o, x, e, out);
}

}  // namespace network_solver
}  // namespace core
}  // namespace ductrix

// network_start.cpp - where Newton starts: the first pressures and flows,
// the first device states, and the linear start of a network of pipes alone.
#include "network/network_solver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>

namespace ductrix {
namespace core {
namespace network_solver {

namespace {

// Whether two values are the same to the bit.
template <typename T>
bool same_bytes(const T &a, const T &b) {
    // Compares the object representation, so equal NaNs match while 0.0 and -0.0 differ, as do
    // equal structs with different padding bytes. A false mismatch only costs linear_start a
    // repeated calculation.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace

// Walks breadth first from the fixed-pressure nodes, giving each node the pressure of the
// neighbour that reached it first, altered only where a regulator or compressor is crossed
// forwards. Warm-start values then replace these guesses where they are usable. Device flows start
// at zero unless a warm flow is given.
Point first_point(const Model &m) {
    const NetworkInputs &net = *m.in;
    Point x;
    x.p.assign(m.n, kNaN);
    x.q.assign(m.devices.size(), 0.0);
    std::vector<std::vector<std::pair<std::int64_t, long>>> links(m.n);  // (other node, device or -1)
    for (std::size_t k = 0; k < net.pipes; ++k) {
        links[net.pipe_from[k]].push_back({net.pipe_to[k], -1});
        links[net.pipe_to[k]].push_back({net.pipe_from[k], -1});
    }
    for (std::size_t d = 0; d < m.devices.size(); ++d) {
        links[m.devices[d].from].push_back({m.devices[d].to, static_cast<long>(d)});
        // The code carries the direction: d is forwards, -1 a pipe and -2 - d backwards. Device 3
        // is thus 3 from its inlet and -5 from its outlet, and device 0 backwards is -2, which
        // cannot be mistaken for a pipe.
        links[m.devices[d].to].push_back({m.devices[d].from, -2 - static_cast<long>(d)});
    }
    std::deque<std::int64_t> queue;
    for (std::size_t i = 0; i < m.n; ++i)
        if (m.unknown[i] < 0) {
            x.p[i] = m.fixed[i];
            queue.push_back(static_cast<std::int64_t>(i));
        }
    while (!queue.empty()) {
        std::int64_t i = queue.front();
        queue.pop_front();
        for (auto &link : links[i]) {
            std::int64_t j = link.first;
            // NaN marks a node not yet reached. Without this test a loop in the network would
            // queue its nodes for ever.
            if (!std::isnan(x.p[j])) continue;
            double p = x.p[i];
            if (link.second >= 0) {  // forward through a device
                const Device &dev = m.devices[link.second];
                std::size_t k = dev.index;
                // A regulator can only lower the pressure, hence the minimum with its setpoint.
                // Setpoints are gauge pressures and x.p is absolute, so they are converted first.
                if (dev.kind == DeviceKind::regulator) p = std::min(p, kpa_abs_from_gauge(net.setpoint[k]));
                if (dev.kind == DeviceKind::compressor) {
                    // A ratio of 1.5 turns 4000 at the inlet into 6000 at the outlet. Under flow
                    // control neither branch applies and the inlet pressure passes on unchanged.
                    if (net.control[k] == static_cast<std::int8_t>(CompressorControl::ratio)) p *= net.setting[k];
                    if (net.control[k] == static_cast<std::int8_t>(CompressorControl::discharge))
                        p = kpa_abs_from_gauge(net.setting[k]);
                }
            }
            x.p[j] = p;
            queue.push_back(j);
        }
    }
    for (std::size_t i = 0; i < m.n; ++i) {
        // Nodes with no path to a fixed pressure still hold NaN here and need a finite start. Warm
        // pressures are taken at unknown nodes only, so the fixed ones keep their given values,
        // and only if positive once made absolute.
        if (std::isnan(x.p[i])) x.p[i] = m.pressure_scale;
        if (m.unknown[i] >= 0 && net.warm_pressure && std::isfinite(net.warm_pressure[i])
            && kpa_abs_from_gauge(net.warm_pressure[i]) > 0)
            x.p[i] = kpa_abs_from_gauge(net.warm_pressure[i]);
    }
    // Indexed by the device kind, so the order must follow the values of DeviceKind.
    const double *warm[] = {net.warm_compressor_flow, net.warm_regulator_flow, net.warm_valve_flow,
                            net.warm_resistor_flow};
    for (std::size_t d = 0; d < m.devices.size(); ++d) {
        const double *w = warm[static_cast<int>(m.devices[d].kind)];
        if (w && std::isfinite(w[m.devices[d].index])) x.q[d] = w[m.devices[d].index];
    }
    return x;
}

// Picks each regulator's state from the pressures of the starting point, so x must be filled
// first. Compressors start at their control. Usable warm states override both.
States first_states(const Model &m, const Point &x) {
    const NetworkInputs &net = *m.in;
    States s;
    s.compressor.assign(net.compressors, static_cast<std::int8_t>(CompressorState::control));
    s.regulator.assign(net.regulators, static_cast<std::int8_t>(RegulatorState::active));
    s.law.assign(net.pipes, AgaLaw::by_rule);
    // Outlets joined by open valves count as one, since regulators feeding them compete for the
    // same pressure.
    Groups outlets(m.n);
    for (const Device &dev : m.devices)
        if (dev.kind == DeviceKind::valve && net.valve_open[dev.index])
            outlets.join(static_cast<std::size_t>(dev.from), static_cast<std::size_t>(dev.to));
    std::vector<double> gives(net.regulators);    // the pressure each gives its outlet
    std::vector<double> highest(m.n, -HUGE_VAL);  // per outlet group
    for (const Device &dev : m.devices) {
        if (dev.kind != DeviceKind::regulator) continue;
        double set = kpa_abs_from_gauge(net.setpoint[dev.index]);
        if (x.p[dev.from] < set) s.regulator[dev.index] = static_cast<std::int8_t>(RegulatorState::open);
        gives[dev.index] = std::min(set, x.p[dev.from]);
        double &top = highest[outlets.find(static_cast<std::size_t>(dev.to))];
        top = std::max(top, gives[dev.index]);
    }
    // Needs the highest pressure of every group, hence a second pass. With regulators giving 500
    // and 400 to one group, the second is closed; equal ones both stay as they are, because the
    // comparison is strict.
    for (const Device &dev : m.devices) {
        if (dev.kind != DeviceKind::regulator) continue;
        if (gives[dev.index] < highest[outlets.find(static_cast<std::size_t>(dev.to))])
            s.regulator[dev.index] = static_cast<std::int8_t>(RegulatorState::closed);
    }
    // The states of a warm start's answer: its rounds of states need not be
    // taken again.
    if (net.warm_regulator_state)
        for (std::size_t k = 0; k < net.regulators; ++k) {
            std::int8_t state = net.warm_regulator_state[k];
            if (state >= 0 && state <= static_cast<std::int8_t>(RegulatorState::closed)) s.regulator[k] = state;
        }
    if (net.warm_compressor_state)
        for (std::size_t k = 0; k < net.compressors; ++k) {
            auto state = static_cast<CompressorState>(net.warm_compressor_state[k]);
            // A limit state is accepted only if this compressor has that limit, as its law would
            // otherwise have no value to hold. Unrecognised codes find no limit and leave the
            // state at control.
            const double *limit = state == CompressorState::max_power       ? net.max_power
                                  : state == CompressorState::max_discharge ? net.max_discharge
                                  : state == CompressorState::min_suction   ? net.min_suction
                                  : state == CompressorState::max_ratio     ? net.max_ratio
                                                                            : nullptr;
            bool fits = state == CompressorState::control || state == CompressorState::off
                        || (limit && !std::isnan(limit[k]));
            if (fits) s.compressor[k] = static_cast<std::int8_t>(state);
        }
    return s;
}

// Solves the pipes as a linear network in the squares of the pressures, twice, the second time
// with conductances from the first pass's flows. It reads the pressures already in x.p and writes
// them only at the very end, so every early return leaves the starting point untouched.
void linear_start(const Model &m, Jacobian &symmetric_part, Point &x) {
    const NetworkInputs &net = *m.in;
    std::size_t size = m.free_nodes, pipes = net.pipes;
    if (size == 0 || pipes == 0) return;
    // Each pipe's flow at a reference drop of the squares, and its laminar
    // conductance, both at the pressures of the flat start without the
    // elevation term.
    // A pipe whose case, constants and start pressure are those of the pipe
    // before it (a mesh of equal pipes fed from one fixed pressure) takes
    // that pipe's values: the same inputs give the same numbers.
    std::vector<double> reference(pipes), laminar(pipes), reference_drop(pipes);
    Case last_level{};
    double last_pu = 0;
    for (std::size_t k = 0; k < pipes; ++k) {
        Case level = m.pipes[k];
        level.deltah = 0;
        double pu = std::max(x.p[net.pipe_from[k]], x.p[net.pipe_to[k]]);
        if (k > 0 && same_bytes(level, last_level) && same_bytes(pu, last_pu)
            && same_bytes(m.constants[k], m.constants[k - 1])) {
            reference[k] = reference[k - 1];
            reference_drop[k] = reference_drop[k - 1];
            laminar[k] = laminar[k - 1];
            continue;
        }
        last_level = level;
        last_pu = pu;
        // The reference drop puts the downstream pressure at sqrt(0.75), about 0.866, of pu. The
        // tiny drop is small enough for laminar flow, which is proportional to the drop, so one
        // ratio serves as its conductance.
        double drop = 0.25 * pu * pu, tiny = 1e-12 * pu * pu;
        PipeFlow turbulent = pipe_flow(level, m.constants[k], m.o, pu, std::sqrt(pu * pu - drop));
        PipeFlow still = pipe_flow(level, m.constants[k], m.o, pu, std::sqrt(pu * pu - tiny));
        // Written as a negation so that a NaN flow also gives up.
        if (!(turbulent.flow > 0) || !(still.flow > 0)) return;
        reference[k] = turbulent.flow;
        reference_drop[k] = drop;
        laminar[k] = still.flow / tiny;
    }
    std::vector<double> square(m.n), conductance(pipes), flow(pipes);
    for (std::size_t i = 0; i < m.n; ++i) square[i] = x.p[i] * x.p[i];
    std::vector<Eigen::Triplet<double>> entries;
    entries.reserve(4 * pipes);
    std::vector<double> ones(size, 1.0);
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t k = 0; k < pipes; ++k) {
            double q = pass == 0 ? reference[k] : std::fabs(flow[k]);
            // Turbulent flow grows with the root of the drop, so flow over drop at q is reference²
            // / (q * reference_drop). With reference 10 at drop 4, q = 10 gives 2.5 and q = 5
            // gives 5. This grows without bound as q nears zero, so the laminar conductance caps
            // it.
            double turbulent = q > 0 ? reference[k] * reference[k] / (q * reference_drop[k]) : HUGE_VAL;
            conductance[k] = std::min(turbulent, laminar[k]);
        }
        // The linear network's balances at the present squares, and its
        // matrix in the entries and order of the Newton steps' Jacobian.
        Eigen::VectorXd rhs(static_cast<long>(size));
        // The right side is the imbalance, inflow less outflow less demand, so the solution is a
        // correction to the squares and not their new values.
        for (std::size_t i = 0; i < m.n; ++i)
            if (m.unknown[i] >= 0) rhs[m.unknown[i]] = -net.demand[i];
        entries.clear();
        for (std::size_t k = 0; k < pipes; ++k) {
            std::int64_t a = net.pipe_from[k], b = net.pipe_to[k];
            long ua = m.unknown[a], ub = m.unknown[b];
            double g = conductance[k], q = g * (square[a] - square[b]);
            if (ua >= 0) rhs[ua] -= q;
            if (ub >= 0) rhs[ub] += q;
            auto add = [&](long row, long col, double v) {
                // Fixed nodes have negative indices and get no row or column; their squares
                // already act through q in the right side.
                if (row >= 0 && col >= 0) entries.emplace_back(row, col, v);
            };
            add(ua, ua, g);
            add(ua, ub, -g);
            add(ub, ua, -g);
            add(ub, ub, g);
        }
        if (!symmetric_part.factorize_symmetric(entries, size, ones, false)) return;
        Eigen::VectorXd step = symmetric_part.ldlt.solve(rhs);
        if (!step.allFinite()) return;
        for (std::size_t i = 0; i < m.n; ++i)
            if (m.unknown[i] >= 0) square[i] += step[m.unknown[i]];
        for (std::size_t k = 0; k < pipes; ++k)
            flow[k] = conductance[k] * (square[net.pipe_from[k]] - square[net.pipe_to[k]]);
    }
    // Squared because it bounds squares: a linear solution may go negative, and each unknown
    // pressure is kept at no less than kPressureFloorShare of its starting value.
    const double floor = kPressureFloorShare * kPressureFloorShare;
    for (std::size_t i = 0; i < m.n; ++i)
        if (m.unknown[i] >= 0) x.p[i] = std::sqrt(std::max(square[i], floor * x.p[i] * x.p[i]));
}

}  // namespace network_solver
}  // namespace core
}  // namespace ductrix

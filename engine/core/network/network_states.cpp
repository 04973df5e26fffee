// network_states.cpp - the device states between Newton's rounds: each
// device's state checked against the answer, the one most out of its state
// changed, and the refusal of a change that leaves the network without one.
#include "network/network_solver.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "network/network_messages.h"

namespace ductrix {
namespace core {
namespace network_solver {

bool settle_states(const Model &m, States &s, const Point &x, const Evaluation &e, long &changed,
                   NetworkOutcome &refusal, States &stopped) {
    const NetworkInputs &net = *m.in;
    double flow_tol = kBalanceTolerance * e.throughput;
    double p_tol = m.gas.accuracy * 10;
    // The change of state proposed for the device most out of its state,
    // by how far out it is (a share of a flow, a pressure or a limit): one
    // device changes per round, since one device's wrong state can make
    // another's look wrong (a compressor driving gas backwards through a
    // regulator).
    long best = -1;
    std::int8_t best_state = 0;
    double best_score = 0;
    NetworkOutcome first_refusal;
    std::vector<std::pair<std::size_t, std::int8_t>> stops;  // devices with gas flowing backwards, their stop
    bool best_stops = false;
    auto propose = [&](std::size_t d, std::int8_t next, double score, bool stop = false) {
        if (stop) stops.push_back({d, next});
        if (score > best_score) best = static_cast<long>(d), best_state = next, best_score = score, best_stops = stop;
    };
    auto refuse_later = [&](std::size_t k, const std::string &why) {
        if (first_refusal.status == Status::ok)
            first_refusal = refuse(Status::no_solution, ElementKind::compressor, static_cast<long>(k), why);
    };
    for (std::size_t d = 0; d < m.devices.size(); ++d) {
        const Device &dev = m.devices[d];
        std::size_t k = dev.index;
        double q = x.q[d], pa = x.p[dev.from], pb = x.p[dev.to];
        double backwards = -q / e.throughput;
        if (dev.kind == DeviceKind::compressor) {
            auto state = static_cast<CompressorState>(s.compressor[k]);
            auto control = static_cast<CompressorControl>(net.control[k]);
            auto code = [](CompressorState c) { return static_cast<std::int8_t>(c); };
            if (state == CompressorState::off) {
                // Back on when the control asks for more than the pressures give.
                double want = control == CompressorControl::ratio ? net.setting[k] * pa
                              : control == CompressorControl::discharge ? kpa_abs_from_gauge(net.setting[k]) : HUGE_VAL;
                if (pb < want - p_tol) propose(d, code(CompressorState::control), (want - pb) / want);
                continue;
            }
            // The largest relative excess over a limit.
            double worst = 0;
            CompressorState limit = state;
            auto consider = [&](CompressorState which, double excess) {
                if (which != state && excess > worst) worst = excess, limit = which;
            };
            double power = compressor_power(m, k, q, pa, pb).kw;
            if (!std::isnan(net.max_power[k])) consider(CompressorState::max_power, power / net.max_power[k] - 1);
            if (!std::isnan(net.max_discharge[k]))
                consider(CompressorState::max_discharge, (pb - kpa_abs_from_gauge(net.max_discharge[k])) / pb);
            if (!std::isnan(net.min_suction[k]))
                consider(CompressorState::min_suction, (kpa_abs_from_gauge(net.min_suction[k]) - pa) / pa);
            if (!std::isnan(net.max_ratio[k])) consider(CompressorState::max_ratio, pb / pa / net.max_ratio[k] - 1);
            if (worst > 1e-9) {
                propose(d, code(limit), worst);
                continue;
            }
            if (state != CompressorState::control) {
                // At a limit: back to the control once the control asks for less.
                double over = control == CompressorControl::ratio ? pb / pa / net.setting[k] - 1
                              : control == CompressorControl::discharge
                                  ? (pb - kpa_abs_from_gauge(net.setting[k])) / pb
                                  : (q - net.setting[k]) / std::max(std::fabs(net.setting[k]), flow_tol);
                if (over > 1e-9) {
                    propose(d, code(CompressorState::control), over);
                    continue;
                }
            }
            if (q < -flow_tol) {
                if (state == CompressorState::control && control != CompressorControl::flow) {
                    propose(d, code(CompressorState::off), backwards, true);
                } else {
                    refuse_later(k, explain_compressor_backwards(static_cast<int>(state), q));
                }
            } else if (pb < pa * (1 - 1e-9)) {
                refuse_later(k, explain_compressor_below_suction(kpag_from_abs(pb), kpag_from_abs(pa)));
            }
        } else if (dev.kind == DeviceKind::regulator) {
            auto state = static_cast<RegulatorState>(s.regulator[k]);
            auto code = [](RegulatorState r) { return static_cast<std::int8_t>(r); };
            double set = kpa_abs_from_gauge(net.setpoint[k]);
            if (state != RegulatorState::closed && q < -flow_tol) {
                propose(d, code(RegulatorState::closed), backwards, true);
            } else if (state == RegulatorState::active && pa < set - p_tol) {
                propose(d, code(RegulatorState::open), (set - pa) / set);
            } else if (state == RegulatorState::open && pb > set + p_tol) {
                propose(d, code(RegulatorState::active), (pb - set) / set);
            } else if (state == RegulatorState::closed && pb < set - p_tol && pa > pb + p_tol) {
                propose(d, code(pa >= set ? RegulatorState::active : RegulatorState::open), (set - pb) / set);
            }
        }
    }
    if (best >= 0) {
        const Device &dev = m.devices[best];
        (dev.kind == DeviceKind::compressor ? s.compressor : s.regulator)[dev.index] = best_state;
        changed = best;
        stopped = s;
        if (best_stops)
            for (const auto &stop : stops) {
                const Device &other = m.devices[stop.first];
                auto &states = other.kind == DeviceKind::compressor ? stopped.compressor : stopped.regulator;
                states[other.index] = stop.second;
            }
        return true;
    }
    if (first_refusal.status != Status::ok) {
        refusal = first_refusal;
        return true;
    }
    return false;
}

NetworkOutcome state_change_refusal(const Model &m, const States &s, const Point &x, long changed,
                                    const NetworkOutcome &structure) {
    const Device &dev = m.devices[changed];
    ElementKind kind = element_kind(dev.kind);
    int state = dev.kind == DeviceKind::compressor ? s.compressor[dev.index] : s.regulator[dev.index];
    ElementRef named;
    if (structure.kind != kind || structure.element != static_cast<long>(dev.index))
        named = {structure.kind, structure.element};
    return refuse(Status::no_solution, kind, static_cast<long>(dev.index),
                  explain_state_change(kind, state, x.q[changed] < 0, named, structure.cause));
}

}  // namespace network_solver
}  // namespace core
}  // namespace ductrix

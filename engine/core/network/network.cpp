// network.cpp - solve_network: a gas network solved by Newton's method on a
// sparse Jacobian, its steps in order (each in the file network_solver.h
// names for it).
//
// Unknowns: the pressure (kPa abs) of every node without a fixed pressure,
// then the flow (std m3/h) of every device (compressors, regulators, valves,
// resistors, in that order). Equations: the balance of every free node (flow
// out less flow in plus demand plus fuel drawn there, std m3/h), then one law
// per device in its present state. Pipe flows are explicit functions of
// their end pressures (flow/pipe_law.h) and need no unknown of their own.
//
// Each Newton round holds the device states; between rounds each device's
// state is checked against its answer and changed where it is wrong, until no
// state changes. A set of states met before ends the loop (it would cycle).
#include "network/network.h"

#include <cmath>
#include <memory>
#include <set>

#include "gas/aga8_gross.h"
#include "gas/gas.h"
#include "line/line_messages.h"
#include "network/network_messages.h"
#include "network/network_solver.h"

namespace ductrix {
namespace core {
namespace network_solver {

namespace {

// Newton iterations per round of device states, and rounds per solve.
const int kNewtonCap = 100;
// Newton iterations of a round that stops several backwards flows at once
// before it falls back on stopping one (a round takes about ten).
const int kStopsTogetherCap = 15;
const int kStateRoundCap = 200;

// The work of Newton's method kept for a whole solve: the two factorizations
// of the Jacobian (the symmetric one of the pipes alone while it serves, and
// the general one), the evaluation at the present point and the line
// search's trial.
struct NewtonWork {
    Jacobian general, symmetric_part;
    bool symmetric = false;  // the steps may use the symmetric factorization
    Evaluation e;
    Trial trial;
    // Where a round found no answer and the next solves pipes in their
    // pressure differences: the refusal that round gave and its count of
    // iterations, which stand should the network still find none.
    NetworkOutcome without_differences;
    int iterations_without_differences = 0;
};

// The options with one AGA8 GROSS characterization of the network's gas and
// one set of its virial coefficients at the network's temperature (held in
// `gross` and `virial`) for the whole solve; the given options for the other
// methods.
Options with_gross_characterization(const NetworkInputs &net, const Options &given, GrossGas &gross,
                                    GrossVirial &virial) {
    Options o = given;
    Case gas = to_case(net.gas);
    if (is_gross(o.z_method)) {
        gross = characterize_gross(gas, o.z_method);
        virial = gross_virial(gross, gas.tabs);
        o.gross = &gross;
        o.gross_virial = &virial;
    }
    return o;
}

// The free node of the lowest pressure where it has fallen near zero (the
// demand beyond it cannot be met), else -1.
long vanishing_node(const Model &m, const Point &x) {
    std::size_t lowest = 0;
    for (std::size_t i = 1; i < m.n; ++i)
        if (x.p[i] < x.p[lowest]) lowest = i;
    return m.unknown[lowest] >= 0 && x.p[lowest] < 0.05 * m.pressure_scale ? static_cast<long>(lowest) : -1;
}

// Why Newton found no answer in the present states (round `r` did not
// converge and no change of state is left to try), as the refusal that names
// the element: the device whose state just changed, a pipe beyond the range
// of the compressibility method, a node whose pressure falls towards zero,
// or the row furthest from its law.
NetworkOutcome explain_no_answer(const Model &m, const Options &o, const States &s, const Point &x,
                                 const Evaluation &e, const Round &r, long changed, int iterations) {
    const NetworkInputs &net = *m.in;
    // The state just changed leaves the network without an answer:
    // the device could not stay as it was either.
    if (r.singular && changed >= 0) return state_change_refusal(m, s, x, changed);
    if (!e.valid && e.invalid_pipe >= 0) {
        const Case &c = m.pipes[e.invalid_pipe];
        double pm = pipe_mean_pressure(x.p[net.pipe_from[e.invalid_pipe]], x.p[net.pipe_to[e.invalid_pipe]]);
        return refuse(Status::gas_out_of_range, ElementKind::pipe, e.invalid_pipe,
                      explain_pipe_beyond_z(kpag_from_abs(pm), kpag_from_abs(max_pressure(c, o))));
    }
    // The lowest pressure near zero: the demand cannot be met.
    long lowest = vanishing_node(m, x);
    if (lowest >= 0)
        return refuse(Status::no_solution, ElementKind::node, lowest, explain_undeliverable(x.p[lowest], iterations));
    // Otherwise name the row furthest from its law.
    std::size_t worst = 0;
    double worst_share = -1;
    for (std::size_t i = 0; i < e.residual.size(); ++i) {
        double share = std::fabs(e.residual[i]) / tolerance(m, e, i);
        if (share > worst_share) worst_share = share, worst = i;
    }
    if (r.singular && e.residual.empty())
        return refuse(Status::no_solution, ElementKind::none, -1, explain(NetworkFault::singular));
    if (worst < m.free_nodes) {
        std::size_t node = 0;
        for (std::size_t i = 0; i < m.n; ++i)
            if (m.unknown[i] == static_cast<long>(worst)) node = i;
        return refuse(Status::no_solution, ElementKind::node, static_cast<long>(node),
                      explain_unmet_balance(e.residual[worst], iterations, r.singular));
    }
    const Device &dev = m.devices[worst - m.free_nodes];
    return refuse(Status::no_solution, element_kind(dev.kind), static_cast<long>(dev.index),
                  explain_unmet_law(e.residual[worst], iterations, r.singular));
}

// The state loop: Newton's method with the device states held, then each
// device's state checked against the answer and the one most out of its
// state changed, round after round until every state fits and every
// balance closes (ok: x, s and w.e hold the answer; pipes whose flow the
// rounding of their end pressures leaves unresolved, moved to their
// pressure differences in m) or the network is refused. `iterations` counts the
// Newton iterations of every round; a refusal reports them in
// out.iterations, as the caller's results do for an answer (a set of
// states met before, which would cycle, does not).
NetworkOutcome newton_over_device_states(Model &m, const Options &o, NewtonWork &w, States &s, Point &x,
                                         int &iterations, NetworkSolution &out) {
    Evaluation &e = w.e;
    std::set<States> seen;
    // A round that stops several backwards flows at once falls back, where
    // it finds no answer, on the single stop from the same point (the states
    // it tried count as unmet).
    struct {
        bool armed = false;
        States states;
        Point x;
    } fallback;
    auto fall_back = [&] {
        seen.erase(s);
        s = fallback.states;
        x = fallback.x;
        fallback.armed = false;
    };
    long changed = -1;
    for (int round = 0;; ++round) {
        seen.insert(s);
        NetworkOutcome structure = check_structure(m, s);
        if (structure.status != Status::ok && fallback.armed) {
            fall_back();
            continue;
        }
        if (structure.status != Status::ok) {
            out.iterations = iterations;
            return changed >= 0 ? state_change_refusal(m, s, x, changed, structure) : structure;
        }
        Round r = newton(m, s, x, e, w.trial, w.general, w.symmetric_part, w.symmetric,
                         fallback.armed ? kStopsTogetherCap : kNewtonCap);
        iterations += r.iterations;
        if (!r.converged && fallback.armed) {
            fall_back();
            continue;
        }
        if (!r.converged && !r.singular && e.valid) {
            // Newton found no answer in these states; where its last point
            // shows a device in the wrong state (a regulator whose inlet
            // fell below its set point), the next round tries the state
            // that point asks for.
            States next = s, stopped;
            long moved = -1;
            NetworkOutcome ignored;
            if (round + 1 < kStateRoundCap && settle_states(m, next, x, e, moved, ignored, stopped) && moved >= 0
                && !seen.count(next)) {
                s = next;
                changed = moved;
                continue;
            }
        }
        // Pipes whose flow the rounding of their end pressures leaves
        // unresolved (a drop below that rounding) hold the balances of
        // their ends to the rounding of their flows, and may make the
        // Jacobian singular in all but name: where Newton found no answer
        // for a cause they may be (not a pressure falling to nothing, nor a
        // device's new state), the next round solves them in their
        // pressure differences (as it does below where the answer's
        // balances do not close).
        if (!r.converged && e.valid && round + 1 < kStateRoundCap && vanishing_node(m, x) < 0
            && !(r.singular && changed >= 0)) {
            std::vector<std::size_t> pipes = unresolved_pipes(m, x, e);
            if (!pipes.empty()) {
                if (w.without_differences.status == Status::ok) {
                    w.without_differences = explain_no_answer(m, o, s, x, e, r, changed, iterations);
                    w.iterations_without_differences = iterations;
                }
                move_to_differences(m, pipes, e, x);
                w.general.reset();
                w.symmetric = false;
                seen.clear();  // states met before were of the network without them
                continue;
            }
        }
        if (!r.converged) {
            out.iterations = iterations;
            return explain_no_answer(m, o, s, x, e, r, changed, iterations);
        }
        fallback.armed = false;
        NetworkOutcome refusal;
        States stopped;
        if (!settle_states(m, s, x, e, changed, refusal, stopped)) {
            // Every state fits. A balance Newton let keep more than its
            // tolerance, as the rounding of its pipes' flows, closes with
            // those pipes solved in their pressure differences.
            long node = unbalanced_node(m, e);
            if (node < 0) return NetworkOutcome();
            std::vector<std::size_t> pipes = unresolved_pipes(m, x, e);
            if (pipes.empty() || round + 1 >= kStateRoundCap) {
                out.iterations = iterations;
                return refuse(Status::no_solution, ElementKind::node, node,
                              explain_unmet_balance(e.residual[m.unknown[node]], iterations, false));
            }
            move_to_differences(m, pipes, e, x);
            w.general.reset();
            w.symmetric = false;
            seen.clear();
            continue;
        }
        if (refusal.status != Status::ok) {
            out.iterations = iterations;
            return refusal;
        }
        if (seen.count(s) || round + 1 >= kStateRoundCap) {
            const Device &dev = m.devices[changed];
            return refuse(Status::no_solution, element_kind(dev.kind), static_cast<long>(dev.index),
                          explain(NetworkFault::state_does_not_settle));
        }
        // Gas flowing backwards through several devices: all stop in the
        // next round (where many compressors idle at a ratio of 1, a round
        // each would take as many rounds), the single stop kept should the
        // round find no answer.
        if ((stopped.compressor != s.compressor || stopped.regulator != s.regulator) && !seen.count(stopped)) {
            fallback.armed = true;
            fallback.states = s;
            fallback.x = x;
            s = stopped;
        }
    }
}

// A network of a composed gas, solved in the pipeline equation's ideal
// standard volumes and its flows given back in real ones.
NetworkOutcome solve_in_ideal_volumes(const NetworkInputs &given_net, const Options &given_options,
                                      NetworkSolution &out) {
    Options composed_options;
    std::unique_ptr<ComposedGas> composed;
    compose_network_gas(given_net, given_options, composed_options, composed);
    ScaledNetwork scaled;
    scale_to_ideal_volumes(given_net, *composed, scaled);
    NetworkOutcome solved = solve_network(scaled.net, composed_options, out);
    if (solved.status == Status::ok) scale_to_real_volumes(*composed, out);
    return solved;
}

}  // namespace

}  // namespace network_solver

using namespace network_solver;

NetworkOutcome solve_network(const NetworkInputs &net, const Options &given, NetworkSolution &out) {
    NetworkOutcome checked = check_network(net, given);
    if (checked.status != Status::ok) return checked;
    if (!given.composed && (given.composition || takes_composition(given.z_method)))
        return solve_in_ideal_volumes(net, given, out);
    GrossGas gross;
    GrossVirial virial;
    Options o = with_gross_characterization(net, given, gross, virial);
    Model m = build_model(net, o);
    m.idle = idle_devices(m);
    Point x = first_point(m);
    States s = first_states(m, x);
    NewtonWork w;
    w.symmetric = m.devices.empty();
    if (w.symmetric && !net.warm_pressure) linear_start(m, w.symmetric_part, x);
    int iterations = 0;
    NetworkOutcome settled = newton_over_device_states(m, o, w, s, x, iterations, out);
    if (settled.status != Status::ok && w.without_differences.status != Status::ok) {
        out.iterations = w.iterations_without_differences;
        return w.without_differences;
    }
    if (settled.status != Status::ok) return settled;
    spread_valve_loops(m, x);
    return fill_results(m, o, s, x, w.e, iterations, out);
}

}  // namespace core
}  // namespace ductrix

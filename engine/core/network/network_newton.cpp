// network_newton.cpp - Newton's method on the network's equations with the
// device states held: the residuals and the sparse Jacobian, the tolerances
// and the merit, the steps (their linear algebra in network_linear.h) and the
// line search.
#include "network/network_solver.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ductrix {
namespace core {
namespace network_solver {

namespace {

// Step halvings of the line search, and full steps allowed in a row where
// none of them lowers the merit.
const int kHalvings = 20;
const int kFullStepsInARow = 4;
// The largest share of the right-hand side a step leaves (far from the
// answer).
const double kLooseStepShare = 1e-2;
// A full step that leaves the merit below this share of what it was lets
// the next step keep the symmetric factorization.
const double kReuseBelow = 1e-2;
// A step whose linear residual (its norm) is below this share of the
// balance tolerance is refined no further: what it leaves in the next
// balances is a tenth of what they may keep.
const double kStepResidualShare = 0.1;
// A pressure below this share of the highest fixed one has vanished.
const double kVanishingShare = 1e-6;
// The throughput a network without flow is measured against, std m3/h.
const double kLeastThroughput = 1e-3;
// Units in the last place a residual may keep from the rounding of its terms:
// a few more than its terms' rounding leaves (a pipe's flow, from the
// difference of its ends' squared pressures, to one or two), since a short,
// wide pipe at a small flow has terms a thousand times its flow, and each
// unit kept there is a share of that flow left out of its node's balance.
const double kRoundingUnits = 16;
// An AGA pipe whose law flips this often between its two turbulent laws
// while Newton iterates is held in the law it has (its answer is on the step).
const int kAgaFlipsToHold = 4;

// Adds v at (the row of `node`'s balance, col) where both are unknowns.
void add_entry(const Model &m, Evaluation &e, std::int64_t node, long col, double v) {
    long row = m.unknown[node];
    if (row >= 0 && col >= 0) e.jacobian.emplace_back(row, col, v);
}

// A flow leaving (entering) `node` in its balance, or in the flow leaving
// it where its pressure is fixed.
void add_leaving(const Model &m, Evaluation &e, std::int64_t node, double flow) {
    long row = m.unknown[node];
    if (row >= 0) e.residual[row] += flow; else e.fixed_flow[node] += flow;
}

void add_entering(const Model &m, Evaluation &e, std::int64_t node, double flow) {
    long row = m.unknown[node];
    if (row >= 0) e.residual[row] -= flow; else e.fixed_flow[node] -= flow;
}

// Every pipe's flow in the balances of its ends and its derivatives in the
// Jacobian; a pipe without a Z at its mean pressure makes the evaluation
// invalid (the first such pipe kept in e.invalid_pipe).
void add_pipes(const Model &m, const States &s, const Point &x, Evaluation &e, const std::vector<char> *secant) {
    const NetworkInputs &net = *m.in;
    for (std::size_t k = 0; k < net.pipes; ++k) {
        if (m.pipe_device[k] >= 0) continue;  // its device's row (add_device)
        std::int64_t a = net.pipe_from[k], b = net.pipe_to[k];
        PipeFlow f = pipe_flow(m.pipes[k], m.constants[k], m.o, x.p[a], x.p[b], s.law[k]);
        e.pipes[k] = f;
        if (!(f.z > 0)) {
            if (e.valid) e.invalid_pipe = static_cast<long>(k);
            e.valid = false;
            continue;
        }
        add_leaving(m, e, a, f.flow);
        add_entering(m, e, b, f.flow);
        double slope = secant && (*secant)[k] ? f.secant_ratio : 1;
        add_entry(m, e, a, m.unknown[a], slope * f.dflow_dpu);
        add_entry(m, e, a, m.unknown[b], slope * f.dflow_dpd);
        add_entry(m, e, b, m.unknown[a], -slope * f.dflow_dpu);
        add_entry(m, e, b, m.unknown[b], -slope * f.dflow_dpd);
    }
}

// A device's law in its present state as a row of the equations: the
// residual, its derivatives by the pressures of the two ends and by the
// device's flow, and the kind of row; for a compressor, its power.
struct LawRow {
    double r = 0, ja = 0, jb = 0, jq = 0;
    RowKind kind = RowKind::pressure;
    CompressorPower power;
};

LawRow compressor_law(const Model &m, const States &s, std::size_t k, double q, double pa, double pb) {
    const NetworkInputs &net = *m.in;
    LawRow l;
    l.power = compressor_power(m, k, q, pa, pb);
    const CompressorPower &w = l.power;
    auto state = static_cast<CompressorState>(s.compressor[k]);
    auto control = static_cast<CompressorControl>(net.control[k]);
    if (state == CompressorState::control && control == CompressorControl::ratio) {
        l.r = pb - net.setting[k] * pa, l.ja = -net.setting[k], l.jb = 1;
    } else if (state == CompressorState::control && control == CompressorControl::discharge) {
        l.r = pb - kpa_abs_from_gauge(net.setting[k]), l.jb = 1;
    } else if (state == CompressorState::control) {
        l.r = q - net.setting[k], l.jq = 1, l.kind = RowKind::flow;
    } else if (state == CompressorState::max_ratio) {
        l.r = pb - net.max_ratio[k] * pa, l.ja = -net.max_ratio[k], l.jb = 1;
    } else if (state == CompressorState::max_discharge) {
        l.r = pb - kpa_abs_from_gauge(net.max_discharge[k]), l.jb = 1;
    } else if (state == CompressorState::min_suction) {
        l.r = pa - kpa_abs_from_gauge(net.min_suction[k]), l.ja = 1;
    } else if (state == CompressorState::max_power) {
        l.r = w.kw - net.max_power[k], l.ja = w.dsuction, l.jb = w.ddischarge, l.jq = w.dq, l.kind = RowKind::power;
    } else {  // off
        l.r = q, l.jq = 1, l.kind = RowKind::flow;
    }
    return l;
}

LawRow regulator_law(const Model &m, const States &s, std::size_t k, double q, double pa, double pb) {
    LawRow l;
    auto state = static_cast<RegulatorState>(s.regulator[k]);
    if (state == RegulatorState::active) l.r = pb - kpa_abs_from_gauge(m.in->setpoint[k]), l.jb = 1;
    else if (state == RegulatorState::open) l.r = pa - pb, l.ja = 1, l.jb = -1;
    else l.r = q, l.jq = 1, l.kind = RowKind::flow;
    return l;
}

LawRow valve_law(const Model &m, std::size_t k, double q, double pa, double pb) {
    LawRow l;
    if (m.in->valve_open[k]) l.r = pa - pb, l.ja = 1, l.jb = -1;
    else l.r = q, l.jq = 1, l.kind = RowKind::flow;
    return l;
}

// A pipe solved in its pressure difference: the difference its flow q
// needs (flow/pipe_law.h), its flow's results kept in e.pipes; a pipe
// without a Z at its mean pressure makes the evaluation invalid.
LawRow pipe_law_row(const Model &m, const States &s, std::size_t k, double q, double pa, double pb,
                    Evaluation &e) {
    LawRow l;
    PipeDrop d = pipe_drop(m.pipes[k], m.constants[k], m.o, pa, pb, q, s.law[k]);
    e.pipes[k] = d.flow;
    if (!(d.flow.z > 0)) {
        if (e.valid) e.invalid_pipe = static_cast<long>(k);
        e.valid = false;
    }
    l.r = d.residual, l.ja = d.dpu, l.jb = d.dpd, l.jq = d.dflow, l.kind = RowKind::drop;
    return l;
}

LawRow resistor_law(const Model &m, std::size_t k, double q, double pa, double pb) {
    LawRow l;
    bool forward = q >= 0;
    ResistorDrop drop = resistor_drop(m, k, q, forward ? pa : pb);
    l.r = pa - pb - drop.dp, l.ja = 1, l.jb = -1, l.jq = -drop.dq;
    if (forward) l.ja -= drop.dinlet; else l.jb -= drop.dinlet;
    // At rest the law's slope vanishes (dp ~ q |q|) and would leave
    // the flow to the other laws; the step takes the secant through
    // zero to the flow the present pressure difference (at least the
    // accuracy) would drive, which splits a flow among resistors
    // side by side as their laws do.
    if (q == 0) {
        ResistorDrop unit = resistor_drop(m, k, 1, forward ? pa : pb);
        l.jq = -std::sqrt(unit.dp * std::max(std::fabs(pa - pb), m.gas.accuracy));
    }
    return l;
}

// Device d: its flow in the balances of its ends, the fuel a running
// compressor draws at its suction node (added to `moved`), and the row of its
// law, with every entry of its fixed pattern.
void add_device(const Model &m, const States &s, const Point &x, std::size_t d, Evaluation &e, double &moved) {
    const Device &dev = m.devices[d];
    long row = static_cast<long>(m.free_nodes + d);
    long col = row;  // the device's own flow
    long ca = m.unknown[dev.from], cb = m.unknown[dev.to];
    double q = x.q[d], pa = x.p[dev.from], pb = x.p[dev.to];
    // The flow leaves `from` and enters `to`.
    add_leaving(m, e, dev.from, q);
    add_entering(m, e, dev.to, q);
    add_entry(m, e, dev.from, col, 1);
    add_entry(m, e, dev.to, col, -1);
    std::size_t k = dev.index;
    LawRow l;
    if (m.idle[d]) {
        l.r = q, l.jq = 1, l.kind = RowKind::flow;
    } else switch (dev.kind) {
    case DeviceKind::compressor: {
        l = compressor_law(m, s, k, q, pa, pb);
        const CompressorPower &w = l.power;
        // Fuel gas drawn at the suction node while the compressor runs.
        if (s.compressor[k] != static_cast<std::int8_t>(CompressorState::off)) {
            double per_kw = fuel_per_kw(m, k);
            double fuel = w.kw * per_kw;
            add_leaving(m, e, dev.from, fuel);
            moved += std::fabs(fuel);
            add_entry(m, e, dev.from, ca, w.dsuction * per_kw);
            add_entry(m, e, dev.from, cb, w.ddischarge * per_kw);
            add_entry(m, e, dev.from, col, w.dq * per_kw);
        } else {
            add_entry(m, e, dev.from, ca, 0);
            add_entry(m, e, dev.from, cb, 0);
            add_entry(m, e, dev.from, col, 0);
        }
        break;
    }
    case DeviceKind::regulator: l = regulator_law(m, s, k, q, pa, pb); break;
    case DeviceKind::valve: l = valve_law(m, k, q, pa, pb); break;
    case DeviceKind::resistor: l = resistor_law(m, k, q, pa, pb); break;
    case DeviceKind::pipe: l = pipe_law_row(m, s, k, q, pa, pb, e); break;
    }
    e.residual[row] = l.r;
    e.row[row] = l.kind;
    if (ca >= 0) e.jacobian.emplace_back(row, ca, l.ja);
    if (cb >= 0) e.jacobian.emplace_back(row, cb, l.jb);
    e.jacobian.emplace_back(row, col, l.jq);
}

// What rounding alone leaves in each row's residual: a residual cannot be
// settled more closely than the rounding of the terms it is made of:
// |dF/dx| |x| each, to a few hundred units in the last place (a still pipe
// between two high pressures, pu^2 - pd^2).
void set_rounding(const Model &m, const Point &x, Evaluation &e) {
    std::size_t rows = e.residual.size();
    std::vector<double> &value = e.value;
    value.resize(rows);
    for (std::size_t i = 0; i < m.n; ++i)
        if (m.unknown[i] >= 0) value[m.unknown[i]] = x.p[i];
    for (std::size_t d = 0; d < m.devices.size(); ++d) value[m.free_nodes + d] = x.q[d];
    e.rounding.assign(rows, 0.0);
    for (const auto &t : e.jacobian) e.rounding[t.row()] += std::fabs(t.value() * value[t.col()]);
    for (double &r : e.rounding) r *= kRoundingUnits * std::numeric_limits<double>::epsilon();
}

// The residuals of the network's equations at x in the states s (each free
// node's balance, then each device's law), their Jacobian, every pipe's flow,
// the throughput and the rounding floor of each row.
// `secant`: pipes whose Jacobian entries take the slope of the secant through
// zero flow instead of the law's own (null: none).
void evaluate(const Model &m, const States &s, const Point &x, Evaluation &e,
              const std::vector<char> *secant = nullptr) {
    const NetworkInputs &net = *m.in;
    std::size_t rows = m.free_nodes + m.devices.size();
    e.residual.assign(rows, 0.0);
    e.row.assign(rows, RowKind::balance);
    e.jacobian.clear();
    e.jacobian.reserve(4 * net.pipes + 8 * m.devices.size());  // the most entries a pipe and a device emit
    e.pipes.resize(net.pipes);
    e.valid = true;
    e.invalid_pipe = -1;
    double moved = 0;
    for (std::size_t i = 0; i < m.n; ++i)
        if (m.unknown[i] >= 0) {
            e.residual[m.unknown[i]] = net.demand[i];
            moved += std::fabs(net.demand[i]);
        }
    e.fixed_flow.assign(m.n, 0.0);
    add_pipes(m, s, x, e, secant);
    for (std::size_t d = 0; d < m.devices.size(); ++d) add_device(m, s, x, d, e, moved);
    for (std::size_t i = 0; i < m.n; ++i)
        if (m.unknown[i] < 0) moved += std::fabs(e.fixed_flow[i] + net.demand[i]);
    e.throughput = std::max(moved / 2, kLeastThroughput);
    set_rounding(m, x, e);
}

bool converged(const Model &m, const Evaluation &e) {
    if (!e.valid) return false;
    for (std::size_t i = 0; i < e.residual.size(); ++i)
        if (!(std::fabs(e.residual[i]) <= tolerance(m, e, i))) return false;
    return true;
}

// Sum of squared residuals, each over its scale: flows over `flow_scale`
// (held for a whole round: a scale that followed the flows would make the
// merit blind to flows that all shrink towards zero together).
double merit(const Model &m, const Evaluation &e, double flow_scale) {
    if (!e.valid) return HUGE_VAL;
    double sum = 0;
    for (std::size_t i = 0; i < e.residual.size(); ++i) {
        double scale;
        switch (e.row[i]) {
        case RowKind::pressure:
        case RowKind::drop: scale = m.pressure_scale; break;
        case RowKind::power: scale = m.in->max_power[m.devices[i - m.free_nodes].index]; break;
        default: scale = flow_scale;
        }
        double r = e.residual[i] / scale;
        sum += r * r;
    }
    return std::isfinite(sum) ? sum : HUGE_VAL;
}

// x + alpha dx; with `squared`, dx moves the squares of the pressures.
void apply(const Model &m, const Point &x, const Eigen::VectorXd &dx, double alpha, bool squared, Point &out) {
    out = x;
    for (std::size_t i = 0; i < m.n; ++i) {
        long u = m.unknown[i];
        if (u < 0) continue;
        out.p[i] = squared ? std::sqrt(x.p[i] * x.p[i] + alpha * dx[u]) : x.p[i] + alpha * dx[u];
    }
    for (std::size_t d = 0; d < m.devices.size(); ++d) out.q[d] = x.q[d] + alpha * dx[m.free_nodes + d];
}

}  // namespace

double tolerance(const Model &m, const Evaluation &e, std::size_t row) {
    switch (e.row[row]) {
    case RowKind::balance:
    case RowKind::flow: return std::max(kBalanceTolerance * e.throughput, e.rounding[row]);
    case RowKind::pressure: return std::max(m.gas.accuracy, e.rounding[row]);
    case RowKind::drop: return e.rounding[row];
    default: {
        std::size_t k = m.devices[row - m.free_nodes].index;
        return kBalanceTolerance * m.in->max_power[k];
    }
    }
}

namespace {

// What a Newton step carries over to the next within a round: the room of
// the symmetric steps' right-hand side in the squares of the pressures, the
// norm of the last step's right-hand side, and whether the next step may
// keep the last symmetric factorization.
struct StepMemory {
    std::vector<double> twice_pressure;
    std::vector<double> column_scale;  // LU steps in the squares: 2 p of each pressure, 1 of each flow
    double last_norm = 0;
    bool reuse = true;
};

// The Newton step dx for the right-hand side rhs (the residuals at x, negated):
// while `symmetric`, by the symmetric factorization in the squares of the
// pressures (`squared`), solved no closer than the residual's fall asks
// (inexact Newton), and `symmetric` cleared for the rest of the solve where
// that solve does not settle on a fresh factorization; otherwise by LU, in
// the squares of the pressures too from a warm start. False where the
// Jacobian is singular.
bool newton_step(const Model &m, const Point &x, const Evaluation &e, const Eigen::VectorXd &rhs,
                 Jacobian &general, Jacobian &symmetric_part, bool &symmetric, StepMemory &memory,
                 Eigen::VectorXd &dx, bool &squared) {
    std::size_t size = static_cast<std::size_t>(rhs.size());
    squared = symmetric;
    if (squared) {
        for (std::size_t i = 0; i < m.n; ++i)
            if (m.unknown[i] >= 0) memory.twice_pressure[m.unknown[i]] = 2 * x.p[i];
        bool settled = false;
        double enough = kStepResidualShare * kBalanceTolerance * e.throughput;
        // Inexact Newton (Eisenstat and Walker's second choice): the
        // share of the right-hand side the step may leave follows the
        // square of the residual's last fall, the error Newton's own
        // convergence leaves, so the steps stay as good as exact ones.
        double norm = rhs.norm();
        double last_norm = memory.last_norm;
        double share = last_norm > 0 ? std::min(kLooseStepShare, 0.9 * (norm / last_norm) * (norm / last_norm))
                                     : kLooseStepShare;
        memory.last_norm = norm;
        bool kept = memory.reuse && symmetric_part.factored;
        if (!symmetric_part.factorize_symmetric(e.jacobian, size, memory.twice_pressure, kept)) return false;
        dx = symmetric_part.solve_step(rhs, share, enough, settled);
        if (!settled && kept) {
            // The kept factorization no longer serves: a fresh one.
            if (!symmetric_part.factorize_symmetric(e.jacobian, size, memory.twice_pressure, false)) return false;
            dx = symmetric_part.solve_step(rhs, share, enough, settled);
        }
        if (!settled) symmetric = squared = false;
    }
    if (!squared) {
        // From a warm start, in the squares of the pressures: near an
        // answer a pipe's flow, a function of pu^2 - pd^2, is all but linear
        // in them, and a change of demands through a pipe that takes most
        // of its inlet's pressure moves its outlet's pressure a long way
        // where its square moves little; Newton then needs a step fewer or
        // two. A cold start keeps its steps in the pressures.
        squared = m.in->warm_pressure != nullptr;
        if (squared) {
            memory.column_scale.assign(size, 1.0);
            for (std::size_t i = 0; i < m.n; ++i)
                if (m.unknown[i] >= 0) memory.column_scale[m.unknown[i]] = 2 * x.p[i];
        }
        if (!general.factorize(e.jacobian, size, squared ? &memory.column_scale : nullptr)) return false;
        dx = general.lu.solve(rhs);
    }
    return true;
}

// The longest share (at most 1) of the step dx that takes no pressure below
// a share of its value.
double longest_step(const Model &m, const Point &x, const Eigen::VectorXd &dx, bool squared) {
    double alpha = 1;
    for (std::size_t i = 0; i < m.n; ++i) {
        long u = m.unknown[i];
        if (u < 0 || !(dx[u] < 0)) continue;
        double room = squared ? (1 - kPressureFloorShare * kPressureFloorShare) * x.p[i] * x.p[i]
                              : (1 - kPressureFloorShare) * x.p[i];
        alpha = std::min(alpha, room / -dx[u]);
    }
    return alpha;
}

// The line search from x along dx, from the share `alpha` (left at the share
// taken): backtrack until the merit falls enough below `base`; where only a
// sliver of the step makes it fall (a valley of the merit that holds no
// root, common where a flow reverses), take the full step instead, a few
// times in a row at most (`stalled` counts them), so that Newton can leave
// the valley. True with the trial point and its evaluation in `trial`.
bool line_search(const Model &m, const States &s, const Point &x, const Eigen::VectorXd &dx, bool squared,
                 const std::vector<char> &secant, double flow_scale, double base, double &alpha, int &stalled,
                 Trial &trial) {
    bool accepted = false;
    double full = alpha;
    for (int halving = 0; halving < kHalvings; ++halving, alpha /= 2) {
        apply(m, x, dx, alpha, squared, trial.x);
        evaluate(m, s, trial.x, trial.e, &secant);
        if (merit(m, trial.e, flow_scale) <= (1 - 1e-4 * alpha) * base) {
            accepted = true;
            break;
        }
    }
    // A step cut to a sliver counts as none.
    bool crawling = !accepted || alpha < full / 64;
    if (!crawling) stalled = 0;
    if (crawling && stalled < kFullStepsInARow) {
        // The longest step whose every pipe has a Z (a step may leave the
        // method's range where the answer does not).
        alpha = full;
        accepted = false;
        for (int halving = 0; halving < kHalvings; ++halving) {
            apply(m, x, dx, alpha, squared, trial.x);
            evaluate(m, s, trial.x, trial.e, &secant);
            accepted = merit(m, trial.e, flow_scale) < HUGE_VAL;
            if (accepted) break;
            alpha /= 2;
        }
        ++stalled;
    }
    return accepted;
}

// Holds an AGA pipe that keeps flipping between its two turbulent laws in
// the law it has now (`last`: each pipe's regime before the step, `flips`:
// how often it flipped).
void hold_flipping_pipes(const Model &m, const Evaluation &e, States &s, std::vector<Regime> &last,
                         std::vector<int> &flips) {
    for (std::size_t k = 0; k < m.pipes.size(); ++k) {
        Regime now = e.pipes[k].regime;
        bool turbulent_flip = (now == Regime::partially_turbulent && last[k] == Regime::fully_turbulent)
                              || (now == Regime::fully_turbulent && last[k] == Regime::partially_turbulent);
        if (turbulent_flip && ++flips[k] >= kAgaFlipsToHold && s.law[k] == AgaLaw::by_rule)
            s.law[k] = now == Regime::fully_turbulent ? AgaLaw::fully_turbulent : AgaLaw::partially_turbulent;
        last[k] = now;
    }
}

}  // namespace

long unbalanced_node(const Model &m, const Evaluation &e) {
    long worst = -1;
    double limit = kBalanceTolerance * e.throughput;
    for (std::size_t i = 0; i < m.n; ++i) {
        long row = m.unknown[i];
        if (row < 0 || !(std::fabs(e.residual[row]) > limit)) continue;
        if (worst < 0 || std::fabs(e.residual[row]) > std::fabs(e.residual[m.unknown[worst]]))
            worst = static_cast<long>(i);
    }
    return worst;
}

std::vector<std::size_t> unresolved_pipes(const Model &m, const Point &x, const Evaluation &e) {
    const NetworkInputs &net = *m.in;
    std::vector<std::size_t> pipes;
    double limit = kStepResidualShare * kBalanceTolerance * e.throughput;
    for (std::size_t k = 0; k < net.pipes; ++k) {
        if (m.pipe_device[k] >= 0) continue;
        const PipeFlow &f = e.pipes[k];
        // What rounding leaves in the pipe's flow: its terms' share of the
        // rounding of its ends' balances (set_rounding).
        double rounding = kRoundingUnits * std::numeric_limits<double>::epsilon()
                          * (std::fabs(f.dflow_dpu) * x.p[net.pipe_from[k]] + std::fabs(f.dflow_dpd) * x.p[net.pipe_to[k]]);
        if (rounding > limit) pipes.push_back(k);
    }
    return pipes;
}

void move_to_differences(Model &m, const std::vector<std::size_t> &pipes, const Evaluation &e, Point &x) {
    const NetworkInputs &net = *m.in;
    for (std::size_t k : pipes) {
        m.pipe_device[k] = static_cast<long>(m.devices.size());
        m.devices.push_back({DeviceKind::pipe, k, net.pipe_from[k], net.pipe_to[k]});
        m.idle.push_back(0);
        x.q.push_back(e.pipes[k].flow);
    }
}

Round newton(const Model &m, States &s, Point &x, Evaluation &e, Trial &trial, Jacobian &general,
             Jacobian &symmetric_part, bool &symmetric, int cap) {
    Round round;
    std::size_t size = m.free_nodes + m.devices.size();
    if (size == 0) {
        evaluate(m, s, x, e);
        round.converged = e.valid;
        return round;
    }
    std::vector<int> flips(m.pipes.size(), 0);
    // Pipes whose flow changed direction in the last step: near zero flow
    // the square-root law's tangent sends Newton across zero and back; for
    // the next step the secant through zero, which does not overshoot.
    std::vector<char> secant(m.pipes.size(), 0);
    std::vector<Regime> last(m.pipes.size(), Regime::laminar);
    evaluate(m, s, x, e);
    for (std::size_t k = 0; k < m.pipes.size(); ++k) last[k] = e.pipes[k].regime;
    const double flow_scale = e.throughput;
    // Pipes alone: steps in the squares of the pressures, by the symmetric
    // factorization. Keep the last symmetric factorization for a step: the
    // linear start's for the first, an earlier step's while Newton
    // converges; a fresh one where the solve on it does not settle.
    StepMemory memory;
    memory.twice_pressure.resize(symmetric ? size : 0);
    int stalled = 0;  // full steps taken in a row without a fall of the merit
    for (int it = 0; it < cap; ++it) {
        if (converged(m, e)) {
            round.converged = true;
            return round;
        }
        if (!e.valid) return round;
        Eigen::VectorXd rhs(static_cast<long>(size));
        for (std::size_t i = 0; i < size; ++i) rhs[i] = -e.residual[i];
        Eigen::VectorXd dx;
        bool squared;
        if (!newton_step(m, x, e, rhs, general, symmetric_part, symmetric, memory, dx, squared)) {
            round.singular = true;
            return round;
        }
        ++round.iterations;
        double alpha = longest_step(m, x, dx, squared);
        if (!std::isfinite(alpha) || !dx.allFinite()) {
            round.singular = true;
            return round;
        }
        double base = merit(m, e, flow_scale);
        if (!line_search(m, s, x, dx, squared, secant, flow_scale, base, alpha, stalled, trial)) return round;
        // A pressure driven to nothing: the demand beyond it cannot be met
        // (the caller names the node).
        for (std::size_t i = 0; i < m.n; ++i)
            if (trial.x.p[i] < kVanishingShare * m.pressure_scale) return round;
        // A full step that cut the merit well: Newton converging, where the
        // next step may keep this factorization.
        memory.reuse = alpha == 1 && merit(m, trial.e, flow_scale) < base * kReuseBelow;
        for (std::size_t k = 0; k < m.pipes.size(); ++k)
            secant[k] = (trial.e.pipes[k].flow > 0 && e.pipes[k].flow < 0)
                        || (trial.e.pipes[k].flow < 0 && e.pipes[k].flow > 0);
        std::swap(x, trial.x);
        std::swap(e, trial.e);
        hold_flipping_pipes(m, e, s, last, flips);
    }
    round.converged = converged(m, e);
    return round;
}

}  // namespace network_solver
}  // namespace core
}  // namespace ductrix

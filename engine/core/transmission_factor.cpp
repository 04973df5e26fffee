// transmission_factor.cpp - Reynolds number, rough- and smooth-pipe laws.
#include "transmission_factor.h"

#include <cmath>

#include "colebrook.h"
#include "roots.h"

namespace ductrix {
namespace core {

// One pass of the fixed-point iteration on F = _a0 ln(nre / (_a1 F)). A guess that is too high
// gives a result that is too low, so iterates alternate around the root. Both fx and nre must be
// positive for the logarithm.
double smooth_pipe_step(double fx, double nre) {
    return _a0 * std::log(nre / (_a1 * fx));
}

PipeTerms pipe_terms(const Case &c, double diam) {
    PipeTerms t;
    t.nrefvalue = _a2 / c.eta * c.sg / diam;
    // Zero roughness makes this infinite, and ftrpl and nrecrit with it, so a finite Reynolds
    // number then stays on the smooth-pipe law. Diameter 0.847 with roughness 1.5e-05 gives about
    // 208927.
    t.a6dke = diam * _a6 / c.rough;
    t.ftrpl = _a0 * std::log(t.a6dke);
    t.nrecrit = std::pow(t.a6dke, 1 / c.dragf) * _a1 * t.ftrpl;
    return t;
}

// At least one step runs, even with max_steps 0. A NaN iterate fails the comparison and ends the
// loop, and a capped run leaves previous and latest further apart than the tolerance, which
// settled_ft looks for.
SmoothPipe smooth_pipe(double start, double nre, double tolerance, int max_steps) {
    SmoothPipe s{start, start, 0};
    do {
        s.previous = s.latest;
        s.latest = smooth_pipe_step(s.previous, nre);
        ++s.steps;
    } while (std::fabs(s.latest - s.previous) > tolerance && s.steps < max_steps);
    return s;
}

namespace {

// The pipe terms and the Reynolds number (after the rule's clamp) of a
// procedure, the part both friction laws share.
TransmissionFactor reynolds_number(const Case &c, double diam, double flow, const TransmissionRule &rule) {
    TransmissionFactor tf;
    tf.pipe = pipe_terms(c, diam);
    tf.nre = tf.pipe.nrefvalue * flow;
    // Only nre is raised, so after the clamp it no longer equals nrefvalue times flow.
    if (rule.clamp_reynolds && tf.nre < kMinReynolds) tf.nre = kMinReynolds;
    return tf;
}

}  // namespace

TransmissionFactor transmission_factor(const Case &c, double diam, double flow,
                                       const TransmissionRule &rule) {
    TransmissionFactor tf = reynolds_number(c, diam, flow, rule);
    tf.fully_turbulent = tf.nre >= tf.pipe.nrecrit;
    if (tf.fully_turbulent) {
        tf.smooth = SmoothPipe{0, 0, 0};
        tf.ft = tf.pipe.ftrpl;
        tf.ffc = 1;
    } else {
        tf.smooth = smooth_pipe(rule.start, tf.nre, rule.tolerance, rule.max_steps);
        tf.ft = tf.smooth.latest;
        // The drag factor stays apart from ft; callers multiply the two.
        tf.ffc = c.dragf;
    }
    return tf;
}

TransmissionFactor transmission_factor(const Case &c, const Options &o, double diam, double flow,
                                       const TransmissionRule &rule) {
    if (o.friction == Friction::aga) return transmission_factor(c, diam, flow, rule);
    TransmissionFactor tf = reynolds_number(c, diam, flow, rule);
    tf.fully_turbulent = false;
    // Equal zeros for previous and latest make settled_ft accept any finite Colebrook factor as
    // settled. Of the rule, only the clamp matters on this path.
    tf.smooth = SmoothPipe{0, 0, 0};
    tf.ft = colebrook(tf.nre, c.rough / diam).transmission_factor;
    tf.ffc = 1;
    return tf;
}

// Takes no start value, step cap or clamp, so the bracketing solvers get a factor that depends on
// the case, diameter and flow alone.
SettledFactor settled_transmission_factor(const Case &c, const Options &o, double diam, double flow) {
    PipeTerms p = pipe_terms(c, diam);
    double nre = p.nrefvalue * flow;
    if (o.friction == Friction::colebrook) return {colebrook(nre, c.rough / diam).transmission_factor, 1, nre, false};
    if (nre >= p.nrecrit) return {p.ftrpl, 1, nre, true};
    return {smooth_pipe_root(nre), c.dragf, nre, false};
}

double smooth_pipe_root(double nre) {
    // g(F) = F - smooth_pipe_step(F, nre) rises strictly with F (slope
    // 1 + _a0 / F), from -inf at 0+ to +inf: one root, bracketed by growing
    // an interval around 1.
    auto g = [nre](double f) { return f - smooth_pipe_step(f, nre); };
    // Only one end moves: for a root at 20, hi goes 1, 16, 256 and the bracket is [1, 256].
    double lo = 1, hi = 1;
    while (g(lo) > 0 && lo > 1e-300) lo /= 16;
    while (g(hi) < 0 && hi < 1e300) hi *= 16;
    return find_root(g, lo, hi, 0).x;
}

}  // namespace core
}  // namespace ductrix

// transmission_factor.cpp - Reynolds number, rough- and smooth-pipe laws.
#include "flow/transmission_factor.h"

#include <cmath>

#include "flow/colebrook.h"
#include "roots.h"

namespace ductrix {
namespace core {

double smooth_pipe_step(double fx, double nre) {
    return _a0 * std::log(nre / (_a1 * fx));
}

PipeTerms pipe_terms(const Case &c, double diam) {
    PipeTerms t;
    t.nrefvalue = c.k.reynolds / c.eta * c.sg / diam;
    t.a6dke = diam * _a6 / c.rough;
    t.ftrpl = _a0 * std::log(t.a6dke);
    t.nrecrit = std::pow(t.a6dke, 1 / c.dragf) * _a1 * t.ftrpl;
    return t;
}

bool rough_pipe_law(const PipeTerms &p, double flow) {
    return std::isfinite(p.ftrpl) && p.nrefvalue * flow >= p.nrecrit;
}

double smooth_pipe_factor_of_flow(const PipeTerms &p, double dragf, double pressfvalue) {
    return _a0 * std::log(p.nrefvalue * dragf * pressfvalue / _a1);
}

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
        tf.ffc = c.dragf;
    }
    return tf;
}

TransmissionFactor transmission_factor(const Case &c, const Options &o, double diam, double flow,
                                       const TransmissionRule &rule) {
    if (o.friction == Friction::aga) return transmission_factor(c, diam, flow, rule);
    TransmissionFactor tf = reynolds_number(c, diam, flow, rule);
    tf.fully_turbulent = false;
    tf.smooth = SmoothPipe{0, 0, 0};
    tf.ft = colebrook(tf.nre, c.rough / diam).transmission_factor;
    tf.ffc = 1;
    return tf;
}

SettledFactor settled_transmission_factor(const Case &c, const Options &o, double diam, double flow) {
    return settled_transmission_factor(c, o, pipe_terms(c, diam), diam, flow);
}

SettledFactor settled_transmission_factor(const Case &c, const Options &o, const PipeTerms &p, double diam,
                                          double flow) {
    double nre = p.nrefvalue * flow;
    if (o.friction == Friction::colebrook) return {colebrook(nre, c.rough / diam).transmission_factor, 1, nre, false};
    if (nre >= p.nrecrit) return {p.ftrpl, 1, nre, true};
    return {smooth_pipe_root(nre), c.dragf, nre, false};
}

double smooth_pipe_root(double nre) {
    // g(F) = F - smooth_pipe_step(F, nre) rises strictly with F (slope
    // 1 + _a0 / F) and is concave, from -inf at 0+ to +inf: one root.
    // Newton's method from below the root stays below it and rises to it
    // (concave: every tangent lies above g); from above, a step lands below
    // it, or at or below 0, where the point is halved instead. It starts at
    // one step of the law from 16, near the root for the Reynolds numbers of
    // turbulent flow: three or four logarithms, not the dozens a bracket takes.
    // Near the root a step s leaves an error of about s^2 g'' / (2 g'), at
    // most 0.32 s^2 / F: after a step of at most 1e-8 F the iterate is within
    // a few units in the last place.
    double f = smooth_pipe_step(16, nre);
    if (!(f > 0)) f = 1;
    for (int i = 0; i < 400; ++i) {
        double g = f - smooth_pipe_step(f, nre);
        if (std::isnan(g)) return NAN;
        if (g == 0) return f;
        double next = f - g / (1 + _a0 / f);
        if (!(next > 0)) next = f / 2;
        if (std::fabs(next - f) <= 1e-8 * f) return next;
        f = next;
    }
    return f;
}

}  // namespace core
}  // namespace ductrix

// solvers.cpp - the five fixed-point solvers of the pipeline equation.
#include "line/solvers.h"

#include <algorithm>
#include <cmath>

#include "flow/colebrook.h"
#include "flow/pipeline_equation.h"
#include "flow/transmission_factor.h"
#include "gas/gas.h"

namespace ductrix {
namespace core {

namespace {

// The smallest flow the pressure solvers accept, std m3/h.
const double kMinFlow = 0.1;

// The pressure solvers start 0.1 kPa beyond the known end pressure.
const double kStartOffset = 0.1;

// D^5 as D^3 * D^2, the form the pressure and length solvers use.
double fifth_power(double d) {
    double d2 = d * d;
    double d3 = d2 * d;
    // The grouping decides the rounding, so std::pow(d, 5) could give answers that differ in the
    // last bits.
    return d3 * d2;
}

// Z at the sum-form mean of the end pressures, then the elevation term's mean
// pressure: the first steps of the flow, diameter and length solvers.
void fix_z_and_mean_pressure(const Case &c, const Options &o, Trace &t) {
    // t.pav is used twice: this mean only feeds Z, and the elevation mean then replaces it for the
    // callers and the trace, so the order matters.
    t.pav = mean_pressure_by_sum(c.pu, c.pd);
    t.z = compressibility(c, o, t.pav);
    t.pav = elevation_mean_pressure(o, c.pu, c.pd);
    t.written |= kTracePav | kTraceZ;
}

void record_pipe_terms(const PipeTerms &p, Trace &t) {
    t.nrefvalue = p.nrefvalue;
    t.a6dke = p.a6dke;
    t.ftrpl = p.ftrpl;
    t.nrecrit = p.nrecrit;
    // Values and bits must be set together: carries() in sound.cpp rebuilds the pipe terms from
    // these four fields when it sees kTraceNrecrit.
    t.written |= kTraceNrefvalue | kTraceA6dke | kTraceFtrpl | kTraceNrecrit;
}

void record_smooth_pipe(const SmoothPipe &s, Trace &t) {
    t.ftsplo = s.previous;
    t.ftspln = s.latest;
    t.written |= kTraceFtsplo | kTraceFtspln;
}

void record_transmission_factor(const TransmissionFactor &tf, Trace &t) {
    record_pipe_terms(tf.pipe, t);
    t.nre = tf.nre;
    t.ft = tf.ft;
    t.ffc = tf.ffc;
    t.written |= kTraceNre | kTraceFt | kTraceFfc;
    // Zero steps leaves the smooth-pipe fields alone, so in solve_diam they keep the values of an
    // earlier partially turbulent trial.
    if (tf.smooth.steps > 0) record_smooth_pipe(tf.smooth, t);
}

// True when a smooth-pipe iteration stopped at its cap without settling.
bool smooth_pipe_capped(const SmoothPipe &s, double tolerance, int max_steps) {
    // Both tests are needed, since an iteration may settle on exactly its last permitted step.
    return s.steps >= max_steps && std::fabs(s.latest - s.previous) > tolerance;
}

}  // namespace

double elevation_coefficient(const Case &c) {
    return c.k.elevation * c.sg * c.deltah / c.tabs;
}

double friction_coefficient(const Case &c, double flow) {
    // Z and the factor are left out, so callers multiply by Z and divide by (ft * ffc)^2. Doubling
    // the flow quadruples the result.
    return c.tabs * (c.sg * (flow * flow)) * c.leng / (fifth_power(c.diam) * c.k.flow_squared);
}

double clamped_flow(double flow) {
    // Zero and negative flows become 0.1 too, while NaN fails the comparison and passes through.
    return flow < kMinFlow ? kMinFlow : flow;
}

double solve_flow(const Case &c, const Options &o, Trace &t) {
    fix_z_and_mean_pressure(c, o, t);
    double pressfvalue = flow_per_factor(c, t.pav, t.z);

    PipeTerms pipe = pipe_terms(c, c.diam);
    record_pipe_terms(pipe, t);
    if (o.friction == Friction::colebrook) return colebrook_flow(c, pressfvalue, pipe.nrefvalue);
    double flown = pressfvalue * pipe.ftrpl;
    double nreo = flown * pipe.nrefvalue;
    // The rough-pipe flow is tried first and stands if its own Reynolds number reaches the
    // critical one; otherwise that number seeds the smooth-pipe iteration.
    if (nreo >= pipe.nrecrit) return flown;

    double start = 10;
    int budget = kSmoothPipeStepBudget;
    for (int pass = 1;; ++pass) {
        // The budget is shared by all passes: with 3 steps left and a larger cap, this pass gets
        // 3.
        int max_steps = std::min(kSmoothPipeStepCap, budget);
        SmoothPipe s = smooth_pipe(start, nreo, c.accuracy, max_steps);
        budget -= s.steps;
        record_smooth_pipe(s, t);
        start = s.latest;
        flown = s.latest * c.dragf * pressfvalue;
        double nren = flown * pipe.nrefvalue;
        // The negated comparison also ends the loop on NaN, which would otherwise run on to a cap.
        // The ending is then unchanged, so callers must test the value itself.
        if (!(std::fabs(nren - nreo) > c.accuracy)) {
            // A steady Reynolds number is not enough if the inner iteration was cut short; marking
            // it capped makes sound.cpp use its fallback.
            if (smooth_pipe_capped(s, c.accuracy, max_steps)) t.ending = Ending::capped;
            return flown;
        }
        if (pass == kOuterPassCap || budget <= 0) {
            t.ending = Ending::capped;
            return flown;
        }
        nreo = nren;
    }
}

double solve_pu(const Case &c, const Options &o, Trace &t) {
    double flow = clamped_flow(c.flow);
    t.flow = flow;
    t.written |= kTraceFlow;
    // The factor depends on flow and diameter, not on the unknown pressure, so one evaluation
    // before the loop serves every pass.
    TransmissionFactor tf = transmission_factor(c, o, c.diam, flow, {1, c.accuracy, true});
    record_transmission_factor(tf, t);
    double pdpd = c.pd * c.pd;
    t.pfX1 = elevation_coefficient(c);
    t.pfY1 = friction_coefficient(c, flow);
    // The bits for pav, z, pfX and pfY can be set early because the first pass below fills them
    // before any return.
    t.written |= kTracePfX1 | kTracePfY1 | kTracePav | kTraceZ | kTracePfX | kTracePfY;
    if (smooth_pipe_capped(tf.smooth, c.accuracy, kSmoothPipeStepCap)) t.ending = Ending::capped;

    double pun = c.pd + kStartOffset;
    for (int pass = 1;; ++pass) {
        double puo = pun;
        t.pav = mean_pressure_by_sum(puo, c.pd);
        t.z = compressibility(c, o, t.pav);
        t.pav = elevation_mean_pressure(o, puo, c.pd);
        t.pfX = t.pav * (t.pav * t.pfX1) / t.z;
        t.pfY = t.z * t.pfY1 / ((tf.ffc * tf.ffc) * (tf.ft * tf.ft));
        // With pd = 300, pfX = 0 and pfY = 70000, the root of 90000 + 70000 gives 400. A large
        // negative pfX, from a negative deltah, can make this NaN.
        pun = std::sqrt(t.pfX + pdpd + t.pfY);
        if (!(std::fabs(puo - pun) > c.accuracy)) return pun;
        if (pass == kOuterPassCap) {
            t.ending = Ending::capped;
            return pun;
        }
    }
}

double solve_pd(const Case &c, const Options &o, Trace &t) {
    double pupu = c.pu * c.pu;
    double flow = clamped_flow(c.flow);
    t.flow = flow;
    t.written |= kTraceFlow;
    TransmissionFactor tf = transmission_factor(c, o, c.diam, flow, {1, c.accuracy, true});
    double elevation = elevation_coefficient(c);
    double friction = friction_coefficient(c, flow);
    if (smooth_pipe_capped(tf.smooth, c.accuracy, kSmoothPipeStepCap)) t.ending = Ending::capped;

    double pdn = c.pu - kStartOffset;
    for (int pass = 1;; ++pass) {
        double pdo = pdn;
        double z = compressibility(c, o, mean_pressure_by_sum(c.pu, pdo));
        double mean = elevation_mean_pressure(o, c.pu, pdo);
        // The mirror of solve_pu: pu = 400 with no elevation and a friction term of 70000 leaves
        // 90000, so pdn is 300.
        double radicand = pupu - elevation * mean * mean / z
                          - z * friction / ((tf.ft * tf.ft) * (tf.ffc * tf.ffc));
        // PCONV looks like an ordinary pressure, so only the ending tells callers that no answer
        // was found.
        if (radicand < 0) {
            t.ending = Ending::gave_up;
            return PCONV;
        }
        pdn = std::sqrt(radicand);
        if (!(std::fabs(pdo - pdn) > c.accuracy)) return pdn;
        if (pass == kOuterPassCap) {
            t.ending = Ending::capped;
            return pdn;
        }
    }
}

double solve_diam(const Case &c, const Options &o, Trace &t) {
    fix_z_and_mean_pressure(c, o, t);
    double r = pressure_term(c, t.pav, t.z * c.tabs);

    double diamn = 0.001;
    int budget = kSmoothPipeStepBudget;
    for (int pass = 1;; ++pass) {
        double diamo = diamn;
        int max_steps = std::min(kSmoothPipeStepCap, budget);
        TransmissionFactor tf = transmission_factor(c, o, diamo, c.flow, {1, c.accuracy / 10, false, max_steps});
        budget -= tf.smooth.steps;
        record_transmission_factor(tf, t);
        double a = c.k.flow_squared * tf.ft * tf.ft * tf.ffc * tf.ffc / (t.z * c.sg * c.tabs * c.flow * c.flow);
        // The pipeline equation gives leng = a * r * D^5; this inverts it for the next diameter,
        // with the factor held at the value for diamo.
        diamn = std::pow(c.leng / (a * r), _a9);
        if (!(std::fabs(diamn - diamo) > c.accuracy)) {
            if (smooth_pipe_capped(tf.smooth, c.accuracy / 10, max_steps)) t.ending = Ending::capped;
            return diamn;
        }
        // Fully turbulent trials spend no smooth-pipe steps, so the pass cap is what bounds a run
        // of them.
        if (pass == kOuterPassCap || budget <= 0) {
            t.ending = Ending::capped;
            return diamn;
        }
    }
}

double solve_leng(const Case &c, const Options &o, Trace &t) {
    fix_z_and_mean_pressure(c, o, t);
    double r = pressure_term(c, t.pav, t.z * c.tabs);
    TransmissionFactor tf = transmission_factor(c, o, c.diam, c.flow, {1, c.accuracy, false});
    record_transmission_factor(tf, t);
    if (smooth_pipe_capped(tf.smooth, c.accuracy, kSmoothPipeStepCap)) t.ending = Ending::capped;
    // The length varies as D^5 / flow^2, so doubling the flow quarters it.
    return c.k.flow_squared * fifth_power(c.diam) * tf.ft * tf.ft * tf.ffc * tf.ffc
           / (t.z * c.sg * c.tabs * c.flow * c.flow) * r;
}

double solve_letter(Quantity q, const Case &c, const Options &o, Trace &t) {
    switch (q) {
    case Quantity::flow: return solve_flow(c, o, t);
    case Quantity::pu: return solve_pu(c, o, t);
    case Quantity::pd: return solve_pd(c, o, t);
    case Quantity::diam: return solve_diam(c, o, t);
    case Quantity::leng: return solve_leng(c, o, t);
    }
    // Reached only by a value outside the enumerators; the NaN fails the finite checks in
    // sound.cpp.
    return NAN;
}

}  // namespace core
}  // namespace ductrix

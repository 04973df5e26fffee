// sound.cpp - checked inputs, the legacy answer where it carries the case, a
// bracketing fallback on the same equation where the iteration gives up or
// its answer does not carry the case, and causes.
#include "line/sound.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fields.h"
#include "flow/pipe_law.h"
#include "flow/pipeline_equation.h"
#include "flow/transmission_factor.h"
#include "gas/composed_gas.h"
#include "gas/gas.h"
#include "line/solvers.h"
#include "line/thermal_line.h"
#include "roots.h"

namespace ductrix {
namespace core {

namespace {

const double kNaN = NAN;

// NX-19's stated composition limits, used to name the cause when Z fails.
struct CompositionLimit {
    int field;
    double low, high;
};
const CompositionLimit kNx19Composition[] = {{kSg, 0.554, 1.0}, {kN2, 0, 15}, {kCo2, 0, 15}};

bool inside(const Range &r, double v) {
    bool above = r.low_inclusive ? v >= r.low : v > r.low;
    bool below = r.high_inclusive ? v <= r.high : v < r.high;
    return above && below;
}

Outcome refuse(Status s, Cause cause, int field = -1, double a = 0, double b = 0, double c = 0) {
    Outcome out;
    out.value = kNaN;
    out.status = s;
    out.cause = cause;
    out.field = field;
    out.a = a;
    out.b = b;
    out.c = c;
    return out;
}

Outcome no_solution(Cause cause, double a = 0) { return refuse(Status::no_solution, cause, -1, a); }

Outcome gas_refusal(const Options &o, Cause cause, int field, double a, double b = 0, double c = 0) {
    Outcome out = refuse(Status::gas_out_of_range, cause, field, a, b, c);
    out.method = o.z_method;
    return out;
}

// Composition and temperature by NX-19: what makes Z fail at every pressure.
bool gas_outside_nx19(const Case &c, const Options &o, Outcome &out) {
    Nx19Range r = nx19_range(c.sg, c.n2, c.co2);
    bool temperature_out = !(c.tabs > r.min_tabs && c.tabs < r.max_tabs);
    if (r.valid && !temperature_out) return false;
    const double values[kFieldCount] = {0, 0, 0, 0, 0, 0, 0, 0, 0, c.sg, c.n2, c.co2};
    for (const CompositionLimit &limit : kNx19Composition) {
        double v = values[limit.field];
        if (!(v >= limit.low && v <= limit.high)) {
            out = gas_refusal(o, Cause::gas_composition, limit.field, v, limit.low, limit.high);
            return true;
        }
    }
    out = gas_refusal(o, Cause::gas_temperature, -1, c.tabs, r.valid ? r.min_tabs : kNaN,
                      r.valid ? r.max_tabs : kNaN);
    return true;
}

// The same by AGA8 GROSS: the characterized gas against the method's range,
// then the characterization itself, then the temperature.
bool gas_outside_gross(const Case &c, const Options &o, Outcome &out) {
    const GrossGas &gas = *o.gross;
    GrossRangeCheck r = gross_gas_range(gas);
    if (!r.in_range()) {
        // The gas in the units of its input fields: mole fractions as mol %.
        static const struct { GrossQuantity quantity; int field; double scale; } kInputs[] = {
            {GrossQuantity::relative_density, kSg, 1}, {GrossQuantity::heating_value, kHhv, 1},
            {GrossQuantity::nitrogen, kN2, 100}, {GrossQuantity::carbon_dioxide, kCo2, 100}};
        for (const auto &input : kInputs)
            if (input.quantity == r.quantity) {
                out = gas_refusal(o, Cause::gas_composition, input.field, r.value * input.scale,
                                  r.low * input.scale, r.high * input.scale);
                return true;
            }
    }
    if (gas.status != GrossStatus::ok) {
        out = gas_refusal(o, Cause::gas_characterization, -1, static_cast<double>(gas.status));
        return true;
    }
    GrossRangeCheck t = gross_state_range(c.tabs, kStandardPressure);
    if (t.quantity == GrossQuantity::temperature) {
        out = gas_refusal(o, Cause::gas_temperature, -1, c.tabs, t.low, t.high);
        return true;
    }
    // The mixture's virial coefficients at this temperature, where the
    // hydrocarbon's have no valid combining rule.
    if (o.gross_virial && o.gross_virial->status != GrossStatus::ok) {
        out = gas_refusal(o, Cause::gas_characterization, -1, static_cast<double>(o.gross_virial->status));
        return true;
    }
    return false;
}

// The same by DETAIL or GERG-2008: only a gas with no state at the standard
// conditions (its standard cubic metre) is refused whatever the pressure.
bool gas_outside_composed(const Options &o, Outcome &out) {
    if (o.composed->status == EosStatus::ok) return false;
    out = gas_refusal(o, Cause::gas_state, -1, static_cast<double>(o.composed->status), kStandardPressure,
                      kStandardTemperature);
    return true;
}

bool gas_outside_range(const Case &c, const Options &o, Outcome &out) {
    if (o.z_method == ZMethod::ideal) return false;  // an ideal gas has no range
    if (takes_composition(o.z_method)) return gas_outside_composed(o, out);
    return o.z_method == ZMethod::nx19 ? gas_outside_nx19(c, o, out) : gas_outside_gross(c, o, out);
}

// No Z at `press` (kPa abs; NaN: somewhere above the range): the method's
// range, or for DETAIL and GERG-2008 why there is no gas state there.
Outcome pressure_out_of_range(const Case &c, const Options &o, double press) {
    if (takes_composition(o.z_method)) {
        EosStatus status = std::isnan(press) ? EosStatus::no_gas_root
                                             : composed_state(*o.composed, c.tabs, press).status;
        return gas_refusal(o, Cause::gas_state, -1, static_cast<double>(status), press, c.tabs);
    }
    return gas_refusal(o, Cause::gas_pressure, -1, press, max_pressure(c, o));
}

// --- pressure solvers -------------------------------------------------------

// A root of h on (0, top], nearest `near`: the steps from `near` double
// outward, down and up in turn, until h changes sign within one; Brent's
// method then finds the root in it. NaN values of h (Z undefined) end that
// direction.
struct ScanResult {
    Root root;
    bool negative_at_top;  // h < 0 at the top: the root would lie above it
};

template <class H>
ScanResult scan_for_root(H h, double top, double near, double xtol) {
    const double bottom = top * 1e-12;
    ScanResult result{{kNaN, false}, false};
    double start = std::min(std::max(near, bottom), top);
    double h_start = h(start);
    double down = start, h_down = h_start, up = start, h_up = h_start;
    bool down_open = down > bottom && !std::isnan(h_down);
    bool up_open = up < top && !std::isnan(h_up);
    if (h_start == 0) {
        result.root = {start, true};
        return result;
    }
    while (down_open || up_open) {
        if (down_open) {
            double x = std::max(down / 2, bottom), hx = h(x);
            if (!std::isnan(hx) && (hx <= 0) != (h_down <= 0)) {
                result.root = find_root(h, x, down, xtol);
                if (result.root.found) return result;
            }
            down = x;
            h_down = hx;
            down_open = x > bottom && !std::isnan(hx);
        }
        if (up_open) {
            double x = std::min(up * 2, top), hx = h(x);
            if (!std::isnan(hx) && (hx <= 0) != (h_up <= 0)) {
                result.root = find_root(h, up, x, xtol);
                if (result.root.found) return result;
            }
            up = x;
            h_up = hx;
            up_open = x < top && !std::isnan(hx);
        }
    }
    result.negative_at_top = up >= top && h_up < 0;
    return result;
}

// The transmission factor of a pressure solver's flow: the iteration's own
// value where it settled, the root of the smooth-pipe law where it did not.
double settled_ft(const TransmissionFactor &tf, double tolerance) {
    bool settled = tf.fully_turbulent
                   || (std::isfinite(tf.ft) && std::fabs(tf.smooth.latest - tf.smooth.previous) <= tolerance);
    return settled ? tf.ft : smooth_pipe_root(tf.nre);
}

// The highest pressure at which `mean_by_sum(p, other)` stays below the top of
// NX-19's range, kPa abs; HUGE_VAL-free bound found by bisection on p.
double top_pressure(const Case &c, const Options &o, double other) {
    double limit = max_pressure(c, o);
    if (!(mean_pressure_by_sum(0, other) < limit)) return 0;
    double lo = 0, hi = limit * 2;
    for (int i = 0; i < 200 && hi - lo > 1e-12 * hi; ++i) {
        double mid = 0.5 * (lo + hi);
        if (mean_pressure_by_sum(mid, other) < limit) lo = mid; else hi = mid;
    }
    return lo;
}

// The end pressure (pu or pd, kPa abs) that the pipeline equation
//   pu^2 - pd^2 - elevation pav^2 / Z - Z friction / (F ffc)^2 = 0
// gives with the other end fixed, by bracketing: the root nearest the known
// end, where the legacy iteration starts.
Outcome fallback_end_pressure(Quantity q, const Case &c, const Options &o) {
    double flow = clamped_flow(c.flow);
    TransmissionFactor tf = transmission_factor(c, o, c.diam, flow, {1, c.accuracy, true});
    double ft = settled_ft(tf, c.accuracy);
    double elevation = elevation_coefficient(c);
    double friction = friction_coefficient(c, flow);
    bool upstream = q == Quantity::pu;
    double known = upstream ? c.pd : c.pu;
    // Rises with the unknown pressure, in either case.
    auto h = [&](double unknown) {
        double pu = upstream ? unknown : known, pd = upstream ? known : unknown;
        double z = compressibility(c, o, mean_pressure_by_sum(pu, pd));
        if (!(z > 0)) return kNaN;
        double mean = elevation_mean_pressure(o, pu, pd);
        double r = pu * pu - pd * pd - elevation * mean * mean / z - z * friction / ((ft * ft) * (tf.ffc * tf.ffc));
        return upstream ? r : -r;
    };
    // No top: the known end alone puts the mean pressure above the range.
    double top = top_pressure(c, o, known);
    if (!(top > 0)) return pressure_out_of_range(c, o, kNaN);
    ScanResult s = scan_for_root(h, top, known, c.accuracy);
    if (s.root.found) {
        Outcome out;
        out.value = s.root.x;
        return out;
    }
    if (s.negative_at_top) return pressure_out_of_range(c, o, kNaN);
    return no_solution(upstream ? Cause::no_inlet_pressure : Cause::cannot_reach_outlet);
}

// --- flow, diameter and length ---------------------------------------------

// The flow (std m3/h) that the ends and the geometry of c carry, with Z and
// the elevation term's mean pressure fixed at z and pav, every equation
// solved to the end (each law is in closed form); 0 where the smooth-pipe law
// has no turbulent flow, NaN where the ends cannot drive the gas. With the AGA
// law the transmission factor steps up at the critical Reynolds number, so
// two flows can fit the same ends, one on each law. The flow is then the
// fully turbulent one, as the legacy iteration takes it: the rough-pipe law's
// flow wherever it reaches the critical Reynolds number, else the smooth-pipe
// law's (the only one there is).
double carried_flow(const Case &c, const Options &o, const PipeTerms &p, double z, double pav) {
    double pressfvalue = flow_per_factor(c, pav, z);
    if (!(pressfvalue > 0)) return kNaN;
    // The pipe law's turbulent flow, the one the network's pipes carry.
    TurbulentFlow t = turbulent_flow(c, o, p, pressfvalue);
    if (t.regime == Regime::partially_turbulent && !(t.flow > 0)) return 0;
    return t.flow;
}

double carried_flow(const Case &c, const Options &o, double z, double pav) {
    return carried_flow(c, o, pipe_terms(c, c.diam), z, pav);
}

Outcome fallback_flow(const Case &c, const Options &o, double z, double pav) {
    double nrefvalue = pipe_terms(c, c.diam).nrefvalue;
    double flow = carried_flow(c, o, z, pav);
    if (std::isnan(flow)) return no_solution(Cause::no_pressure_difference, kNaN);
    // No turbulent flow at all: the smooth-pipe law has no root at any
    // Reynolds number the flow could have.
    if (!(flow > 0)) return refuse(Status::no_solution, Cause::laminar, -1, 1e-3, 1);
    if (nrefvalue * flow < kMinReynolds) return no_solution(Cause::laminar, nrefvalue * flow);
    Outcome out;
    out.value = flow;
    return out;
}

// The diameter or length whose carried flow is the case's flow, by
// bracketing on carried_flow. The carried flow rises with the diameter and
// falls with the length, and steps at the regime switch: where the case's
// flow lies inside the step, the root found is the step itself, which the
// check after the fallback refuses.
Outcome fallback_geometry(Quantity q, const Case &c, const Options &o, double z, double pav, double start) {
    auto k = [&](double x) {
        Case at = c;
        (q == Quantity::diam ? at.diam : at.leng) = x;
        double flow = carried_flow(at, o, z, pav);
        double r = flow - c.flow;
        return q == Quantity::diam ? r : -r;  // rises with x
    };
    double lo, hi;
    if (q == Quantity::diam) {
        lo = std::max(1e-4, 10 * c.rough);
        hi = 1e4;
    } else {
        // The flow goes as 1/sqrt(leng): grow a bracket around the start.
        lo = hi = start > 0 && std::isfinite(start) ? start : c.leng;
        for (int i = 0; i < 200 && !(k(lo) <= 0); ++i) lo /= 4;
        for (int i = 0; i < 200 && !(k(hi) >= 0); ++i) hi *= 4;
    }
    Root root = find_root(k, lo, hi, c.accuracy);
    if (!root.found) return no_solution(Cause::no_pressure_difference, kNaN);
    double diam = q == Quantity::diam ? root.x : c.diam;
    double nre = pipe_terms(c, diam).nrefvalue * c.flow;
    if (nre < kMinReynolds) return no_solution(Cause::laminar, nre);
    Outcome out;
    out.value = root.x;
    return out;
}

// The length of a transmission factor that has not settled: the closed form
// with the factor's settled value.
Outcome fallback_leng(const Case &c, const Options &o, double z, double r) {
    SettledFactor f = settled_transmission_factor(c, o, c.diam, c.flow);
    if (f.nre < kMinReynolds) return no_solution(Cause::laminar, f.nre);
    // D^5 F^2 / Q^2 as the square of D^2.5 F / Q: neither D^5 nor Q^2 need
    // fit in a double for the length to.
    double k = std::pow(c.diam, 2.5) / c.flow * f.ft * f.ffc;
    Outcome out;
    out.value = c.k.flow_squared * k * k * (r / (z * c.sg * c.tabs));
    return out;
}

// Flow, diameter and length share the driving term r at the mean pressure of
// the given ends; r <= 0 means the ends cannot drive the gas. The answer is
// the legacy iteration's where it settles, unchecked (solve_case checks it).
Outcome solve_between_ends(Quantity q, const Case &c, const Options &o, Trace &t) {
    double raw = solve_letter(q, c, o, t);
    double z = t.z, pav = t.pav;  // Z at the mean of the ends; the elevation term's mean
    if (!(z > 0)) return pressure_out_of_range(c, o, mean_pressure_by_sum(c.pu, c.pd));
    double r = pressure_term(c, pav, c.tabs * z);
    if (!(r > 0)) {
        if (c.pu == c.pd) return no_solution(Cause::equal_pressures);
        return no_solution(Cause::no_pressure_difference, raw);
    }
    bool answered = std::isfinite(raw) && raw > 0 && t.ending == Ending::settled;
    if (answered) {
        Outcome out;
        out.value = raw;
        return out;
    }
    switch (q) {
    case Quantity::flow: return fallback_flow(c, o, z, pav);
    case Quantity::diam: return fallback_geometry(q, c, o, z, pav, c.diam);
    default: return fallback_leng(c, o, z, r);
    }
}

Outcome solve_end_pressure(Quantity q, const Case &c, const Options &o, Trace &t) {
    double raw = solve_letter(q, c, o, t);
    double other = q == Quantity::pu ? c.pd : c.pu;
    bool answered = std::isfinite(raw) && raw > 0 && t.ending == Ending::settled;
    if (answered) {
        double mean = q == Quantity::pu ? mean_pressure_by_sum(raw, other) : mean_pressure_by_sum(other, raw);
        if (compressibility(c, o, mean) > 0) {
            Outcome out;
            out.value = raw;
            return out;
        }
    }
    return fallback_end_pressure(q, c, o);
}

// --- the check of every answer by its forward solve -------------------------

// The case's value of a quantity, stored units.
double &value_of(Case &c, Quantity q) {
    switch (q) {
    case Quantity::flow: return c.flow;
    case Quantity::pu: return c.pu;
    case Quantity::pd: return c.pd;
    case Quantity::diam: return c.diam;
    default: return c.leng;
    }
}

// The quantity whose solve, with an answer in place, must give back its own
// input. The pressures check each other: both take the transmission factor
// of the given flow, so they agree on the regime. Flow, diameter and length
// are checked by the flow between the ends (the flow by the downstream
// pressure it leaves: near the regime switch the same ends can carry two
// flows, and the downstream pressure of each is its own).
Quantity forward_of(Quantity q) {
    switch (q) {
    case Quantity::flow: return Quantity::pd;
    case Quantity::pu: return Quantity::pd;
    case Quantity::pd: return Quantity::pu;
    default: return Quantity::flow;
    }
}

// One pass of the forward solve of f, started from the value it must give
// back (the case's own, with the answer in place): where the answer carries
// the case, the pass lands on that value again. Every equation of the pass
// is solved to the end: the transmission factor is the settled one, and the
// flow is carried_flow, in the regime the flow solve takes. Z and the elevation term's
// mean pressure of the given ends are those of the answer's own solve (z,
// pav) where the pass has the case's ends (the check of a flow, a diameter
// or a length); a pass to a pressure that was the answer takes them anew.
struct Pass {
    double value;     // the forward value, stored units; NaN where there is none
    double ft;        // the transmission factor of the pass (it sizes the tolerance)
    double friction;  // for a pressure: the friction term W = pu^2 - pd^2 less elevation, kPa^2
};

Pass forward_pass(Quantity f, const Case &at, const Options &o, const PipeTerms &p, double z, double pav) {
    if (f == Quantity::flow) {
        double flow = carried_flow(at, o, p, z, pav);
        return {flow, flow / flow_per_factor(at, pav, z), 0};
    }
    // A given flow takes the pressure solvers' clamps (raised to 0.1 std
    // m3/h, its Reynolds number to kMinReynolds); a flow that is the answer
    // (the pass has the case's ends) is the flow solve's, unclamped.
    bool case_ends = !std::isnan(z);
    double flow = at.flow, factor_flow = at.flow;
    if (!case_ends) {
        flow = clamped_flow(at.flow);
        factor_flow = std::max(flow, kMinReynolds / p.nrefvalue);
    }
    SettledFactor s = settled_transmission_factor(at, o, p, at.diam, factor_flow);
    double zf = case_ends ? z : compressibility(at, o, mean_pressure_by_sum(at.pu, at.pd));
    if (!(zf > 0)) return {kNaN, s.ft, 0};
    double mean = case_ends ? pav : elevation_mean_pressure(o, at.pu, at.pd);
    double elevation = elevation_coefficient(at) * mean * mean / zf;
    double friction = zf * friction_coefficient(at, flow) / ((s.ft * s.ft) * (s.ffc * s.ffc));
    double square = f == Quantity::pd ? at.pu * at.pu - elevation - friction : at.pd * at.pd + elevation + friction;
    return {square >= 0 ? std::sqrt(square) : kNaN, s.ft, friction};
}

// Does the answer x of q carry the case to its accuracy? The accuracy is an
// absolute tolerance in the stored unit of whatever an iteration solves for,
// so the forward value y may miss the given value g by
//   - the accuracy of y itself;
//   - what the transmission factor F, iterated to the accuracy, moves y by:
//     the fraction accuracy / F of a flow, W / p times it for a pressure p;
//   - what moving x by its accuracy moves y by, from the pipeline equation
//     with Z and F held: Q ~ D^2.5 / sqrt(L), pu^2 - pd^2 = W ~ Q^2;
// all doubled for what holding Z and F leaves out. A wrong regime misses by
// the whole step of the AGA law, about (1 - dragf) 1.7 / F of the flow.
bool carries(Quantity q, const Case &c, const Options &o, double x, const Trace &t) {
    Quantity f = forward_of(q);
    Case at = c;
    value_of(at, q) = x;
    double g = value_of(at, f);
    bool case_ends = q != Quantity::pu && q != Quantity::pd;
    // The pipe terms of the case's diameter are in the trace of its flow or
    // length solve.
    bool traced = (q == Quantity::flow || q == Quantity::leng) && (t.written & kTraceNrecrit);
    PipeTerms p = traced ? PipeTerms{t.nrefvalue, t.a6dke, t.ftrpl, t.nrecrit} : pipe_terms(at, at.diam);
    Pass pass = forward_pass(f, at, o, p, case_ends ? t.z : kNaN, t.pav);
    if (!std::isfinite(pass.value)) return false;
    double slope;  // |dy/dx|
    switch (q) {
    case Quantity::flow: slope = pass.friction / (at.pd * x); break;
    case Quantity::pu: slope = x / at.pd; break;
    case Quantity::pd: slope = x / at.pu; break;
    case Quantity::diam: slope = 2.5 * g / x; break;
    default: slope = 0.5 * g / x; break;
    }
    double through_factor = (f == Quantity::flow ? g : pass.friction / g) / pass.ft;
    double tolerance = 2 * c.accuracy * (1 + through_factor + slope);
    return std::fabs(pass.value - g) <= tolerance;
}

// Where no diameter or length carries the flow: the bracket closed on x, the
// step of the carried flow, with the flows on either side of it.
Outcome regime_step(Quantity q, const Case &c, const Options &o, double x, double z, double pav) {
    const double eps = std::numeric_limits<double>::epsilon();
    double side = 2 * (c.accuracy + 4 * eps * x);
    double flows[2];
    for (int i = 0; i < 2; ++i) {
        Case at = c;
        value_of(at, q) = x + (i == 0 ? -side : side);
        flows[i] = carried_flow(at, o, z, pav);
    }
    return refuse(Status::no_solution, Cause::regime_step, -1, x, flows[0], flows[1]);
}

// The legacy answer if the forward solve reproduces it, else the fallback's;
// a diameter or length no value of which carries the flow is refused.
Outcome checked_answer(Quantity q, const Case &c, const Options &o, Trace &t) {
    bool between_ends = q == Quantity::flow || q == Quantity::diam || q == Quantity::leng;
    Outcome out = between_ends ? solve_between_ends(q, c, o, t) : solve_end_pressure(q, c, o, t);
    double z = t.z, pav = t.pav;
    // An answer that overflows or underflows a double is refused by the caller.
    bool representable = std::isfinite(out.value) && out.value > 0;
    if (out.status != Status::ok || !representable || carries(q, c, o, out.value, t)) return out;
    switch (q) {
    case Quantity::flow: return fallback_flow(c, o, z, pav);
    case Quantity::pu:
    case Quantity::pd: return fallback_end_pressure(q, c, o);
    default: break;
    }
    Outcome again = fallback_geometry(q, c, o, z, pav, out.value);
    bool has_step = o.friction == Friction::aga;
    if (again.status != Status::ok || !has_step || carries(q, c, o, again.value, t)) return again;
    return regime_step(q, c, o, again.value, z, pav);
}

// The highest velocity is at the lower end pressure; refuse the answer when it
// exceeds the isothermal choking velocity there.
Outcome check_choking(Quantity q, const Case &c, const Options &o, Outcome out) {
    double flow = q == Quantity::flow ? out.value : c.flow;
    double diam = q == Quantity::diam ? out.value : c.diam;
    double pu = q == Quantity::pu ? out.value : c.pu;
    double pd = q == Quantity::pd ? out.value : c.pd;
    double low = std::min(pu, pd);
    // v / c grows as sqrt(Z); with Z taken as 4, above any NX-19 value, most
    // answers are clear of the limit without evaluating Z. NX-19's Z is
    // highest at the corner of its range, highest pressure and lowest
    // temperature, where it reaches about 3.2 (not the 1 or so of ordinary
    // pipeline conditions).
    const double kZBound = 4;
    if (gas_velocity(flow, diam, low, c.tabs, kZBound) < choking_velocity(kZBound, c.tabs, c.sg)) return out;
    double z = compressibility(c, o, low);
    if (!(z > 0)) z = kZBound;
    double v = gas_velocity(flow, diam, low, c.tabs, z);
    double limit = choking_velocity(z, c.tabs, c.sg);
    if (v > limit) return refuse(Status::choked, Cause::choked, -1, v, limit, low);
    return out;
}

}  // namespace

// The first of `fields` outside its range, then the N2 + CO2 sum when both
// are among them.
Outcome validate_fields(const Inputs &in, const int *fields, int count) {
    bool n2 = false, co2 = false;
    for (int i = 0; i < count; ++i) {
        int f = fields[i];
        double v = in[f];
        if (!std::isfinite(v)) return refuse(Status::bad_input, Cause::not_finite, f, v);
        if (!inside(kFields[f].range, v)) return refuse(Status::bad_input, Cause::out_of_range, f, v);
        n2 = n2 || f == kN2;
        co2 = co2 || f == kCo2;
    }
    double sum = in[kN2] + in[kCo2];
    if (n2 && co2 && !(sum < 100)) return refuse(Status::bad_input, Cause::fractions_sum, -1, sum);
    return Outcome();
}

// The fields a solve for q checks: all but the unknown, and but sg, n2 and
// co2 where a composition gives the gas (checked as a composition).
int checked_fields(Quantity q, bool composed, int *fields) {
    int count = 0;
    for (int f = 0; f < kFieldCount; ++f) {
        bool derived = composed && (f == kSg || f == kN2 || f == kCo2);
        if (f != unknown_field(q) && !derived) fields[count++] = f;
    }
    return count;
}

Outcome validate(Quantity q, const Inputs &in) {
    int fields[kFieldCount];
    return validate_fields(in, fields, checked_fields(q, false, fields));
}

Outcome compose_case_gas(const Options &o, ComposedGas &gas) {
    Outcome out;
    if (!takes_composition(o.z_method)) {
        if (o.composition) out = refuse(Status::bad_input, Cause::composition_unused);
        out.method = o.z_method;
        return out;
    }
    if (!o.composition) {
        out = refuse(Status::bad_input, Cause::composition_missing);
        out.method = o.z_method;
        return out;
    }
    CompositionCheck check = check_composition(o.composition);
    if (check.status != EosStatus::ok)
        return refuse(Status::bad_input, Cause::composition, check.component,
                      check.component >= 0 ? o.composition[check.component] : check.sum);
    gas = compose_gas(check.fractions, o.z_method);
    // A gas with no state at the standard conditions has no standard cubic
    // metre: refused here, as every solve of it would be (gas_outside_range).
    Options with_gas = o;
    with_gas.composed = &gas;
    if (gas_outside_composed(with_gas, out)) return out;
    return Outcome();
}

namespace {

// Inputs: options that need a composed gas, run(options). Outputs: run with
// the options' composition characterized once and attached; the refusal of
// compose_case_gas when it is refused.
template <class Run>
Outcome with_case_gas(const Options &o, Run run) {
    ComposedGas gas;
    Outcome checked = compose_case_gas(o, gas);
    if (checked.status != Status::ok) return checked;
    Options with_gas = o;
    with_gas.composed = &gas;
    return run(with_gas);
}

}  // namespace

Options with_gross_gas(const Case &c, const Options &o, GrossGas &gas) {
    Options with_gas = o;
    if (is_gross(o.z_method) && !o.gross) {
        gas = characterize_gross(c, o.z_method);
        with_gas.gross = &gas;
    }
    return with_gas;
}

Inputs with_composed_gas(const Inputs &in, const Options &o) {
    if (!o.composed) return in;
    Inputs out = in;
    out.value[kSg] = o.composed->sg;
    out.value[kN2] = 100 * o.composed->x.x[kNitrogen];
    out.value[kCo2] = 100 * o.composed->x.x[kCarbonDioxide];
    out.value[kHhv] = o.composed->calorific.hhv;  // MJ per the method's real standard m3
    return out;
}

Outcome gas_z_factor(const Inputs &in, const Options &o) {
    if (needs_composed_gas(o))
        return with_case_gas(o, [&](const Options &with_gas) { return gas_z_factor(in, with_gas); });
    static const int kGasFields[] = {kPu, kTemp, kSg, kN2, kCo2, kHhv};
    Outcome out = validate_fields(in, kGasFields, o.composed ? 2 : 6);
    if (out.status != Status::ok) return out;
    Case c = to_case(with_composed_gas(in, o));
    GrossGas gas;
    const Options with_gas = with_gross_gas(c, o, gas);
    if (gas_outside_range(c, with_gas, out)) return out;
    double z = compressibility(c, with_gas, c.pu);
    if (!(z > 0)) return pressure_out_of_range(c, with_gas, c.pu);
    out.value = z;
    if (o.composed) out.range = composed_range(*o.composed, c.tabs, c.pu);
    return out;
}

Outcome gas_properties(const Inputs &in, const Options &o, Properties &props) {
    if (!o.composed) {
        ComposedGas gas;
        Outcome checked = compose_case_gas(o, gas);
        if (checked.status != Status::ok) return checked;
        if (!takes_composition(o.z_method)) {
            checked = refuse(Status::bad_input, Cause::composition_missing);
            checked.method = ZMethod::gerg;
            return checked;
        }
        Options with_gas = o;
        with_gas.composed = &gas;
        return gas_properties(in, with_gas, props);
    }
    Outcome out = gas_z_factor(in, o);
    if (out.status != Status::ok) return out;
    Case c = to_case(in);
    props = composed_properties(*o.composed, c.tabs, c.pu);
    if (props.status != EosStatus::ok)
        return gas_refusal(o, Cause::gas_state, -1, static_cast<double>(props.status), c.pu, c.tabs);
    return out;
}

namespace {

// The solve once the gas is characterized: the gas's range, the answer, a
// refusal of an answer that is not a positive number, the choking check.
Outcome solve_checked_gas(Quantity q, const Case &c, const Options &o, Trace &t) {
    Outcome out;
    if (gas_outside_range(c, o, out)) return out;
    out = checked_answer(q, c, o, t);
    if (out.status != Status::ok) return out;
    // Every answer is a positive number (a flow, an absolute pressure, a
    // diameter, a length); one that overflows or underflows a double on the
    // way is refused with no cause of its own (the message says so).
    if (!(std::isfinite(out.value) && out.value > 0)) return refuse(Status::no_solution, Cause::none, -1, out.value);
    return check_choking(q, c, o, out);
}

// A solve by DETAIL or GERG-2008 with its gas characterized: the pipeline
// equation counts standard cubic metres of ideal gas, so a flow in the
// method's real standard cubic metres is divided by Z at base on the way in
// and multiplied on the way out. The answer carries its range class.
Outcome solve_composed(Quantity q, const Case &c, const Options &o, Trace &t) {
    const ComposedGas &gas = *o.composed;
    Case ideal = c;
    ideal.sg = gas.sg;
    ideal.n2 = 100 * gas.x.x[kNitrogen];
    ideal.co2 = 100 * gas.x.x[kCarbonDioxide];
    ideal.flow = c.flow / gas.z_base;
    Outcome out = solve_checked_gas(q, ideal, o, t);
    if (out.status != Status::ok) return out;
    double pu = q == Quantity::pu ? out.value : c.pu, pd = q == Quantity::pd ? out.value : c.pd;
    out.range = worse_range(composed_range(gas, c.tabs, pu), composed_range(gas, c.tabs, pd));
    if (q == Quantity::flow) out.value *= gas.z_base;
    return out;
}

}  // namespace

Outcome solve_case(Quantity q, const Case &c, const Options &o, Trace &t) {
    t = Trace();  // nothing of an earlier solve may steer this one
    if (o.thermal) {
        // Pressure and temperature marched together (thermal_line.h); the
        // march characterizes a GROSS gas itself, a composition once here.
        if (needs_composed_gas(o))
            return with_case_gas(o, [&](const Options &with_gas) { return solve_thermal(q, c, with_gas); });
        return solve_thermal(q, c, o);
    }
    if (o.composition || takes_composition(o.z_method)) {
        if (o.composed) return solve_composed(q, c, o, t);
        return with_case_gas(o, [&](const Options &with_gas) { return solve_composed(q, c, with_gas, t); });
    }
    if (is_gross(o.z_method) && (!o.gross || !o.gross_virial)) {
        // Characterize the gas (unless the caller has) and take its virial
        // coefficients at the case's temperature, once for the whole solve.
        GrossGas gas;
        Options with_gas = with_gross_gas(c, o, gas);
        GrossVirial virial = gross_virial(*with_gas.gross, c.tabs);
        with_gas.gross_virial = &virial;
        return solve_case(q, c, with_gas, t);
    }
    return solve_checked_gas(q, c, o, t);
}

Outcome solve(Quantity q, const Inputs &in, const Options &o, Trace &t) {
    if (needs_composed_gas(o))
        return with_case_gas(o, [&](const Options &with_gas) { return solve(q, in, with_gas, t); });
    int fields[kFieldCount];
    Outcome out = validate_fields(in, fields, checked_fields(q, o.composed != nullptr, fields));
    if (out.status != Status::ok) return out;
    out = solve_case(q, to_case(with_composed_gas(in, o), o), o, t);
    if (out.status == Status::ok) out.value = to_engineering(q, out.value);
    return out;
}

}  // namespace core
}  // namespace ductrix

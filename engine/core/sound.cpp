// sound.cpp - checked inputs, the legacy answer where it exists, a bracketing
// fallback on the same equation where the iteration gives up, and causes.
#include "sound.h"

#include <algorithm>
#include <cmath>

#include "fields.h"
#include "gas.h"
#include "roots.h"
#include "solvers.h"
#include "transmission_factor.h"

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

bool gas_outside_range(const Case &c, const Options &o, Outcome &out) {
    if (o.z_method == ZMethod::ideal) return false;  // an ideal gas has no range
    return o.z_method == ZMethod::nx19 ? gas_outside_nx19(c, o, out) : gas_outside_gross(c, o, out);
}

Outcome pressure_out_of_range(const Case &c, const Options &o, double press) {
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

Outcome fallback_flow(const Case &c, const Options &o, double z, double pav) {
    double pressfvalue = std::pow(c.diam, _a8) * _a4 * std::sqrt(pressure_term(c, pav, c.tabs * z))
                         / std::sqrt(c.sg * c.tabs * c.leng * z);
    double nrefvalue = pipe_terms(c, c.diam).nrefvalue;
    auto g = [&](double flow) {
        SettledFactor f = settled_transmission_factor(c, o, c.diam, flow);
        return flow - f.ft * f.ffc * pressfvalue;
    };
    // Between Reynolds number 0.001 and a flow far above the rough-pipe flow
    // (a smooth wall, roughness 0, has no rough-pipe law: F stays below 100
    // up to any Reynolds number a double holds).
    double ftrpl = pipe_terms(c, c.diam).ftrpl;
    double lo = 1e-3 / nrefvalue, hi = pressfvalue * (std::isfinite(ftrpl) ? ftrpl : 100) * 4;
    if (g(lo) >= 0) return refuse(Status::no_solution, Cause::laminar, -1, nrefvalue * lo, 1);
    for (int i = 0; i < 60 && g(hi) < 0; ++i) hi *= 4;
    Root r = find_root(g, lo, hi, c.accuracy / nrefvalue);
    if (!r.found) return no_solution(Cause::no_pressure_difference, kNaN);
    if (nrefvalue * r.x < kMinReynolds) return no_solution(Cause::laminar, nrefvalue * r.x);
    Outcome out;
    out.value = r.x;
    return out;
}

Outcome fallback_diam(const Case &c, const Options &o, double z, double r) {
    auto k = [&](double diam) {
        SettledFactor f = settled_transmission_factor(c, o, diam, c.flow);
        double a = _a7 * f.ft * f.ft * f.ffc * f.ffc / (z * c.sg * c.tabs * c.flow * c.flow);
        return diam - std::pow(c.leng / (a * r), _a9);
    };
    Root root = find_root(k, std::max(1e-4, 10 * c.rough), 1e4, c.accuracy);
    if (!root.found) return no_solution(Cause::no_pressure_difference, kNaN);
    double nre = pipe_terms(c, root.x).nrefvalue * c.flow;
    if (nre < kMinReynolds) return no_solution(Cause::laminar, nre);
    Outcome out;
    out.value = root.x;
    return out;
}

Outcome fallback_leng(const Case &c, const Options &o, double z, double r) {
    SettledFactor f = settled_transmission_factor(c, o, c.diam, c.flow);
    if (f.nre < kMinReynolds) return no_solution(Cause::laminar, f.nre);
    // D^5 F^2 / Q^2 as the square of D^2.5 F / Q: neither D^5 nor Q^2 need
    // fit in a double for the length to.
    double k = std::pow(c.diam, 2.5) / c.flow * f.ft * f.ffc;
    Outcome out;
    out.value = _a7 * k * k * (r / (z * c.sg * c.tabs));
    return out;
}

// Flow, diameter and length share the driving term r at the mean pressure of
// the given ends; r <= 0 means the ends cannot drive the gas.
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
    case Quantity::diam: return fallback_diam(c, o, z, r);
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

// The first of `fields` outside its range, then the N2 + CO2 sum.
Outcome validate_fields(const Inputs &in, const int *fields, int count) {
    for (int i = 0; i < count; ++i) {
        int f = fields[i];
        double v = in[f];
        if (!std::isfinite(v)) return refuse(Status::bad_input, Cause::not_finite, f, v);
        if (!inside(kFields[f].range, v)) return refuse(Status::bad_input, Cause::out_of_range, f, v);
    }
    double sum = in[kN2] + in[kCo2];
    if (!(sum < 100)) return refuse(Status::bad_input, Cause::fractions_sum, -1, sum);
    return Outcome();
}

Outcome validate(Quantity q, const Inputs &in) {
    int fields[kFieldCount], count = 0;
    for (int f = 0; f < kFieldCount; ++f)
        if (f != unknown_field(q)) fields[count++] = f;
    return validate_fields(in, fields, count);
}

Outcome gas_z_factor(const Inputs &in, const Options &o) {
    static const int kGasFields[] = {kPu, kTemp, kSg, kN2, kCo2, kHhv};
    Outcome out = validate_fields(in, kGasFields, 6);
    if (out.status != Status::ok) return out;
    Case c = to_case(in);
    GrossGas gas;
    Options with_gas = o;
    if (is_gross(o.z_method) && !o.gross) {
        gas = characterize_gross(c, o.z_method);
        with_gas.gross = &gas;
    }
    if (gas_outside_range(c, with_gas, out)) return out;
    double z = compressibility(c, with_gas, c.pu);
    if (!(z > 0)) return pressure_out_of_range(c, with_gas, c.pu);
    out.value = z;
    return out;
}

Outcome solve_case(Quantity q, const Case &c, const Options &o, Trace &t) {
    t = Trace();  // nothing of an earlier solve may steer this one
    if (is_gross(o.z_method) && (!o.gross || !o.gross_virial)) {
        // Characterize the gas (unless the caller has) and take its virial
        // coefficients at the case's temperature, once for the whole solve.
        GrossGas gas;
        Options with_gas = o;
        if (!o.gross) {
            gas = characterize_gross(c, o.z_method);
            with_gas.gross = &gas;
        }
        GrossVirial virial = gross_virial(*with_gas.gross, c.tabs);
        with_gas.gross_virial = &virial;
        return solve_case(q, c, with_gas, t);
    }
    Outcome out;
    if (gas_outside_range(c, o, out)) return out;
    bool between_ends = q == Quantity::flow || q == Quantity::diam || q == Quantity::leng;
    out = between_ends ? solve_between_ends(q, c, o, t) : solve_end_pressure(q, c, o, t);
    if (out.status != Status::ok) return out;
    // Every answer is a positive number (a flow, an absolute pressure, a
    // diameter, a length); one that overflows or underflows a double on the
    // way is refused with no cause of its own (the message says so).
    if (!(std::isfinite(out.value) && out.value > 0)) return refuse(Status::no_solution, Cause::none, -1, out.value);
    return check_choking(q, c, o, out);
}

Outcome solve(Quantity q, const Inputs &in, const Options &o, Trace &t) {
    Outcome out = validate(q, in);
    if (out.status != Status::ok) return out;
    out = solve_case(q, to_case(in), o, t);
    if (out.status == Status::ok) out.value = to_engineering(q, out.value);
    return out;
}

}  // namespace core
}  // namespace ductrix

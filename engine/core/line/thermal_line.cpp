// thermal_line.cpp - the single line's unknowns from the (p, T) march.
#include "line/thermal_line.h"

#include <algorithm>
#include <cmath>

#include "roots.h"

namespace ductrix {
namespace core {

namespace {

Outcome refuse(Status s, Cause cause, int field = -1, double a = 0) {
    Outcome out;
    out.value = NAN;
    out.status = s;
    out.cause = cause;
    out.field = field;
    out.a = a;
    return out;
}

// The status a march's refusal is reported with.
Status status_of(MarchStatus s) {
    switch (s) {
    case MarchStatus::choked: return Status::choked;
    case MarchStatus::outside_range:
    case MarchStatus::no_gas_state: return Status::gas_out_of_range;
    case MarchStatus::no_heat_capacity: return Status::bad_input;
    default: return Status::no_solution;
    }
}

// The refusal of a march (status its own, or `why` when the march itself
// came through, as in a search that found no answer).
Outcome march_refusal(const Options &o, MarchStatus why, const MarchResult &m) {
    MarchStatus shown = m.status != MarchStatus::ok ? m.status : why;
    Outcome out = refuse(status_of(shown), Cause::thermal_march, static_cast<int>(m.gas_status),
                         static_cast<double>(static_cast<int>(shown)));
    out.method = o.z_method;
    // Where the march stopped: only a march that ran has a place.
    bool ran = m.status != MarchStatus::ok;
    out.b = ran ? m.x : NAN;
    out.c = ran ? m.p : NAN;
    out.d = ran ? m.t : NAN;
    return out;
}

Outcome answer(double value, const MarchResult &m) {
    Outcome out;
    out.value = value;
    out.temp_out = m.t;
    out.range = m.range;
    return out;
}

// The diameter or length (stored units) whose march from (pu, tu) with the
// case's flow ends at pd: Brent's method on the march, from a bracket grown
// around the isothermal line's answer. The outlet rises with the diameter and
// falls with the length; a march that refuses (choking, zero pressure, a
// state without gas: too narrow or too long a line) counts as an outlet far
// below pd.
Outcome thermal_geometry(Quantity q, const Case &c, const Options &o, const ThermalPipe &th,
                         std::vector<MarchPoint> *profile) {
    const bool diam = q == Quantity::diam;
    auto with = [&](double x) {
        Case k = c;
        (diam ? k.diam : k.leng) = x;
        return k;
    };
    MarchResult last = {};
    auto residual = [&](double x) {
        Case k = with(x);
        last = march_pipe(k, o, th, k.flow, k.pu, k.tabs);
        return last.status == MarchStatus::ok ? last.p - c.pd : -c.pd;
    };
    Options isothermal = o;
    isothermal.thermal = false;
    Trace t;
    Outcome guess = solve_case(q, c, isothermal, t);
    // End pressures that cannot drive the gas are refused as the isothermal
    // line refuses them (the search would otherwise end at a vanishing length
    // or an unbounded diameter).
    if (guess.cause == Cause::equal_pressures || guess.cause == Cause::no_pressure_difference) return guess;
    double start = guess.status == Status::ok && guess.value > 0 ? guess.value : (diam ? c.diam : c.leng);
    if (!(start > 0 && std::isfinite(start))) start = diam ? 0.5 : 1e5;
    // Up where the outlet is short of pd along a diameter or past it along a
    // length; by factors of 1.1, 1.21, 1.46, 2.14, 4.6, then 10 each step.
    double f0 = residual(start);
    bool up = diam ? f0 < 0 : f0 > 0;
    double near = start, far = start, factor = 1.1;
    bool found = false;
    for (int i = 0; i < 30 && std::isfinite(far) && far > 0; ++i, factor = std::min(factor * factor, 10.0)) {
        near = far;
        far = up ? near * factor : near / factor;
        double f = residual(far);
        if ((f0 < 0) != (f < 0)) {
            found = true;
            break;
        }
    }
    if (!found) {
        MarchResult none = last;
        if (none.status == MarchStatus::ok) none.status = MarchStatus::no_answer;
        return march_refusal(o, MarchStatus::no_answer, none);
    }
    double lo = std::min(near, far), hi = std::max(near, far);
    Root root = find_root(residual, lo, hi, std::max(c.accuracy, 1e-12 * hi));
    Case k = with(root.x);
    MarchResult m = march_pipe(k, o, th, k.flow, k.pu, k.tabs, profile);
    if (m.status != MarchStatus::ok) return march_refusal(o, m.status, m);
    return answer(root.x, m);
}

}  // namespace

Outcome check_thermal_options(const Options &o) {
    if (!(std::isfinite(o.u) && o.u >= 0)) return refuse(Status::bad_input, Cause::thermal_option, kThermalU, o.u);
    if (!std::isnan(o.soil_temp) && !(std::isfinite(o.soil_temp) && o.soil_temp > 0))
        return refuse(Status::bad_input, Cause::thermal_option, kThermalSoilTemp, celsius_from_kelvin(o.soil_temp));
    bool caloric = takes_composition(o.z_method);
    if (caloric && !std::isnan(o.cp)) {
        Outcome out = refuse(Status::bad_input, Cause::thermal_cp_unused);
        out.method = o.z_method;
        return out;
    }
    if (!caloric && !std::isnan(o.cp) && !(std::isfinite(o.cp) && o.cp > 0))
        return refuse(Status::bad_input, Cause::thermal_option, kThermalCp, o.cp);
    if (!caloric && std::isnan(o.cp)) {
        Outcome out = refuse(Status::bad_input, Cause::thermal_no_cp);
        out.method = o.z_method;
        return out;
    }
    return Outcome();
}

ThermalPipe thermal_pipe(const Case &c, const Options &o) {
    ThermalPipe th;
    th.u = o.u;
    th.soil_temp = std::isnan(o.soil_temp) ? c.tabs : o.soil_temp;
    th.cp = o.cp;
    th.kinetic = true;
    return th;
}

Outcome solve_thermal(Quantity q, const Case &c, const Options &o, std::vector<MarchPoint> *profile) {
    Outcome checked = check_thermal_options(o);
    if (checked.status != Status::ok) return checked;
    const ThermalPipe th = thermal_pipe(c, o);
    if (q == Quantity::diam || q == Quantity::leng) return thermal_geometry(q, c, o, th, profile);
    if (q == Quantity::pd) {
        MarchResult m = march_pipe(c, o, th, c.flow, c.pu, c.tabs, profile);
        if (m.status != MarchStatus::ok) return march_refusal(o, m.status, m);
        return answer(m.p, m);
    }
    MarchSolve s = q == Quantity::flow ? flow_for_pressures(c, o, th, c.pu, c.tabs, c.pd)
                                       : inlet_pressure_for_outlet(c, o, th, c.flow, c.tabs, c.pd);
    if (s.status != MarchStatus::ok) return march_refusal(o, s.status, s.march);
    if (profile) {
        double flow = q == Quantity::flow ? s.value : c.flow, pu = q == Quantity::pu ? s.value : c.pu;
        march_pipe(c, o, th, flow, pu, c.tabs, profile);
    }
    return answer(s.value, s.march);
}

}  // namespace core
}  // namespace ductrix

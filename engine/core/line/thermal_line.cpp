// thermal_line.cpp - the single line's unknowns from the (p, T) march.
#include "line/thermal_line.h"

#include <cmath>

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

}  // namespace

Outcome check_thermal_options(const Options &o) {
    if (!(std::isfinite(o.u) && o.u >= 0)) return refuse(Status::bad_input, Cause::thermal_option, kThermalU, o.u);
    if (!std::isnan(o.soil_temp) && !(std::isfinite(o.soil_temp) && o.soil_temp > 0))
        return refuse(Status::bad_input, Cause::thermal_option, kThermalSoilTemp, celsius_from_kelvin(o.soil_temp));
    bool caloric = takes_composition(o.z_method);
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
    if (q == Quantity::diam || q == Quantity::leng) return refuse(Status::bad_input, Cause::thermal_unknown);
    const ThermalPipe th = thermal_pipe(c, o);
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

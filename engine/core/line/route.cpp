// route.cpp - marching a route segment by segment, and its flow by bracketing.
#include "line/route.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "flow/transmission_factor.h"
#include "gas/composed_gas.h"
#include "gas/gas.h"
#include "line/solvers.h"
#include "line/thermal_line.h"
#include "roots.h"

namespace ductrix {
namespace core {

namespace {

Case segment_case(const Case &shared, const Segment &s) {
    Case c = shared;
    c.leng = s.leng;
    c.diam = s.diam;
    c.deltah = s.deltah;
    c.rough = s.rough;
    c.dragf = s.dragf;
    return c;
}

RouteOutcome refused(const Outcome &cause, long segment) {
    RouteOutcome r;
    r.cause = cause;
    r.segment = segment;
    r.value = NAN;
    return r;
}

}  // namespace

RouteOutcome march_pd(const Case &shared, const Segment *segments, std::size_t n, const Options &o,
                      double *pressures, double *temps) {
    pressures[0] = shared.pu;
    double carried = shared.tabs;  // the gas's temperature at the boundary reached
    if (temps) temps[0] = carried;
    for (std::size_t i = 0; i < n; ++i) {
        Case c = segment_case(shared, segments[i]);
        c.pu = pressures[i];
        if (o.thermal) c.tabs = carried;
        Trace t;
        Outcome out = solve_case(Quantity::pd, c, o, t);
        if (out.status != Status::ok) {
            for (std::size_t j = i + 1; j <= n; ++j) {
                pressures[j] = NAN;
                if (temps) temps[j] = NAN;
            }
            return refused(out, static_cast<long>(i));
        }
        pressures[i + 1] = out.value;
        if (o.thermal) carried = out.temp_out;
        if (temps) temps[i + 1] = carried;
    }
    RouteOutcome r;
    r.value = pressures[n];
    return r;
}

namespace {

// The refusal of the march of case c, or, where it answers, no_solution for
// `cause` (no inlet pressure or flow in reach gives the outlet pressure).
RouteOutcome march_refusal_or(const Case &c, const Segment *segments, std::size_t n, const Options &o,
                              double *pressures, double *temps, Cause cause) {
    RouteOutcome r = march_pd(c, segments, n, o, pressures, temps);
    if (r.cause.status != Status::ok) return r;
    Outcome none;
    none.status = Status::no_solution;
    none.cause = cause;
    none.value = NAN;
    return refused(none, -1);
}

// The thermal route's inlet pressure: the one whose downstream march ends at
// pd (the temperature is known only at the inlet), by a bracketing root
// finder on march_pd from the isothermal route's answer.
RouteOutcome thermal_route_pu(const Case &shared, const Segment *segments, std::size_t n, const Options &o,
                              double *pressures, double *temps) {
    double last_tried = NAN;
    auto residual = [&](double pu) {
        Case c = shared;
        c.pu = pu;
        last_tried = pu;
        RouteOutcome r = march_pd(c, segments, n, o, pressures, temps);
        if (r.cause.status != Status::ok) return -shared.pd;
        return r.value - shared.pd;
    };
    Options isothermal = o;
    isothermal.thermal = false;
    RouteOutcome guess = march_pu(shared, segments, n, isothermal, pressures);
    double start = guess.cause.status == Status::ok ? guess.value : 2 * shared.pd;
    // The outlet rises with the inlet: grow the bracket by factors of 1.01,
    // 1.0201, ... around the guess, which is usually within a per cent, up
    // to about 12.7 times it (eight steps) or down to the outlet's pressure.
    double low = start, high = start, factor = 1.01;
    bool found = false;
    if (residual(start) < 0) {
        for (int i = 0; i < 8; ++i, factor *= factor) {
            low = high;
            high = low * factor;
            if (residual(high) >= 0) {
                found = true;
                break;
            }
        }
    } else {
        for (int i = 0; i < 8; ++i, factor *= factor) {
            high = low;
            low = std::max(shared.pd, high / factor);
            if (residual(low) < 0) {
                found = true;
                break;
            }
        }
    }
    if (!found) {
        // No inlet pressure in reach gives pd: the refusal of the march at
        // the last one tried, or no inlet pressure at all.
        Case c = shared;
        c.pu = high;
        return march_refusal_or(c, segments, n, o, pressures, temps, Cause::no_inlet_pressure);
    }
    Root root = find_root(residual, low, high, shared.accuracy);
    RouteOutcome r;
    if (last_tried != root.x || std::isnan(pressures[n])) {
        Case c = shared;
        c.pu = root.x;
        r = march_pd(c, segments, n, o, pressures, temps);
        if (r.cause.status != Status::ok) return r;
    }
    r.value = root.x;
    return r;
}

}  // namespace

RouteOutcome march_pu(const Case &shared, const Segment *segments, std::size_t n, const Options &o,
                      double *pressures, double *temps) {
    if (o.thermal) return thermal_route_pu(shared, segments, n, o, pressures, temps);
    pressures[n] = shared.pd;
    for (std::size_t i = n; i-- > 0;) {
        Case c = segment_case(shared, segments[i]);
        c.pd = pressures[i + 1];
        Trace t;
        Outcome out = solve_case(Quantity::pu, c, o, t);
        if (out.status != Status::ok) {
            for (std::size_t j = 0; j <= i; ++j) pressures[j] = NAN;
            return refused(out, static_cast<long>(i));
        }
        pressures[i] = out.value;
    }
    RouteOutcome r;
    r.value = pressures[0];
    return r;
}

RouteOutcome route_flow(const Case &shared, const Segment *segments, std::size_t n, const Options &o,
                        double *pressures, double *temps) {
    // One segment is a single line: its flow solver answers, exactly as for
    // a Pipeline.
    if (n == 1) {
        Trace t;
        Outcome out = solve_case(Quantity::flow, segment_case(shared, segments[0]), o, t);
        if (out.status != Status::ok) {
            pressures[0] = pressures[1] = NAN;
            return refused(out, 0);
        }
        pressures[0] = shared.pu;
        pressures[1] = shared.pd;
        if (temps) {
            temps[0] = shared.tabs;
            temps[1] = o.thermal ? out.temp_out : shared.tabs;
        }
        RouteOutcome r;
        r.value = out.value;
        return r;
    }
    // r(Q) = outlet pressure of the march at flow Q, less pd. It falls as Q
    // grows; a march that cannot reach the outlet counts as far below pd
    // (-pd, i.e. an outlet at zero absolute pressure). `pressures` holds the
    // march of the flow last tried.
    double last_tried = NAN;
    auto residual = [&](double flow) {
        Case c = shared;
        c.flow = flow;
        last_tried = flow;
        RouteOutcome r = march_pd(c, segments, n, o, pressures, temps);
        if (r.cause.status != Status::ok) return -shared.pd;
        return r.value - shared.pd;
    };
    // First guess: the flow of one line of the route's length, elevation
    // change and length-weighted mean diameter.
    Case whole = shared;
    whole.leng = 0;
    whole.deltah = 0;
    double weighted = 0;
    for (std::size_t i = 0; i < n; ++i) {
        whole.leng += segments[i].leng;
        whole.deltah += segments[i].deltah;
        weighted += segments[i].diam * segments[i].leng;
    }
    whole.diam = weighted / whole.leng;
    whole.rough = segments[0].rough;
    whole.dragf = segments[0].dragf;
    Trace t;
    Options guess_options = o;
    guess_options.thermal = false;  // a guess: the isothermal line's flow
    Outcome guess = solve_case(Quantity::flow, whole, guess_options, t);
    // The smallest flow the pressure solvers take.
    const double kLowest = 0.1;
    double start = guess.status == Status::ok && guess.value > kLowest ? guess.value : 1000;
    // The bracket grows from the guess by factors of 1.1, 1.21, 1.46, ...
    // (the guess is usually within a few per cent), up or down as r says.
    double low = start, high = start;
    double factor = 1.1;
    if (residual(start) > 0) {
        for (int i = 0; i < 40; ++i, factor *= factor) {
            low = high;
            high = low * factor;
            if (!(residual(high) > 0)) break;
        }
    } else {
        bool found = false;
        for (int i = 0; i < 40 && low > kLowest; ++i, factor *= factor) {
            high = low;
            low = std::max(kLowest, high / factor);
            if (residual(low) > 0) {
                found = true;
                break;
            }
        }
        if (!found) {
            // Not even the smallest flow reaches pd: its march's refusal, or
            // an outlet below pd, is the answer.
            Case c = shared;
            c.flow = kLowest;
            return march_refusal_or(c, segments, n, o, pressures, temps, Cause::route_cannot_deliver);
        }
    }
    // Far below the round-trip precision the route's pressures allow (the
    // outlet of each march is settled to the accuracy, 1e-7 kPa by default).
    const double kRelativeTolerance = 1e-10;
    Root root = find_root(residual, low, high, kRelativeTolerance * high);
    // The pressures of the root's march, marched again unless they are the
    // last tried; its refusal, if any, is the answer.
    Case c = shared;
    c.flow = root.x;
    RouteOutcome r;
    if (last_tried == root.x && !std::isnan(pressures[n])) {
        r.value = root.x;
        return r;
    }
    r = march_pd(c, segments, n, o, pressures, temps);
    if (r.cause.status != Status::ok) return r;
    r.value = root.x;
    return r;
}

Inputs segment_inputs(const RouteInputs &route, std::size_t i) {
    Inputs in = route.shared;
    in.value[kLeng] = route.leng[i];
    in.value[kDiam] = route.diam[i];
    in.value[kDeltah] = route.deltah[i];
    in.value[kRough] = route.rough[i];
    in.value[kDragf] = route.dragf[i];
    return in;
}

RouteOutcome solve_route(Quantity q, const RouteInputs &route, const Options &o, double *pressures,
                         double *temps) {
    // One characterization of a composition for every segment of every march.
    if (needs_composed_gas(o)) {
        std::unique_ptr<ComposedGas> gas(new ComposedGas);
        Outcome checked = compose_case_gas(o, *gas);
        if (checked.status != Status::ok) return refused(checked, -1);
        Options with_gas = o;
        with_gas.composed = gas.get();
        return solve_route(q, route, with_gas, pressures, temps);
    }
    std::vector<Segment> segments(route.n);
    for (std::size_t i = 0; i < route.n; ++i) {
        Inputs in = segment_inputs(route, i);
        Outcome checked = validate(q, in);
        if (checked.status != Status::ok) return refused(checked, static_cast<long>(i));
        Case c = to_case(in);
        segments[i] = Segment{c.leng, c.diam, c.deltah, c.rough, c.dragf};
    }
    Case shared = to_case(with_composed_gas(route.shared, o), o);
    // One AGA8 GROSS characterization for every segment of every march.
    GrossGas gas;
    Options with_gas = with_gross_gas(shared, o, gas);
    if (o.thermal) {
        Outcome checked = check_thermal_options(o);
        if (checked.status != Status::ok) return refused(checked, -1);
        // Every segment sees the ground of the route's inlet temperature, not
        // the gas's temperature where the segment starts.
        if (std::isnan(with_gas.soil_temp)) with_gas.soil_temp = shared.tabs;
    }
    RouteOutcome r;
    switch (q) {
    case Quantity::pd: r = march_pd(shared, segments.data(), route.n, with_gas, pressures, temps); break;
    case Quantity::pu: r = march_pu(shared, segments.data(), route.n, with_gas, pressures, temps); break;
    default: r = route_flow(shared, segments.data(), route.n, with_gas, pressures, temps); break;
    }
    if (r.cause.status == Status::ok) r.value = to_engineering(q, r.value);
    return r;
}

PointState point_state(const Case &shared, const Options &o, double press, double diam, double rough,
                       double dragf) {
    Case c = shared;
    c.diam = diam;
    c.rough = rough;
    c.dragf = dragf;
    // A composed gas: its flow in ideal standard cubic metres, its density by
    // its own method.
    if (o.composed) c.flow /= o.composed->z_base;
    PointState s;
    s.z = compressibility(c, o, press);
    s.density = o.composed ? composed_state(*o.composed, c.tabs, press).density * o.composed->molar_mass
                           : gas_density(press, c.tabs, c.sg, s.z);
    s.velocity = gas_velocity(c.flow, diam, press, c.tabs, s.z);
    PipeTerms p = pipe_terms(c, diam);
    s.fully_turbulent = p.nrefvalue * c.flow >= p.nrecrit;
    return s;
}

StatesOutcome boundary_states(const RouteInputs &route, const Options &o, const double *pressures,
                              PointState *states, const double *temps) {
    // One characterization of a composition for every boundary.
    if (needs_composed_gas(o)) {
        std::unique_ptr<ComposedGas> gas(new ComposedGas);
        StatesOutcome out;
        out.cause = compose_case_gas(o, *gas);
        if (out.cause.status != Status::ok) return out;
        Options with_gas = o;
        with_gas.composed = gas.get();
        return boundary_states(route, with_gas, pressures, states, temps);
    }
    Case shared = to_case(with_composed_gas(route.shared, o), o);
    GrossGas gas;
    const Options with_gas = with_gross_gas(shared, o, gas);
    StatesOutcome out;
    for (std::size_t i = 0; i <= route.n; ++i) {
        Inputs at = route.shared;
        at.value[kPu] = kpag_from_abs(pressures[i]);
        Case own = shared;
        if (temps) {
            at.value[kTemp] = celsius_from_kelvin(temps[i]);
            own.tabs = temps[i];
        }
        Outcome z = gas_z_factor(at, with_gas);
        if (z.status != Status::ok) {
            out.cause = z;
            out.point = static_cast<long>(i);
            return out;
        }
        Case seg = to_case(segment_inputs(route, i < route.n ? i : route.n - 1));
        states[i] = point_state(own, with_gas, pressures[i], seg.diam, seg.rough, seg.dragf);
    }
    return out;
}

}  // namespace core
}  // namespace ductrix

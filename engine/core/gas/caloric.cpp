// caloric.cpp - enthalpy and entropy by DETAIL or GERG-2008, and the
// temperature at a pressure and an enthalpy or an entropy.
#include "gas/caloric.h"

#include <cmath>
#include <limits>

namespace ductrix {
namespace core {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// What differs between the two methods: the gas constant, R* / R of the
// ideal-gas part, and the residual and virial functions.
struct Method {
    double r;        // J/(mol K)
    double r_ratio;  // 1
};

Method method_of(const ComposedGas &gas) {
    if (gas.method == ZMethod::detail) return {kDetailGasConstant, 1.0};
    return {kGergGasConstant, kGergIdealGasConstant / kGergGasConstant};
}

Residual residual_of(const ComposedGas &gas, double t, double rho) {
    return gas.method == ZMethod::detail ? detail_residual(gas.detail, t, rho) : gerg_residual(gas.gerg, t, rho);
}

Virial virial_of(const ComposedGas &gas, double t) {
    return gas.method == ZMethod::detail ? detail_virial(gas.detail, t) : gerg_virial(gas.gerg, t);
}

Caloric refused(EosStatus status, double molar_mass) {
    Caloric c;
    c.props.status = status;
    c.props.z = c.props.density = c.props.mass_density = c.props.cv = c.props.cp = kNaN;
    c.props.kappa = c.props.speed_of_sound = c.props.joule_thomson = kNaN;
    c.props.molar_mass = molar_mass;
    c.enthalpy = c.entropy = c.dpdrho = c.dpdt = kNaN;
    return c;
}

}  // namespace

Caloric caloric_at_density(const ComposedGas &gas, double t, double rho) {
    const Method m = method_of(gas);
    const Composition &x = gas.x;
    Residual res = residual_of(gas, t, rho);
    // properties_from reads the virial coefficient only at rho = 0 (the
    // Joule-Thomson limit), so it is computed only there.
    Virial virial = rho > 0 ? Virial{0, 0} : virial_of(gas, t);
    Caloric c;
    c.props = properties_from(m.r, t, rho, gas.molar_mass, res, ideal_gas_cv_over_r(x, t, m.r_ratio), virial);
    IdealGasEnergy ideal = ideal_gas_energy(x, t, m.r_ratio);
    const double rt = m.r * t;
    c.enthalpy = rt * (1 + res.a01 - ideal.t_dphi - res.a10);
    // alpha0 = sum x_i ln(x_i rho / d0) + phi, d0 the ideal gas's density at
    // the reference state by the method's R.
    const double d0 = kEnergyReferencePressure / (m.r * kEnergyReferenceTemperature);
    double mixing = 0;
    for (int i = 0; i < kComponentCount; ++i)
        if (x.x[i] > 0) mixing += x.x[i] * std::log(x.x[i] * rho / d0);
    c.entropy = -m.r * (ideal.t_dphi + res.a10 + mixing + ideal.phi + res.a00);
    c.dpdrho = rt * (1 + 2 * res.a01 + res.a02);
    c.dpdt = rho * m.r * (1 + res.a01 + res.a11);
    return c;
}

Caloric caloric_properties(const ComposedGas &gas, double t, double p) {
    EosState s = composed_state(gas, t, p);
    if (s.status != EosStatus::ok) return refused(s.status, gas.molar_mass);
    Caloric c = caloric_at_density(gas, t, s.density);
    c.props.z = s.z;  // as properties_at_state gives it: the state's own Z
    return c;
}

namespace {

// Inputs: value_at(t) giving the caloric state at t and the quantity and its
// t derivative from it, the target, p (kPa), a start t_guess (K).
// Outputs: the temperature where the quantity (rising with t) meets the
// target. A bracket [lo, hi] of temperatures: lo below the root (the
// quantity below the target, or a refused state: no gas there, and none
// below at this pressure), hi above it. Newton's step, limited to 100 K,
// bisects the bracket when it leaves it. When the bracket closes on a
// refused lower end, no gas state has the target at this pressure.
template <class ValueAt>
CaloricSolve solve_temperature(const ComposedGas &gas, double p, double target, double t_guess,
                               ValueAt value_at) {
    CaloricSolve out{EosStatus::invalid_state, kNaN, refused(EosStatus::invalid_state, gas.molar_mass), 0};
    if (gas.status != EosStatus::ok) {
        out.status = gas.status;
        out.state = refused(gas.status, gas.molar_mass);
        return out;
    }
    if (!(p > 0) || !std::isfinite(p) || !std::isfinite(target)) return out;
    double lo = kCaloricMinTemperature, hi = kCaloricMaxTemperature;
    bool lo_evaluated = false, hi_evaluated = false;  // whether an end is a state met (not a bound)
    EosStatus lo_refusal = EosStatus::ok;             // the lower end's refusal, when it is refused
    double t = std::isfinite(t_guess) ? std::fmin(std::fmax(t_guess, lo), hi) : 288.15;
    for (int n = 1; n <= 200; ++n) {
        Caloric c = caloric_properties(gas, t, p);
        out.state = c;
        out.evaluations = n;
        double next;
        if (c.props.status != EosStatus::ok) {
            lo = t;
            lo_evaluated = true;
            lo_refusal = c.props.status;
            next = hi_evaluated ? 0.5 * (lo + hi) : std::fmin(t + 50, 0.5 * (t + hi));
        } else {
            double value, slope;
            value_at(c, t, value, slope);
            double g = value - target;
            if (g == 0) {
                out.status = EosStatus::ok;
                out.t = t;
                return out;
            }
            if (g < 0) {
                lo = t;
                lo_evaluated = true;
                lo_refusal = EosStatus::ok;
            } else {
                hi = t;
                hi_evaluated = true;
            }
            double step = -g / slope;
            if (std::fabs(step) <= 1e-9 * t) {
                out.status = EosStatus::ok;
                out.t = t;
                return out;
            }
            step = std::fmin(std::fmax(step, -100.0), 100.0);
            next = t + step;
            if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        }
        if (hi - lo <= 1e-12 * hi) {
            // The bracket has closed without a root: on a refused state (no
            // gas has the target at this pressure), or on a temperature bound.
            if (lo_evaluated && lo_refusal != EosStatus::ok) {
                out.status = lo_refusal;
            } else {
                out.status = EosStatus::invalid_state;
            }
            return out;
        }
        t = next;
    }
    out.status = EosStatus::no_convergence;
    return out;
}

}  // namespace

CaloricSolve temperature_at_enthalpy(const ComposedGas &gas, double p, double h, double t_guess) {
    return solve_temperature(gas, p, h, t_guess, [](const Caloric &c, double, double &value, double &slope) {
        value = c.enthalpy;
        slope = c.props.cp;
    });
}

CaloricSolve temperature_at_entropy(const ComposedGas &gas, double p, double s, double t_guess) {
    return solve_temperature(gas, p, s, t_guess, [](const Caloric &c, double t, double &value, double &slope) {
        value = c.entropy;
        slope = c.props.cp / t;
    });
}

}  // namespace core
}  // namespace ductrix

// aga8_gross.cpp - AGA8 GROSS: characterization (methods 1 and 2), mixture
// virial coefficients and the density on the gas branch.
#include "gas/aga8_gross.h"

#include <cmath>
#include <limits>

#include "roots.h"

namespace ductrix {
namespace core {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Scalar constants of the method.
const double kR = 8.31451;            // J/(mol K) = kPa dm3/(mol K)
const double kMair = 28.9625;         // g/mol, air in the relative density
const double kG1 = -2.709328;         // g/mol, molar mass of CH = kG1 + kG2 HCH
const double kG2 = 0.021062199;       // g/kJ
const double kMn2 = 28.0135;          // g/mol
const double kMco2 = 44.01;           // g/mol
const double kHeatingTemperatureCoefficient = 1.027e-4;  // 1/K
const double kHeatingTemperature = 298.15;               // K, of every molar heating value
const double kSmall = 1e-15;          // smallest accepted relative density and heating value

// Second virial coefficient of air, a0 + a1 T + a2 T^2 (dm3/mol, T in K).
const double kBair[3] = {-0.12527, 5.91e-4, -6.62e-7};

// b[n][m] and c[n][m]: coefficient of HCH^n T^m in B and C of the equivalent
// hydrocarbon (dm3/mol and dm6/mol2, HCH in kJ/mol, T in K).
const double kBch[3][3] = {
    {-0.425468, 2.865e-3, -4.62073e-6},
    {8.77118e-4, -5.56281e-6, 8.8151e-9},
    {-8.24747e-7, 4.31436e-9, -6.08319e-12},
};
const double kCch[3][3] = {
    {-0.302488, 1.95861e-3, -3.16302e-6},
    {6.46422e-4, -4.22876e-6, 6.88157e-9},
    {-3.32805e-7, 2.2316e-9, -3.67713e-12},
};

// Quadratics in T (K) of the N2 and CO2 coefficients and their interactions
// (index 2 = N2, 3 = CO2; B in dm3/mol, C in dm6/mol2).
const double kB22[3] = {-0.1446, 7.4091e-4, -9.1195e-7};
const double kB23[3] = {-0.339693, 1.61176e-3, -2.04429e-6};
const double kB33[3] = {-0.86834, 4.0376e-3, -5.1657e-6};
const double kC222[3] = {7.8498e-3, -3.9895e-5, 6.1187e-8};
const double kC223[3] = {5.52066e-3, -1.68609e-5, 1.57169e-8};
const double kC233[3] = {3.58783e-3, 8.06674e-6, -3.25798e-8};
const double kC333[3] = {2.0513e-3, 3.4888e-5, -8.3703e-8};

// Range of the method.
const double kGrLow = 0.554, kGrHigh = 0.87;
const double kN2Low = 0, kN2High = 0.5;
const double kCo2Low = 0, kCo2High = 0.3;
const double kTLow = 263, kTHigh = 338;        // K
const double kPLow = 0, kPHigh = 12000;        // kPa
const double kHvLowUs = 477, kHvHighUs = 1150; // Btu/ft3 at 60 F, 14.73 psia
const double kMjPerM3PerBtuPerFt3 = 1055.05585262 / 0.028316846592 / 1e6;
const double kUsTemperature = (60 + 459.67) / 1.8;     // K, 60 F
const double kUsPressure = 14.73 * 6.894757293168;     // kPa, 14.73 psia

// Inputs: x (any unit), k[0..2]. Outputs: k0 + k1 x + k2 x^2.
double quadratic(const double k[3], double x) { return k[0] + k[1] * x + k[2] * x * x; }

// Inputs: t (K). Outputs: the factor f_h (1) with H(298.15 K) = f_h H(t).
double heating_factor(double t) {
    return 1 + kHeatingTemperatureCoefficient * (t - kHeatingTemperature);
}

// Inputs: reference (K, K, kPa). Outputs: whether all three are positive and finite.
bool valid_reference(const GrossReference &r) {
    return r.th > 0 && r.td > 0 && r.pd > 0 && std::isfinite(r.th) && std::isfinite(r.td) &&
           std::isfinite(r.pd);
}

// Inputs: td (K), pd (kPa). Outputs: Z of air at (td, pd), two-term virial.
double air_z(double td, double pd) { return 1 + quadratic(kBair, td) * pd / (kR * td); }

// Inputs: the gas with x_ch, x_n2, x_co2 and hch set.
// Outputs: hch2 and the weights of B and C (1) filled in.
void set_weights(GrossGas &g) {
    const double x1 = g.x_ch, x2 = g.x_n2, x3 = g.x_co2;
    g.hch2 = g.hch * g.hch;
    g.b_weight[0] = x1 * x1;
    g.b_weight[1] = x2 * x2;
    g.b_weight[2] = x3 * x3;
    g.b_weight[3] = 2 * x1 * x2;
    g.b_weight[4] = 2 * x1 * x3;
    g.b_weight[5] = 2 * x2 * x3;
    g.c_weight[0] = x1 * x1 * x1;
    g.c_weight[1] = x2 * x2 * x2;
    g.c_weight[2] = x3 * x3 * x3;
    g.c_weight[3] = 3 * x1 * x1 * x2;
    g.c_weight[4] = 3 * x1 * x2 * x2;
    g.c_weight[5] = 3 * x1 * x1 * x3;
    g.c_weight[6] = 3 * x1 * x3 * x3;
    g.c_weight[7] = 3 * x2 * x2 * x3;
    g.c_weight[8] = 3 * x2 * x3 * x3;
    g.c_weight[9] = 6 * x1 * x2 * x3;
}

// Inputs: a gas with hch, hch2 and the weights set (status not looked at), t (K).
// Outputs: B (dm3/mol) and C (dm6/mol2) of the mixture at t, or the status
// of a hydrocarbon without valid combining rules (B and C NaN).
GrossVirial mixture_virial(const GrossGas &g, double t) {
    // Equivalent hydrocarbon: each power of HCH has a quadratic in T.
    const double beta0 = quadratic(kBch[0], t), beta1 = quadratic(kBch[1], t),
                 beta2 = quadratic(kBch[2], t);
    const double gamma0 = quadratic(kCch[0], t), gamma1 = quadratic(kCch[1], t),
                 gamma2 = quadratic(kCch[2], t);
    const double b11 = beta0 + beta1 * g.hch + beta2 * g.hch2;
    const double c111 = gamma0 + gamma1 * g.hch + gamma2 * g.hch2;

    const double b22 = quadratic(kB22, t), b23 = quadratic(kB23, t), b33 = quadratic(kB33, t);
    const double c222 = quadratic(kC222, t), c223 = quadratic(kC223, t),
                 c233 = quadratic(kC233, t), c333 = quadratic(kC333, t);

    // The checks hold whatever the mole fractions, CO2 absent included.
    if (b11 * b33 < 0) return {GrossStatus::hydrocarbon_too_light, kNaN, kNaN};
    if (c111 < 0 || c333 < 0) return {GrossStatus::negative_third_virial, kNaN, kNaN};

    const double dt = 320 - t;
    const double b12 = (0.72 + 1.875e-5 * dt * dt) * (b11 + b22) / 2;
    const double b13 = -0.865 * std::sqrt(b11 * b33);
    const double k12 = 0.92 + 0.0013 * (t - 270);
    const double c112 = k12 * std::cbrt(c111 * c111 * c222);
    const double c122 = k12 * std::cbrt(c111 * c222 * c222);
    const double c113 = 0.92 * std::cbrt(c111 * c111 * c333);
    const double c133 = 0.92 * std::cbrt(c111 * c333 * c333);
    const double c123 = 1.1 * std::cbrt(c111 * c222 * c333);

    const double *wb = g.b_weight, *wc = g.c_weight;
    const double b = wb[0] * b11 + wb[1] * b22 + wb[2] * b33 + wb[3] * b12 + wb[4] * b13 +
                     wb[5] * b23;
    const double c = wc[0] * c111 + wc[1] * c222 + wc[2] * c333 + wc[3] * c112 +
                     wc[4] * c122 + wc[5] * c113 + wc[6] * c133 + wc[7] * c223 +
                     wc[8] * c233 + wc[9] * c123;
    return {GrossStatus::ok, b, c};
}

// Inputs: a gas. Outputs: the same gas with every number its method
// computes set to NaN (inputs, reference, method, status and passes kept).
GrossGas without_results(GrossGas g) {
    double *computed[] = {&g.x_ch, &g.hch, &g.hn, &g.molar_mass, &g.z_ref, &g.z_air, &g.hch2};
    for (double *v : computed) *v = kNaN;
    if (g.method == 1) g.x_n2 = kNaN;
    if (g.method == 2) g.heating_value = kNaN;
    for (double &w : g.b_weight) w = kNaN;
    for (double &w : g.c_weight) w = kNaN;
    return g;
}

// Inputs: the gas so far, a failure status.
// Outputs: the gas with that status and every computed number NaN.
GrossGas failed(const GrossGas &g, GrossStatus status) {
    GrossGas out = without_results(g);
    out.status = status;
    return out;
}

// Inputs: method (1 or 2), gr (1), hv (MJ/m3, method 1), x_n2 (method 2),
// x_co2 (mole fractions), ref (K, K, kPa).
// Outputs: a gas holding the inputs, status ok, every computed number NaN.
GrossGas start_gas(int method, double gr, double hv, double x_n2, double x_co2,
                   const GrossReference &ref) {
    GrossGas g;
    g.status = GrossStatus::ok;
    g.reference = ref;
    g.method = method;
    g.passes = 0;
    g.relative_density = gr;
    g.heating_value = hv;
    g.x_n2 = x_n2;
    g.x_co2 = x_co2;
    return without_results(g);
}

// Inputs: a mole fraction. Outputs: whether it is a number in [0, 1].
bool valid_fraction(double x) { return x >= 0 && x <= 1; }

// Inputs: hch (kJ/mol). Outputs: whether it is a positive finite number.
bool valid_hch(double hch) { return hch > 0 && std::isfinite(hch); }

// Inputs: lo, hi of a range, x. Outputs: whether lo <= x <= hi (false for NaN).
bool inside(double x, double lo, double hi) { return x >= lo && x <= hi; }

}  // namespace

const char *describe(GrossStatus status) {
    switch (status) {
    case GrossStatus::ok: return "ok";
    case GrossStatus::invalid_reference:
        return "the reference temperatures and pressure must be positive";
    case GrossStatus::invalid_relative_density: return "the relative density must be above zero";
    case GrossStatus::invalid_heating_value: return "the heating value must be above zero";
    case GrossStatus::invalid_composition:
        return "the nitrogen and carbon dioxide fractions must be non-negative and sum to less than one";
    case GrossStatus::negative_nitrogen:
        return "the heating value is too high for the relative density and carbon dioxide "
               "(negative nitrogen)";
    case GrossStatus::invalid_hydrocarbon:
        return "the inerts leave no hydrocarbon with a positive heating value";
    case GrossStatus::not_converged: return "the gas characterization did not converge";
    case GrossStatus::hydrocarbon_too_light:
        return "the equivalent hydrocarbon is too light (its second virial coefficient is positive)";
    case GrossStatus::negative_third_virial:
        return "a third virial coefficient is negative (the temperature too high, or the "
               "equivalent hydrocarbon too light)";
    case GrossStatus::invalid_state:
        return "the temperature must be positive and the pressure not negative";
    case GrossStatus::liquid_like_root:
        return "the pressure is above the gas branch of the equation of state (only a "
               "liquid-like density solves it)";
    case GrossStatus::no_density_root: return "no density solves the equation of state";
    case GrossStatus::no_convergence: return "the density calculation did not converge";
    }
    return "unknown status";
}

// Inputs: a gas holding its method's inputs, and the method's own part of a
// pass, step(g, z) -> status: from Z of the gas at (td, pd) it sets the
// molar mass, x_ch and hch (and x_n2 or hn) of g.
// Outputs: the gas characterized by iterating on Z from 1: each pass takes
// the method's step, the mixing weights, B at td and the two-term Z, until Z
// moves by less than the stop test (or the pass cap: not_converged).
template <class Step>
GrossGas characterize(GrossGas g, Step step) {
    const double td = g.reference.td, pd = g.reference.pd;
    g.z_air = air_z(td, pd);
    double z = 1;
    for (g.passes = 1; g.passes <= kGrossCharacterizationPassCap; ++g.passes) {
        const double z_old = z;
        const GrossStatus s = step(g, z);
        if (s != GrossStatus::ok) return failed(g, s);
        if (!valid_hch(g.hch)) return failed(g, GrossStatus::invalid_hydrocarbon);
        set_weights(g);
        const GrossVirial v = mixture_virial(g, td);
        if (v.status != GrossStatus::ok) return failed(g, v.status);
        z = 1 + v.b * pd / (kR * td);
        if (std::fabs(z_old - z) < kGrossCharacterizationTolerance) break;
    }
    if (g.passes > kGrossCharacterizationPassCap) {
        g.passes = kGrossCharacterizationPassCap;
        return failed(g, GrossStatus::not_converged);
    }
    g.z_ref = z;
    return g;
}

GrossGas gross_method2(double gr, double x_n2, double x_co2, const GrossReference &ref) {
    // Inputs: gr (1), x_n2, x_co2 (mole fractions), ref (K, K, kPa).
    // Outputs: the characterized gas; hv (MJ/m3) and z_ref at (td, pd).
    GrossGas g = start_gas(2, gr, kNaN, x_n2, x_co2, ref);
    if (!valid_reference(ref)) return failed(g, GrossStatus::invalid_reference);
    if (!(gr >= kSmall) || !std::isfinite(gr)) return failed(g, GrossStatus::invalid_relative_density);
    if (!valid_fraction(x_n2) || !valid_fraction(x_co2) || !(x_n2 + x_co2 < 1))
        return failed(g, GrossStatus::invalid_composition);

    g.x_ch = 1 - x_n2 - x_co2;
    g = characterize(g, [&](GrossGas &gas, double z) {
        gas.molar_mass = gr * z * kMair / gas.z_air;
        const double mr_ch = (gas.molar_mass - x_n2 * kMn2 - x_co2 * kMco2) / gas.x_ch;
        gas.hch = (mr_ch - kG1) / kG2;
        return GrossStatus::ok;
    });
    if (g.status != GrossStatus::ok) return g;
    g.hn = g.x_ch * g.hch;
    g.heating_value = g.hn * ref.pd / (g.z_ref * kR * ref.td) / heating_factor(ref.th);
    return g;
}

GrossGas gross_method1(double gr, double hv, double x_co2, const GrossReference &ref) {
    // Inputs: gr (1), hv (MJ/m3), x_co2 (mole fraction), ref (K, K, kPa).
    // Outputs: the characterized gas; x_n2 (mole fraction) and z_ref at (td, pd).
    GrossGas g = start_gas(1, gr, hv, kNaN, x_co2, ref);
    if (!valid_reference(ref)) return failed(g, GrossStatus::invalid_reference);
    if (!(gr >= kSmall) || !std::isfinite(gr)) return failed(g, GrossStatus::invalid_relative_density);
    if (!(hv >= kSmall) || !std::isfinite(hv)) return failed(g, GrossStatus::invalid_heating_value);
    if (!valid_fraction(x_co2) || !(x_co2 < 1)) return failed(g, GrossStatus::invalid_composition);

    const double td = ref.td, pd = ref.pd;
    const double fh = heating_factor(ref.th);
    return characterize(g, [&](GrossGas &gas, double z) {
        // Molar heating value at 298.15 K from the real molar volume at (td, pd).
        gas.hn = z * kR * td / pd * hv * fh;
        gas.molar_mass = gr * z * kMair / gas.z_air;
        // Molar mass and heating value are both linear in x_ch once N2 is
        // 1 - x_ch - x_co2.
        gas.x_ch = (gas.molar_mass + (x_co2 - 1) * kMn2 - x_co2 * kMco2 - kG2 * gas.hn) / (kG1 - kMn2);
        gas.x_n2 = 1 - gas.x_ch - x_co2;
        if (gas.x_n2 < 0) return GrossStatus::negative_nitrogen;
        gas.hch = gas.hn / gas.x_ch;
        return GrossStatus::ok;
    });
}

GrossVirial gross_virial(const GrossGas &gas, double t) {
    // Inputs: characterized gas, t (K). Outputs: B (dm3/mol), C (dm6/mol2).
    if (gas.status != GrossStatus::ok) return {gas.status, kNaN, kNaN};
    if (!(t > 0) || !std::isfinite(t)) return {GrossStatus::invalid_state, kNaN, kNaN};
    return mixture_virial(gas, t);
}

GrossState gross_density(double b, double c, double t, double p) {
    // Inputs: b (dm3/mol), c (dm6/mol2), t (K), p (kPa). Outputs: Z (1),
    // density (mol/dm3) on the gas branch.
    const GrossState failure_invalid = {GrossStatus::invalid_state, kNaN, kNaN};
    if (!(t > 0) || !std::isfinite(t) || !(p >= 0) || !std::isfinite(p)) return failure_invalid;
    if (!std::isfinite(b) || !std::isfinite(c)) return {GrossStatus::no_convergence, kNaN, kNaN};
    if (p == 0) return {GrossStatus::ok, 1.0, 0.0};

    const double rt = kR * t;
    // p(rho) = rho rt (1 + b rho + c rho^2) rises from 0 until its first
    // positive stationary point rho_max, where 1 + 2 b rho + 3 c rho^2 = 0
    // (if there is one); the gas branch is (0, rho_max). Roots of the
    // quadratic: q / (3c) and 1 / q with q = -(b + sign(b) sqrt(b^2 - 3c)),
    // free of cancellation.
    double rho_max = std::numeric_limits<double>::infinity();
    if (c == 0) {
        if (b < 0) rho_max = -1 / (2 * b);
    } else {
        const double disc = b * b - 3 * c;
        if (disc >= 0) {
            const double q = -(b + std::copysign(std::sqrt(disc), b));
            const double roots[2] = {q / (3 * c), 1 / q};
            for (double r : roots)
                if (r > 0 && r < rho_max) rho_max = r;
        }
    }
    auto pressure = [&](double rho) { return rho * rt * (1 + b * rho + c * rho * rho); };
    const bool bounded = std::isfinite(rho_max);
    if (bounded) {
        const double p_max = pressure(rho_max);
        if (p >= p_max) {
            // Beyond the maximum p(rho) falls; with c > 0 it turns up again
            // and meets p at a liquid-like density, otherwise never.
            return {c > 0 ? GrossStatus::liquid_like_root : GrossStatus::no_density_root, kNaN,
                    kNaN};
        }
    }

    // Newton's method on ln p against u = ln(1/rho), from the ideal gas.
    // Steps that would leave the gas branch (p or dp/drho not positive) are
    // replaced by a fixed step towards lower density.
    const double ln_p = std::log(p);
    double u = -std::log(p / rt);
    double rho = kNaN;
    for (int i = 0; i < 20; ++i) {
        if (u < -7 || u > 100) break;  // density outside e^-100 .. e^7 mol/dm3
        const double r = std::exp(-u);
        const double p2 = pressure(r);
        const double dpdrho = rt * (1 + 2 * b * r + 3 * c * r * r);
        if (dpdrho < kSmall || p2 < kSmall) {
            u += 0.1;
            continue;
        }
        const double delta = (std::log(p2) - ln_p) * p2 / (-r * dpdrho);
        u -= delta;
        if (std::fabs(delta) < 1e-7) {
            rho = std::exp(-u);
            break;
        }
    }
    if (!(rho > 0 && rho < rho_max)) {
        // Newton left the branch or stalled: the root is bracketed by 0
        // (p(0) - p = -p < 0) and rho_max, or on an unbounded branch by a
        // density far enough above the ideal gas.
        double hi = rho_max;
        if (!bounded) {
            hi = 2 * p / rt;
            for (int i = 0; i < 2000 && !(pressure(hi) > p); ++i) hi *= 2;
        }
        const Root root = find_root([&](double x) { return pressure(x) - p; }, 0.0, hi, 0.0);
        if (!root.found || !(root.x > 0)) return {GrossStatus::no_convergence, kNaN, kNaN};
        rho = root.x;
    }
    return {GrossStatus::ok, p / (rho * rt), rho};
}

GrossState gross_state(const GrossGas &gas, double t, double p) {
    // Inputs: characterized gas, t (K), p (kPa). Outputs: Z (1), density (mol/dm3).
    if (gas.status != GrossStatus::ok) return {gas.status, kNaN, kNaN};
    if (!(t > 0) || !std::isfinite(t) || !(p >= 0) || !std::isfinite(p))
        return {GrossStatus::invalid_state, kNaN, kNaN};
    const GrossVirial v = mixture_virial(gas, t);
    if (v.status != GrossStatus::ok) return {v.status, kNaN, kNaN};
    return gross_density(v.b, v.c, t, p);
}

const char *gross_quantity_name(GrossQuantity q) {
    switch (q) {
    case GrossQuantity::none: return "";
    case GrossQuantity::relative_density: return "relative density";
    case GrossQuantity::heating_value: return "heating value";
    case GrossQuantity::nitrogen: return "nitrogen";
    case GrossQuantity::carbon_dioxide: return "carbon dioxide";
    case GrossQuantity::temperature: return "temperature";
    case GrossQuantity::pressure: return "pressure";
    }
    return "";
}

const char *gross_quantity_unit(GrossQuantity q) {
    switch (q) {
    case GrossQuantity::heating_value: return "MJ/m3";
    case GrossQuantity::nitrogen:
    case GrossQuantity::carbon_dioxide: return "mole fraction";
    case GrossQuantity::temperature: return "K";
    case GrossQuantity::pressure: return "kPa";
    default: return "";
    }
}

GrossBounds gross_heating_value_range(const GrossReference &ref) {
    // Inputs: ref (K, K, kPa). Outputs: bounds (MJ/m3).
    // Per ideal-gas volume V ~ T / P; the combustion temperature moves the
    // molar heating value by the factor f_h.
    const double factor = kMjPerM3PerBtuPerFt3 * (kUsTemperature / ref.td) *
                          (ref.pd / kUsPressure) * heating_factor(kUsTemperature) /
                          heating_factor(ref.th);
    return {kHvLowUs * factor, kHvHighUs * factor};
}

GrossRangeCheck gross_gas_range(const GrossGas &gas) {
    // Inputs: characterized gas. Outputs: the first quantity out of range.
    const GrossBounds hv = gross_heating_value_range(gas.reference);
    const GrossRangeCheck gr_item = {GrossQuantity::relative_density, gas.relative_density,
                                     kGrLow, kGrHigh};
    const GrossRangeCheck hv_item = {GrossQuantity::heating_value, gas.heating_value, hv.low,
                                     hv.high};
    const GrossRangeCheck n2_item = {GrossQuantity::nitrogen, gas.x_n2, kN2Low, kN2High};
    const GrossRangeCheck co2_item = {GrossQuantity::carbon_dioxide, gas.x_co2, kCo2Low,
                                      kCo2High};
    // The method's inputs, then (for a characterized gas) its output.
    const bool m1 = gas.method == 1;
    const GrossRangeCheck order[4] = {gr_item, m1 ? hv_item : n2_item, co2_item,
                                      m1 ? n2_item : hv_item};
    const int count = gas.status == GrossStatus::ok ? 4 : 3;
    for (int i = 0; i < count; ++i)
        if (!inside(order[i].value, order[i].low, order[i].high)) return order[i];
    return {GrossQuantity::none, kNaN, kNaN, kNaN};
}

GrossRangeCheck gross_state_range(double t, double p) {
    // Inputs: t (K), p (kPa). Outputs: the quantity out of range, if any.
    if (!inside(t, kTLow, kTHigh)) return {GrossQuantity::temperature, t, kTLow, kTHigh};
    if (!inside(p, kPLow, kPHigh)) return {GrossQuantity::pressure, p, kPLow, kPHigh};
    return {GrossQuantity::none, kNaN, kNaN, kNaN};
}

}  // namespace core
}  // namespace ductrix

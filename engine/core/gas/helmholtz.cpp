// helmholtz.cpp - the components, the composition check, the ideal-gas part
// and the properties shared by AGA8 DETAIL and GERG-2008.
#include "gas/helmholtz.h"

#include <cstring>

namespace ductrix {
namespace core {

const char *const kComponentIds[kComponentCount] = {
    "methane",   "nitrogen",  "carbon_dioxide", "ethane",   "propane",         "isobutane",
    "n_butane",  "isopentane", "n_pentane",     "n_hexane", "n_heptane",       "n_octane",
    "n_nonane",  "n_decane",  "hydrogen",       "oxygen",   "carbon_monoxide", "water",
    "hydrogen_sulfide", "helium", "argon",
};

const char *const kRangeClassNames[kRangeClassCount] = {"normal", "expanded", "outside"};

namespace {

// The ideal-gas heat capacity of each component (the same table serves both
// methods): cp0 / R* = n[2] + sum of the Planck-Einstein terms
// n[3] (y4 / sinh y4)^2 + n[4] (y5 / cosh y5)^2 + n[5] (y6 / sinh y6)^2
// + n[6] (y7 / cosh y7)^2, with yk = theta[k-4] / T, a theta of 0 marking an
// absent term. n[0] and n[1] set the reference state of the energies (read
// by ideal_gas_energy alone); n[2] is the constant of cp0 / R*, so
// cv0 / R* = n[2] - 1 + ...
struct IdealGasComponent {
    double n[7];
    double theta[4];  // K
};

const IdealGasComponent kIdealGas[21] = {
    {{29.83843397, -15999.69151, 4.00088, 0.76315, 0.0046, 8.74432, -4.46921}, {820.659, 178.41, 1062.82, 1090.53}},  // methane
    {{17.56770785, -2801.729072, 3.50031, 0.13732, -0.1466, 0.90066, 0}, {662.738, 680.562, 1740.06, 0}},  // nitrogen
    {{20.65844696, -4902.171516, 3.50002, 2.04452, -1.06044, 2.03366, 0.01393}, {919.306, 865.07, 483.553, 341.109}},  // carbon_dioxide
    {{36.73005938, -23639.65301, 4.00263, 4.33939, 1.23722, 13.1974, -6.01989}, {559.314, 223.284, 1031.38, 1071.29}},  // ethane
    {{44.70909619, -31236.63551, 4.02939, 6.60569, 3.197, 19.1921, -8.37267}, {479.856, 200.893, 955.312, 1027.29}},  // propane
    {{34.30180349, -38525.50276, 4.06714, 8.97575, 5.25156, 25.1423, 16.1388}, {438.27, 198.018, 1905.02, 893.765}},  // isobutane
    {{36.53237783, -38957.80933, 4.33944, 9.44893, 6.89406, 24.4618, 14.7824}, {468.27, 183.636, 1914.1, 903.185}},  // n_butane
    {{43.17218626, -51198.30946, 4, 11.7618, 20.1101, 33.1688, 0}, {292.503, 910.237, 1919.37, 0}},  // isopentane
    {{42.67837089, -45215.83, 4, 8.95043, 21.836, 33.4032, 0}, {178.67, 840.538, 1774.25, 0}},  // n_pentane
    {{46.99717188, -52746.83318, 4, 11.6977, 26.8142, 38.6164, 0}, {182.326, 859.207, 1826.59, 0}},  // n_hexane
    {{52.07631631, -57104.81056, 4, 13.7266, 30.4707, 43.5561, 0}, {169.789, 836.195, 1760.46, 0}},  // n_heptane
    {{57.25830934, -60546.76385, 4, 15.6865, 33.8029, 48.1731, 0}, {158.922, 815.064, 1693.07, 0}},  // n_octane
    {{62.09646901, -66600.12837, 4, 18.0241, 38.1235, 53.3415, 0}, {156.854, 814.882, 1693.79, 0}},  // n_nonane
    {{65.93909154, -74131.45483, 4, 21.0069, 43.4931, 58.3657, 0}, {164.947, 836.264, 1750.24, 0}},  // n_decane
    {{13.07520288, -5836.943696, 2.47906, 0.95806, 0.45444, 1.56039, -1.3756}, {228.734, 326.843, 1651.71, 1671.69}},  // hydrogen
    {{16.8017173, -2318.32269, 3.50146, 1.07558, 1.01334, 0, 0}, {2235.71, 1116.69, 0, 0}},  // oxygen
    {{17.45786899, -2635.244116, 3.50055, 1.02865, 0.00493, 0, 0}, {1550.45, 704.525, 0, 0}},  // carbon_monoxide
    {{21.57882705, -7766.733078, 4.00392, 0.01059, 0.98763, 3.06904, 0}, {268.795, 1141.41, 2507.37, 0}},  // water
    {{21.5830944, -6069.035869, 4, 3.11942, 1.00243, 0, 0}, {1833.63, 847.181, 0, 0}},  // hydrogen_sulfide
    {{10.04639507, -745.375, 2.5, 0, 0, 0, 0}, {0, 0, 0, 0}},  // helium
    {{10.04639507, -745.375, 2.5, 0, 0, 0, 0}, {0, 0, 0, 0}},  // argon
};

}  // namespace

int component_index(const char *id) {
    for (int i = 0; i < kComponentCount; ++i)
        if (std::strcmp(id, kComponentIds[i]) == 0) return i;
    return -1;
}

const char *describe(EosStatus status) {
    switch (status) {
    case EosStatus::ok: return "ok";
    case EosStatus::invalid_composition: return "the composition is not valid";
    case EosStatus::invalid_state: return "the temperature or pressure is not valid";
    case EosStatus::no_gas_root:
        return "no gas density at this pressure: the equation of state leaves the gas branch "
               "below it (two-phase or liquid-like)";
    case EosStatus::unstable_root:
        return "the only density found is not a stable gas state (possibly two-phase)";
    case EosStatus::no_convergence: return "the density solve did not converge";
    }
    return "unknown status";
}

CompositionCheck check_composition(const double *percent) {
    CompositionCheck out{EosStatus::invalid_composition, -1, 0.0, {}};
    for (int i = 0; i < kComponentCount; ++i) {
        double v = percent[i];
        if (!std::isfinite(v) || v < 0) {
            out.component = i;
            out.sum = NAN;
            return out;
        }
        out.sum += v;
    }
    if (!(std::fabs(out.sum - 100) <= kCompositionSumTolerance + kCompositionSumRounding)) return out;
    for (int i = 0; i < kComponentCount; ++i) out.fractions.x[i] = percent[i] / out.sum;
    out.status = EosStatus::ok;
    return out;
}

bool valid_fractions(const Composition &x) {
    double sum = 0;
    for (double v : x.x) {
        if (!std::isfinite(v) || v < 0) return false;
        sum += v;
    }
    return std::fabs(sum - 1) <= 1e-10;
}

double ideal_gas_cv_over_r(const Composition &x, double t, double r_ratio) {
    double sum = 0;
    for (int i = 0; i < kComponentCount; ++i) {
        if (x.x[i] == 0) continue;
        const IdealGasComponent &c = kIdealGas[i];
        double cv = c.n[2] - 1;
        for (int k = 0; k < 4; ++k) {
            if (c.theta[k] == 0) continue;
            double y = c.theta[k] / t;
            // Terms 4 and 6 are sinh terms, 5 and 7 cosh terms.
            double h = (k % 2 == 0) ? std::sinh(y) : std::cosh(y);
            double q = y / h;
            cv += c.n[3 + k] * q * q;
        }
        sum += x.x[i] * cv;
    }
    return r_ratio * sum;
}

Properties properties_from(double r, double t, double rho, double molar_mass,
                           const Residual &res, double cv0_over_r, const Virial &virial) {
    Properties out;
    out.status = EosStatus::ok;
    out.z = 1 + res.a01;
    out.density = rho;
    out.molar_mass = molar_mass;
    out.mass_density = rho * molar_mass;
    // dp/drho and dp/dT over their ideal-gas values R T and rho R.
    double dpdrho_reduced = 1 + 2 * res.a01 + res.a02;
    double dpdt_reduced = 1 + res.a01 + res.a11;
    out.cv = r * (cv0_over_r - (res.a20 + 2 * res.a10));
    out.cp = out.cv + r * dpdt_reduced * dpdt_reduced / dpdrho_reduced;
    double w2 = 1000 * out.cp / out.cv * r * t * dpdrho_reduced / molar_mass;
    out.speed_of_sound = std::sqrt(w2);
    out.kappa = w2 * molar_mass / (1000 * r * t * out.z);
    if (rho > 0) {
        out.joule_thomson = (dpdt_reduced / dpdrho_reduced - 1) / (rho * out.cp);
    } else {
        out.joule_thomson = (virial.t_dbdt - virial.b) / out.cp;
    }
    if (!(dpdrho_reduced > 0) || !(out.cv > 0) || !(out.cp > 0) || !(w2 > 0))
        out.status = EosStatus::unstable_root;
    return out;
}

RangeCheck classify_range(const char *item, const char *unit, double value, double normal_low,
                          double normal_high, double expanded_low, double expanded_high) {
    if (value >= normal_low && value <= normal_high)
        return {RangeClass::normal, "", unit, value, normal_low, normal_high};
    if (value >= expanded_low && value <= expanded_high)
        return {RangeClass::expanded, item, unit, value, normal_low, normal_high};
    return {RangeClass::outside, item, unit, value, expanded_low, expanded_high};
}

IdealGasEnergy ideal_gas_energy(const Composition &x, double t, double r_ratio) {
    const double t0 = kEnergyReferenceTemperature;
    double phi = 0, t_dphi = 0;
    for (int i = 0; i < kComponentCount; ++i) {
        if (x.x[i] == 0) continue;
        const IdealGasComponent &c = kIdealGas[i];
        double a = c.n[0] + (c.n[1] + t0) / t - (c.n[2] - 1) * std::log(t);
        double b = -(c.n[1] + t0) / t - (c.n[2] - 1);
        for (int k = 0; k < 4; ++k) {
            if (c.theta[k] == 0) continue;
            double y = c.theta[k] / t;
            // Terms 4 and 6 are sinh terms (+ n ln|sinh y|, T d/dT = -n y coth y),
            // 5 and 7 cosh terms (- n ln cosh y, T d/dT = + n y tanh y).
            if (k % 2 == 0) {
                a += c.n[3 + k] * std::log(std::fabs(std::sinh(y)));
                b -= c.n[3 + k] * y / std::tanh(y);
            } else {
                a -= c.n[3 + k] * std::log(std::cosh(y));
                b += c.n[3 + k] * y * std::tanh(y);
            }
        }
        phi += x.x[i] * (r_ratio * a - t0 / t);
        t_dphi += x.x[i] * (r_ratio * b + t0 / t);
    }
    return {phi, t_dphi};
}

}  // namespace core
}  // namespace ductrix

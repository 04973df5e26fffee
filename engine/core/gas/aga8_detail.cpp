// aga8_detail.cpp - AGA8 DETAIL: characterization, residual Helmholtz energy,
// density solve, properties and range.
#include "gas/aga8_detail.h"

#include <cmath>
#include <limits>

#include "gas/aga8_detail_coefficients.h"

namespace ductrix {
namespace core {

namespace {

using namespace detail_coefficients;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kR = kDetailGasConstant;
const double kMolarMassAir = 28.9625;  // g/mol, of the relative density

// Inputs: y, a flag (0 or 1). Outputs: y where the flag is set, else 1: the
// factor (y + 1 - flag)^flag of the terms.
double flagged(double y, int flag) { return flag ? y : 1.0; }

// The binary parameters of every pair as a full symmetric table.
struct PairTable {
    double e_star[kComponentCount][kComponentCount];
    double u[kComponentCount][kComponentCount];
    double k[kComponentCount][kComponentCount];
    double g_star[kComponentCount][kComponentCount];
};

PairTable pair_table() {
    PairTable t;
    for (int i = 0; i < kComponentCount; ++i)
        for (int j = 0; j < kComponentCount; ++j)
            t.e_star[i][j] = t.u[i][j] = t.k[i][j] = t.g_star[i][j] = 1;
    for (const Pair &p : kPairs) {
        t.e_star[p.i][p.j] = t.e_star[p.j][p.i] = p.e_star;
        t.u[p.i][p.j] = t.u[p.j][p.i] = p.u;
        t.k[p.i][p.j] = t.k[p.j][p.i] = p.k;
        t.g_star[p.i][p.j] = t.g_star[p.j][p.i] = p.g_star;
    }
    return t;
}

// The temperature factors T^-u_n at one temperature, folded into the
// composition factors: bt[n] = Bhat_n T^-u_n (n < 18), ct[n] = C*_n T^-u_n
// (n >= 12), zero-based.
struct AtTemperature {
    double bt[18];
    double ct[kDetailTermCount];
};

// Every u_n is a multiple of 1/2 in [-13, 23]: T^-u_n is a power of
// T^-1/2, taken from a table of them built by multiplication (each entry
// within a few dozen ulps, far cheaper than 58 calls of pow).
const int kLowestHalfPower = -26, kHighestHalfPower = 46;  // 2 u_n

struct HalfPowers {
    double of[kHighestHalfPower - kLowestHalfPower + 1];  // T^(-k/2) at k - kLowestHalfPower
    double operator()(double u) const { return of[static_cast<int>(2 * u) - kLowestHalfPower]; }
};

HalfPowers half_powers(double t) {
    HalfPowers h;
    double down = 1 / std::sqrt(t), up = std::sqrt(t);
    const int zero = -kLowestHalfPower;
    h.of[zero] = 1;
    for (int k = 1; k <= kHighestHalfPower; ++k) h.of[zero + k] = h.of[zero + k - 1] * down;
    for (int k = 1; k <= -kLowestHalfPower; ++k) h.of[zero - k] = h.of[zero - k + 1] * up;
    return h;
}

AtTemperature at_temperature(const DetailGas &gas, double t) {
    AtTemperature a;
    const HalfPowers t_pow = half_powers(t);
    for (int n = 0; n < kDetailTermCount; ++n) {
        double tu = t_pow(kTerms[n].u);
        if (n < 18) a.bt[n] = gas.bhat[n] * tu;
        a.ct[n] = gas.cstar[n] * tu;
    }
    return a;
}

// The bounds over the 58 terms that RootSums needs: the largest density
// exponent b, the largest k of a term with c = 1 (q = b - k D^k,
// q' = -k^2 D^k, q'' = -k^3 D^k), and the largest temperature weight
// |u| (|u| + 1) (of a10: u, a20: u (u + 1), a11: u, cv: u (u - 1)).
struct TermBounds {
    double b, weight;
    int k;
};

TermBounds term_bounds() {
    TermBounds t{0, 0, 0};
    for (const Term &term : kTerms) {
        double u = std::fabs(term.u);
        t.b = std::fmax(t.b, term.b);
        if (term.c && term.k > t.k) t.k = term.k;
        t.weight = std::fmax(t.weight, u * (u + 1));
    }
    return t;
}

const TermBounds kTermBounds = term_bounds();

// Each term's weight u (u - 1) in a20 + 2 a10 (the RootSums' cv).
struct CvWeights {
    double of[kDetailTermCount];
};

CvWeights cv_weights() {
    CvWeights w;
    for (int n = 0; n < kDetailTermCount; ++n) w.of[n] = kTerms[n].u * (kTerms[n].u - 1);
    return w;
}

const CvWeights kCvWeights = cv_weights();

// Inputs: the temperature factors, the gas, rho (mol/dm3), sums (written when
// kRootSums).
// Outputs: the residual derivatives. Terms 1-18 carry Bhat_n rho (the second
// virial coefficient); terms 13-18 subtract C*_n D, the low-density limit of
// their exponential part; terms 13-58 carry e_n = C*_n D^b_n exp(-c_n D^k_n).
// With kDensityOnly, a01 and a02 alone (the density solve's p and dp/drho),
// the others 0. With kRootSums, also the RootSums of the root check; a01 and
// a02 are the same numbers either way.
template <bool kDensityOnly, bool kRootSums = false>
Residual residual_at(const AtTemperature &a, const DetailGas &gas, double rho, RootSums *sums = nullptr) {
    double d = gas.k3 * rho;
    double dpow[10];  // D^0 .. D^9
    dpow[0] = 1;
    for (int b = 1; b < 10; ++b) dpow[b] = dpow[b - 1] * d;
    double expk[5];  // exp(-D^k), k = 0..4 (k = 0 is the c = 0 case: 1)
    expk[0] = 1;
    for (int k = 1; k < 5; ++k) expk[k] = std::exp(-dpow[k]);

    Residual r{0, 0, 0, 0, 0, 0};
    double cv = 0, size = 0;  // the RootSums' cv and F
    for (int n = 0; n < kDetailTermCount; ++n) {
        const Term &term = kTerms[n];
        double phi = 0, rho_phi1 = 0, rho2_phi2 = 0;  // Phi_n, rho Phi_n', rho^2 Phi_n'' times T^-u
        if (n < 18) {
            phi = a.bt[n] * rho;
            rho_phi1 = phi;
            if (kRootSums) size += std::fabs(phi);
        }
        if (n >= 12) {
            if (n < 18) {
                phi -= a.ct[n] * d;
                rho_phi1 -= a.ct[n] * d;
                if (kRootSums) size += std::fabs(a.ct[n] * d);
            }
            double ck_dk = term.c * dpow[term.k];  // c_n D^k_n (0 when c_n = 0)
            double e = a.ct[n] * dpow[term.b] * (term.c ? expk[term.k] : 1.0);
            double q = term.b - term.k * ck_dk;
            phi += e;
            rho_phi1 += e * q;
            rho2_phi2 += e * (q * (q - 1) - term.k * term.k * ck_dk);
            if (kRootSums) size += std::fabs(e);
        }
        r.a01 += rho_phi1;
        r.a02 += rho2_phi2;
        if (kRootSums) cv += kCvWeights.of[n] * phi;
        if (kDensityOnly) continue;
        double u = term.u;
        r.a00 += phi;
        r.a10 -= u * phi;
        r.a20 += u * (u + 1) * phi;
        r.a11 -= u * rho_phi1;
    }
    if (kRootSums) {
        double m = 0;  // the largest (k + k^2 + k^3) D^k
        for (int k = 1; k <= kTermBounds.k; ++k) {
            double mk = (k + k * k + k * k * k) * dpow[k];
            if (mk > m) m = mk;
        }
        *sums = RootSums{1 + 2 * r.a01 + r.a02, cv, size, 1 + kTermBounds.b + m, kTermBounds.weight};
    }
    return r;
}

// Inputs: mole percent of a group of components. Outputs: their sum.
double percent_of(const DetailGas &gas, int first, int last) {
    double sum = 0;
    for (int i = first; i <= last; ++i) sum += 100 * gas.x.x[i];
    return sum;
}

// Mole percent of a component or a group: normal and expanded ranges. An
// upper bound the method gives as the dew point is 100 here (unchecked).
struct RangeItem {
    const char *name;
    int first, last;
    double normal_low, normal_high, expanded_low, expanded_high;
};
const RangeItem kRangeItems[] = {
    {"methane", kMethane, kMethane, 45, 100, 0, 100},
    {"nitrogen", kNitrogen, kNitrogen, 0, 50, 0, 100},
    {"carbon_dioxide", kCarbonDioxide, kCarbonDioxide, 0, 30, 0, 100},
    {"ethane", kEthane, kEthane, 0, 10, 0, 100},
    {"propane", kPropane, kPropane, 0, 3.5, 0, 12},
    {"butanes", kIsobutane, kNButane, 0, 1.5, 0, 6},
    {"pentanes", kIsopentane, kNPentane, 0, 0.5, 0, 4},
    {"hexanes plus", kNHexane, kNDecane, 0, 0.1, 0, 100},
    {"helium", kHelium, kHelium, 0, 0.2, 0, 3},
    {"hydrogen", kHydrogen, kHydrogen, 0, 10, 0, 100},
    {"carbon_monoxide", kCarbonMonoxide, kCarbonMonoxide, 0, 3, 0, 3},
    {"argon", kArgon, kArgon, 0, 0, 0, 1},
    {"oxygen", kOxygen, kOxygen, 0, 0, 0, 21},
    {"water", kWater, kWater, 0, 0.05, 0, 100},
    {"hydrogen_sulfide", kHydrogenSulfide, kHydrogenSulfide, 0, 0.02, 0, 100},
};

}  // namespace

DetailGas detail_gas(const Composition &x) {
    DetailGas gas;
    gas.x = x;
    if (!valid_fractions(x)) {
        gas.status = EosStatus::invalid_composition;
        gas.molar_mass = gas.k3 = kNaN;
        for (double &v : gas.bhat) v = kNaN;
        for (double &v : gas.cstar) v = kNaN;
        return gas;
    }
    gas.status = EosStatus::ok;
    const PairTable pairs = pair_table();
    const double *f = x.x;

    // Mixture size, energy, orientation, quadrupole and high-temperature
    // parameters.
    double k5 = 0, u5 = 0, g = 0, q = 0, fh = 0, molar_mass = 0;
    for (int i = 0; i < kComponentCount; ++i) {
        if (f[i] == 0) continue;
        const Component &c = kComponents[i];
        molar_mass += f[i] * c.molar_mass;
        k5 += f[i] * std::pow(c.k, 2.5);
        u5 += f[i] * std::pow(c.e, 2.5);
        g += f[i] * c.g;
        q += f[i] * c.q;
        fh += f[i] * f[i] * c.f;
    }
    k5 *= k5;
    u5 *= u5;
    for (int i = 0; i < kComponentCount; ++i) {
        if (f[i] == 0) continue;
        const Component &ci = kComponents[i];
        for (int j = i + 1; j < kComponentCount; ++j) {
            if (f[j] == 0) continue;
            const Component &cj = kComponents[j];
            double xij = 2 * f[i] * f[j];
            k5 += xij * (std::pow(pairs.k[i][j], 5) - 1) * std::pow(ci.k * cj.k, 2.5);
            u5 += xij * (std::pow(pairs.u[i][j], 5) - 1) * std::pow(ci.e * cj.e, 2.5);
            g += xij * (pairs.g_star[i][j] - 1) * (ci.g + cj.g) / 2;
        }
    }
    gas.molar_mass = molar_mass;
    gas.k3 = std::pow(k5, 0.6);
    double u = std::pow(u5, 0.2);

    // Second virial coefficient: every pair (i = j once, i < j twice).
    for (int n = 0; n < 18; ++n) gas.bhat[n] = 0;
    for (int i = 0; i < kComponentCount; ++i) {
        if (f[i] == 0) continue;
        const Component &ci = kComponents[i];
        for (int j = i; j < kComponentCount; ++j) {
            if (f[j] == 0) continue;
            const Component &cj = kComponents[j];
            double weight = (i == j ? 1.0 : 2.0) * f[i] * f[j] * std::pow(ci.k * cj.k, 1.5);
            double eij = pairs.e_star[i][j] * std::sqrt(ci.e * cj.e);
            double gij = pairs.g_star[i][j] * (ci.g + cj.g) / 2;
            for (int n = 0; n < 18; ++n) {
                const Term &t = kTerms[n];
                double bs = flagged(gij, t.g) * flagged(ci.q * cj.q, t.q) *
                            flagged(std::sqrt(ci.f * cj.f), t.f) * flagged(ci.s * cj.s, t.s) *
                            flagged(ci.w * cj.w, t.w);
                gas.bhat[n] += weight * std::pow(eij, t.u) * bs;
            }
        }
    }
    for (int n = 0; n < 18; ++n) gas.bhat[n] *= kTerms[n].a;

    // Higher-order terms.
    for (int n = 0; n < kDetailTermCount; ++n) {
        const Term &t = kTerms[n];
        gas.cstar[n] = n < 12 ? 0.0
                              : t.a * flagged(g, t.g) * flagged(q * q, t.q) * flagged(fh, t.f) *
                                    std::pow(u, t.u);
    }
    return gas;
}

Virial detail_virial(const DetailGas &gas, double t) {
    Virial v{0, 0};
    const HalfPowers t_pow = half_powers(t);
    for (int n = 0; n < 18; ++n) {
        double bt = gas.bhat[n] * t_pow(kTerms[n].u);
        v.b += bt;
        v.t_dbdt -= kTerms[n].u * bt;
    }
    return v;
}

Residual detail_residual(const DetailGas &gas, double t, double rho) {
    return residual_at<false>(at_temperature(gas, t), gas, rho);
}

EosState detail_state(const DetailGas &gas, double t, double p) {
    EosState settled;
    if (state_without_solve(gas.status, t, p, settled)) return settled;
    const AtTemperature a = at_temperature(gas, t);
    const double rt = kR * t;
    double b = 0;
    for (int n = 0; n < 18; ++n) b += a.bt[n];
    return state_on_gas_branch(
        t, rt, p, b, 1 / gas.k3,
        [&](double rho, RootSums *sums) {
            return sums ? residual_at<true, true>(a, gas, rho, sums) : residual_at<true>(a, gas, rho);
        },
        [&](double rho) {
            return check_root(kR, t, rho, gas.molar_mass, residual_at<false>(a, gas, rho),
                              [&] { return ideal_gas_cv_over_r(gas.x, t, 1.0); });
        });
}

Properties detail_properties_at_density(const DetailGas &gas, double t, double rho) {
    Residual r = detail_residual(gas, t, rho);
    return properties_from(kR, t, rho, gas.molar_mass, r, ideal_gas_cv_over_r(gas.x, t, 1.0),
                           detail_virial(gas, t));
}

Properties detail_properties(const DetailGas &gas, double t, double p) {
    return properties_at_state(detail_state(gas, t, p), gas.molar_mass,
                               [&](double rho) { return detail_properties_at_density(gas, t, rho); });
}

RangeCheck detail_composition_range(const DetailGas &gas) {
    RangeCheck worst = classify_range("", "", 0, 0, 0, 0, 0);
    for (const RangeItem &item : kRangeItems)
        worst = worse_range(worst, classify_range(item.name, "mol %", percent_of(gas, item.first, item.last),
                                                  item.normal_low, item.normal_high,
                                                  item.expanded_low, item.expanded_high));
    return worse_range(worst, classify_range("relative density", "", gas.molar_mass / kMolarMassAir,
                                             0.554, 0.87, 0.07, 1.52));
}

RangeCheck detail_state_range(const RangeCheck &composition, double t, double p) {
    RangeCheck worst = worse_range(composition, classify_range("temperature", "K", t, 265, 335, 144, 477));
    return worse_range(worst, classify_range("pressure", "kPa", p, 0, 12000, 0, 140000));
}

RangeCheck detail_range(const DetailGas &gas, double t, double p) {
    return detail_state_range(detail_composition_range(gas), t, p);
}

}  // namespace core
}  // namespace ductrix

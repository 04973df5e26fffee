// gerg2008.cpp - GERG-2008: reducing functions, the folded residual terms,
// density solve, properties and range.
#include "gas/gerg2008.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "gas/gerg2008_coefficients.h"

namespace ductrix {
namespace core {

namespace {

using namespace gerg_coefficients;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kR = kGergGasConstant;
const int kMaxDensityPower = 10;  // highest d of any term
const int kMaxExpPower = 6;       // highest c of any term

// The temperature exponents that are multiples of 1/8 up to 30 (all the
// pure-fluid ones) take tau^t from tables of integer and eighth powers of
// tau: a few multiplications instead of an exponential.
const int kMaxWholePower = 30;

// Inputs: t. Outputs: 8 t when t is a multiple of 1/8 in [0, 30], else -1.
int eighths_of(double t) {
    double e = 8 * t;
    return (e >= 0 && e <= 8 * kMaxWholePower && e == std::floor(e)) ? static_cast<int>(e) : -1;
}

// Inputs: the term list, a term of the pure-fluid form with its weighted
// coefficient. Outputs: the term added to the list, or its coefficient added
// to the term of the same d, t and c already there.
void add_pure_term(GergGas &gas, double n, int d, double t, int c) {
    for (int k = 0; k < gas.term_count; ++k) {
        GergTerm &e = gas.terms[k];
        if (e.kind == 0 && e.d == d && e.t == t && e.c == c) {
            e.n += n;
            return;
        }
    }
    gas.terms[gas.term_count++] = GergTerm{n, t, d, c, 0, eighths_of(t), 0, 0, 0, 0, 1};
}

// Inputs: the characterized terms. Outputs: the groups of terms with the
// same density dependence (see GergGroup), ordered kind 0 with c = 0, kind 0
// with c > 0, kind 1 (each in the order of its first term), and the
// distinct exponential factors of the kind 1 groups; the terms reordered
// group by group (keeping their order within a group), and the distinct t
// of the terms whose tau^t takes an exponential.
void group_terms(GergGas &gas) {
    gas.group_count = gas.plain_groups = gas.pure_groups = gas.max_c = gas.factor_count = 0;
    gas.power_count = 0;
    gas.group_first[0] = 0;
    int group_of[kGergPureTermCount + kGergDepartureTermCount];
    for (int category = 0; category < 3; ++category) {
        int first = gas.group_count;
        for (int k = 0; k < gas.term_count; ++k) {
            const GergTerm &t = gas.terms[k];
            if ((t.kind == 1 ? 2 : t.c == 0 ? 0 : 1) != category) continue;
            int g = first;
            while (g < gas.group_count) {
                const GergGroup &e = gas.groups[g];
                if (e.d == t.d && e.c == t.c && e.eta == t.eta && e.epsilon == t.epsilon && e.beta == t.beta &&
                    e.gamma == t.gamma)
                    break;
                ++g;
            }
            if (g == gas.group_count) {
                int factor = -1;
                if (t.kind == 1) {
                    for (int f = 0; f < gas.factor_count && factor < 0; ++f) {
                        const GergGroup &e = gas.groups[gas.factor_group[f]];
                        if (e.eta == t.eta && e.epsilon == t.epsilon && e.beta == t.beta && e.gamma == t.gamma)
                            factor = f;
                    }
                    if (factor < 0) {
                        factor = gas.factor_count++;
                        gas.factor_group[factor] = g;
                    }
                }
                gas.groups[gas.group_count++] =
                    GergGroup{t.d, t.c, t.kind, factor, t.eta, t.epsilon, t.beta, t.gamma, t.limit};
                if (t.c > gas.max_c) gas.max_c = t.c;
            }
            group_of[k] = g;
        }
        if (category == 0) gas.plain_groups = gas.group_count;
        if (category == 1) gas.pure_groups = gas.group_count;
    }
    GergTerm by_group[kGergPureTermCount + kGergDepartureTermCount];
    int n = 0;
    for (int g = 0; g < gas.group_count; ++g) {
        for (int k = 0; k < gas.term_count; ++k)
            if (group_of[k] == g) by_group[n++] = gas.terms[k];
        gas.group_first[g + 1] = n;
    }
    for (int k = 0; k < n; ++k) {
        GergTerm &t = gas.terms[k] = by_group[k];
        gas.power_of[k] = -1;
        if (t.eighths >= 0) continue;
        int i = 0;
        while (i < gas.power_count && gas.powers[i] != t.t) ++i;
        if (i == gas.power_count) gas.powers[gas.power_count++] = t.t;
        gas.power_of[k] = i;
    }
}

// Per group at one temperature, over its terms: the sums of n tau^t (n),
// t n tau^t (nt), t (t - 1) n tau^t (ntt) and |n tau^t| (nabs).
struct AtTemperature {
    double n[kGergPureTermCount + kGergDepartureTermCount];
    double nt[kGergPureTermCount + kGergDepartureTermCount];
    double ntt[kGergPureTermCount + kGergDepartureTermCount];
    double nabs[kGergPureTermCount + kGergDepartureTermCount];
};

void at_temperature(const GergGas &gas, double t, AtTemperature &a) {
    double tau = gas.t_r / t, log_tau = std::log(tau);
    double whole[kMaxWholePower + 1], eighth[8];  // tau^k, tau^(j/8)
    whole[0] = eighth[0] = 1;
    for (int k = 1; k <= kMaxWholePower; ++k) whole[k] = whole[k - 1] * tau;
    eighth[1] = std::sqrt(std::sqrt(std::sqrt(tau)));
    eighth[2] = std::sqrt(std::sqrt(tau));
    eighth[3] = eighth[2] * eighth[1];
    eighth[4] = std::sqrt(tau);
    eighth[5] = eighth[4] * eighth[1];
    eighth[6] = eighth[4] * eighth[2];
    eighth[7] = eighth[4] * eighth[3];
    double power[kGergPureTermCount + kGergDepartureTermCount];  // tau^t of the other t
    for (int i = 0; i < gas.power_count; ++i) power[i] = std::exp(gas.powers[i] * log_tau);
    for (int g = 0; g < gas.group_count; ++g) {
        double n = 0, nt = 0, ntt = 0, nabs = 0;
        for (int k = gas.group_first[g]; k < gas.group_first[g + 1]; ++k) {
            const GergTerm &term = gas.terms[k];
            double tau_t = term.eighths >= 0 ? whole[term.eighths >> 3] * eighth[term.eighths & 7]
                                             : power[gas.power_of[k]];
            double v = term.n * tau_t;
            n += v;
            nt += term.t * v;
            ntt += term.t * (term.t - 1) * v;
            nabs += std::fabs(v);
        }
        a.n[g] = n;
        a.nt[g] = nt;
        a.ntt[g] = ntt;
        a.nabs[g] = nabs;
    }
}

// The serial of the next characterized gas.
std::atomic<unsigned long long> next_serial{1};

// The sums at the last temperature this thread evaluated, and for which gas.
struct TemperatureCache {
    unsigned long long serial = 0;
    double t = 0;
    AtTemperature a;
};

// Inputs: a gas, t (K). Outputs: the sums of at_temperature, from this thread's
// cache when its gas and t (bit for bit) are the same. The reference holds
// until the next call on this thread.
const AtTemperature &temperature_sums(const GergGas &gas, double t) {
    thread_local TemperatureCache cache;
    if (gas.serial == 0 || cache.serial != gas.serial || std::memcmp(&cache.t, &t, sizeof t) != 0) {
        cache.serial = 0;  // nothing valid while it is being filled
        at_temperature(gas, t, cache.a);
        cache.serial = gas.serial;
        cache.t = t;
    }
    return cache.a;
}

// The bounds over every pure-fluid and departure term that RootSums needs
// (see residual_at): the largest d, the largest c of the terms exp(-delta^c)
// (q = d - c delta^c, q' = -c^2 delta^c, q'' = -c^3 delta^c), the largest
// eta, |eta epsilon| and |beta| of the departure exponential terms
// (|q| + |q'| + |q''| <= d + 14 eta delta^2 + 6 |eta epsilon| delta
// + 3 |beta| delta), and the largest temperature weight |t| (|t| + 1) (of
// a10: t, a20: t (t + 1), a11: t, cv: t (t - 1)).
struct TermBounds {
    double d, eta, eta_epsilon, beta, weight;
    int c;
};

TermBounds term_bounds() {
    TermBounds b{0, 0, 0, 0, 0, 0};
    auto weight = [&](double t) { b.weight = std::fmax(b.weight, std::fabs(t) * (std::fabs(t) + 1)); };
    for (const PureTerm &term : kPureTerms) {
        b.d = std::fmax(b.d, term.d);
        if (term.c > b.c) b.c = term.c;
        weight(term.t);
    }
    for (const DepartureTerm &term : kDepartureTerms) {
        b.d = std::fmax(b.d, term.d);
        b.eta = std::fmax(b.eta, std::fabs(term.eta));
        b.eta_epsilon = std::fmax(b.eta_epsilon, std::fabs(term.eta * term.epsilon));
        b.beta = std::fmax(b.beta, std::fabs(term.beta));
        weight(term.t);
    }
    return b;
}

const TermBounds kTermBounds = term_bounds();

// Inputs: the temperature sums, the gas, rho (mol/dm3), sums (written when
// kRootSums).
// Outputs: the residual derivatives, from the sums of each group's delta and
// tau derivatives; with kDensityOnly, a01 and a02 alone (the density solve's
// p and dp/drho), the others 0. With kRootSums, also the RootSums of the
// root check; a01 and a02 are the same numbers either way.
template <bool kDensityOnly, bool kRootSums = false>
Residual residual_at(const AtTemperature &a, const GergGas &gas, double rho, RootSums *sums = nullptr) {
    double delta = rho / gas.rho_r;
    double dpow[kMaxDensityPower + 1];
    dpow[0] = 1;
    for (int d = 1; d <= kMaxDensityPower; ++d) dpow[d] = dpow[d - 1] * delta;
    double expc[kMaxExpPower + 1];  // exp(-delta^c)
    expc[0] = 1;
    for (int c = 1; c <= gas.max_c; ++c) expc[c] = std::exp(-dpow[c]);
    double factor[kGergDepartureTermCount];  // the kind 1 exponential factors
    for (int f = 0; f < gas.factor_count; ++f) {
        const GergGroup &g = gas.groups[gas.factor_group[f]];
        double de = delta - g.epsilon;
        factor[f] = std::exp(-g.eta * de * de - g.beta * (delta - g.gamma));
    }

    // ar and delta ar_d, delta^2 ar_dd, tau ar_t, tau^2 ar_tt, delta tau ar_dt.
    double ar = 0, ad = 0, add = 0, at = 0, att = 0, adt = 0;
    double cv = 0, size = 0;  // the RootSums' cv and F
    // A group's delta^d times its exponential factor g, with q = delta f_d / f
    // and q2 = delta^2 f_dd / f.
    auto add_group = [&](int k, double g, double q, double q2) {
        double f = a.n[k] * g;
        ad += f * q;
        add += f * q2;
        if (kRootSums) {
            cv += a.ntt[k] * g;
            size += a.nabs[k] * g;
        }
        if (kDensityOnly) return;
        double ft = a.nt[k] * g;
        ar += f;
        at += ft;
        att += a.ntt[k] * g;
        adt += ft * q;
    };
    for (int k = 0; k < gas.plain_groups; ++k) {
        double d = gas.groups[k].d;
        add_group(k, dpow[gas.groups[k].d], d, d * (d - 1));
    }
    for (int k = gas.plain_groups; k < gas.pure_groups; ++k) {
        const GergGroup &gr = gas.groups[k];
        double d = gr.d, dc = dpow[gr.c];
        double q = d - gr.c * dc;
        add_group(k, dpow[gr.d] * expc[gr.c], q, q * (q - 1) - gr.c * gr.c * dc);
    }
    for (int k = gas.pure_groups; k < gas.group_count; ++k) {
        const GergGroup &gr = gas.groups[k];
        double d = gr.d, de = delta - gr.epsilon;
        double q = d - 2 * gr.eta * delta * de - gr.beta * delta;
        add_group(k, dpow[gr.d] * factor[gr.factor], q, q * q - d - 2 * gr.eta * delta * delta);
    }
    // Every group's delta^d and factor are positive, so F over the groups is
    // the sum of |f| over the terms, and M and W bound each term as before;
    // a group's n rounds by at most its term count (16 at most) times epsilon
    // of its nabs, well inside root_proven_stable's round-off allowance.
    if (kRootSums) {
        const TermBounds &b = kTermBounds;
        double m = 14 * b.eta * delta * delta + (6 * b.eta_epsilon + 3 * b.beta) * delta;
        for (int c = 1; c <= b.c; ++c) m = std::fmax(m, (c + c * c + c * c * c) * dpow[c]);
        *sums = RootSums{1 + 2 * ad + add, cv, size, 1 + b.d + m, b.weight};
    }
    return Residual{ar, ad, add, -at, att + 2 * at, -adt};
}

}  // namespace

GergGas gerg_gas(const Composition &x) {
    GergGas gas;
    gas.x = x;
    gas.serial = 0;
    gas.term_count = 0;
    group_terms(gas);
    if (!valid_fractions(x)) {
        gas.status = EosStatus::invalid_composition;
        gas.molar_mass = gas.rho_r = gas.t_r = kNaN;
        return gas;
    }
    gas.status = EosStatus::ok;
    const double *f = x.x;

    // Reducing functions: the i = j terms, then twice each pair i < j
    // (beta_ji = 1 / beta_ij, so the two orders are equal).
    double v_r = 0, t_r = 0, molar_mass = 0;
    for (int i = 0; i < kComponentCount; ++i) {
        if (f[i] == 0) continue;
        const Component &c = kComponents[i];
        molar_mass += f[i] * c.molar_mass;
        v_r += f[i] * f[i] / c.rho_c;
        t_r += f[i] * f[i] * c.t_c;
    }
    for (const ReducingPair &p : kReducingPairs) {
        double xi = f[p.i], xj = f[p.j];
        if (xi == 0 || xj == 0) continue;
        const Component &ci = kComponents[p.i], &cj = kComponents[p.j];
        double vc = std::cbrt(1 / ci.rho_c) + std::cbrt(1 / cj.rho_c);
        v_r += 2 * xi * xj * p.beta_v * p.gamma_v * (xi + xj) / (p.beta_v * p.beta_v * xi + xj) *
               (vc * vc * vc / 8);
        t_r += 2 * xi * xj * p.beta_t * p.gamma_t * (xi + xj) / (p.beta_t * p.beta_t * xi + xj) *
               std::sqrt(ci.t_c * cj.t_c);
    }
    gas.molar_mass = molar_mass;
    gas.rho_r = 1 / v_r;
    gas.t_r = t_r;

    // Pure-fluid terms weighted by x_i, folded by their (d, t, c).
    for (int i = 0; i < kComponentCount; ++i) {
        if (f[i] == 0) continue;
        const Component &c = kComponents[i];
        for (int k = c.first; k < c.first + c.count; ++k) {
            const PureTerm &t = kPureTerms[k];
            add_pure_term(gas, f[i] * t.n, t.d, t.t, t.c);
        }
    }
    // Departure functions weighted by the sum of x_i x_j F_ij over the pairs
    // that use them.
    double weight[sizeof kDepartureFunctions / sizeof kDepartureFunctions[0]] = {};
    for (const DeparturePair &p : kDeparturePairs) weight[p.function] += f[p.i] * f[p.j] * p.f;
    int function = 0;
    for (const DepartureFunction &fn : kDepartureFunctions) {
        double w = weight[function++];
        if (w == 0) continue;
        for (int k = fn.first; k < fn.first + fn.count; ++k) {
            const DepartureTerm &t = kDepartureTerms[k];
            if (k - fn.first < fn.n_pol)
                gas.terms[gas.term_count++] = GergTerm{w * t.n, t.t, t.d, 0, 0, eighths_of(t.t), 0, 0, 0, 0, 1};
            else
                gas.terms[gas.term_count++] =
                    GergTerm{w * t.n, t.t, t.d, 0, 1, eighths_of(t.t), t.eta, t.epsilon, t.beta, t.gamma,
                             std::exp(-t.eta * t.epsilon * t.epsilon + t.beta * t.gamma)};
        }
    }
    group_terms(gas);
    gas.serial = next_serial.fetch_add(1);
    return gas;
}

namespace {

// B = (1 / rho_r) times the limit of ar / delta: the groups with d = 1, at
// delta = 0.
Virial virial_at(const GergGas &gas, const AtTemperature &a) {
    double b = 0, t_dbdt = 0;
    for (int k = 0; k < gas.group_count; ++k) {
        const GergGroup &g = gas.groups[k];
        if (g.d != 1) continue;
        b += a.n[k] * g.limit;
        t_dbdt -= a.nt[k] * g.limit;
    }
    return Virial{b / gas.rho_r, t_dbdt / gas.rho_r};
}

// The state at (t, p) from the temperature sums at t (t, p needing a solve).
EosState state_at(const GergGas &gas, const AtTemperature &a, double t, double p) {
    const double rt = kR * t;
    return state_on_gas_branch(
        t, rt, p, virial_at(gas, a).b, gas.rho_r,
        [&](double rho, RootSums *sums) {
            return sums ? residual_at<true, true>(a, gas, rho, sums) : residual_at<true>(a, gas, rho);
        },
        [&](double rho) {
            return check_root(kR, t, rho, gas.molar_mass, residual_at<false>(a, gas, rho),
                              [&] { return ideal_gas_cv_over_r(gas.x, t, kGergIdealGasConstant / kR); });
        });
}

// The properties at (t, rho) from the temperature sums at t.
Properties properties_at(const GergGas &gas, const AtTemperature &a, double t, double rho) {
    return properties_from(kR, t, rho, gas.molar_mass, residual_at<false>(a, gas, rho),
                           ideal_gas_cv_over_r(gas.x, t, kGergIdealGasConstant / kR), virial_at(gas, a));
}

}  // namespace

Virial gerg_virial(const GergGas &gas, double t) { return virial_at(gas, temperature_sums(gas, t)); }

Residual gerg_residual(const GergGas &gas, double t, double rho) {
    return residual_at<false>(temperature_sums(gas, t), gas, rho);
}

EosState gerg_state(const GergGas &gas, double t, double p) {
    EosState settled;
    if (state_without_solve(gas.status, t, p, settled)) return settled;
    return state_at(gas, temperature_sums(gas, t), t, p);
}

Properties gerg_properties_at_density(const GergGas &gas, double t, double rho) {
    return properties_at(gas, temperature_sums(gas, t), t, rho);
}

// The state's solve and its properties share the temperature sums.
Properties gerg_properties(const GergGas &gas, double t, double p) {
    EosState settled;
    if (state_without_solve(gas.status, t, p, settled))
        return properties_at_state(settled, gas.molar_mass,
                                   [&](double rho) { return gerg_properties_at_density(gas, t, rho); });
    const AtTemperature &a = temperature_sums(gas, t);
    return properties_at_state(state_at(gas, a, t, p), gas.molar_mass,
                               [&](double rho) { return properties_at(gas, a, t, rho); });
}

RangeCheck gerg_range(double t, double p) {
    return worse_range(classify_range("temperature", "K", t, 90, 450, 60, 700),
                       classify_range("pressure", "kPa", p, 0, 35000, 0, 70000));
}

}  // namespace core
}  // namespace ductrix

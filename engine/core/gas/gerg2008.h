// gerg2008.h - Z, density and the caloric properties of a gas given by its
// composition (21 components, any proportions, 0 to 100 % hydrogen included)
// by the GERG-2008 equation of state (Kunz and Wagner 2012; AGA Report No. 8
// Part 2; ISO 20765-2).
//
// Two stages:
//   1. Characterization, once per gas: gerg_gas computes the reducing
//      density and temperature and folds the mole fractions into the
//      coefficients of the pure-fluid and departure terms (a GergGas), so a
//      state evaluates each distinct term once, whatever the number of
//      components. The terms are then grouped by their density dependence
//      (the same d and exponential factor): per temperature, a group's
//      coefficients times tau^t are summed once, and an evaluation at a
//      density costs one product per group, not per term, and one
//      exponential per distinct exponential factor.
//   2. Per state (T, p): gerg_state gives Z and the molar density on the gas
//      branch; gerg_properties adds cv, cp, the isentropic exponent, the
//      speed of sound and the Joule-Thomson coefficient.
// A failed density solve or an unstable root is a status, never an ideal-gas
// answer. The method's range is a separate classification (gerg_range).
//
// Pure functions of their arguments, no I/O. The sums that depend on the
// temperature alone are kept per thread for the last gas and temperature
// (solve_many's rows share theirs): the same numbers as computed afresh, so
// no answer depends on what was evaluated before. A GergGas is not to be
// changed after gerg_gas made it.
#ifndef DUCTRIX_CORE_GERG2008_H
#define DUCTRIX_CORE_GERG2008_H

#include "gas/helmholtz.h"

namespace ductrix {
namespace core {

// Gas constant of the method (J/(mol K) = kPa dm3/(mol K)).
const double kGergGasConstant = 8.314472;
// Gas constant the ideal-gas heat capacities were fitted with.
const double kGergIdealGasConstant = 8.31451;

// Upper bounds of the folded term lists: every pure-fluid term and every
// departure-function term.
const int kGergPureTermCount = 304;
const int kGergDepartureTermCount = 62;

// A term of the mixture's residual Helmholtz energy:
// n delta^d tau^t exp(-delta^c) (c = 0: no exponential; kind 0), or
// n delta^d tau^t exp(-eta (delta - epsilon)^2 - beta (delta - gamma))
// (kind 1), n carrying the mole fractions.
struct GergTerm {
    double n, t;
    int d, c;
    int kind;     // 0 pure-fluid form, 1 departure exponential form
    int eighths;  // 8 t where t is a multiple of 1/8 in [0, 30] (every pure-fluid term), else -1
    double eta, epsilon, beta, gamma;
    double limit; // the exponential factor at delta = 0: 1, or exp(-eta epsilon^2 + beta gamma)
};

// A group of terms sharing their density dependence: delta^d exp(-delta^c)
// (kind 0) or delta^d exp(-eta (delta - epsilon)^2 - beta (delta - gamma))
// (kind 1). Per temperature the group's terms add up to
// (sum of n tau^t) delta^d times that factor.
struct GergGroup {
    int d, c;
    int kind;
    int factor;   // kind 1: the index of its exponential factor among the gas's distinct ones
    double eta, epsilon, beta, gamma;
    double limit; // the exponential factor at delta = 0
};

// The characterized gas.
struct GergGas {
    EosStatus status;      // ok, or invalid_composition (fractions negative, not finite or
                           // not summing to 1 within 1e-10)
    unsigned long long serial;  // a number of its own for each characterization (0: none),
                           // which keys the per-thread cache of the sums at one temperature
    Composition x;         // mole fractions
    double molar_mass;     // g/mol, with the method's molar masses
    double rho_r;          // mol/dm3, reducing density: delta = rho / rho_r
    double t_r;            // K, reducing temperature: tau = t_r / T
    int term_count;        // terms in use, by group (each group's in the order they were folded)
    GergTerm terms[kGergPureTermCount + kGergDepartureTermCount];
    int power_of[kGergPureTermCount + kGergDepartureTermCount];  // for a term with eighths < 0,
                           // the index of its t among the distinct such t (powers)
    int power_count;       // distinct t of the terms with eighths < 0
    double powers[kGergPureTermCount + kGergDepartureTermCount];  // those t
    int group_first[kGergPureTermCount + kGergDepartureTermCount + 1];  // each group's first term
    int group_count;       // groups in use, ordered: kind 0 with c = 0, kind 0 with
                           // c > 0, then kind 1
    int plain_groups;      // groups of kind 0 with c = 0
    int pure_groups;       // groups of kind 0
    int max_c;             // largest c of a group (0: none)
    int factor_count;      // distinct exponential factors of the kind 1 groups
    int factor_group[kGergDepartureTermCount];  // a kind 1 group of each factor
    GergGroup groups[kGergPureTermCount + kGergDepartureTermCount];
};

// Inputs: mole fractions (summing to 1: see check_composition for the
// policy on percentages).
// Outputs: the characterized gas; status invalid_composition leaves every
// computed number NaN and no terms.
GergGas gerg_gas(const Composition &x);

// Inputs: a characterized gas, t (K).
// Outputs: the second virial coefficient B (dm3/mol) and T dB/dT at t.
Virial gerg_virial(const GergGas &gas, double t);

// Inputs: a characterized gas, t (K), rho (mol/dm3, >= 0).
// Outputs: the residual Helmholtz energy and its derivatives at (t, rho).
Residual gerg_residual(const GergGas &gas, double t, double rho);

// Inputs: a characterized gas, t (K), p (kPa absolute).
// Outputs: Z and the molar density (mol/dm3) on the gas branch; p = 0 gives
// rho = 0 and Z = 1. Refused: an invalid gas or state, no root on the gas
// branch (a root past its end included: see state_on_gas_branch), or a root
// that is not a stable state (dp/drho, cv, cp or w^2 not positive), as the
// properties refuse it.
EosState gerg_state(const GergGas &gas, double t, double p);

// Inputs: a characterized gas, t (K), p (kPa absolute).
// Outputs: every property at the state of gerg_state, refused as it is.
Properties gerg_properties(const GergGas &gas, double t, double p);

// Inputs: a characterized gas, t (K), rho (mol/dm3). Outputs: the same at a
// given density, with no solve.
Properties gerg_properties_at_density(const GergGas &gas, double t, double rho);

// Inputs: t (K), p (kPa absolute).
// Outputs: the range class: normal in 90-450 K up to 35 MPa, expanded in
// 60-700 K up to 70 MPa, otherwise outside (any composition is in range).
RangeCheck gerg_range(double t, double p);

}  // namespace core
}  // namespace ductrix

#endif

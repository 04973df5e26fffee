// aga8_detail.h - Z, density and the caloric properties of a gas given by its
// composition (21 components), by the AGA8 DETAIL equation of state (AGA
// Report No. 8 Part 1, 2017: the 1994 DETAIL characterization, and the
// GERG-2008 ideal-gas heat capacities for the caloric properties).
//
// Two stages, as for GROSS (aga8_gross.h):
//   1. Characterization, once per gas: detail_gas computes the mixture's
//      size and energy parameters and the composition factors of the 58
//      terms (a DetailGas).
//   2. Per state (T, p): detail_state gives Z and the molar density on the
//      gas branch; detail_properties adds cv, cp, the isentropic exponent,
//      the speed of sound and the Joule-Thomson coefficient.
// A failed density solve or an unstable root is a status, never an ideal-gas
// answer. The method's range is a separate classification (detail_range).
//
// Pure functions of their arguments: no state, no I/O.
#ifndef DUCTRIX_CORE_AGA8_DETAIL_H
#define DUCTRIX_CORE_AGA8_DETAIL_H

#include "gas/helmholtz.h"

namespace ductrix {
namespace core {

// Gas constant of the method (J/(mol K) = kPa dm3/(mol K)).
const double kDetailGasConstant = 8.31451;
const int kDetailTermCount = 58;

// The characterized gas.
struct DetailGas {
    EosStatus status;       // ok, or invalid_composition (fractions negative, not finite
                            // or not summing to 1 within 1e-10)
    Composition x;          // mole fractions
    double molar_mass;      // g/mol, with the method's molar masses
    double k3;              // dm3/mol, the mixture size parameter K^3: D = K^3 rho
    double bhat[18];        // dm3/mol (times K^u_n), composition factor of the second virial
                            // coefficient's term n = 1..18 (index n - 1)
    double cstar[kDetailTermCount];  // C*_n of terms n = 13..58 (index n - 1; 0 below 13)
};

// Inputs: mole fractions (summing to 1: see check_composition for the
// policy on percentages).
// Outputs: the characterized gas; status invalid_composition leaves every
// computed number NaN.
DetailGas detail_gas(const Composition &x);

// Inputs: a characterized gas, t (K).
// Outputs: the second virial coefficient B (dm3/mol) and T dB/dT at t.
Virial detail_virial(const DetailGas &gas, double t);

// Inputs: a characterized gas, t (K), rho (mol/dm3, >= 0).
// Outputs: the residual Helmholtz energy and its derivatives at (t, rho).
Residual detail_residual(const DetailGas &gas, double t, double rho);

// Inputs: a characterized gas, t (K), p (kPa absolute).
// Outputs: Z and the molar density (mol/dm3) on the gas branch; p = 0 gives
// rho = 0 and Z = 1. Refused: an invalid gas or state, no root on the gas
// branch (a root past its end included: see state_on_gas_branch), or a root
// that is not a stable state (dp/drho, cv, cp or w^2 not positive), as the
// properties refuse it.
EosState detail_state(const DetailGas &gas, double t, double p);

// Inputs: a characterized gas, t (K), p (kPa absolute).
// Outputs: every property at the state of detail_state, refused as it is.
Properties detail_properties(const DetailGas &gas, double t, double p);

// Inputs: a characterized gas, t (K), rho (mol/dm3). Outputs: the same at a
// given density, with no solve.
Properties detail_properties_at_density(const DetailGas &gas, double t, double rho);

// Inputs: a characterized gas, t (K), p (kPa absolute).
// Outputs: the range class of the state: normal when the composition is in
// the method's normal range and (t, p) in 265-335 K, 0-12 MPa; expanded when
// the composition is in the expanded range and (t, p) in 144-477 K,
// 0-140 MPa; otherwise outside. The first item (component or group in
// mol %, relative density, temperature, pressure) of the worst class is
// named. Upper bounds the method states as "dew point" are not checked.
RangeCheck detail_range(const DetailGas &gas, double t, double p);

// The same in two steps, for a gas whose composition is classified once:
// the composition and relative density of a gas, then a state with that
// class of its composition.
RangeCheck detail_composition_range(const DetailGas &gas);
RangeCheck detail_state_range(const RangeCheck &composition, double t, double p);

}  // namespace core
}  // namespace ductrix

#endif

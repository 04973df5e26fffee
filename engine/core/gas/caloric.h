// caloric.h - the molar enthalpy and entropy of a gas given by its
// composition, by its method (AGA8 DETAIL or GERG-2008), and the temperature
// at a pressure and an enthalpy (isenthalpic throttling: a regulator's outlet)
// or an entropy (isentropic compression: a compressor's ideal discharge).
//
// From the Helmholtz energy a = R T (alpha0 + alphar) (helmholtz.h):
//   h = R T (1 + A01 - I1 - A10)              J/mol   (u + p / rho, p / rho = R T Z)
//   s = -R (I1 + A10 + I0 + A00)              J/(mol K)
// with I0 = alpha0 and I1 = T dalpha0/dT of the method's ideal-gas part (the
// GERG-2008 heat capacities, fitted with R* = 8.31451, times R* / R for
// GERG-2008; with R = 8.31451 for DETAIL) and A00, A01, A10 the residual
// derivatives. Reference state: the ideal gas at 298.15 K and 101.325 kPa has
// h = 0 and s = 0.
//
// Pure functions of their arguments: no state, no I/O.
#ifndef DUCTRIX_CORE_CALORIC_H
#define DUCTRIX_CORE_CALORIC_H

#include "gas/composed_gas.h"

namespace ductrix {
namespace core {

// Every property at one state, with the energies and the two pressure
// derivatives a march along a pipe needs.
struct Caloric {
    Properties props;  // the same numbers composed_properties gives, bit for bit
    double enthalpy;   // J/mol
    double entropy;    // J/(mol K); +infinity at p = 0
    double dpdrho;     // kPa dm3/mol, (dp/drho) at constant T
    double dpdt;       // kPa/K, (dp/dT) at constant rho
};

// Inputs: a composed gas, t (K), rho (mol/dm3, >= 0).
// Outputs: every property at (t, rho), with no density solve; the status is
// properties_from's (unstable_root where dp/drho, cv, cp or w^2 is not
// positive).
Caloric caloric_at_density(const ComposedGas &gas, double t, double rho);

// Inputs: a composed gas, t (K), p (kPa absolute).
// Outputs: every property at the gas-branch state of (t, p), refused as
// composed_state refuses it (NaN energies).
Caloric caloric_properties(const ComposedGas &gas, double t, double p);

// The temperature bounds of the solves below: a target outside
// [h(kCaloricMinTemperature), h(kCaloricMaxTemperature)] at the pressure is
// refused as invalid_state.
const double kCaloricMinTemperature = 20;    // K
const double kCaloricMaxTemperature = 3000;  // K

// A temperature at a pressure and a target energy.
struct CaloricSolve {
    EosStatus status;  // ok; invalid_state (a target or pressure not finite, p not positive, the
                       // root outside the temperature bounds); the refusal of the states at and
                       // below the root (no_gas_root, unstable_root: no stable gas state has that
                       // energy at that pressure); no_convergence
    double t;          // K; NaN unless ok
    Caloric state;     // the state at t (the last evaluated state otherwise)
    int evaluations;
};

// Inputs: a composed gas, p (kPa absolute, > 0), h (J/mol), t_guess (K, a
// start: the inlet temperature of a throttle, say).
// Outputs: T with h(T, p) = h. h rises with T at constant p (dh/dT = cp > 0
// on the gas branch): Newton's method in T with the step cp gives, inside a
// bracket that a refused state bounds from below (states that are not gas
// lie below the gas at a pressure), stopped when a step is below 1e-9 of
// T (the energy then matches to about 1e-9 cp T).
CaloricSolve temperature_at_enthalpy(const ComposedGas &gas, double p, double h, double t_guess);

// The same for the entropy s (J/(mol K)), ds/dT = cp / T at constant p:
// the isentropic path's temperature.
CaloricSolve temperature_at_entropy(const ComposedGas &gas, double p, double s, double t_guess);

}  // namespace core
}  // namespace ductrix

#endif

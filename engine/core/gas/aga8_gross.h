// aga8_gross.h - compressibility factor and molar density of natural gas by
// the AGA8 GROSS equation of state (2017 form), input methods 1 and 2.
//
// The gas is three components: an equivalent hydrocarbon CH (all the
// hydrocarbons, described by its molar ideal gross heating value HCH),
// nitrogen and carbon dioxide. The equation of state is the virial series
// Z = 1 + B(T) rho + C(T) rho^2.
//
// Two stages:
//   1. Characterization, once per gas: gross_method1 (relative density,
//      volumetric heating value, CO2) or gross_method2 (relative density, N2,
//      CO2) iterates on the gas's own Z at the reference conditions and
//      returns a GrossGas, the characterized gas with everything the state
//      evaluation needs precomputed.
//   2. State evaluation, per (T, P): gross_state returns Z and the molar
//      density on the gas branch of the equation of state.
//
// Every failure is a GrossStatus in the result; numbers are never used as
// error markers (a failed result carries NaN in its numbers). The method's
// range is a separate check (gross_gas_range, gross_state_range), to be made
// before the results are used.
//
// Pure functions of their arguments: no state, no I/O.
#ifndef DUCTRIX_CORE_AGA8_GROSS_H
#define DUCTRIX_CORE_AGA8_GROSS_H

namespace ductrix {
namespace core {

// Reference conditions of the characterization inputs.
struct GrossReference {
    double th;  // K, combustion temperature at which the heating value is stated
    double td;  // K, metering temperature: of the volume of the heating value and of the relative density
    double pd;  // kPa absolute, metering pressure: the same two uses
};

// ductrix's base: 15 degrees C and 101.325 kPa for the combustion, the
// heating value's volume and the relative density alike.
const GrossReference kGrossStandardReference = {288.15, 288.15, 101.325};

// The characterization stops when two successive Z at (td, pd) differ by less
// than this, or after kGrossCharacterizationPassCap passes. A looser test
// (1e-7) leaves Z at pipeline pressures off by up to 1e-7 relative, because
// the iteration converges linearly.
const double kGrossCharacterizationTolerance = 1e-11;
const int kGrossCharacterizationPassCap = 20;

// Outcome of a characterization or a state evaluation.
enum class GrossStatus : int {
    ok = 0,
    // Characterization.
    invalid_reference,          // th, td or pd not a positive finite number
    invalid_relative_density,   // relative density not above 1e-15, or not finite
    invalid_heating_value,      // method 1: heating value not above 1e-15, or not finite
    invalid_composition,        // a given mole fraction negative or NaN, or N2 + CO2 >= 1
    negative_nitrogen,          // method 1: N2 came out negative on some pass: the heating
                                // value is too high for the relative density and CO2
    invalid_hydrocarbon,        // HCH not a positive finite number: too many inerts for the
                                // relative density (method 2) or no hydrocarbon left (method 1)
    not_converged,              // the characterization missed its stop test in the pass cap
    // Characterization (at td) or state (at T): the mixture coefficients.
    hydrocarbon_too_light,      // B of CH is positive (B_CH B_CO2 < 0): HCH too low
    negative_third_virial,      // C of CH or of CO2 is negative: CO2's above 469.054 K,
                                // CH's for a light equivalent hydrocarbon
    // State evaluation.
    invalid_state,              // T not a positive finite number, P negative or NaN
    liquid_like_root,           // P is above the local maximum of P(rho) on the gas branch:
                                // the only root is a liquid-like density beyond the loop
    no_density_root,            // P is above the maximum of P(rho): no positive density at all
    no_convergence,             // the density solve failed (non-finite B or C)
};

// Inputs: a status. Outputs: a short lower-case phrase for it, e.g. "the
// heating value is too high for the relative density and CO2 (negative
// nitrogen)". Static text, never null.
const char *describe(GrossStatus status);

// The characterized gas. status != ok leaves the given inputs and reference
// set and every computed number NaN.
struct GrossGas {
    GrossStatus status;
    GrossReference reference;
    int method;              // 1 or 2
    int passes;              // characterization passes made
    // The gas (inputs of its method and outputs alike).
    double relative_density; // 1, real gas to air at (td, pd)
    double heating_value;    // MJ/m3, real-gas volume at (td, pd), combustion at th
    double x_ch;             // mole fraction of the equivalent hydrocarbon
    double x_n2;             // mole fraction of nitrogen
    double x_co2;            // mole fraction of carbon dioxide
    double hch;              // kJ/mol, molar ideal gross heating value of CH at 298.15 K
    double hn;               // kJ/mol, the same of the mixture, x_ch hch
    double molar_mass;       // g/mol, of the mixture
    double z_ref;            // Z of the gas at (td, pd), two-term virial
    double z_air;            // Z of air at (td, pd), two-term virial
    // Precomputed for the state evaluation: hch squared, the pair weights
    // x1^2, x2^2, x3^2, 2x1x2, 2x1x3, 2x2x3 of B and the triple weights x1^3,
    // x2^3, x3^3, 3x1^2x2, 3x1x2^2, 3x1^2x3, 3x1x3^2, 3x2^2x3, 3x2x3^2,
    // 6x1x2x3 of C (1 = CH, 2 = N2, 3 = CO2).
    double hch2;
    double b_weight[6];
    double c_weight[10];
};

// Inputs: relative density gr (1, real gas to air at ref.td, ref.pd),
// heating value hv (MJ/m3: real-gas volume at ref.td, ref.pd, combustion at
// ref.th), x_co2 (mole fraction), ref (K, K, kPa).
// Outputs: the characterized gas (method 1); x_n2 is an output.
GrossGas gross_method1(double gr, double hv, double x_co2,
                       const GrossReference &ref = kGrossStandardReference);

// Inputs: relative density gr (1, real gas to air at ref.td, ref.pd), x_n2
// and x_co2 (mole fractions), ref (K, K, kPa).
// Outputs: the characterized gas (method 2); heating_value is an output.
GrossGas gross_method2(double gr, double x_n2, double x_co2,
                       const GrossReference &ref = kGrossStandardReference);

// The mixture's virial coefficients at one temperature.
struct GrossVirial {
    GrossStatus status;  // ok, hydrocarbon_too_light, negative_third_virial,
                         // invalid_state (t) or the gas's own failure
    double b;            // dm3/mol
    double c;            // dm6/mol2
};

// Inputs: a characterized gas (its hch and weights), t (K).
// Outputs: B (dm3/mol) and C (dm6/mol2) of the mixture at t; NaN with the
// status when the hydrocarbon's coefficients have no valid combining rule.
// A gas whose status is not ok gives its own status back; t not a positive
// finite number gives invalid_state. With gross_density, lets a caller keep
// B and C of one temperature for many pressures.
GrossVirial gross_virial(const GrossGas &gas, double t);

// Z and molar density at one state.
struct GrossState {
    GrossStatus status;
    double z;        // 1, P / (rho R T); NaN unless ok
    double density;  // mol/dm3 (= kmol/m3); NaN unless ok
};

// Inputs: b (dm3/mol), c (dm6/mol2), t (K), p (kPa absolute).
// Outputs: the root rho of p = rho R t (1 + b rho + c rho^2) on the gas
// branch, that is below the first local maximum of the right-hand side (if it
// has one), and Z = p / (rho R t). p = 0 gives rho = 0 and Z = 1 (the limit).
// Newton's method on ln p against ln(1/rho) from the ideal gas; should it
// leave the gas branch or stall, the bracketed root on the branch.
GrossState gross_density(double b, double c, double t, double p);

// Inputs: a characterized gas, t (K), p (kPa absolute).
// Outputs: Z and molar density (mol/dm3) of the gas at (t, p), or the
// status of the gas, of its coefficients at t or of the density solve.
GrossState gross_state(const GrossGas &gas, double t, double p);

// Mass density (kg/m3) from a state: density (mol/dm3) times molar mass
// (g/mol).
inline double gross_mass_density(const GrossGas &gas, const GrossState &s) {
    return s.density * gas.molar_mass;
}

// The quantities of the method's range.
enum class GrossQuantity : int {
    none = 0,          // everything within range
    relative_density,  // 1
    heating_value,     // MJ/m3 at the gas's reference conditions
    nitrogen,          // mole fraction
    carbon_dioxide,    // mole fraction
    temperature,       // K
    pressure,          // kPa absolute
};

// Inputs: a quantity. Outputs: its name ("relative density", "heating
// value", "nitrogen", "carbon dioxide", "temperature", "pressure"; "" for
// none) and its unit as a message would show it after the bounds ("", "MJ/m3",
// "mole fraction", "K", "kPa").
const char *gross_quantity_name(GrossQuantity q);
const char *gross_quantity_unit(GrossQuantity q);

// The first quantity outside the range, with its value and bounds (both
// inclusive, in the quantity's unit); quantity none when all are inside.
struct GrossRangeCheck {
    GrossQuantity quantity;
    double value, low, high;
    bool in_range() const { return quantity == GrossQuantity::none; }
};

// Inputs: reference conditions (K, K, kPa).
// Outputs: the heating-value range (MJ/m3) of the method at those
// conditions: 477 to 1150 Btu/ft3 at 60 F and 14.73 psia (combustion at
// 60 F), moved to ref by the ideal-gas volume ratio and the combustion
// temperature factor; 17.77 to 42.83 MJ/m3 at the standard reference.
struct GrossBounds {
    double low, high;
};
GrossBounds gross_heating_value_range(const GrossReference &ref);

// Inputs: a characterized gas (its inputs are checked whatever its status;
// the outputs of its method only when the status is ok).
// Outputs: the first of relative density (0.554 to 0.87), heating value (the
// range above), nitrogen (0 to 0.5), carbon dioxide (0 to 0.3) outside its
// range; a NaN is outside. The method's inputs come first, so a gas that
// cannot be characterized is still checked.
GrossRangeCheck gross_gas_range(const GrossGas &gas);

// Inputs: t (K), p (kPa absolute).
// Outputs: temperature (263 to 338 K) or pressure (0 to 12000 kPa) if outside
// its range, else none; a NaN is outside.
GrossRangeCheck gross_state_range(double t, double p);

}  // namespace core
}  // namespace ductrix

#endif

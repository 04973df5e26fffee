// calorific.h - the calorific values, Wobbe index and relative density of a
// gas given by its composition, by ISO 6976:2016 with combustion and metering
// at 15 degC and 101.325 kPa.
//
// The molar calorific values are the standard's ideal ones, summed by mole
// fraction; a volume is the real-gas standard cubic metre of the case's
// method (AGA8 DETAIL or GERG-2008): the method's molar density at 15 degC
// and 101.325 kPa turns kJ/mol into MJ/m3. The relative density is the ratio
// of the real-gas mass densities of the gas and of the standard's dry air,
// both by the same method at the metering conditions.
//
// Pure functions of their arguments: no state, no I/O.
#ifndef DUCTRIX_CORE_CALORIFIC_H
#define DUCTRIX_CORE_CALORIFIC_H

#include "case.h"
#include "gas/helmholtz.h"

namespace ductrix {
namespace core {

// ISO 6976:2016, table of ideal molar calorific values, 15 degC column
// (kJ/mol), in the order of ComponentIndex. Superior: the water formed
// condensed; water's own superior value is its condensation enthalpy.
extern const double kSuperiorMolarCv[kComponentCount];
// Inferior (net): the water formed stays vapour.
extern const double kInferiorMolarCv[kComponentCount];

// ISO 6976:2016's dry air as mole fractions (N2, O2, Ar, CO2; their sum as
// the standard writes them is 1.00004, so they are divided by it) and its
// molar mass (g/mol), and its Z at 15 degC and 101.325 kPa.
Composition iso_dry_air();
const double kIsoAirMolarMass = 28.96546;  // g/mol
const double kIsoAirZ = 0.99958;           // 1, at 15 degC, 101.325 kPa

// Inputs: mole fractions. Outputs: sum x_i Hs_i and sum x_i Hi_i (kJ/mol),
// the ideal molar superior and inferior calorific values of the mixture.
double molar_superior_cv(const Composition &x);
double molar_inferior_cv(const Composition &x);

// Air by a method at the metering conditions (15 degC, 101.325 kPa).
struct AirState {
    EosStatus status;    // ok, or the method's refusal
    double z;            // 1
    double density;      // mol/dm3 (kmol/m3)
    double molar_mass;   // g/mol, with the method's molar masses
};

// Inputs: detail or gerg. Outputs: ISO 6976:2016's dry air at 15 degC and
// 101.325 kPa by that method (characterized and solved at each call: the
// callers that need it ask once per gas).
AirState iso_air_state(ZMethod method);

// The calorific values of a gas, cheap enough to come with every composed
// gas: a sum over the components and a product.
struct Calorific {
    double molar_hs;  // kJ/mol, superior (ideal)
    double molar_hi;  // kJ/mol, inferior (ideal)
    double hhv;       // MJ/m3, superior per real standard m3: molar_hs x density at base
    double lhv;       // MJ/m3, inferior per real standard m3
};

// Inputs: mole fractions, the gas's molar density at 15 degC and 101.325 kPa
// by the case's method (mol/dm3). Outputs: the figures above (kJ/mol x
// kmol/m3 = MJ/m3).
Calorific calorific_values(const Composition &x, double density_base);

struct ComposedGas;

// The quality figures of a composed gas at the metering conditions.
struct GasQuality {
    EosStatus status;         // ok, or the refusal of the gas or of air at base
    Calorific calorific;
    double relative_density;  // 1, real-gas mass density over air's, both by the method
    double wobbe;             // MJ/m3, superior Wobbe index hhv / sqrt(relative_density)
};

// Inputs: a composed gas (composed_gas.h). Outputs: its calorific values,
// its relative density to ISO 6976:2016's dry air (air's density by the
// gas's method) and its Wobbe index; NaN unless status is ok.
GasQuality gas_quality(const ComposedGas &gas);

}  // namespace core
}  // namespace ductrix

#endif

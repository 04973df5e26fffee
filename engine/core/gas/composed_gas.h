// composed_gas.h - the case's gas given by its composition, for the methods
// that take one (AGA8 DETAIL and GERG-2008): the composition checked, the gas
// characterized once by the case's method, its Z at the standard conditions
// (the real volume of a standard cubic metre) and the state at a pressure.
//
// Pure functions of their arguments: no state, no I/O.
#ifndef DUCTRIX_CORE_COMPOSED_GAS_H
#define DUCTRIX_CORE_COMPOSED_GAS_H

#include "case.h"
#include "gas/aga8_detail.h"
#include "gas/calorific.h"
#include "gas/gerg2008.h"

namespace ductrix {
namespace core {

// The gas characterized for one of those methods.
struct ComposedGas {
    ZMethod method;        // ZMethod::detail or ZMethod::gerg
    EosStatus status;      // ok; invalid_composition; or the refusal of Z at base
    Composition x;         // mole fractions
    double molar_mass;     // g/mol, with the method's molar masses
    double sg;             // molar mass over air's 28.9625 g/mol
    double z_base;         // Z at 15 degC and 101.325 kPa by the method: a standard m3 of
                           // the gas holds 1 / z_base ideal standard m3
    double density_base;   // mol/dm3 (kmol/m3), the molar density at 15 degC, 101.325 kPa
    Calorific calorific;   // ISO 6976:2016 calorific values on the method's real standard m3
                           // (NaN unless status is ok); gas_quality (calorific.h) adds the
                           // relative density and the Wobbe index
    RangeCheck composition_range;  // DETAIL: the class of the composition (normal for GERG-2008)
    DetailGas detail;      // characterized when method is detail
    GergGas gerg;          // characterized when method is gerg
};

// Inputs: mole fractions, the method (detail or gerg).
// Outputs: the characterized gas with its Z at base.
ComposedGas compose_gas(const Composition &x, ZMethod method);

// Inputs: a composed gas, t (K), p (kPa absolute).
// Outputs: Z and molar density by its method.
EosState composed_state(const ComposedGas &gas, double t, double p);

// Inputs: a composed gas, t (K), p (kPa absolute).
// Outputs: every property by its method.
Properties composed_properties(const ComposedGas &gas, double t, double p);

// Inputs: a composed gas, t (K), p (kPa absolute).
// Outputs: the range class of the state (and of the composition, for DETAIL).
RangeCheck composed_range(const ComposedGas &gas, double t, double p);

// The method's name in messages: "AGA8 DETAIL" or "GERG-2008".
const char *composed_method_title(ZMethod method);

}  // namespace core
}  // namespace ductrix

#endif

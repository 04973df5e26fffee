// gas.h - compressibility, mean pressure, density and the choking velocity of
// the gas. Pure functions of their arguments.
#ifndef DUCTRIX_CORE_GAS_H
#define DUCTRIX_CORE_GAS_H

#include "case.h"
#include "gas/aga8_gross.h"

namespace ductrix {
namespace core {

// Inputs: press (kPa absolute), tabs (K), sg (air = 1), n2 and co2 (mole %).
// Outputs: the compressibility factor Z by the NX-19 specific-gravity method,
// or 0.0 when the adjusted pressure or temperature is outside the method's
// open range 0 < pi < 4, 0.84 < tau < 1.4. A NaN passes both range tests.
double nx19_z(double press, double tabs, double sg, double n2, double co2);

// The range of NX-19 for one gas, in stored units: Z exists for pressures in
// (0, max_press) kPa absolute and temperatures in (min_tabs, max_tabs) K.
// A composition whose adjustment factors are not positive has no range
// (valid == false).
struct Nx19Range {
    bool valid;
    double max_press;
    double min_tabs, max_tabs;
};
Nx19Range nx19_range(double sg, double n2, double co2);

// Inputs: pu, pd (kPa absolute). Outputs: the mean pipeline pressure (kPa),
// 2/3 (s - pu pd / s) with s = pu + pd; equals pu when pu == pd.
double mean_pressure_by_sum(double pu, double pd);

// Inputs: pu, pd (kPa absolute). Outputs: the mean pipeline pressure (kPa),
// 2/3 (pu^3 - pd^3) / (pu^2 - pd^2); NaN when pu == pd (0/0).
double mean_pressure_by_quotient(double pu, double pd);

// Inputs: press (kPa absolute), tabs (K), zf (compressibility factor).
// Outputs: density (kg/m3), scaled from a fixed base of 0.7636 kg/m3 at
// 101.325 kPa and 288.15 K with base compressibility 0.998.
double fixed_base_density(double press, double tabs, double zf);

// Inputs: the case (its temperature and gas), the method (with the gas
// characterized, for AGA8 GROSS, AGA8 DETAIL and GERG-2008), press (kPa
// absolute). Outputs: Z by the chosen method; 0.0 outside the method's range
// or where it has no value (no gas density, for DETAIL and GERG-2008).
double compressibility(const Case &c, const Options &o, double press);

// The highest pressure (kPa absolute) of the chosen method's range for the
// case's gas: Z exists below it. The methods of a composition answer (naming
// the range class) wherever the gas has a density; their pressure solvers
// search up to kComposedPressureCeiling.
double max_pressure(const Case &c, const Options &o);
const double kComposedPressureCeiling = 1e6;  // kPa absolute

// Inputs: the case's gas (sg, n2 and co2 in mol %, hhv in MJ/m3 at 15 degC
// and 101.325 kPa) and the method. Outputs: the gas characterized for AGA8
// GROSS by method 1 (sg, hhv, co2) or 2 (sg, n2, co2); see aga8_gross.h.
GrossGas characterize_gross(const Case &c, ZMethod method);

// Gas constant (J/(mol K)) and molar mass of air (g/mol).
const double kGasConstant = 8.31451;
const double kMolarMassAir = 28.9625;
// Standard conditions of the flow unit std m3/h: 101.325 kPa, 15 degrees C.
const double kStandardPressure = 101.325;
const double kStandardTemperature = 288.15;

// Inputs: press (kPa absolute), tabs (K), sg, z. Outputs: the density of the
// gas itself (kg/m3), p M / (Z R T) with M = sg times the molar mass of air.
double gas_density(double press, double tabs, double sg, double z);

// Inputs: z, tabs (K), sg. Outputs: the isothermal choking velocity
// sqrt(Z R T / M) (m/s), M = sg times the molar mass of air.
double choking_velocity(double z, double tabs, double sg);

// Inputs: flow (std m3/h), diam (m), press (kPa absolute), tabs (K), z.
// Outputs: the mean gas velocity (m/s) at that pressure; the standard cubic
// metre is taken as ideal gas at the standard conditions above.
double gas_velocity(double flow, double diam, double press, double tabs, double z);

}  // namespace core
}  // namespace ductrix

#endif

// device_laws.h - the laws of a network's devices that are physics: a
// compressor's shaft power and the fuel gas it burns, and a resistor's
// pressure drop, each with the derivatives Newton needs. Stored units (kPa
// abs, std m3/h, K); the gas and its method as a pipe's case gives them.
#ifndef DUCTRIX_CORE_DEVICE_LAWS_H
#define DUCTRIX_CORE_DEVICE_LAWS_H

#include "case.h"

namespace ductrix {
namespace core {

// Isentropic exponent in the compressor power where neither the compressor
// nor the gas method gives one.
const double kIsentropicExponent = 1.3;

struct CompressorPower {
    double kw;                   // shaft power, kW
    double dq, dsuction, ddischarge;  // its derivatives per std m3/h and per kPa
    double kappa;                // the isentropic exponent it was worked with
};

// W = m h / efficiency, m = q rho_std / 3600 kg/s, h = Z R T / M k / (k - 1)
// (r^((k - 1) / k) - 1) kJ/kg with Z and k at suction, R / M in kJ/(kg K):
// the power of flow q (std m3/h) from suction ps to discharge pd (kPa abs).
// k is `own_kappa` (NaN: none), else the gas's isentropic exponent where the
// method knows the gas's heat capacities (a composed gas: AGA8 DETAIL,
// GERG-2008; NX-19, AGA8 GROSS and ideal give Z alone), else
// kIsentropicExponent. standard_density: kg per std m3.
CompressorPower compressor_power(const Case &gas, const Options &o, double own_kappa, double efficiency,
                                 double standard_density, double q, double ps, double pd);

// Fuel gas (std m3/h) per kW of shaft power: kW x 3.6 = MJ/h of work, times
// the heat rate `fuel_rate`, over the heating value `hhv` (MJ per std m3).
double fuel_per_kw(double fuel_rate, double hhv);

// dp = zeta rho v^2 / 2 at inlet conditions = zeta mdot^2 / (2 rho_in A^2) Pa,
// signed as the flow; in kPa, with its derivatives.
struct ResistorDrop {
    double dp, dq, dinlet;  // kPa; per std m3/h; per kPa of the inlet pressure
};

// The pressure drop of a resistor of loss coefficient zeta and diameter
// diam_mm (mm) at flow q (std m3/h, signed) and inlet pressure p_inlet (kPa
// abs). standard_density: kg per std m3.
ResistorDrop resistor_drop(const Case &gas, const Options &o, double zeta, double diam_mm, double standard_density,
                           double q, double p_inlet);

}  // namespace core
}  // namespace ductrix

#endif

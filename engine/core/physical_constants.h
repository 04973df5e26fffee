// physical_constants.h - the physical constants of the pipeline equation and
// the coefficients it takes from them: exact, derived from the constants, or
// the legacy engine's rounded values, which the legacy module keeps.
//
// The pipeline equation in stored units (kPa abs, m, K, std m3/h):
//
//   Q = Cq F D^2.5 sqrt((Pu^2 - Pd^2 - Ce SG dh Pav^2 / (T Z)) / (SG T L Z))
//   Re = Cr Q SG / (eta D)
//
// with F = 2 / sqrt(f) (f the Darcy factor). From the isothermal momentum
// balance dp/dx = -f rho v^2 / (2 D) - rho g dh/dx of an ideal gas at Z, with
// the standard cubic metre an ideal-gas volume at Tb and Pb:
//
//   Cq = (pi / 8) (Tb / Pb) sqrt(R / M_air) x 3600 s/h (Pb in kPa: the kPa of
//        the pressures and the Pa of R T / M cancel to this)
//   Cr = 4 Pb M_air / (pi R Tb 3600)              (Pb in Pa)
//   Ce = 2 g M_air / R
#ifndef DUCTRIX_CORE_PHYSICAL_CONSTANTS_H
#define DUCTRIX_CORE_PHYSICAL_CONSTANTS_H

namespace ductrix {
namespace core {

// Molar gas constant, J/(mol K): exact since the 2019 SI (CODATA 2018).
const double kMolarGasConstant = 8.314462618;
// Molar mass of dry air, kg/mol: the value of the relative density of AGA8
// (28.9625 g/mol), the same the gas methods divide a molar mass by.
const double kAirMolarMass = 28.9625e-3;
// Standard reference conditions of the std m3 (ISO 13443): 15 degC, 101.325 kPa.
const double kBaseTemperature = 288.15;        // K
const double kBasePressure = 101.325;          // kPa
// Standard acceleration of gravity, m/s2 (3rd CGPM, 1901).
const double kStandardGravity = 9.80665;
const double kPi = 3.14159265358979323846;
const double kSecondsPerHour = 3600;

// The coefficients of the pipeline equation (the names above).
struct PipelineCoefficients {
    double flow;          // Cq, std m3/h per (kPa m^2.5 / sqrt(K m))
    double flow_squared;  // Cq^2
    double reynolds;      // Cr, Reynolds number per (std m3/h) x (Pa.s) x m
    double elevation;     // Ce, K/m
};

// Which coefficients a solve uses: exact (from the constants above) or the
// legacy engine's (68081, 0.0004336, 0.0683911), with which every answer
// equals the legacy module's to the last bit.
enum class Constants : int { exact = 0, legacy = 1 };
const int kConstantsCount = 2;
extern const char *const kConstantsNames[kConstantsCount];  // "exact", "legacy"

// The coefficients of a choice; the exact ones are computed once.
const PipelineCoefficients &pipeline_coefficients(Constants which);

}  // namespace core
}  // namespace ductrix

#endif

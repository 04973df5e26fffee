// thermal_march.h - the steady (p, T) march along one pipe: the kernel every
// line, route and network pipe with temperature calls.
//
// Along the pipe (x from the inlet, in the direction of flow, 0 to L):
//
//   momentum  dp/dx = -f rho v |v| / (2 D) - rho g dz/dx - rho v dv/dx
//   energy    dh/dx = -U pi D (T - T_soil) / m - g dz/dx - v dv/dx
//
// with m the mass flow (kg/s), G = m / A the mass flux, v = G / rho, dz/dx =
// deltah / L (a straight profile), f the Darcy factor of the case's friction
// law (AGA or Colebrook-White, as the isothermal law takes them; laminar
// 64 / Re where that is larger) at the Reynolds number 4 m / (pi D eta),
// which is constant along the pipe (mass flow and viscosity are), and U
// (W/(m2 K)) on the inner diameter's surface. The enthalpy's differential is
// dh = cp dT - cp mu_JT dp, so Joule-Thomson cooling follows from the gas's
// own enthalpy.
//
// The kinetic term is kept (ThermalPipe::kinetic, default true): with
// v dv/dx = -(v^2 / rho) drho/dx and drho = rho_p dp + rho_T dT, the two
// balances are a linear 2x2 system in dp/dx and dT/dx whose determinant is
// cp (1 - v^2 / c^2), c the speed of sound: the march refuses the pipe as
// choked where the gas would reach it. Without the kinetic term (for a
// comparison with the pipeline equation, which omits it) dp/dx = F and
// dT/dx = E / cp + mu_JT F, F and E the momentum and energy sources.
//
// Z, density, cp and mu_JT at each point's own (p, T) by the case's method:
//   - AGA8 DETAIL and GERG-2008: the composed gas's own properties
//     (caloric.h); the enthalpy is the method's.
//   - NX-19, AGA8 GROSS and the ideal gas know no heat capacity: the march
//     takes a constant cp (J/(kg K)) that the caller gives
//     (ThermalPipe::cp), with mu_JT = R T^2 (dZ/dT)_p / (p M cp) from the
//     method's own Z(p, T) (0 for the ideal gas: no Joule-Thomson effect);
//     without a cp it refuses (MarchStatus::no_heat_capacity).
//
// The mass flow of a flow in std m3/h: with a composed gas the method's real
// standard density p_b M / (Z_base R T_b) (R the method's, Z_base the gas's
// Z at 15 degC and 101.325 kPa); otherwise the ideal-gas standard density
// p_b M / (R T_b) of the pipeline equation (R = 8.314462618, M = sg times
// air's molar mass). The march is a new path: it takes the exact physical
// constants (physical_constants.h) whatever Options::constants says.
//
// Integration: the embedded Runge-Kutta pair of Dormand and Prince, 5(4),
// with local extrapolation and a step controlled on the error estimate of
// both p and T, to a relative tolerance tied to the case's accuracy
// (march_tolerance). The ground exchange relaxes T toward T_soil over the
// length m cp / (U pi D), which under a large U or a small flow is far
// below the pipe's length (a stiff system): T is advanced in an exponential
// form of the pair, the decay toward the step's local equilibrium taken
// exactly and the change of the rest by the pair's weights, so that the
// steps follow the accuracy of the slow parts, not the relaxation length
// (with U = 0 it is the pair itself); while the gas is still away from that
// equilibrium the steps resolve its decay. A stage that meets no gas state,
// a pressure at or below zero or choking is a failed step, retried with a
// smaller one; the march refuses, naming that cause, when the step falls
// below 1e-12 of the length. The pressure's fall to zero and the approach
// to the speed of sound are singular (dp/dx unbounded): the steps stall
// short of them, and the march names which.
#ifndef DUCTRIX_CORE_THERMAL_MARCH_H
#define DUCTRIX_CORE_THERMAL_MARCH_H

#include <cmath>
#include <vector>

#include "case.h"
#include "gas/composed_gas.h"

namespace ductrix {
namespace core {

// The ground exchange and the choices of one pipe's march.
struct ThermalPipe {
    double u = 0;          // W/(m2 K), overall coefficient on the inner surface (>= 0)
    double soil_temp = 0;  // K, the ground temperature
    double cp = NAN;       // J/(kg K): the constant heat capacity of the methods without
                           // caloric properties (NX-19, GROSS, ideal); not read for DETAIL
                           // and GERG-2008
    bool kinetic = true;   // keep the kinetic term rho v dv/dx (and v dv/dx in the energy)
};

// Why a march stopped.
enum class MarchStatus : int {
    ok = 0,
    invalid_input,     // a length, diameter, viscosity, flow (< 0), U (< 0), temperature or
                       // pressure not valid, or a composed method without its composition
    no_heat_capacity,  // NX-19, GROSS or the ideal gas with no cp given
    outside_range,     // the method has no Z at a state met (NX-19, GROSS)
    no_gas_state,      // DETAIL / GERG-2008 found no stable gas state at a state met
                       // (gas_status says why)
    zero_pressure,     // the pressure falls to zero before the outlet
    choked,            // the gas reaches the speed of sound before the outlet
    step_limit,        // more than kMarchStepCap steps, or a step below its floor that still
                       // misses the tolerance
    no_forward_flow,   // (flow_for_pressures) the outlet pressure is at or above the one the
                       // pipe holds with no flow: the gas flows the other way or not at all
    no_answer,         // (the inverse uses) no value in the search gives the outlet pressure
};
const int kMarchStatusCount = 10;

// Inputs: a status. Outputs: a short lower-case phrase naming the cause.
const char *describe(MarchStatus status);

// Steps a march takes at most.
const int kMarchStepCap = 200000;

// A point of the march (an accepted step's end).
struct MarchPoint {
    double x;  // m from the inlet
    double p;  // kPa absolute
    double t;  // K
};

struct MarchResult {
    MarchStatus status;
    EosStatus gas_status;  // the gas's refusal where status is no_gas_state (ok otherwise)
    double p, t;           // kPa absolute, K: at the outlet, or where the march stopped
    double x;              // m, how far the march came (the length when ok)
    double mass_flow;      // kg/s
    double reynolds;       // 1
    double friction;       // 1, Darcy factor
    double velocity;       // m/s, of the gas where the march ended (NaN where the gas has no
                           // state there)
    double mach;           // 1, that velocity over the speed of sound there
    RangeCheck range;      // the worst range class over the points met (DETAIL, GERG-2008;
                           // normal for the other methods)
    int steps, rejected, evaluations;
};

// Inputs: the case's accuracy (its absolute tolerance of every iteration).
// Outputs: the march's relative tolerance per step: the accuracy, within
// [1e-12, 1e-6].
double march_tolerance(double accuracy);

// Inputs: the case's gas and method (a composed gas for DETAIL and
// GERG-2008, characterized from o.composition when o.composed is null),
// flow (std m3/h).
// Outputs: the mass flow (kg/s) as the header says; NaN when the gas is
// not valid.
double mass_flow_of(const Case &c, const Options &o, double flow);

// Inputs: c, the pipe in stored units (leng, diam, deltah: outlet elevation
// minus inlet, rough, dragf, eta) with its gas (sg, n2, co2, hhv for the
// methods of sg; o.composition / o.composed for DETAIL and GERG-2008) and
// accuracy; o, the method, friction law and constants; th, the ground and
// the choices; flow (std m3/h, >= 0, inlet to outlet); pu (kPa absolute) and
// tu (K) at the inlet; profile (optional) receives the inlet and every
// accepted step's end.
// Outputs: the outlet's p and T, or where and why the march stopped.
MarchResult march_pipe(const Case &c, const Options &o, const ThermalPipe &th, double flow, double pu,
                       double tu, std::vector<MarchPoint> *profile = nullptr);

// The outlet's derivatives with respect to the inlet and the flow.
struct MarchDerivatives {
    bool ok;          // false when the march refuses, or a march from moved inputs does
    double dp_dpu;    // 1, outlet pressure per inlet pressure
    double dp_dtu;    // kPa/K
    double dp_dflow;  // kPa per std m3/h
    double dt_dpu;    // K/kPa, outlet temperature per inlet pressure
    double dt_dtu;    // 1
    double dt_dflow;  // K per std m3/h; NaN at no flow with U > 0 (the gas there takes the
                      // ground's temperature, any flow its own)
};

// Inputs: as march_pipe's.
// Outputs: the march, and in d the derivatives of its outlet: central
// differences (1e-6 of pu and of the flow, 1e-3 K) of the march's own steps
// taken again from the moved inputs without step control. The outlet of
// fixed steps is smooth in the inputs, where the adaptive march's is not
// (its steps change with them): these are the derivatives of the
// integration the march did. They match differences of far tighter marches
// to about 1e-7 of their size, and, where an input hardly moves the outlet
// (the inlet temperature under a strong exchange), to the march's tolerance
// over the input's scale. Six more marches' evaluations.
MarchResult march_pipe(const Case &c, const Options &o, const ThermalPipe &th, double flow, double pu,
                       double tu, MarchDerivatives &d);

// The inverse uses a line needs.
struct MarchSolve {
    MarchStatus status;  // ok; a march's refusal at the answer; no_forward_flow; no_answer
                         // (with the refusal of the last march tried in march.status)
    double value;        // std m3/h (flow_for_pressures) or kPa absolute (inlet_pressure_for_outlet)
    MarchResult march;   // the march at the answer
    int marches;         // marches run
};

// Inputs: as march_pipe's, the outlet pressure pd (kPa absolute).
// Outputs: the flow (std m3/h, >= 0) whose march from (pu, tu) ends at pd:
// Brent's method on the flow (roots.h) to the case's accuracy in std m3/h,
// inside a bracket from 0 (the pressure the pipe holds at no flow) to a flow
// doubled until the outlet falls below pd or the march refuses (too much
// flow: choking, zero pressure or a state without gas). An answer whose march
// refuses is that refusal.
MarchSolve flow_for_pressures(const Case &c, const Options &o, const ThermalPipe &th, double pu, double tu,
                              double pd);

// Inputs: as march_pipe's, the outlet pressure pd (kPa absolute).
// Outputs: the inlet pressure (kPa absolute) whose march with flow from
// tu ends at pd: Brent's method on pu to the case's accuracy in kPa, the
// outlet pressure rising with the inlet's (a march that refuses counts as
// an outlet below pd).
MarchSolve inlet_pressure_for_outlet(const Case &c, const Options &o, const ThermalPipe &th, double flow,
                                     double tu, double pd);

}  // namespace core
}  // namespace ductrix

#endif

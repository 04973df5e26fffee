// solvers.h - the five solvers of the pipeline equation
//
//   Q = Cq F D^2.5 sqrt((Pu^2 - Pd^2 - Ce SG dh Pav^2 / (T Z)) / (SG T L Z))
//
// (Cq and Ce the case's coefficients, physical_constants.h)
//
// for the flow, the upstream or downstream pressure, the diameter or the
// length, each as the fixed-point iteration the legacy engine has always run.
// Inputs: a case in stored units and the methods. Outputs: the answer in
// stored units (std m3/h, kPa absolute, m) and, in the Trace, every working
// value the solve leaves and how its iteration ended. Every loop is capped
// (see transmission_factor.h) and returns its latest iterate at the cap.
//
// With Options::equal_pressures_use_limit, a mean pressure of two equal end
// pressures is their common value (the limit of the quotient form) instead
// of 0/0; everything else is unchanged.
#ifndef DUCTRIX_CORE_SOLVERS_H
#define DUCTRIX_CORE_SOLVERS_H

#include "case.h"
#include "trace.h"

namespace ductrix {
namespace core {

// The flow (std m3/h) between pu and pd; reads neither flow nor hhv. For
// partially turbulent flow, flow and smooth-pipe factor are iterated together
// until the Reynolds number moves by at most the accuracy; the smooth-pipe
// iteration starts at 10 once and carries over between passes. With
// Colebrook-White the flow is in closed form (no iteration).
// Trace: z, pav, nrefvalue, a6dke, ftrpl, nrecrit; ftsplo, ftspln when
// partially turbulent. Never nre, ft or ffc.
double solve_flow(const Case &c, const Options &o, Trace &t);

// The upstream pressure (kPa abs) that delivers the flow at pd, iterated
// from pd + 0.1 until it moves by at most the accuracy; NaN for a negative
// square. Reads the flow raised to at least 0.1.
// Trace: flow, z, pav, pfX, pfY (last pass); nrefvalue, nre (at least 10),
// a6dke, ftrpl, nrecrit, ft, ffc, pfX1, pfY1; ftsplo, ftspln when partially
// turbulent.
double solve_pu(const Case &c, const Options &o, Trace &t);

// The downstream pressure (kPa abs) left when the flow leaves pu, iterated
// from pu - 0.1 until it moves by at most the accuracy; PCONV (101.325, with
// Ending::gave_up) as soon as the square of the pressure turns negative.
// Trace: flow (raised to at least 0.1) and nothing else.
double solve_pd(const Case &c, const Options &o, Trace &t);

// The inside diameter (m), iterated from 0.001 m until it moves by at most
// the accuracy; each trial reruns the transmission factor with the
// smooth-pipe iteration from 1 to accuracy / 10.
// Trace: z, pav; nrefvalue, nre, a6dke, ftrpl, nrecrit, ft, ffc of the last
// trial; ftsplo, ftspln of the last partially turbulent trial.
double solve_diam(const Case &c, const Options &o, Trace &t);

// The length (m) over which the diameter carries the flow from pu to pd;
// closed form once the transmission factor is known.
// Trace: z, pav; nrefvalue, nre, a6dke, ftrpl, nrecrit, ft, ffc; ftsplo,
// ftspln when partially turbulent.
double solve_leng(const Case &c, const Options &o, Trace &t);

// The solver of a quantity.
double solve_letter(Quantity q, const Case &c, const Options &o, Trace &t);

// Elevation coefficient of the pressure solvers, m/K: times pav^2 / Z it is
// the elevation term in kPa^2.
double elevation_coefficient(const Case &c);

// Friction term for F = Z = 1 at the given flow, kPa^2.
double friction_coefficient(const Case &c, double flow);

// The pressure solvers' flow: below 0.1 std m3/h it is raised to 0.1.
double clamped_flow(double flow);

}  // namespace core
}  // namespace ductrix

#endif

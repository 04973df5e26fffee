// pipeline_equation.h - the terms of the pipeline equation
//
//   Q = Cq F D^2.5 sqrt((Pu^2 - Pd^2 - Ce SG dh Pav^2 / (T Z)) / (SG T L Z))
//
// (Cq and Ce the case's coefficients, physical_constants.h)
//
// that the single line's solvers (line/solvers.h) and one pipe's law
// (flow/pipe_law.h) both build on: the elevation term's mean pressure, the
// pressure term under the square root, the flow per unit transmission factor
// and the Colebrook-White flow in closed form. Stored units (kPa abs, m, K).
#ifndef DUCTRIX_CORE_PIPELINE_EQUATION_H
#define DUCTRIX_CORE_PIPELINE_EQUATION_H

#include "case.h"

namespace ductrix {
namespace core {

// The mean pressure of the elevation term (quotient form, or the limit at
// equal pressures when the options ask for it), kPa abs.
double elevation_mean_pressure(const Options &o, double pu, double pd);

// pu^2 - pd^2 less the elevation term at mean pressure pav, kPa^2;
// t_times_z is the temperature-Z product in the order its solver forms it.
double pressure_term(const Case &c, double pav, double t_times_z);

// The flow per unit transmission factor (pressfvalue, std m3/h): the
// pipeline equation's flow is this times F (and the drag factor on the
// smooth-pipe law), with Z and the elevation term's mean pressure pav fixed.
double flow_per_factor(const Case &c, double pav, double z);

// The flow (std m3/h) of a flow per unit transmission factor pressfvalue
// with Colebrook-White, in closed form (see pipeline_equation.cpp).
double colebrook_flow(const Case &c, double pressfvalue, double nrefvalue);

}  // namespace core
}  // namespace ductrix

#endif

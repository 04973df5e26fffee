// pipe_law.h - the flow of one pipe from its end pressures, with its
// derivatives: the kernel the network solver evaluates for every pipe.
//
// The law is the core's pipeline equation
//
//   Q = Cq F D^2.5 sqrt((Pu^2 - Pd^2 - Ce SG dh Pav^2 / (T Z)) / (SG T L Z))
//
// (Cq and Ce the case's coefficients, physical_constants.h)
//
// with Z at the mean pressure 2/3 (pu + pd - pu pd / (pu + pd)), the
// elevation term's Pav = 2/3 (pu^3 - pd^3) / (pu^2 - pd^2) and the transmission
// factor F of the case's friction law (AGA or Colebrook-White) at the flow's
// own Reynolds number. Where F depends on the flow it is solved for in closed
// form: with P = Q / F (the "driving flow" of the square root),
//   AGA partially turbulent   F = dragf * 4 log10(Re_P dragf / 1.413), Re_P = P Re/Q
//   Colebrook-White           F = -4 log10(k / (3.7 D) + 2.51 / (2 Re_P))
// which are the fixed points the single-line flow solver iterates to.
//
// Flow may run either way: a negative driving term reverses it (the same
// law with the ends and the elevation change swapped gives the opposite
// flow). Through zero flow the law is laminar, Darcy f = 64 / Re (F =
// sqrt(Re) / 4, Q linear in the driving term); the turbulent law takes over
// where its friction factor exceeds the laminar one (the transition is the
// Reynolds number at which the two friction factors meet: about 1,000 with
// Colebrook-White on smooth to common walls, 900 at k/D = 0.01; 700 to 900
// with AGA's smooth-pipe law at drag factors 0.90 to 0.97). The law is
// continuous everywhere, differentiable through zero flow, and with the AGA
// method has the method's own step at the switch between partially and
// fully turbulent flow.
//
// The smooth-pipe law has no flow at all below a driving flow of 1.413 /
// (nref dragf); there the laminar law carries the pipe, at Reynolds numbers
// of at most (1.413 / dragf)^2 / 16 (0.13 at a drag factor of 0.97). With a
// drag factor below about 0.11 that reaches past kMinReynolds (10, the least
// the single line takes the turbulent law at, which it refuses below as
// laminar flow), and the laminar law would carry flows of any Reynolds number
// that the single line's law, the same turbulent law, says cannot flow. Such
// a pipe's laminar law ends at kMinReynolds (laminar_cap): beyond it the flow
// stays there until the turbulent law's exceeds it, so that both faces carry
// one law wherever the single line answers.
#ifndef DUCTRIX_CORE_PIPE_LAW_H
#define DUCTRIX_CORE_PIPE_LAW_H

#include "case.h"
#include "flow/transmission_factor.h"

namespace ductrix {
namespace core {

// Where a pipe's flow sits on its friction law.
enum class Regime : int {
    laminar = 0,              // f = 64 / Re
    partially_turbulent = 1,  // AGA smooth-pipe law with the drag factor
    fully_turbulent = 2,      // AGA rough-pipe law
    turbulent = 3,            // Colebrook-White
    step = 4,                 // AGA: on the step between the two laws (held in one of them)
};

// Which of AGA's two turbulent laws to use: as its rule says (the rough-pipe
// flow's Reynolds number against the critical one), or held in one of them
// (the network solver holds a pipe whose answer sits on the step).
enum class AgaLaw : int { by_rule = 0, partially_turbulent = 1, fully_turbulent = 2 };

struct PipeFlow {
    double flow;       // std m3/h, positive from the pu end to the pd end
    double dflow_dpu;  // std m3/h per kPa
    double dflow_dpd;  // std m3/h per kPa
    double z;          // compressibility at the mean pressure; 0 outside the method's range
    double reynolds;   // of |flow|
    Regime regime;
    bool on_rule;      // false when an AGA law held against its rule (the step)
    double secant_ratio;  // (Q / P^2) / (dQ / dP^2): the slope of the secant through zero flow
                          // over the law's own (1 laminar, about 2 turbulent)
};

// What a pipe's law needs of its geometry alone, computed once per pipe.
struct PipeConstants {
    PipeTerms terms;   // Reynolds number per std m3/h, rough-pipe factor, critical Reynolds number
    double k;          // D^2.5 x Cq
    double laminar_cap;  // std m3/h: with AGA, the most the laminar law carries where the
                         // smooth-pipe law has no flow; infinite where that never passes
                         // kMinReynolds (drag factors above about 0.11)
};
PipeConstants pipe_constants(const Case &c);

// The turbulent law alone: the flow Q (std m3/h) of a driving flow P > 0
// (std m3/h: Q / F, the pipeline equation's flow for F = 1) in closed form,
// and dQ/dP; flow <= 0 where the law has no positive flow at all (the
// smooth-pipe law below its range, Colebrook-White far below its own).
struct TurbulentFlow {
    double flow, slope;
    Regime regime;   // partially_turbulent, fully_turbulent (AGA) or turbulent (Colebrook-White)
    bool on_rule;    // false when an AGA law is held against its rule
};
TurbulentFlow turbulent_flow(const Case &c, const Options &o, const PipeTerms &terms, double drive,
                             AgaLaw law = AgaLaw::by_rule);

// Inputs: c, the pipe in stored units (leng, diam, deltah = pd end elevation
// minus pu end elevation, rough, dragf) with the gas (tabs, eta, sg, n2, co2,
// hhv); the methods; pu, pd (kPa absolute, > 0); the AGA law to use.
// Outputs: the flow and its derivatives. Z outside the method's range gives
// z = 0 and a NaN flow.
PipeFlow pipe_flow(const Case &c, const Options &o, double pu, double pd, AgaLaw law = AgaLaw::by_rule);

// The same with the pipe's constants given (pipe_constants(c)).
PipeFlow pipe_flow(const Case &c, const PipeConstants &k, const Options &o, double pu, double pd,
                   AgaLaw law = AgaLaw::by_rule);

// A pipe solved in its pressure difference: its flow is an unknown of its
// own, and its law the pressure difference that flow needs. Where a pipe's
// drop at the network's flows lies below the rounding of its end pressures,
// its flow from those pressures (pipe_flow) cannot be resolved to the
// balances' tolerance, while the difference its flow needs can.
struct PipeDrop {
    double residual;  // kPa: (delta - sign(Q) P(|Q|)^2 Z / k2) / (pu + pd), about pu - pd
                      // less the drop the flow needs (0 where the law holds)
    double dpu, dpd;  // of the residual, per kPa
    double dflow;     // of the residual, kPa per std m3/h
    PipeFlow flow;    // the flow given, its z, Reynolds number and regime (no derivatives)
};

// Inputs: as pipe_flow's, and the flow (std m3/h, signed as pipe_flow's).
// Outputs: the residual of the law and its derivatives; z = 0 and NaNs
// where Z is not defined at the mean pressure. The inverse of pipe_flow:
// the driving flow P of |Q| on the law that pipe_flow takes at P (the least
// such P where the law holds one flow over a stretch of drives).
PipeDrop pipe_drop(const Case &c, const PipeConstants &k, const Options &o, double pu, double pd, double flow,
                   AgaLaw law = AgaLaw::by_rule);

// Inputs: c, k as pipe_flow's; f, a flow on the pipe's law
// (pipe_flow's or pipe_drop's: its Reynolds number and regime).
// Outputs: the Darcy friction factor of that flow's law at its Reynolds
// number, f = 4 / F^2 with F the law's transmission factor (the pipeline
// equation's F is 2 / sqrt(Darcy f), which is 1 / sqrt(Fanning f)): laminar
// 64 / Re (F = sqrt(Re) / 4); AGA partially turbulent F = dragf x the
// smooth-pipe root, fully turbulent F = 4 log10(3.7 D / k); Colebrook-White's
// own f. NaN where the pipe carries no flow.
double pipe_friction(const Case &c, const PipeConstants &k, const PipeFlow &f);

// The mean pressure Z is taken at, 2/3 (s - pu pd / s) with s = pu + pd, kPa.
double pipe_mean_pressure(double pu, double pd);

// dZ/dp (1/kPa) of the case's method at press, by a central difference of
// the method (one-sided at the edge of its range); 0 for an ideal gas.
double z_slope(const Case &c, const Options &o, double press);

// The same by a forward difference from z, Z at press (one evaluation of
// the method instead of two: the Jacobian's derivatives need no more).
double z_slope_from(const Case &c, const Options &o, double press, double z);

// The velocities and choking: the gas velocity at the lower end pressure
// against the isothermal choking velocity there (the single line's check).
struct PipeChoke {
    bool choked;
    double velocity;  // m/s at the lower end pressure
    double limit;     // m/s, the choking velocity
    double press;     // kPa abs, the lower end pressure
};
PipeChoke pipe_choke(const Case &c, const Options &o, double flow, double pu, double pd);

}  // namespace core
}  // namespace ductrix

#endif

// transmission_factor.h - the transmission factor F of the pipeline equation.
//
// F comes from the rough-pipe law (fully turbulent flow) or from the
// smooth-pipe law, solved by fixed-point iteration and scaled by the drag
// factor (partially turbulent flow); the critical Reynolds number chooses.
// The pressure, diameter and length solvers call transmission_factor with
// their rule (start value, tolerance, Reynolds clamp); the flow solver, whose
// unknown flow sets the Reynolds number, uses its pieces pipe_terms and
// smooth_pipe inside its own iteration. Nothing here writes anything but its
// result.
#ifndef DUCTRIX_CORE_TRANSMISSION_FACTOR_H
#define DUCTRIX_CORE_TRANSMISSION_FACTOR_H

#include "case.h"

namespace ductrix {
namespace core {

// Iteration caps. With the default tolerance, inputs that settle need at
// most about 1 500 smooth-pipe steps (near the law's limit of convergence,
// Reynolds number about 7) and usually about ten outer passes, but a slowly
// contracting pressure iteration on valid data can need hundreds; the caps
// sit far above both. The flow and diameter solvers nest the smooth-pipe loop
// inside their outer loop, so they also share one budget of smooth-pipe steps
// per call: 2 000 000 logarithms, some 40 ms, even with a tolerance of zero
// or below that is never met. At a cap the loop stops and its latest iterate
// is the result.
const int kSmoothPipeStepCap = 100000;
const int kOuterPassCap = 100000;
const int kSmoothPipeStepBudget = 2000000;

// Reynolds number floor of the pressure solvers.
const double kMinReynolds = 10;

// Inputs: fx (previous smooth-pipe value), nre (Reynolds number).
// Outputs: one step of the smooth-pipe law, 4 log10(nre / (1.413 fx)) with
// 4 log10 written as _a0 ln.
double smooth_pipe_step(double fx, double nre);

// Terms that depend only on the diameter D (m) and the case.
struct PipeTerms {
    double nrefvalue;  // Reynolds number per std m3/h
    double a6dke;      // 3.7 D / roughness
    double ftrpl;      // rough-pipe transmission factor
    double nrecrit;    // critical Reynolds number
};

// Inputs: diam (m); eta, sg, rough, dragf of the case.
PipeTerms pipe_terms(const Case &c, double diam);

// The AGA procedure's law for a flow (std m3/h) through the pipe of p: the
// rough-pipe law where its Reynolds number reaches the critical one, else
// the smooth-pipe law. A smooth wall (roughness 0) has no rough-pipe law.
bool rough_pipe_law(const PipeTerms &p, double flow);

// The smooth-pipe law for a flow that is pressfvalue (std m3/h per unit
// transmission factor) times F and the drag factor, in closed form: the
// Reynolds number over 1.413 F is then nrefvalue dragf pressfvalue / 1.413,
// whatever F is, so F = 4 log10 of that. At or below 0 the law has no
// turbulent flow.
double smooth_pipe_factor_of_flow(const PipeTerms &p, double dragf, double pressfvalue);

// Outcome of the smooth-pipe iteration.
struct SmoothPipe {
    double previous;  // ftsplo: the iterate before the last
    double latest;    // ftspln: the result
    int steps;        // steps taken, 1 to the cap
};

// Inputs: start value, Reynolds number nre, absolute tolerance, step cap.
// Outputs: the iteration f <- smooth_pipe_step(f, nre), run at least once and
// continued while |new - old| > tolerance (a NaN difference stops it), at
// most max_steps steps.
SmoothPipe smooth_pipe(double start, double nre, double tolerance,
                       int max_steps = kSmoothPipeStepCap);

// What differs between the solvers that use the whole procedure.
struct TransmissionRule {
    double start;          // first smooth-pipe iterate
    double tolerance;      // of the smooth-pipe iteration
    bool clamp_reynolds;   // raise nre below kMinReynolds to it
    int max_steps = kSmoothPipeStepCap;  // cap of the smooth-pipe iteration
};

// The whole procedure for a diameter and a flow.
struct TransmissionFactor {
    PipeTerms pipe;
    double nre;            // Reynolds number (after any clamp)
    bool fully_turbulent;  // nre >= nrecrit; a NaN makes it false
    SmoothPipe smooth;     // meaningful only when !fully_turbulent (else 0 steps)
    double ft;             // ftrpl or the settled smooth-pipe value
    double ffc;            // 1 or the drag factor
};

// Inputs: diam (m), flow (std m3/h), the solver's rule; eta, sg, rough,
// dragf of the case. Outputs: every value of the procedure.
TransmissionFactor transmission_factor(const Case &c, double diam, double flow,
                                       const TransmissionRule &rule);

// The same with the friction law of the options: the AGA procedure above, or
// Colebrook-White, F = colebrook(nre, rough / diam) with ffc 1 and no
// smooth-pipe iteration (smooth.steps 0, fully_turbulent false: it has no
// regimes). The Reynolds number and its clamp are the same for both.
TransmissionFactor transmission_factor(const Case &c, const Options &o, double diam, double flow,
                                       const TransmissionRule &rule);

// The transmission factor at a diameter and flow with every equation solved
// to the end: the AGA procedure with the smooth-pipe law's root (also where
// its iteration does not settle), or Colebrook-White.
struct SettledFactor {
    double ft, ffc, nre;
    bool fully_turbulent;
};
SettledFactor settled_transmission_factor(const Case &c, const Options &o, double diam, double flow);

// The same with the diameter's pipe terms p = pipe_terms(c, diam) at hand.
SettledFactor settled_transmission_factor(const Case &c, const Options &o, const PipeTerms &p, double diam,
                                          double flow);

// Inputs: Reynolds number nre > 0. Outputs: the root F > 0 of the smooth-pipe
// law F = 4 log10(nre / (1.413 F)), to the last bits (Newton's method); it
// exists for every positive nre, also where the fixed-point iteration cannot
// reach it.
double smooth_pipe_root(double nre);

}  // namespace core
}  // namespace ductrix

#endif

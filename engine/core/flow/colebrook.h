// colebrook.h - the transmission factor by the Colebrook-White equation,
// solved to full double precision.
//
//   1/sqrt(f) = -2 log10(k/(3.7 D) + 2.51/(Re sqrt(f))),   F = 2/sqrt(f)
//
// f is the Darcy friction factor, F the transmission factor of the pipeline
// equation. One law for every Reynolds number: no drag factor and no switch
// between partially and fully turbulent flow. Pure function, no state.
#ifndef DUCTRIX_CORE_COLEBROOK_H
#define DUCTRIX_CORE_COLEBROOK_H

namespace ductrix {
namespace core {

enum class ColebrookStatus : int {
    ok = 0,
    invalid_reynolds,   // Reynolds number not a positive finite number
    invalid_roughness,  // relative roughness negative, not finite, or >= 3.7 (then no f solves it)
    not_converged,      // Newton's method missed its stop test within kColebrookStepCap steps
};

// Newton steps allowed. From the explicit start the solve takes about four;
// far outside turbulent flow (Reynolds number below about 10) a few more.
const int kColebrookStepCap = 100;

struct Colebrook {
    ColebrookStatus status;
    double transmission_factor;  // F = 2/sqrt(f), 1; NaN unless ok
    double friction_factor;      // f (Darcy), 1; NaN unless ok
    int steps;                   // Newton steps taken
};

// Inputs: reynolds (Re, > 0), relative_roughness (k/D, >= 0; k and D in the
// same unit).
// Outputs: F and f solving the Colebrook-White equation. Newton's method on
// x = 1/sqrt(f) from the Swamee-Jain approximation, stopped when a step
// changes x by no more than a few units in its last place; the residual of
// the equation is then at rounding level.
Colebrook colebrook(double reynolds, double relative_roughness);

}  // namespace core
}  // namespace ductrix

#endif

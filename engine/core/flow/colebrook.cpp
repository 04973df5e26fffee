// colebrook.cpp - Colebrook-White by Newton's method on x = 1/sqrt(f).
//
// With a = (k/D)/3.7 and b = 2.51/Re the equation is g(x) = 0 for
// g(x) = x + 2 log10(a + b x), x > 0. g rises and is concave, so it has one
// root when a < 1 (g(0+) < 0), and Newton's method approaches it from below
// after at most one step: from the left it never overshoots, from the right
// its first step lands left of the root (or at x <= 0, where the step is
// replaced by halving x).
#include "flow/colebrook.h"

#include <cmath>
#include <limits>

namespace ductrix {
namespace core {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kEps = std::numeric_limits<double>::epsilon();
const double kTwoOverLn10 = 2 / std::log(10.0);

// Inputs: a = (k/D)/3.7, b = 2.51/Re (both 1), x = 1/sqrt(f).
// Outputs: the Newton step g(x)/g'(x) for g(x) = x + 2 log10(a + b x).
double newton_step(double a, double b, double x) {
    const double s = a + b * x;
    const double g = x + 2 * std::log10(s);
    const double dg = 1 + kTwoOverLn10 * b / s;
    return g / dg;
}

}  // namespace

Colebrook colebrook(double reynolds, double relative_roughness) {
    // Inputs: reynolds (1), relative_roughness (1). Outputs: F, f (1).
    if (!(reynolds > 0) || !std::isfinite(reynolds))
        return {ColebrookStatus::invalid_reynolds, kNaN, kNaN, 0};
    if (!(relative_roughness >= 0 && relative_roughness < 3.7))
        return {ColebrookStatus::invalid_roughness, kNaN, kNaN, 0};

    const double a = relative_roughness / 3.7;
    const double b = 2.51 / reynolds;
    // Swamee-Jain, within a few per cent over turbulent flow. Where it is
    // not positive (Re below about 7) start from x = (1 - a)/b instead, an
    // upper bound of the root since a + b x <= 1 there.
    double x = -2 * std::log10(a + 5.74 / std::pow(reynolds, 0.9));
    if (!(x > 0)) x = (1 - a) / b;

    for (int step = 1; step <= kColebrookStepCap; ++step) {
        const double dx = newton_step(a, b, x);
        double next = x - dx;
        if (!(next > 0)) next = x / 2;
        const bool settled = std::fabs(next - x) <= 4 * kEps * next;
        x = next;
        if (settled) return {ColebrookStatus::ok, 2 * x, 1 / (x * x), step};
    }
    return {ColebrookStatus::not_converged, kNaN, kNaN, kColebrookStepCap};
}

}  // namespace core
}  // namespace ductrix

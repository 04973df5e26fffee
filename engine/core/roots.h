// roots.h - a bracketing root finder (Brent's method: bisection, secant and
// inverse quadratic interpolation), for the equations whose fixed-point
// iteration does not settle.
#ifndef DUCTRIX_CORE_ROOTS_H
#define DUCTRIX_CORE_ROOTS_H

#include <cmath>
#include <limits>

namespace ductrix {
namespace core {

struct Root {
    double x;   // the root, within the tolerance
    bool found; // false when f(lo) and f(hi) had the same sign or were not numbers
};

// Inputs: f, a bracket [lo, hi] with f(lo) and f(hi) of opposite signs (or
// one of them zero), an absolute tolerance on x (0: to the last bits).
// Outputs: x with f changing sign within max(xtol, 4 eps |x|) of it. At most
// 202 evaluations (the two ends and 200 steps; at that cap the latest
// iterate, still inside the bracket, is the answer).
template <class F>
Root find_root(F f, double lo, double hi, double xtol) {
    const double eps = std::numeric_limits<double>::epsilon();
    double a = lo, b = hi, fa = f(a), fb = f(b);
    if (fa == 0) return {a, true};
    if (fb == 0) return {b, true};
    // Signs, not the product: the product of tiny values underflows to zero.
    if (std::isnan(fa) || std::isnan(fb) || (fa < 0) == (fb < 0)) return {b, false};
    double c = a, fc = fa, d = b - a, e = d;
    for (int iter = 0; iter < 200; ++iter) {
        if ((fb > 0) == (fc > 0)) {  // keep the root between b and c
            c = a; fc = fa; d = b - a; e = d;
        }
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b; b = c; c = a;
            fa = fb; fb = fc; fc = fa;
        }
        double tol = 2 * eps * std::fabs(b) + 0.5 * xtol;
        double m = 0.5 * (c - b);
        if (std::fabs(m) <= tol || fb == 0) return {b, true};
        if (std::fabs(e) < tol || std::fabs(fa) <= std::fabs(fb)) {
            d = m; e = m;  // bisection
        } else {
            double s = fb / fa, p, q;
            if (a == c) {  // secant
                p = 2 * m * s;
                q = 1 - s;
            } else {       // inverse quadratic interpolation
                double qa = fa / fc, r = fb / fc;
                p = s * (2 * m * qa * (qa - r) - (b - a) * (r - 1));
                q = (qa - 1) * (r - 1) * (s - 1);
            }
            if (p > 0) q = -q; else p = -p;
            if (2 * p < std::fmin(3 * m * q - std::fabs(tol * q), std::fabs(e * q))) {
                e = d; d = p / q;
            } else {
                d = m; e = m;
            }
        }
        a = b; fa = fb;
        b += std::fabs(d) > tol ? d : (m > 0 ? tol : -tol);
        fb = f(b);
        if (std::isnan(fb)) return {b, false};
    }
    return {b, true};
}

}  // namespace core
}  // namespace ductrix

#endif

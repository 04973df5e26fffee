// find_root: Brent's bracketing root finder of the core.
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "core/roots.h"

namespace {

using ductrix::core::find_root;
using ductrix::core::Root;

const double kEps = std::numeric_limits<double>::epsilon();

// The distance find_root promises between its answer and the sign change.
double promised(double x, double xtol) { return std::fmax(xtol, 4 * kEps * std::fabs(x)); }

Root run(const std::function<double(double)> &f, double lo, double hi, double xtol, int *calls = nullptr) {
    int count = 0;
    Root r = find_root([&](double x) { ++count; return f(x); }, lo, hi, xtol);
    if (calls) *calls = count;
    return r;
}

TEST(FindRoot, FindsRootsToTheTolerance) {
    const struct {
        const char *what;
        std::function<double(double)> f;
        double lo, hi, root;
        int max_calls;  // simple roots: interpolation, far fewer than bisection's 50 and more
    } cases[] = {
        {"x^2 - 2", [](double x) { return x * x - 2; }, 0, 2, std::sqrt(2.0), 20},
        {"cos x - x", [](double x) { return std::cos(x) - x; }, 0, 1, 0.73908513321516064, 20},
        {"x^3 - 2x - 5", [](double x) { return x * x * x - 2 * x - 5; }, 2, 3, 2.0945514815423265, 20},
        {"10 - e^x, falling", [](double x) { return 10 - std::exp(x); }, 0, 5, std::log(10.0), 20},
        {"steep 1e6 (x - 7)", [](double x) { return 1e6 * (x - 7); }, -100, 1000, 7, 20},
        {"flat (x - 1/3)^5", [](double x) { return std::pow(x - 1.0 / 3, 5); }, -2, 3, 1.0 / 3, 200},
    };
    for (const auto &c : cases) {
        for (double xtol : {1e-6, 1e-10, 0.0}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", xtol " << xtol);
            int calls = 0;
            Root r = run(c.f, c.lo, c.hi, xtol, &calls);
            EXPECT_TRUE(r.found);
            EXPECT_GE(r.x, c.lo);
            EXPECT_LE(r.x, c.hi);
            // Where f is not exactly zero at the reference root, rounding in f and
            // in the reference moves the sign change by a few units in the last place.
            double slack = c.f(c.root) == 0 ? 0 : 2 * kEps * std::fabs(c.root);
            EXPECT_LE(std::fabs(r.x - c.root), promised(r.x, xtol) + slack);
            EXPECT_LE(calls, c.max_calls);
        }
    }
}

TEST(FindRoot, NoSignChangeOrNaNIsNotFound) {
    const struct {
        const char *what;
        std::function<double(double)> f;
        double lo, hi;
    } cases[] = {
        {"positive throughout", [](double x) { return x * x + 1; }, -1, 1},
        {"negative throughout", [](double x) { return -std::exp(x); }, -1, 1},
        {"two roots, same sign at the ends", [](double x) { return x * x - 0.25; }, -1, 1},
        {"NaN at the lower end", [](double x) { return x < 0.1 ? NAN : x - 0.5; }, 0, 1},
        {"NaN at the upper end", [](double x) { return x > 0.9 ? NAN : x - 0.5; }, 0, 1},
        {"NaN inside the bracket", [](double x) { return x < 0.3 ? -1.0 : x < 0.7 ? NAN : 1.0; }, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(run(c.f, c.lo, c.hi, 1e-9).found);
    }
}

TEST(FindRoot, RootAtAnEndIsThatEnd) {
    auto f = [](double x) { return x - 1; };
    const struct { double lo, hi; } cases[] = {{1, 3}, {-1, 1}};
    for (const auto &c : cases) {
        int calls = 0;
        Root r = run(f, c.lo, c.hi, 1e-9, &calls);
        EXPECT_TRUE(r.found) << c.lo << " " << c.hi;
        EXPECT_EQ(r.x, 1.0) << c.lo << " " << c.hi;
        EXPECT_EQ(calls, 2) << "an end that is a root needs no step";
    }
}

// A step has no zero: the answer is the jump, found as a sign change.
TEST(FindRoot, ConvergesOnAStepToTheJump) {
    const double jump = 0.3;
    for (double sign : {1.0, -1.0}) {
        auto step = [=](double x) { return x < jump ? -sign : sign; };
        for (double xtol : {1e-6, 1e-12, 0.0}) {
            SCOPED_TRACE(::testing::Message() << "sign " << sign << ", xtol " << xtol);
            Root r = run(step, 0, 1, xtol);
            EXPECT_TRUE(r.found);
            EXPECT_LE(std::fabs(r.x - jump), promised(r.x, xtol));
        }
    }
}

// The signs of f(lo) and f(hi) decide, however small or large the values.
TEST(FindRoot, ScaleOfTheFunctionDoesNotMatter) {
    for (double scale : {1e-150, 1.0, 1e160, 1e300}) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        Root r = run([=](double x) { return scale * (x - 0.5); }, 0, 1, 1e-12);
        EXPECT_TRUE(r.found);
        EXPECT_NEAR(r.x, 0.5, 1e-12);
    }
}

TEST(FindRoot, TinyValuesOfOppositeSignsAreASignChange) {
    Root r = run([](double x) { return 1e-200 * (x - 0.5); }, 0, 1, 1e-12);
    EXPECT_TRUE(r.found);
    EXPECT_NEAR(r.x, 0.5, 1e-12);
}

}  // namespace

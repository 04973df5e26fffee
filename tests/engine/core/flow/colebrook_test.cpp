// Colebrook-White transmission factor: the root to the last bits, limits,
// reference values and refused inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/flow/colebrook.h"

namespace {

using namespace ductrix::core;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kEps = std::numeric_limits<double>::epsilon();

// The implicit equation's residual g(x) = x + 2 log10(k/D / 3.7 + 2.51 x / Re)
// at x = 1/sqrt(f), in extended precision so that its own rounding stays
// below that of x.
long double residual(double re, double kd, long double x) {
    return x + 2 * std::log10(static_cast<long double>(kd) / 3.7L + 2.51L * x / re);
}

// Re from 4 000 to 1e9 (40 per decade) and k/D from 0 to 0.05.
std::vector<double> reynolds_grid() {
    std::vector<double> v;
    for (double e = std::log10(4000.0); e <= 9 + 1e-9; e += 0.025) v.push_back(std::pow(10.0, e));
    v.push_back(1e9);
    return v;
}
const double kRoughnessGrid[] = {0, 1e-8, 1e-7, 1e-6, 5e-6, 1e-5, 2e-5, 5e-5, 1e-4, 2e-4, 5e-4,
                                 1e-3, 2e-3, 5e-3, 0.01, 0.02, 0.03, 0.04, 0.05};

// Over the whole grid x = F/2 is the root to the last bits: g changes sign
// within two units in the last place of x (the rounding of g itself in
// double precision), and |g(x)| is at rounding level.
TEST(Colebrook, SolvesTheEquationToTheLastBit) {
    for (double re : reynolds_grid()) {
        for (double kd : kRoughnessGrid) {
            const Colebrook c = colebrook(re, kd);
            ASSERT_EQ(c.status, ColebrookStatus::ok) << re << " " << kd;
            const double x = c.transmission_factor / 2;
            EXPECT_LE(std::fabs(static_cast<double>(residual(re, kd, x))), 2 * kEps * x) << re << " " << kd;
            const double below = std::nextafter(std::nextafter(x, 0.0), 0.0);
            const double above = std::nextafter(std::nextafter(x, kInf), kInf);
            EXPECT_LT(residual(re, kd, below), 0) << re << " " << kd;
            EXPECT_GT(residual(re, kd, above), 0) << re << " " << kd;
            // F = 2/sqrt(f).
            EXPECT_NEAR(c.transmission_factor * std::sqrt(c.friction_factor), 2.0, 4 * kEps);
            EXPECT_LE(c.steps, 6) << re << " " << kd;
        }
    }
}

// Values of the equation solved independently in 40-digit arithmetic. The
// first is the textbook smooth pipe at Re 1e5 (f = 0.0180).
TEST(Colebrook, ReferenceValues) {
    const struct { double re, kd, f, F; } rows[] = {
        {1e5, 0, 0.017989773084273838, 14.911356484805944},
        {4000, 0, 0.039907014055634898, 10.011643547349931},
        {1e7, 0, 0.0081026694308749133, 22.218561356304387},
        {1e9, 0, 0.0045305333887923754, 29.713603784844346},
        {4000, 0.05, 0.076986834889224868, 7.2081159333910731},
        {1e5, 1e-4, 0.018513866077471643, 14.698784973907221},
        {1e6, 1e-4, 0.013441437692508493, 17.250716343587324},
        {1e7, 2e-5, 0.0096161609507258097, 20.395254726023559},
        {1e8, 1e-5, 0.0081875591026820136, 22.103078782790708},
        {1e9, 0.01, 0.037903773042978222, 10.272798609646701},
        {1e6, 0.05, 0.071573753859857871, 7.4757212264799118},
    };
    for (const auto &r : rows) {
        const Colebrook c = colebrook(r.re, r.kd);
        ASSERT_EQ(c.status, ColebrookStatus::ok);
        EXPECT_NEAR(c.friction_factor, r.f, 4 * kEps * r.f) << r.re << " " << r.kd;
        EXPECT_NEAR(c.transmission_factor, r.F, 2 * kEps * r.F) << r.re << " " << r.kd;
    }
}

// A smooth wall is the limit of vanishing roughness, where the equation
// reads F = 4 log10(Re / (1.255 F)); at very high Reynolds numbers a rough wall
// tends to the fully rough law F = 4 log10(3.7 D / k).
TEST(Colebrook, SmoothAndFullyRoughLimits) {
    for (double re : {4e3, 1e5, 1e7, 1e9}) {
        const double smooth = colebrook(re, 0).transmission_factor;
        EXPECT_NEAR(smooth, 4 * std::log10(re / (1.255 * smooth)), 4 * kEps * smooth) << re;
        const double nearly = colebrook(re, 1e-16).transmission_factor;
        EXPECT_LT(nearly, smooth);
        EXPECT_NEAR(nearly, smooth, 1e-9 * smooth) << re;
    }
    for (double kd : {1e-4, 1e-3, 0.01, 0.05}) {
        const double rough = 4 * std::log10(3.7 / kd);
        const double F = colebrook(1e16, kd).transmission_factor;
        EXPECT_LT(F, rough);
        EXPECT_NEAR(F, rough, 1e-9 * rough) << kd;
    }
}

// F rises with the Reynolds number and falls with the roughness.
TEST(Colebrook, MonotoneInBothInputs) {
    const std::vector<double> grid = reynolds_grid();
    for (double kd : kRoughnessGrid) {
        double previous = 0;
        for (double re : grid) {
            const double F = colebrook(re, kd).transmission_factor;
            EXPECT_GT(F, previous) << re << " " << kd;
            previous = F;
        }
    }
    for (double re : {4e3, 1e6, 1e9}) {
        double previous = kInf;
        for (double kd : kRoughnessGrid) {
            const double F = colebrook(re, kd).transmission_factor;
            EXPECT_LT(F, previous) << re << " " << kd;
            previous = F;
        }
    }
}

// The equation has a root for every Re > 0 and 0 <= k/D < 3.7, also far
// below turbulent flow, where the explicit start is not usable.
TEST(Colebrook, OutsideTurbulentFlow) {
    for (double re : {1e-3, 1.0, 5.0, 7.0, 10.0, 100.0, 2000.0, 1e12}) {
        for (double kd : {0.0, 0.01, 0.5, 3.0}) {
            const Colebrook c = colebrook(re, kd);
            ASSERT_EQ(c.status, ColebrookStatus::ok) << re << " " << kd;
            const double x = c.transmission_factor / 2;
            EXPECT_GT(x, 0);
            EXPECT_LE(std::fabs(static_cast<double>(residual(re, kd, x))), 4 * kEps * (x + 1)) << re << " " << kd;
            EXPECT_LE(c.steps, 12);
        }
    }
}

TEST(Colebrook, RefusesInvalidInputs) {
    const struct { double re, kd; ColebrookStatus status; } rows[] = {
        {0, 0.001, ColebrookStatus::invalid_reynolds},
        {-1e5, 0.001, ColebrookStatus::invalid_reynolds},
        {kNaN, 0.001, ColebrookStatus::invalid_reynolds},
        {kInf, 0.001, ColebrookStatus::invalid_reynolds},
        {0, -1, ColebrookStatus::invalid_reynolds},  // Reynolds number first
        {1e5, -1e-12, ColebrookStatus::invalid_roughness},
        {1e5, kNaN, ColebrookStatus::invalid_roughness},
        {1e5, kInf, ColebrookStatus::invalid_roughness},
        {1e5, 3.7, ColebrookStatus::invalid_roughness},  // 1/sqrt(f) would be <= 0
    };
    for (const auto &r : rows) {
        const Colebrook c = colebrook(r.re, r.kd);
        EXPECT_EQ(c.status, r.status) << r.re << " " << r.kd;
        EXPECT_TRUE(std::isnan(c.transmission_factor) && std::isnan(c.friction_factor));
        EXPECT_EQ(c.steps, 0);
    }
    EXPECT_EQ(colebrook(1e5, std::nextafter(3.7, 0.0)).status, ColebrookStatus::ok);
}

}  // namespace

// zfn, pavf1, pavf2 and density.
#include <cmath>
#include <limits>

#include "engine_state.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The default gas: sg 0.6, 1 % nitrogen, 2 % carbon dioxide.
double z_default_gas(double press, double tabs) {
    return Pipefns().zfn(press, tabs, 0.6, 1.0, 2.0);
}

// The solvers' mean pressure on the default data set.
double default_mean_pressure() { return Pipefns().pavf1(6996.325, 3801.325); }

// One point in each region, and one with 2 <= pi < 4. The exact bits come
// from an independent transcription of the method; a reordered product or a
// power formed differently changes them.
TEST(Zfn, OnePointInEachRegionToTheLastBit) {
    const struct { const char *region; double press, tabs, sg, n2, co2; double z; double approx; } cases[] = {
        {"1", 5000, 310, 0.6, 1, 2, 0x1.d86806fb437dbp-1, 0.923},
        {"2", default_mean_pressure(), 293.15, 0.6, 1, 2, 0x1.c989af4913a55p-1, 0.8936},
        {"3", 10000, 293.15, 0.6, 1, 2, 0x1.a60069b00e779p-1, 0.824},
        {"4", 12000, 235, 0.6, 1, 2, 0x1.1019fddb10ceap-1, 0.531},
        {"3, pi above 2", 20000, 300, 0.65, 3, 1, 0x1.8fe7304314c1cp-1, 0.781},
    };
    for (const auto &c : cases) {
        double z = Pipefns().zfn(c.press, c.tabs, c.sg, c.n2, c.co2);
        EXPECT_EQ(z, c.z) << "region " << c.region;
        EXPECT_NEAR(z, c.approx, 5e-4) << "region " << c.region;
    }
}

// Outside 0 < pi < 4 and 0.84 < tau < 1.4 the method returns 0. With the
// default gas pi = 4 is at about 27862 kPa, tau = 0.84 at about 229.54 K and
// tau = 1.4 at about 382.56 K.
TEST(Zfn, ReturnsZeroOutsideItsRange) {
    const struct { double press, tabs; } outside[] = {
        {0, 293.15}, {-1, 293.15}, {-kInf, 293.15}, {27863, 293.15}, {1e9, 293.15}, {kInf, 293.15},
        {5000, 229.5}, {5000, 0}, {5000, 382.6}, {5000, kInf},
    };
    for (const auto &c : outside) EXPECT_EQ(z_default_gas(c.press, c.tabs), 0.0) << c.press << " kPa " << c.tabs << " K";

    const struct { double press, tabs; } inside[] = {
        {1, 293.15}, {13932, 293.15}, {27861, 293.15}, {5000, 229.6}, {5000, 382.5},
    };
    for (const auto &c : inside) {
        double z = z_default_gas(c.press, c.tabs);
        EXPECT_NE(z, 0.0) << c.press << " kPa " << c.tabs << " K";
    }
}

// A NaN fails every comparison, so it passes both range tests and comes out.
TEST(Zfn, NaNPassesTheRangeTests) {
    EXPECT_TRUE(std::isnan(z_default_gas(kNaN, 293.15)));
    EXPECT_TRUE(std::isnan(z_default_gas(5000, kNaN)));
    EXPECT_TRUE(std::isnan(Pipefns().zfn(5000, 293.15, kNaN, 1, 2)));
}

// The regions meet continuously: at tau = 1.09 (regions 1 and 2), at
// pi = 1.3 (2 and 3) and at tau = 0.88 (3 and 4). A wrong constant or sign
// in one region's correction term shows as a jump at its border.
TEST(Zfn, RegionsMeetWithoutAJump) {
    const double fp = 156.47 / (160.8 - 7.22 * 0.6 + 2 - 0.392 * 1);
    const double ft = 226.29 / (99.15 + 211.9 * 0.6 - 2 - 1.681 * 1);
    const double tabs_at = 1 / (0.002 * 1.8 * ft);  // tabs per unit of tau
    const double press_at = 6.89476 / (0.001 * fp);  // kPa per unit of pi
    const struct { const char *border; double press, tabs; bool across_tau; } borders[] = {
        {"tau 1.09", 0.8 * press_at, 1.09 * tabs_at, true},
        {"pi 1.3", 1.3 * press_at, 1.0 * tabs_at, false},
        {"tau 0.88", 1.8 * press_at, 0.88 * tabs_at, true},
    };
    const double h = 1e-9;
    for (const auto &b : borders) {
        double below = b.across_tau ? z_default_gas(b.press, b.tabs * (1 - h)) : z_default_gas(b.press * (1 - h), b.tabs);
        double above = b.across_tau ? z_default_gas(b.press, b.tabs * (1 + h)) : z_default_gas(b.press * (1 + h), b.tabs);
        EXPECT_GT(below, 0) << b.border;
        EXPECT_NEAR(below, above, 1e-7) << b.border;
    }
}

TEST(MeanPressure, BothFormsAgreeExceptAtEqualPressures) {
    Pipefns p;
    EXPECT_NEAR(default_mean_pressure(), 5556.39, 0.01);
    const struct { double pu, pd; } cases[] = {{6996.325, 3801.325}, {3000, 3801.325}, {101.325, 20000}, {1e-3, 2e-3}};
    for (const auto &c : cases) EXPECT_NEAR(p.pavf1(c.pu, c.pd), p.pavf2(c.pu, c.pd), 1e-9 * (c.pu + c.pd)) << c.pu << ", " << c.pd;

    EXPECT_EQ(p.pavf1(5000, 5000), 5000);
    EXPECT_TRUE(std::isnan(p.pavf2(5000, 5000)));
    EXPECT_EQ(p.pavf2(5000, -5000), kInf);
    EXPECT_TRUE(std::isinf(p.pavf1(5000, -5000)));
    // Exact forms: 2/3 (s - pu pd / s), and the cubes over the squares.
    EXPECT_EQ(p.pavf1(3, 1), 2 * (4 - 3.0 / 4) / 3);
    EXPECT_EQ(p.pavf2(3, 1), 2 * (26.0 / 8) / 3);
}

TEST(Density, ScalesTheBaseDensityToTheState) {
    Pipefns p;
    double press = default_mean_pressure();
    EXPECT_NEAR(p.density(press, 293.15, z_default_gas(press, 293.15)), 46.0, 0.05);
    EXPECT_NEAR(p.density(101.325, 288.15, 0.998), 0.7636, 1e-15);
    EXPECT_EQ(p.density(5000, 293.15, 0), kInf);
    EXPECT_EQ(p.density(5000, 0, 0.9), kInf);
    EXPECT_TRUE(std::isnan(p.density(0, 293.15, 0)));
}

}  // namespace

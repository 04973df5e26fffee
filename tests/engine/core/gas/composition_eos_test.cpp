// AGA8 DETAIL and GERG-2008 from a composition: the 21-component example
// state, round trips, the low-pressure limit, pure fluids, the ideal-gas
// limit, refusals, the composition policy and the range classes.
//
// The 21-component numbers are the methods' reference routines at 400 K and
// 50 MPa (as an independent library reproduces them), matched to 1e-12
// relative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/gas/aga8_detail.h"
#include "core/gas/gerg2008.h"

#include "test_gases.h"

namespace {

using namespace ductrix::core;
using core_tests::fractions;
using core_tests::kAllComponents;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const Composition kLean = fractions({{kMethane, 0.96}, {kNitrogen, 0.01}, {kCarbonDioxide, 0.005},
                                     {kEthane, 0.018}, {kPropane, 0.0045}, {kIsobutane, 0.001},
                                     {kNButane, 0.001}, {kIsopentane, 0.0005}});
const Composition kHydrogen30 = fractions({{kMethane, 0.63}, {kHydrogen, 0.3}, {kEthane, 0.05},
                                           {kNitrogen, 0.02}});
const Composition kHighCo2 = fractions({{kMethane, 0.7}, {kCarbonDioxide, 0.25}, {kEthane, 0.05}});

// Both methods behind one face, for the checks they share.
struct Method {
    const char *name;
    double r;
    EosState (*state)(const Composition &, double, double);
    Properties (*properties)(const Composition &, double, double);
    Properties (*at_density)(const Composition &, double, double);
    Virial (*virial)(const Composition &, double);
};

// One method's face: each function characterizes the composition, then
// evaluates.
template <class Gas, Gas (*characterize)(const Composition &), EosState (*state)(const Gas &, double, double),
          Properties (*properties)(const Gas &, double, double),
          Properties (*at_density)(const Gas &, double, double), Virial (*virial)(const Gas &, double)>
Method method(const char *name, double r) {
    return {name, r, [](const Composition &x, double t, double p) { return state(characterize(x), t, p); },
            [](const Composition &x, double t, double p) { return properties(characterize(x), t, p); },
            [](const Composition &x, double t, double rho) { return at_density(characterize(x), t, rho); },
            [](const Composition &x, double t) { return virial(characterize(x), t); }};
}

const Method kMethods[] = {
    method<DetailGas, detail_gas, detail_state, detail_properties, detail_properties_at_density, detail_virial>(
        "aga8-detail", kDetailGasConstant),
    method<GergGas, gerg_gas, gerg_state, gerg_properties, gerg_properties_at_density, gerg_virial>(
        "gerg-2008", kGergGasConstant),
};

void expect_relative(double expected, double actual, double tol, const char *what) {
    EXPECT_NEAR(actual / expected, 1.0, tol) << what << ": expected " << expected << ", got " << actual;
}

TEST(CompositionEos, ReferenceStateOfTheTwentyOneComponentGas) {
    struct Expected {
        int method;
        double z, rho, cv, cp, w, jt, kappa, molar_mass;
    };
    const Expected cases[] = {
        {0, 1.1738013641473262, 12.807924036488005, 39.12076154430332, 58.54617672380668,
         712.63936840579, 7.432969304794694e-05, 2.6725092251846054, 20.54333051},
        {1, 1.1746906663837173, 12.79828626082062, 39.02948218156372, 58.455220510003656,
         714.4248840596026, 7.155629581480884e-05, 2.6838202550580337, 20.5427445016},
    };
    for (const Expected &e : cases) {
        SCOPED_TRACE(kMethods[e.method].name);
        Properties p = kMethods[e.method].properties(kAllComponents, 400, 50000);
        ASSERT_EQ(p.status, EosStatus::ok);
        expect_relative(e.z, p.z, 1e-12, "Z");
        expect_relative(e.rho, p.density, 1e-12, "density");
        expect_relative(e.cv, p.cv, 1e-12, "cv");
        expect_relative(e.cp, p.cp, 1e-12, "cp");
        expect_relative(e.w, p.speed_of_sound, 1e-12, "speed of sound");
        expect_relative(e.jt, p.joule_thomson, 1e-11, "Joule-Thomson");
        expect_relative(e.kappa, p.kappa, 1e-12, "isentropic exponent");
        expect_relative(e.molar_mass, p.molar_mass, 1e-15, "molar mass");
        expect_relative(e.rho * e.molar_mass, p.mass_density, 1e-12, "mass density");
    }
}

// rho -> p -> rho, and the pressure derivatives against finite differences.
TEST(CompositionEos, RoundTripAndPressureDerivative) {
    const Composition *gases[] = {&kAllComponents, &kLean, &kHydrogen30, &kHighCo2};
    const double states[][2] = {{250, 100}, {275, 7000}, {300, 12000}, {330, 3000}, {400, 50000}};
    for (const Method &m : kMethods) {
        for (const Composition *x : gases) {
            for (const auto &s : states) {
                SCOPED_TRACE(std::string(m.name) + " T " + std::to_string(s[0]) + " p " +
                             std::to_string(s[1]));
                EosState st = m.state(*x, s[0], s[1]);
                ASSERT_EQ(st.status, EosStatus::ok);
                Properties at = m.at_density(*x, s[0], st.density);
                double p = st.density * m.r * s[0] * at.z;
                EXPECT_NEAR(p / s[1], 1.0, 1e-13);
                EosState again = m.state(*x, s[0], p);
                EXPECT_NEAR(again.density / st.density, 1.0, 1e-13);
                // Z from the solve and from the density agree.
                EXPECT_NEAR(at.z / st.z, 1.0, 1e-13);
            }
        }
    }
}

// The residual derivatives against central differences of alphar and its
// first derivatives in T and rho.
TEST(CompositionEos, ResidualDerivativesMatchFiniteDifferences) {
    using ResidualAt = Residual (*)(const Composition &, double, double);
    const ResidualAt methods[] = {
        [](const Composition &x, double t, double rho) { return detail_residual(detail_gas(x), t, rho); },
        [](const Composition &x, double t, double rho) { return gerg_residual(gerg_gas(x), t, rho); },
    };
    const double states[][2] = {{250, 2.0}, {300, 5.0}, {400, 12.0}};
    for (ResidualAt residual : methods) {
        for (const Composition *x : {&kAllComponents, &kHydrogen30, &kHighCo2}) {
            for (const auto &s : states) {
                double t = s[0], rho = s[1], ht = 1e-4 * t, hr = 1e-4 * rho;
                Residual r = residual(*x, t, rho);
                Residual tp = residual(*x, t + ht, rho), tm = residual(*x, t - ht, rho);
                Residual rp = residual(*x, t, rho + hr), rm = residual(*x, t, rho - hr);
                EXPECT_NEAR(r.a01, rho * (rp.a00 - rm.a00) / (2 * hr), 1e-7 * (1 + std::fabs(r.a01)));
                EXPECT_NEAR(r.a10, t * (tp.a00 - tm.a00) / (2 * ht), 1e-7 * (1 + std::fabs(r.a10)));
                // rho^2 d2/drho2 = rho d(a01)/drho - a01; T^2 d2/dT2 = T d(a10)/dT - a10.
                EXPECT_NEAR(r.a02, rho * (rp.a01 - rm.a01) / (2 * hr) - r.a01, 1e-7 * (1 + std::fabs(r.a02)));
                EXPECT_NEAR(r.a20, t * (tp.a10 - tm.a10) / (2 * ht) - r.a10, 1e-7 * (1 + std::fabs(r.a20)));
                EXPECT_NEAR(r.a11, t * (tp.a01 - tm.a01) / (2 * ht), 1e-7 * (1 + std::fabs(r.a11)));
            }
        }
    }
}

// p -> 0: Z -> 1 and (Z - 1) / rho -> B; at p = 0 the ideal gas exactly.
TEST(CompositionEos, LowPressureLimit) {
    for (const Method &m : kMethods) {
        for (const Composition *x : {&kAllComponents, &kHydrogen30}) {
            SCOPED_TRACE(m.name);
            Virial v = m.virial(*x, 300);
            EosState s = m.state(*x, 300, 1e-3);
            ASSERT_EQ(s.status, EosStatus::ok);
            EXPECT_NEAR((s.z - 1) / s.density / v.b, 1.0, 1e-6);
            // T dB/dT against a central difference of B.
            double h = 1e-3;
            double fd = 300 * (m.virial(*x, 300 + h).b - m.virial(*x, 300 - h).b) / (2 * h);
            EXPECT_NEAR(v.t_dbdt / fd, 1.0, 1e-7);

            Properties zero = m.properties(*x, 300, 0);
            ASSERT_EQ(zero.status, EosStatus::ok);
            EXPECT_EQ(zero.z, 1.0);
            EXPECT_EQ(zero.density, 0.0);
            EXPECT_NEAR(zero.cp - zero.cv, m.r, 1e-12);
            EXPECT_NEAR(zero.kappa, zero.cp / zero.cv, 1e-14);
            // The Joule-Thomson coefficient is continuous at p = 0.
            Properties tiny = m.properties(*x, 300, 1e-3);
            EXPECT_NEAR(zero.joule_thomson / tiny.joule_thomson, 1.0, 1e-6);
        }
    }
}

// A pure component reduces to its own critical point; a 50/50 pair gives the
// same whichever way round its fractions are weighted through the pair table.
TEST(CompositionEos, GergReducingValuesOfPureFluidsAndPairs) {
    const struct {
        ComponentIndex i;
        double t_c, rho_c;
    } pure[] = {{kMethane, 190.564, 10.139342719}, {kHydrogen, 33.19, 14.94}, {kNButane, 425.125, 3.920016792}};
    for (const auto &c : pure) {
        GergGas g = gerg_gas(fractions({{c.i, 1.0}}));
        EXPECT_DOUBLE_EQ(g.t_r, c.t_c);
        EXPECT_DOUBLE_EQ(g.rho_r, c.rho_c);
    }
    // Isobutane/n-butane is the pair whose betas are stored for this
    // component order: each weighting of the pair against the reference
    // routines (400 K, 1 MPa).
    const struct {
        double x_isobutane, z;
    } pairs[] = {{0.3, 0.8841172480404632}, {0.7, 0.8892968883746264}};
    for (const auto &c : pairs) {
        EosState s = gerg_state(gerg_gas(fractions({{kIsobutane, c.x_isobutane}, {kNButane, 1 - c.x_isobutane}})),
                                400, 1000);
        ASSERT_EQ(s.status, EosStatus::ok);
        EXPECT_NEAR(s.z / c.z, 1.0, 1e-12) << c.x_isobutane;
    }
}

TEST(CompositionEos, Refusals) {
    Composition negative = kLean;
    negative.x[kEthane] = -negative.x[kEthane];
    Composition short_sum = kLean;
    short_sum.x[kMethane] -= 1e-6;
    Composition nan = kLean;
    nan.x[kArgon] = kNaN;
    // Pure propane at 250 K is a liquid above about 220 kPa; pure CO2 at
    // 280 K above about 4.2 MPa.
    const Composition propane = fractions({{kPropane, 1.0}});
    const Composition co2 = fractions({{kCarbonDioxide, 1.0}});
    const struct {
        const Composition *x;
        double t, p;
        EosStatus status;
    } cases[] = {
        {&negative, 300, 5000, EosStatus::invalid_composition},
        {&short_sum, 300, 5000, EosStatus::invalid_composition},
        {&nan, 300, 5000, EosStatus::invalid_composition},
        {&kLean, 0, 5000, EosStatus::invalid_state},
        {&kLean, -10, 5000, EosStatus::invalid_state},
        {&kLean, kNaN, 5000, EosStatus::invalid_state},
        {&kLean, 300, -1, EosStatus::invalid_state},
        {&kLean, 300, kNaN, EosStatus::invalid_state},
        {&kLean, 300, INFINITY, EosStatus::invalid_state},
        {&propane, 250, 2000, EosStatus::no_gas_root},
        {&co2, 280, 8000, EosStatus::no_gas_root},
    };
    for (const Method &m : kMethods) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(m.name) + " T " + std::to_string(c.t) + " p " + std::to_string(c.p));
            EosState s = m.state(*c.x, c.t, c.p);
            EXPECT_EQ(s.status, c.status);
            EXPECT_TRUE(std::isnan(s.z));
            EXPECT_TRUE(std::isnan(s.density));
            Properties p = m.properties(*c.x, c.t, c.p);
            EXPECT_EQ(p.status, c.status);
            EXPECT_TRUE(std::isnan(p.speed_of_sound));
        }
    }
    // The same gases below their vapour pressure are gases.
    for (const Method &m : kMethods) {
        EXPECT_EQ(m.state(propane, 250, 150).status, EosStatus::ok);
        EXPECT_EQ(m.state(co2, 280, 3000).status, EosStatus::ok);
    }
}

// The density solve alone, as the state solve starts it, with none of the
// checks of the root: where it finds a root that a state refuses, that root
// is the one a surface gave before the checks.
struct PlainMethod {
    const char *name;
    double r;
    Residual (*residual)(const Composition &, double, double);
    Virial (*virial)(const Composition &, double);
};
const PlainMethod kPlainDetail = {
    "aga8-detail", kDetailGasConstant,
    [](const Composition &x, double t, double rho) { return detail_residual(detail_gas(x), t, rho); },
    [](const Composition &x, double t) { return detail_virial(detail_gas(x), t); }};
const PlainMethod kPlainGerg = {
    "gerg-2008", kGergGasConstant,
    [](const Composition &x, double t, double rho) { return gerg_residual(gerg_gas(x), t, rho); },
    [](const Composition &x, double t) { return gerg_virial(gerg_gas(x), t); }};

DensityRoot plain_root(const PlainMethod &m, const Composition &x, double t, double p) {
    double rt = m.r * t;
    double virial_factor = 1 + m.virial(x, t).b * p / rt;
    double rho0 = p / rt / (virial_factor > 0.5 && virial_factor < 2 ? virial_factor : 1.0);
    return solve_gas_density(
        [&](double rho) {
            Residual r = m.residual(x, t, rho);
            return PressurePoint{rho * rt * (1 + r.a01), rt * (1 + 2 * r.a01 + r.a02)};
        },
        p, rho0);
}

// Roots the density solve finds past the end of the gas branch, or where the
// state is not stable: a liquid-like "gas" of Z near 2 and a cv of tens of
// kJ/(mol K) (GERG-2008: propane at -43.15 degC and 19000 kPag, n-pentane,
// dense CO2), and n-decane by DETAIL, whose cv is negative from the lowest
// densities up. Each is refused by the state and by the properties alike.
TEST(CompositionEos, RootsPastTheGasBranchOrUnstableAreRefused) {
    const Composition propane = fractions({{kPropane, 1.0}});
    const Composition pentane = fractions({{kNPentane, 1.0}});
    const Composition co2 = fractions({{kCarbonDioxide, 1.0}});
    const Composition decane = fractions({{kNDecane, 1.0}});
    const struct {
        int method;  // index into kMethods: 0 DETAIL, 1 GERG-2008
        const Composition *x;
        double t, p;
        EosStatus status;
    } cases[] = {
        {1, &propane, 230.0, 19101.325, EosStatus::no_gas_root},
        {1, &pentane, 290, 15500, EosStatus::no_gas_root},
        {1, &co2, 250, 45000, EosStatus::no_gas_root},
        {0, &decane, 293.15, 5101.325, EosStatus::unstable_root},
        {0, &decane, 288.15, 101.325, EosStatus::unstable_root},
    };
    for (const auto &c : cases) {
        const Method &m = kMethods[c.method];
        SCOPED_TRACE(std::string(m.name) + " T " + std::to_string(c.t) + " p " + std::to_string(c.p));
        DensityRoot plain = plain_root(c.method == 0 ? kPlainDetail : kPlainGerg, *c.x, c.t, c.p);
        ASSERT_EQ(plain.status, EosStatus::ok);  // the root the checks refuse
        EosState s = m.state(*c.x, c.t, c.p);
        EXPECT_EQ(s.status, c.status);
        EXPECT_TRUE(std::isnan(s.z));
        Properties p = m.properties(*c.x, c.t, c.p);
        EXPECT_EQ(p.status, c.status);
        EXPECT_TRUE(std::isnan(p.cp));
    }
}

// One reading of a state: Z and the properties refuse the same states, and
// give the same Z and density where they answer; every answer lies on the
// gas branch (p rises from zero density to it) and is stable. Lean and rich
// gases, a hydrogen blend and pure fluids from far below to above their
// critical temperatures, up to 45 MPa.
TEST(CompositionEos, EveryStateIsReadAlikeAndIsAStableGas) {
    const Composition pure[] = {fractions({{kPropane, 1.0}}), fractions({{kNPentane, 1.0}}),
                                fractions({{kCarbonDioxide, 1.0}}), fractions({{kNDecane, 1.0}}),
                                fractions({{kNHexane, 1.0}}), fractions({{kWater, 1.0}})};
    const Composition *gases[] = {&kLean, &kAllComponents, &kHydrogen30, &kHighCo2,
                                  &pure[0], &pure[1], &pure[2], &pure[3], &pure[4], &pure[5]};
    const double temps[] = {200, 230, 250, 275, 293.15, 320, 400, 450};
    const double pressures[] = {100, 1000, 5000, 15000, 30000, 45000};
    int answered = 0, refused = 0;
    for (int k = 0; k < 2; ++k) {
        const Method &m = kMethods[k];
        const PlainMethod &plain = k == 0 ? kPlainDetail : kPlainGerg;
        for (const Composition *x : gases) {
            for (double t : temps) {
                for (double p : pressures) {
                    SCOPED_TRACE(std::string(m.name) + " gas " + std::to_string(x - &kLean) + " T " +
                                 std::to_string(t) + " p " + std::to_string(p));
                    EosState s = m.state(*x, t, p);
                    Properties props = m.properties(*x, t, p);
                    ASSERT_EQ(props.status, s.status);
                    if (s.status != EosStatus::ok) {
                        ++refused;
                        continue;
                    }
                    ++answered;
                    EXPECT_EQ(props.z, s.z);
                    EXPECT_EQ(props.density, s.density);
                    EXPECT_GT(props.cv, 0);
                    double rt = m.r * t, below = 0;
                    for (int i = 1; i < 200; ++i) {
                        double rho = s.density * i / 200;
                        Residual r = plain.residual(*x, t, rho);
                        double at = rho * rt * (1 + r.a01);
                        ASSERT_GT(1 + 2 * r.a01 + r.a02, 0) << "rho " << rho;
                        ASSERT_GT(at, below) << "rho " << rho;
                        below = at;
                    }
                }
            }
        }
    }
    // Both kinds are met.
    EXPECT_GT(answered, 300);
    EXPECT_GT(refused, 100);
}

// The checks keep every gas state bit for bit: at pipeline states the
// state's density is the density solve's root itself.
TEST(CompositionEos, GasStatesAreTheDensitySolvesRoot) {
    for (int k = 0; k < 2; ++k) {
        const Method &m = kMethods[k];
        for (const Composition *x : {&kAllComponents, &kLean, &kHydrogen30, &kHighCo2}) {
            for (double t = 250; t <= 330; t += 20) {
                for (double p = 101.325; p <= 15000; p += 1487.5) {
                    DensityRoot plain = plain_root(k == 0 ? kPlainDetail : kPlainGerg, *x, t, p);
                    EosState s = m.state(*x, t, p);
                    ASSERT_EQ(s.status, EosStatus::ok) << m.name << " T " << t << " p " << p;
                    EXPECT_EQ(s.density, plain.rho) << m.name << " T " << t << " p " << p;
                    double rt = m.r * t;
                    EXPECT_EQ(s.z, p / (plain.rho * rt));
                }
            }
        }
    }
}

// GERG-2008 keeps the sums at the last gas and temperature per thread: an
// answer is the same bit for bit whatever was evaluated before it, when a
// gas is characterized again into the same storage (as a batch's cache of
// compositions does), when two gases alternate at one temperature, and for
// a copy of a gas.
TEST(CompositionEos, GergAnswersDoNotDependOnWhatWasEvaluatedBefore) {
    const Composition *gases[] = {&kAllComponents, &kHydrogen30, &kLean};
    auto fresh = [](const Composition &x, double t, double p) { return gerg_properties(gerg_gas(x), t, p); };
    auto expect_same = [](const Properties &a, const Properties &b, const char *what) {
        EXPECT_EQ(a.status, b.status) << what;
        EXPECT_EQ(a.z, b.z) << what;
        EXPECT_EQ(a.cp, b.cp) << what;
        EXPECT_EQ(a.joule_thomson, b.joule_thomson) << what;
    };
    for (double t : {250.0, 288.15, 330.0}) {
        for (double p : {500.0, 7000.0}) {
            GergGas g = gerg_gas(*gases[0]);
            GergGas other = gerg_gas(*gases[1]);
            for (int k = 0; k < 3; ++k) {
                g = gerg_gas(*gases[k]);  // the same storage, another gas, the same temperature
                expect_same(fresh(*gases[k], t, p), gerg_properties(g, t, p), "characterized again");
                EXPECT_EQ(fresh(*gases[k], t, p).z, gerg_state(g, t, p).z);
                expect_same(fresh(*gases[1], t, p), gerg_properties(other, t, p), "alternating gases");
                expect_same(fresh(*gases[k], t + 1, p), gerg_properties(g, t + 1, p), "another temperature");
                GergGas copy = g;
                expect_same(fresh(*gases[k], t, p), gerg_properties(copy, t, p), "a copy");
                Virial v = gerg_virial(g, t);
                EXPECT_EQ(v.b, gerg_virial(gerg_gas(*gases[k]), t).b);
            }
        }
    }
}

// The stability check's shortcut (no cv0 where the residual part cannot
// outweigh it) rests on cv0 / R never falling below kIdealGasCvFloor, for
// any component at any temperature, with either method's ratio of gas
// constants.
TEST(CompositionEos, IdealGasCvNeverFallsBelowItsFloor) {
    for (int i = 0; i < kComponentCount; ++i) {
        Composition x{};
        x.x[i] = 1;
        for (double r_ratio : {1.0, kGergIdealGasConstant / kGergGasConstant}) {
            double lowest = INFINITY;
            for (double log_t = -1; log_t <= 7; log_t += 0.001)
                lowest = std::min(lowest, ideal_gas_cv_over_r(x, std::pow(10.0, log_t), r_ratio));
            EXPECT_GE(lowest, kIdealGasCvFloor) << kComponentIds[i];
        }
    }
}

// check_root gives exactly the status the properties give at a density,
// stable or not, shortcut or not.
TEST(CompositionEos, RootCheckGivesThePropertiesStatus) {
    const Composition decane = fractions({{kNDecane, 1.0}});
    const Composition propane = fractions({{kPropane, 1.0}});
    int stable = 0, unstable = 0;
    for (const Composition *x : {&kLean, &kHydrogen30, &decane, &propane}) {
        DetailGas d = detail_gas(*x);
        GergGas g = gerg_gas(*x);
        for (double t : {150.0, 230.0, 293.15, 400.0}) {
            for (double rho = 0.001; rho < 30; rho *= 1.7) {
                RootCheck dc = check_root(kDetailGasConstant, t, rho, d.molar_mass, detail_residual(d, t, rho),
                                          [&] { return ideal_gas_cv_over_r(*x, t, 1.0); });
                EosStatus dp = detail_properties_at_density(d, t, rho).status;
                EXPECT_EQ(dc.status, dp) << "DETAIL T " << t << " rho " << rho;
                RootCheck gc = check_root(kGergGasConstant, t, rho, g.molar_mass, gerg_residual(g, t, rho),
                                          [&] { return ideal_gas_cv_over_r(*x, t, kGergIdealGasConstant /
                                                                                     kGergGasConstant); });
                EosStatus gp = gerg_properties_at_density(g, t, rho).status;
                EXPECT_EQ(gc.status, gp) << "GERG-2008 T " << t << " rho " << rho;
                (dp == EosStatus::ok ? stable : unstable) += 1;
                (gp == EosStatus::ok ? stable : unstable) += 1;
            }
        }
    }
    EXPECT_GT(stable, 50);
    EXPECT_GT(unstable, 50);
}

TEST(CompositionEos, CompositionPolicy) {
    double percent[kComponentCount] = {};
    percent[kMethane] = 90;
    percent[kEthane] = 10.005;  // within 0.01 of 100: normalised
    CompositionCheck ok = check_composition(percent);
    ASSERT_EQ(ok.status, EosStatus::ok);
    EXPECT_DOUBLE_EQ(ok.sum, 100.005);
    EXPECT_DOUBLE_EQ(ok.fractions.x[kMethane], 90 / 100.005);
    EXPECT_DOUBLE_EQ(ok.fractions.x[kEthane], 10.005 / 100.005);

    percent[kEthane] = 10.02;  // off by more than 0.01: refused
    CompositionCheck off = check_composition(percent);
    EXPECT_EQ(off.status, EosStatus::invalid_composition);
    EXPECT_EQ(off.component, -1);
    EXPECT_DOUBLE_EQ(off.sum, 100.02);

    // The tolerance holds as the values are written, the same on both sides
    // of 100, whatever the binary rounding of the values and of their sum.
    const struct {
        double methane, ethane, propane;
        bool accepted;
    } sums[] = {
        {99.99, 0, 0, true},       {100.01, 0, 0, true},     {90, 9.99, 0, true},
        {90, 10.01, 0, true},      {89.99, 10, 0, true},     {90.01, 10, 0, true},
        {33.33, 33.33, 33.33, true}, {33.34, 33.34, 33.33, true},
        {99.989, 0, 0, false},     {100.011, 0, 0, false},   {90, 9.989, 0, false},
        {90, 10.011, 0, false},    {33.33, 33.33, 33.329, false}, {33.34, 33.34, 33.331, false},
    };
    for (const auto &c : sums) {
        double values[kComponentCount] = {};
        values[kMethane] = c.methane;
        values[kEthane] = c.ethane;
        values[kPropane] = c.propane;
        EXPECT_EQ(check_composition(values).status == EosStatus::ok, c.accepted)
            << c.methane << " + " << c.ethane << " + " << c.propane;
    }

    percent[kEthane] = 10;
    percent[kHelium] = -0.0;  // a negative zero is zero
    EXPECT_EQ(check_composition(percent).status, EosStatus::ok);
    percent[kHelium] = -1e-9;
    CompositionCheck negative = check_composition(percent);
    EXPECT_EQ(negative.status, EosStatus::invalid_composition);
    EXPECT_EQ(negative.component, kHelium);

    EXPECT_EQ(component_index("n_butane"), kNButane);
    EXPECT_EQ(component_index("argon"), kArgon);
    EXPECT_EQ(component_index("butane"), -1);
}

TEST(CompositionEos, RangeClasses) {
    const Composition hydrogen20 = fractions({{kMethane, 0.8}, {kHydrogen, 0.2}});
    const Composition oxygen = fractions({{kMethane, 0.95}, {kOxygen, 0.05}});
    const Composition helium5 = fractions({{kMethane, 0.95}, {kHelium, 0.05}});
    const struct {
        const Composition *x;
        double t, p;
        RangeClass range;
        const char *item;
    } detail_cases[] = {
        {&kLean, 288.15, 7000, RangeClass::normal, ""},
        {&kLean, 335, 12000, RangeClass::normal, ""},
        {&kLean, 250, 7000, RangeClass::expanded, "temperature"},
        {&kLean, 300, 20000, RangeClass::expanded, "pressure"},
        {&kLean, 500, 7000, RangeClass::outside, "temperature"},
        {&kLean, 300, 150000, RangeClass::outside, "pressure"},
        {&hydrogen20, 300, 7000, RangeClass::expanded, "hydrogen"},
        {&oxygen, 300, 7000, RangeClass::expanded, "oxygen"},
        {&helium5, 300, 7000, RangeClass::outside, "helium"},
        {&kHighCo2, 300, 7000, RangeClass::normal, ""},
    };
    for (const auto &c : detail_cases) {
        RangeCheck r = detail_range(detail_gas(*c.x), c.t, c.p);
        EXPECT_EQ(r.range, c.range) << c.item;
        EXPECT_STREQ(r.item, c.item);
    }
    RangeCheck butanes = detail_range(
        detail_gas(fractions({{kMethane, 0.97}, {kIsobutane, 0.01}, {kNButane, 0.02}})), 300, 7000);
    EXPECT_EQ(butanes.range, RangeClass::expanded);
    EXPECT_STREQ(butanes.item, "butanes");
    EXPECT_DOUBLE_EQ(butanes.value, 3);
    EXPECT_DOUBLE_EQ(butanes.high, 1.5);

    const struct {
        double t, p;
        RangeClass range;
        const char *item;
    } gerg_cases[] = {
        {288.15, 7000, RangeClass::normal, ""},   {90, 35000, RangeClass::normal, ""},
        {500, 7000, RangeClass::expanded, "temperature"}, {300, 50000, RangeClass::expanded, "pressure"},
        {50, 7000, RangeClass::outside, "temperature"},   {300, 80000, RangeClass::outside, "pressure"},
    };
    for (const auto &c : gerg_cases) {
        RangeCheck r = gerg_range(c.t, c.p);
        EXPECT_EQ(r.range, c.range) << c.t << " " << c.p;
        EXPECT_STREQ(r.item, c.item);
    }
}

}  // namespace

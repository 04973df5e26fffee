// Calorific values, Wobbe index and relative density from a composition by
// ISO 6976:2016 (combustion and metering at 15 degC, 101.325 kPa) on the
// real standard m3 of AGA8 DETAIL and GERG-2008.
//
// The molar sums are written out here component by component with the
// standard's figures (kJ/mol), so that a value in the wrong place of the
// table is caught; the volumetric values are checked against the method's
// own molar density at base and against published plausibility figures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/gas/calorific.h"
#include "core/gas/composed_gas.h"
#include "core/gas/gas.h"

#include "test_gases.h"

namespace {

using namespace ductrix::core;
using core_tests::fractions;
using core_tests::kAllComponents;


struct Case {
    const char *name;
    Composition x;
    double hs, hi;  // kJ/mol, the sums by hand with ISO 6976:2016's 15 degC figures
};

const Case kCases[] = {
    {"methane", fractions({{kMethane, 1}}), 891.51, 802.69},
    {"hydrogen", fractions({{kHydrogen, 1}}), 286.15, 241.72},
    {"10 % hydrogen", fractions({{kMethane, 0.9}, {kHydrogen, 0.1}}), 0.9 * 891.51 + 0.1 * 286.15,
     0.9 * 802.69 + 0.1 * 241.72},
    {"21 components", kAllComponents,
     0.77824 * 891.51 + 0.08 * 1562.14 + 0.03 * 2221.10 + 0.0015 * 2870.58 + 0.003 * 2879.76 +
         0.0005 * 3531.68 + 0.00165 * 3538.60 + 0.00215 * 4198.24 + 0.00088 * 4857.18 + 0.00024 * 5516.01 +
         0.00015 * 6175.82 + 0.00009 * 6834.90 + 0.004 * 286.15 + 0.002 * 282.91 + 0.0001 * 44.431 +
         0.0025 * 562.38,
     0.77824 * 802.69 + 0.08 * 1428.84 + 0.03 * 2043.37 + 0.0015 * 2648.42 + 0.003 * 2657.60 +
         0.0005 * 3265.08 + 0.00165 * 3272.00 + 0.00215 * 3887.21 + 0.00088 * 4501.72 + 0.00024 * 5116.11 +
         0.00015 * 5731.49 + 0.00009 * 6346.14 + 0.004 * 241.72 + 0.002 * 282.91 + 0.0025 * 517.95},
};

const ZMethod kMethods[] = {ZMethod::detail, ZMethod::gerg};

TEST(Calorific, MolarValuesAreTheMoleFractionSumsOfTheStandardsFigures) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(molar_superior_cv(c.x), c.hs, 1e-12 * c.hs);
        EXPECT_NEAR(molar_inferior_cv(c.x), c.hi, 1e-12 * c.hi);
    }
}

TEST(Calorific, VolumetricValuesCountTheMethodsRealStandardCubicMetre) {
    for (ZMethod method : kMethods)
        for (const Case &c : kCases) {
            SCOPED_TRACE(std::string(c.name) + " by " + composed_method_title(method));
            ComposedGas gas = compose_gas(c.x, method);
            ASSERT_EQ(gas.status, EosStatus::ok);
            // The method's molar density at 15 degC and 101.325 kPa (kmol/m3).
            EosState base = composed_state(gas, kStandardTemperature, kStandardPressure);
            ASSERT_EQ(base.status, EosStatus::ok);
            EXPECT_EQ(gas.density_base, base.density);
            EXPECT_NEAR(gas.calorific.molar_hs, c.hs, 1e-12 * c.hs);
            EXPECT_NEAR(gas.calorific.hhv, c.hs * base.density, 1e-12 * c.hs * base.density);
            EXPECT_NEAR(gas.calorific.lhv, c.hi * base.density, 1e-12 * c.hi * base.density);
            // Real, not ideal: hhv over the ideal-gas value is 1 / Z at base.
            double ideal = c.hs * kStandardPressure / (8.314462618 * kStandardTemperature);
            EXPECT_NEAR(gas.calorific.hhv / ideal, 1 / gas.z_base, 1e-4);

            GasQuality q = gas_quality(gas);
            ASSERT_EQ(q.status, EosStatus::ok);
            AirState air = iso_air_state(method);
            EXPECT_NEAR(q.relative_density,
                        gas.molar_mass * base.density / (air.molar_mass * air.density), 1e-14);
            EXPECT_NEAR(q.wobbe, q.calorific.hhv / std::sqrt(q.relative_density), 1e-12 * q.wobbe);
        }
}

TEST(Calorific, DryAirByEachMethodHasIsosZAtBase) {
    for (ZMethod method : kMethods) {
        SCOPED_TRACE(composed_method_title(method));
        AirState air = iso_air_state(method);
        ASSERT_EQ(air.status, EosStatus::ok);
        EXPECT_NEAR(air.z, kIsoAirZ, 1e-4);
        EXPECT_NEAR(air.molar_mass, kIsoAirMolarMass, 2e-3);  // the methods' molar masses, not ISO's
        // Air is its own reference: relative density 1, nothing burns.
        GasQuality q = gas_quality(compose_gas(iso_dry_air(), method));
        EXPECT_NEAR(q.relative_density, 1, 1e-14);
        EXPECT_EQ(q.calorific.hhv, 0);
    }
    double sum = 0;
    for (double v : iso_dry_air().x) sum += v;
    EXPECT_NEAR(sum, 1, 1e-15);
}

// Published real-gas figures at 15/15 degC: methane 37.78 MJ/m3 (Wobbe 50.72,
// relative density 0.5548), hydrogen 12.09 MJ/m3 (10.22 net).
TEST(Calorific, PlausibleFiguresForMethaneAndHydrogen) {
    for (ZMethod method : kMethods) {
        SCOPED_TRACE(composed_method_title(method));
        GasQuality methane = gas_quality(compose_gas(fractions({{kMethane, 1}}), method));
        EXPECT_NEAR(methane.calorific.hhv, 37.78, 0.01);
        EXPECT_NEAR(methane.calorific.lhv, 34.02, 0.01);
        EXPECT_NEAR(methane.wobbe, 50.72, 0.01);
        EXPECT_NEAR(methane.relative_density, 0.5548, 2e-4);
        GasQuality hydrogen = gas_quality(compose_gas(fractions({{kHydrogen, 1}}), method));
        EXPECT_NEAR(hydrogen.calorific.hhv, 12.09, 0.01);
        EXPECT_NEAR(hydrogen.calorific.lhv, 10.22, 0.01);
        // Inerts and oxygen carry no calorific value; water only its
        // condensation enthalpy, superior.
        Composition wet = fractions({{kMethane, 0.9}, {kNitrogen, 0.05}, {kOxygen, 0.02}, {kWater, 0.03}});
        ComposedGas gas = compose_gas(wet, method);
        EXPECT_NEAR(gas.calorific.molar_hs, 0.9 * 891.51 + 0.03 * 44.431, 1e-12);
        EXPECT_NEAR(gas.calorific.molar_hi, 0.9 * 802.69, 1e-12);
    }
}

TEST(Calorific, ARefusedCompositionHasNoFigures) {
    Composition bad = fractions({{kMethane, 0.5}});  // sums to 0.5
    for (ZMethod method : kMethods) {
        ComposedGas gas = compose_gas(bad, method);
        EXPECT_NE(gas.status, EosStatus::ok);
        EXPECT_TRUE(std::isnan(gas.calorific.hhv));
        GasQuality q = gas_quality(gas);
        EXPECT_NE(q.status, EosStatus::ok);
        EXPECT_TRUE(std::isnan(q.wobbe) && std::isnan(q.relative_density));
    }
}

}  // namespace

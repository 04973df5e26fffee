// Enthalpy and entropy by AGA8 DETAIL and GERG-2008, and the temperature at a
// pressure and an enthalpy or an entropy: reference values, the reference
// state, the derivatives the properties already give, throttling and
// isentropic compression, round trips and refusals.
//
// The reference numbers are the methods' reference routines as an
// independent library (pyaga8 0.1.x, a port of them) gives them; the
// 21-component gas at 400 K and 50 MPa is the routines' own example state.
// The coefficient files the equations were built from hold no energies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/gas/caloric.h"

#include "test_gases.h"

namespace {

using namespace ductrix::core;
using core_tests::fractions;
using core_tests::kAllComponents;

// A lean gas with 10 % hydrogen.
const Composition kLeanHydrogen = fractions({{kMethane, 0.85}, {kNitrogen, 0.02}, {kCarbonDioxide, 0.01},
                                             {kEthane, 0.02}, {kHydrogen, 0.10}});

const ZMethod kMethods[] = {ZMethod::detail, ZMethod::gerg};

struct Reference {
    const Composition *x;
    ZMethod method;
    double t, p;   // K, kPa
    double h, s;   // J/mol, J/(mol K)
};

const Reference kReferences[] = {
    {&kAllComponents, ZMethod::detail, 400, 50000, 1164.6990962694103, -38.54882684677112},
    {&kAllComponents, ZMethod::detail, 250, 100, -1845.0407067611536, 1.1505551278635668},
    {&kAllComponents, ZMethod::detail, 288.15, 5000, -1607.570538977383, -29.053312185225842},
    {&kAllComponents, ZMethod::detail, 298.15, 101.325, -21.54079336689665, 7.706635013910478},
    {&kAllComponents, ZMethod::gerg, 400, 50000, 1160.280160510971, -38.5759039240909},
    {&kAllComponents, ZMethod::gerg, 250, 100, -1844.4049192881198, 1.1523037954849389},
    {&kAllComponents, ZMethod::gerg, 320, 12000, -1439.4746775937072, -34.57231096858321},
    {&kAllComponents, ZMethod::gerg, 298.15, 101.325, -21.031977498536314, 7.707948611577875},
    {&kLeanHydrogen, ZMethod::detail, 288.15, 5000, -1081.7601497234764, -30.760386025644973},
    {&kLeanHydrogen, ZMethod::detail, 320, 12000, -583.9880806974161, -35.77796562295427},
    {&kLeanHydrogen, ZMethod::gerg, 288.15, 5000, -1077.1439536002754, -30.745257517219542},
    {&kLeanHydrogen, ZMethod::gerg, 400, 50000, 1914.0019160758623, -40.86355456508682},
};

TEST(Caloric, ReferenceEnthalpyAndEntropy) {
    for (const Reference &r : kReferences) {
        SCOPED_TRACE(testing::Message() << composed_method_title(r.method) << " at " << r.t << " K, " << r.p
                                        << " kPa");
        ComposedGas gas = compose_gas(*r.x, r.method);
        Caloric c = caloric_properties(gas, r.t, r.p);
        ASSERT_EQ(c.props.status, EosStatus::ok);
        // Energies near 0 (the reference state) are compared absolutely.
        EXPECT_NEAR(c.enthalpy, r.h, 1e-10 * std::fabs(r.h) + 1e-9);
        EXPECT_NEAR(c.entropy, r.s, 1e-10 * std::fabs(r.s) + 1e-11);
    }
}

// The ideal gas has h = 0 and s = 0 at 298.15 K and 101.325 kPa: a pure gas
// at a vanishing pressure approaches h = 0 and s = -R ln(p / p0); a mixture
// adds its mixing entropy -R sum x ln x. At 1e-4 kPa the residual parts,
// about (B - T dB/dT) p and -(B + T dB/dT) p / T, are below 3e-5 J/mol and
// 1e-7 J/(mol K); the constants that set the reference state are written to
// ten digits.
TEST(Caloric, ReferenceStateOfTheIdealGas) {
    const double p = 1e-4;  // kPa
    for (ZMethod m : kMethods) {
        double r = m == ZMethod::detail ? kDetailGasConstant : kGergGasConstant;
        for (const Composition *x : {&kAllComponents, &kLeanHydrogen}) {
            Composition pure = fractions({{kMethane, 1}});
            for (const Composition *g : {x, static_cast<const Composition *>(&pure)}) {
                ComposedGas gas = compose_gas(*g, m);
                Caloric c = caloric_properties(gas, kEnergyReferenceTemperature, p);
                ASSERT_EQ(c.props.status, EosStatus::ok);
                double mixing = 0;
                for (double v : g->x)
                    if (v > 0) mixing -= r * v * std::log(v);
                EXPECT_NEAR(c.enthalpy, 0, 1e-4);
                EXPECT_NEAR(c.entropy, mixing - r * std::log(p / kEnergyReferencePressure), 1e-6);
            }
        }
    }
}

// The energies agree with the properties already there: (dh/dT)_p = cp,
// (ds/dT)_p = cp / T, (dh/dp)_T = -cp mu_JT, (ds/dp)_T = -(dv/dT)_p, the
// last from Z: -(R / p)(Z + T (dZ/dT)_p) per mol (kPa, dm3/mol).
TEST(Caloric, DerivativesMatchTheProperties) {
    for (ZMethod m : kMethods) {
        for (const Composition *x : {&kAllComponents, &kLeanHydrogen}) {
            ComposedGas gas = compose_gas(*x, m);
            double r = m == ZMethod::detail ? kDetailGasConstant : kGergGasConstant;
            for (double t : {260.0, 300.0, 340.0}) {
                for (double p : {500.0, 6000.0, 12000.0}) {
                    SCOPED_TRACE(testing::Message() << composed_method_title(m) << " " << t << " K " << p << " kPa");
                    const double dt = 1e-3, dp = 1e-3 * p;
                    Caloric c = caloric_properties(gas, t, p);
                    Caloric tu = caloric_properties(gas, t + dt, p), td = caloric_properties(gas, t - dt, p);
                    Caloric pu = caloric_properties(gas, t, p + dp), pd = caloric_properties(gas, t, p - dp);
                    double cp = c.props.cp;
                    EXPECT_NEAR((tu.enthalpy - td.enthalpy) / (2 * dt), cp, 1e-6 * cp);
                    EXPECT_NEAR((tu.entropy - td.entropy) / (2 * dt), cp / t, 1e-6 * cp / t);
                    double dhdp = -cp * c.props.joule_thomson;
                    EXPECT_NEAR((pu.enthalpy - pd.enthalpy) / (2 * dp), dhdp, 1e-6 * std::fabs(dhdp) + 1e-9);
                    double dzdt = (tu.props.z - td.props.z) / (2 * dt);
                    double dsdp = -(r / p) * (c.props.z + t * dzdt);
                    EXPECT_NEAR((pu.entropy - pd.entropy) / (2 * dp), dsdp, 1e-6 * std::fabs(dsdp));
                }
            }
        }
    }
}

TEST(Caloric, PropertiesAreTheMethodsBitForBit) {
    for (ZMethod m : kMethods) {
        ComposedGas gas = compose_gas(kAllComponents, m);
        for (double p : {0.0, 101.325, 7000.0}) {
            Properties a = composed_properties(gas, 290, p);
            Properties b = caloric_properties(gas, 290, p).props;
            EXPECT_EQ(a.status, b.status);
            for (auto f : {&Properties::z, &Properties::density, &Properties::mass_density, &Properties::molar_mass,
                           &Properties::cv, &Properties::cp, &Properties::kappa, &Properties::speed_of_sound,
                           &Properties::joule_thomson})
                EXPECT_EQ(a.*f, b.*f) << "p " << p;
        }
    }
}

// A regulator throttles from 7000 kPa and 288.15 K to 1500 kPa (isenthalpic);
// a compressor takes gas at 4000 kPa and 288.15 K to 8000 kPa on its
// isentropic path. Outlet temperatures of the reference routines, by
// bisection on their energies.
struct PathCase {
    const Composition *x;
    ZMethod method;
    double throttled_t;    // K at 1500 kPa
    double isentropic_t;   // K at 8000 kPa
    double isentropic_dh;  // J/mol, h(8000 kPa, s_in) - h_in
};

const PathCase kPaths[] = {
    {&kAllComponents, ZMethod::detail, 253.2325383721997, 338.7391385432941, 1600.732365570611},
    {&kAllComponents, ZMethod::gerg, 253.63512803254525, 338.8243298468674, 1602.951582271046},
    {&kLeanHydrogen, ZMethod::detail, 265.7705623702593, 342.1082227177634, 1710.8698852876964},
    {&kLeanHydrogen, ZMethod::gerg, 265.83387698625427, 342.2151867445356, 1711.1047522398317},
};

TEST(Caloric, ThrottlingAndIsentropicCompression) {
    for (const PathCase &c : kPaths) {
        SCOPED_TRACE(composed_method_title(c.method));
        ComposedGas gas = compose_gas(*c.x, c.method);
        Caloric in = caloric_properties(gas, 288.15, 7000);
        CaloricSolve out = temperature_at_enthalpy(gas, 1500, in.enthalpy, 288.15);
        ASSERT_EQ(out.status, EosStatus::ok);
        EXPECT_NEAR(out.t, c.throttled_t, 1e-7);
        EXPECT_NEAR(out.state.enthalpy, in.enthalpy, 1e-6);

        Caloric suction = caloric_properties(gas, 288.15, 4000);
        CaloricSolve discharge = temperature_at_entropy(gas, 8000, suction.entropy, 288.15);
        ASSERT_EQ(discharge.status, EosStatus::ok);
        EXPECT_NEAR(discharge.t, c.isentropic_t, 1e-7);
        EXPECT_NEAR(discharge.state.enthalpy - suction.enthalpy, c.isentropic_dh, 1e-5);
    }
}

// T(p, h(T, p)) = T and T(p, s(T, p)) = T over pipeline states, from starts
// far off on either side.
TEST(Caloric, RoundTrips) {
    for (ZMethod m : kMethods) {
        for (const Composition *x : {&kAllComponents, &kLeanHydrogen}) {
            ComposedGas gas = compose_gas(*x, m);
            for (double t : {240.0, 288.15, 330.0, 420.0}) {
                for (double p : {100.0, 3000.0, 9000.0, 15000.0}) {
                    for (double start : {t - 60, t + 150}) {
                        SCOPED_TRACE(testing::Message() << composed_method_title(m) << " " << t << " K " << p
                                                        << " kPa from " << start);
                        Caloric c = caloric_properties(gas, t, p);
                        ASSERT_EQ(c.props.status, EosStatus::ok);
                        CaloricSolve h = temperature_at_enthalpy(gas, p, c.enthalpy, start);
                        ASSERT_EQ(h.status, EosStatus::ok);
                        EXPECT_NEAR(h.t, t, 1e-6);
                        CaloricSolve s = temperature_at_entropy(gas, p, c.entropy, start);
                        ASSERT_EQ(s.status, EosStatus::ok);
                        EXPECT_NEAR(s.t, t, 1e-6);
                        EXPECT_LT(h.evaluations, 40);
                    }
                }
            }
        }
    }
}

// No answer: an enthalpy below every gas state at the pressure (20 kJ/mol
// below the gas at 10 MPa and 15 degC: the states the solve meets on the
// way down stop being gas, and it names why), one above the temperature
// bound, a pressure or target that is not valid, a composition that is not.
TEST(Caloric, Refusals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (ZMethod m : kMethods) {
        SCOPED_TRACE(composed_method_title(m));
        ComposedGas gas = compose_gas(kAllComponents, m);
        double cold = caloric_properties(gas, 288.15, 10000).enthalpy - 20000;  // far below any gas state
        CaloricSolve below = temperature_at_enthalpy(gas, 10000, cold, 288.15);
        EXPECT_TRUE(below.status == EosStatus::no_gas_root || below.status == EosStatus::unstable_root)
            << describe(below.status);
        EXPECT_TRUE(std::isnan(below.t));
        double hot = caloric_properties(gas, kCaloricMaxTemperature, 10000).enthalpy + 1000;
        EXPECT_EQ(temperature_at_enthalpy(gas, 10000, hot, 288.15).status, EosStatus::invalid_state);
        EXPECT_EQ(temperature_at_enthalpy(gas, 0, 0, 288.15).status, EosStatus::invalid_state);
        EXPECT_EQ(temperature_at_entropy(gas, -5, 0, 288.15).status, EosStatus::invalid_state);
        EXPECT_EQ(temperature_at_entropy(gas, 5000, nan, 288.15).status, EosStatus::invalid_state);
        Composition bad = fractions({{kMethane, 0.5}});
        EXPECT_EQ(temperature_at_enthalpy(compose_gas(bad, m), 5000, 0, 288.15).status,
                  EosStatus::invalid_composition);
        // At p = 0 the enthalpy is the ideal gas's and the entropy infinite.
        Caloric zero = caloric_properties(gas, 300, 0);
        ASSERT_EQ(zero.props.status, EosStatus::ok);
        EXPECT_TRUE(std::isfinite(zero.enthalpy));
        EXPECT_EQ(zero.entropy, INFINITY);
    }
}

}  // namespace

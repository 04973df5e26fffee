// Data set defaults, unit accessors and asumitems.
#include <climits>
#include <cmath>
#include <limits>

#include "engine_state.h"

namespace {

// Checks the values the engine loads with, the unit conversions of the accessors, the sharing of
// the static data set and the integer sum against expected numbers. The load-time test reads only
// the snapshot taken before the tests began, while the accessor tests run in a fixture that resets
// the static members around each test, so they may overwrite them. Accessors work in engineering
// units; P::_Pu and its siblings are read directly to see the stored ones.
typedef Pipefns P;

TEST(LoadTime, DataSetAndWorkingValuesHoldTheirDefaults) {
    const EngineState &s = load_time_state();
    const std::map<std::string, double> expected = {
        {"_accuracy", 1e-07}, {"_Flow", 393038}, {"_HHV", 38.5}, {"_Pu", 6996.325},
        {"_Pd", 3801.325}, {"_Diam", 0.847}, {"_Leng", 1300000}, {"_Deltah", 0},
        {"_Rough", 1.5e-05}, {"_Tabs", 293.15}, {"_Eta", 1.1e-05}, {"_SG", 0.6},
        {"_N2", 1}, {"_CO2", 2}, {"_Dragf", 0.97}, {"_Z", 0.8936}, {"myglobal", 3.14159}};
    for (const auto &e : expected) EXPECT_EQ(s.doubles.at(e.first), e.second) << e.first;
    for (const std::string &name : working_value_names()) EXPECT_EQ(s.doubles.at(name), 0.0) << name;
    EXPECT_EQ(s.i, 0);
    EXPECT_EQ(s.j, 0);
    EXPECT_EQ(s.k, 0);
}

class Accessors : public EngineTest {};

// Getter values in engineering units on the default data set.
TEST_F(Accessors, GettersConvertTheDefaults) {
    // Each name is overloaded as getter and setter, and the pointer type declared here picks the
    // overload without arguments.
    const struct { const char *name; double (Pipefns::*get)(); double value; } cases[] = {
        {"Flow", &Pipefns::Flow, 393038}, {"HHV", &Pipefns::HHV, 38.5},
        {"Pu", &Pipefns::Pu, 6895}, {"Pd", &Pipefns::Pd, 3700},
        {"Diam", &Pipefns::Diam, 847}, {"Leng", &Pipefns::Leng, 1300},
        {"Deltah", &Pipefns::Deltah, 0}, {"Rough", &Pipefns::Rough, 15},
        {"TempC", &Pipefns::TempC, 20}, {"Eta", &Pipefns::Eta, 11},
        {"SG", &Pipefns::SG, 0.6}, {"N2", &Pipefns::N2, 1}, {"CO2", &Pipefns::CO2, 2},
        {"Dragf", &Pipefns::Dragf, 0.97}, {"Z", &Pipefns::Z, 0.8936},
        {"accuracy", &Pipefns::accuracy, 1e-07},
    };
    // The tolerance is relative for large values and absolute near zero: about 3.9e-4 for the flow
    // of 393038, 1e-9 for Deltah, which is 0.
    for (const auto &c : cases) EXPECT_NEAR((pipe.*c.get)(), c.value, 1e-9 * (1 + std::fabs(c.value))) << c.name;
    EXPECT_NEAR(pipe.TJpd(), 363.167112, 1e-9);
}

// Each setter, given the default in engineering units, stores exactly the
// default in stored units: the conversions divide where they say divide.
TEST_F(Accessors, SettersStoreTheDefaultsExactly) {
    const struct { const char *name; void (Pipefns::*set)(double); double v; double *member; double stored; } cases[] = {
        {"Pu", &Pipefns::Pu, 6895, &P::_Pu, 6996.325},
        {"Pd", &Pipefns::Pd, 3700, &P::_Pd, 3801.325},
        {"TempC", &Pipefns::TempC, 20, &P::_Tabs, 293.15},
        {"Diam", &Pipefns::Diam, 847, &P::_Diam, 0.847},
        {"Leng", &Pipefns::Leng, 1300, &P::_Leng, 1300000},
        {"Rough", &Pipefns::Rough, 15, &P::_Rough, 1.5e-05},
        {"Eta", &Pipefns::Eta, 11, &P::_Eta, 1.1e-05},
        {"Pu at vacuum", &Pipefns::Pu, -101.325, &P::_Pu, 0},
        {"Flow", &Pipefns::Flow, -7, &P::_Flow, -7},
        {"Z", &Pipefns::Z, 0.5, &P::_Z, 0.5},
    };
    // The fixture leaves the defaults in these members, the very values that rows such as Pd
    // expect, so each member is first set to 12345; otherwise a setter that stored nothing would
    // pass.
    for (const auto &c : cases) {
        *c.member = 12345;
        (pipe.*c.set)(c.v);
        EXPECT_EQ(*c.member, c.stored) << c.name;
    }
}

TEST_F(Accessors, EveryObjectSeesTheOneDataSet) {
    Pipefns first;
    // A gauge pressure of 0 is stored as the absolute 101.325.
    first.Pu(0);
    Pipefns second;
    EXPECT_EQ(P::_Pu, 101.325);
    EXPECT_EQ(second.Pu(), 0);
}

TEST_F(Accessors, EnergyFlowGoesThroughTheHeatingValue) {
    // 363.167112 * 1000000 / (38.5 * 24) is 393038; the margin below admits one unit in the last
    // place.
    pipe.TJpd(363.167112);
    EXPECT_NEAR(P::_Flow, 393038, 393038 * std::numeric_limits<double>::epsilon());

    pipe.HHV(40);  // a later heating value changes the energy view only
    EXPECT_NEAR(P::_Flow, 393038, 1e-9);
    EXPECT_DOUBLE_EQ(pipe.TJpd(), P::_Flow * 40 * 24 / 1000000);

    pipe.Flow(1000);
    pipe.HHV(0);
    EXPECT_EQ(pipe.TJpd(), 0);
    // With a heating value of 0 this divides 1 by 0 and stores an infinite flow; reading it back
    // multiplies infinity by 0, which gives NaN, and setting 0 divides 0 by 0.
    pipe.TJpd(1);
    EXPECT_EQ(pipe.Flow(), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(pipe.TJpd()));
    pipe.TJpd(0);
    EXPECT_TRUE(std::isnan(pipe.Flow()));
}

TEST(Asumitems, AddsAndAgreesWithTheWideSum) {
    Pipefns p;
    // narrow is wide reduced modulo 2^32 into the range of int: 2147483648 becomes -2147483648,
    // and -4294967296 becomes 0.
    const struct { int a, b; long long wide; int narrow; } cases[] = {
        {1, 2, 3, 3},
        {-5, 3, -2, -2},
        {INT_MAX, 0, INT_MAX, INT_MAX},
        {INT_MIN, 0, INT_MIN, INT_MIN},
        {INT_MAX, INT_MIN, -1, -1},
        {INT_MAX, 1, 2147483648LL, INT_MIN},       // outside int: wraps
        {INT_MIN, -1, -2147483649LL, INT_MAX},
        {INT_MIN, INT_MIN, -4294967296LL, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ductrix_wide_sum(c.a, c.b), c.wide) << c.a << " + " << c.b;
        EXPECT_EQ(p.asumitems(c.a, c.b), c.narrow) << c.a << " + " << c.b;
    }
}

}  // namespace

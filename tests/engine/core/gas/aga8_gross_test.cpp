// AGA8 GROSS: characterization by methods 1 and 2, mixture coefficients,
// Z and molar density, failures and the method's range.
//
// Reference numbers are from the method's published reference routines with
// the characterization stop test at 1e-11, given to 12 significant digits;
// they are matched to 1e-10 relative.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "core/gas/aga8_gross.h"

namespace {

using namespace ductrix::core;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kR = 8.31451;
const double kRel = 1e-10;

const GrossReference kPrimary = {288.15, 288.15, 101.325};
const GrossReference kSecondary = {298.15, 273.15, 101.325};

// A gas as the tables give it: method 1 takes (gr, hv, co2), method 2
// (gr, n2, co2).
struct GasInput {
    int method;
    double gr, hv_or_n2, co2;
    GrossReference ref;
};

GrossGas characterize(const GasInput &in) {
    return in.method == 1 ? gross_method1(in.gr, in.hv_or_n2, in.co2, in.ref)
                          : gross_method2(in.gr, in.hv_or_n2, in.co2, in.ref);
}

std::string label(const GasInput &in) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "method %d gr %g %s %g co2 %g (th %g td %g pd %g)", in.method,
                  in.gr, in.method == 1 ? "hv" : "n2", in.hv_or_n2, in.co2, in.ref.th, in.ref.td,
                  in.ref.pd);
    return buf;
}

#define EXPECT_REL(actual, expected, rel) \
    EXPECT_NEAR((actual), (expected), std::fabs(expected) * (rel))

const GasInput kGasA = {2, 0.6, 0.01, 0.02, kPrimary};
const GasInput kGasB = {2, 0.58, 0.005, 0.005, kPrimary};
const GasInput kGasC = {2, 0.7, 0.02, 0.01, kPrimary};

// Every characterization result of the reference table, both methods and
// both sets of reference conditions.
TEST(GrossCharacterization, MatchesTheReferenceTable) {
    const struct { GasInput in; double x_ch, x_n2, hch, molar_mass, hv, z_ref; } rows[] = {
        {kGasA, 0.970000000000, 0.0100000000000, 920.911579915, 17.3468171088, 37.9007098503, 0.997814710577},
        {kGasB, 0.990000000000, 0.00500000000000, 915.590889904, 16.7693967305, 38.4568259423, 0.997862722688},
        {kGasC, 0.970000000000, 0.0200000000000, 1069.29324883, 20.2183390204, 44.0501457445, 0.996847645863},
        {{1, 0.6, 38.5, 0.02, kPrimary}, 0.979679917005, 0.000320082994929, 926.175978119, 17.3458051639, 38.5, 0.997756501997},
        {{1, 0.6, 38.5, 0.01, kPrimary}, 0.974474626267, 0.0155253737332, 931.146352728, 17.3462350773, 38.5, 0.997781231260},
        {{1, 0.62, 38.5, 0.02, kPrimary}, 0.960857661286, 0.0191423387142, 944.255666922, 17.9227993270, 38.5, 0.997689739458},
        {{1, 0.58, 38.5, 0.005, kPrimary}, 0.990697318053, 0.00430268194715, 915.969800616, 16.7693269295, 38.5, 0.997858569181},
        {{2, 0.6, 0.01, 0.02, kSecondary}, 0.970000000000, 0.0100000000000, 920.686523194, 17.3422191251, 39.9485785080, 0.997380648249},
        {{1, 0.6, 38.5, 0.02, kSecondary}, 0.947803183857, 0.0321968161431, 908.219416213, 17.3448558690, 38.5, 0.997532291895},
        {{1, 0.6, 40, 0.02, kSecondary}, 0.970787813673, 0.00921218632725, 921.118486150, 17.3421246086, 40, 0.997375212444},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(label(r.in));
        const GrossGas g = characterize(r.in);
        ASSERT_EQ(g.status, GrossStatus::ok);
        EXPECT_EQ(g.method, r.in.method);
        EXPECT_EQ(g.relative_density, r.in.gr);
        EXPECT_EQ(g.x_co2, r.in.co2);
        EXPECT_REL(g.x_ch, r.x_ch, kRel);
        EXPECT_REL(g.x_n2, r.x_n2, kRel);
        EXPECT_REL(g.hch, r.hch, kRel);
        EXPECT_REL(g.hn, g.x_ch * g.hch, 1e-15);
        EXPECT_REL(g.molar_mass, r.molar_mass, kRel);
        EXPECT_REL(g.heating_value, r.hv, kRel);
        EXPECT_REL(g.z_ref, r.z_ref, kRel);
        EXPECT_NEAR(g.x_ch + g.x_n2 + g.x_co2, 1.0, 1e-15);
    }
}

// Air at the two metering temperatures, and the stop test: with 1e-11 the
// reference gas needs five passes (a 1e-7 test would stop after three).
TEST(GrossCharacterization, AirAndTheStopTest) {
    const struct { GrossReference ref; double z_air; } air[] = {
        {kPrimary, 0.999579636096446},
        {kSecondary, 0.999409711641204},
    };
    for (const auto &a : air) {
        const GrossGas g = gross_method2(0.6, 0.01, 0.02, a.ref);
        EXPECT_REL(g.z_air, a.z_air, 1e-14) << "td " << a.ref.td;
    }

    const GrossGas g = gross_method2(0.6, 0.01, 0.02, kPrimary);
    EXPECT_EQ(g.passes, 5);
    EXPECT_REL(g.hch, 920.911579914645, 1e-13);  // HCH of the fifth pass
    EXPECT_REL(g.z_ref, 0.997814710577090, 1e-14);
}

// The default reference conditions are 15 degrees C and 101.325 kPa for all three.
TEST(GrossCharacterization, DefaultsToTheStandardReference) {
    EXPECT_EQ(kGrossStandardReference.th, 288.15);
    EXPECT_EQ(kGrossStandardReference.td, 288.15);
    EXPECT_EQ(kGrossStandardReference.pd, 101.325);
    const GrossGas d2 = gross_method2(0.6, 0.01, 0.02);
    const GrossGas e2 = gross_method2(0.6, 0.01, 0.02, kPrimary);
    EXPECT_EQ(d2.heating_value, e2.heating_value);
    const GrossGas d1 = gross_method1(0.6, 38.5, 0.02);
    EXPECT_EQ(d1.x_n2, gross_method1(0.6, 38.5, 0.02, kPrimary).x_n2);
    EXPECT_EQ(d1.reference.td, 288.15);
}

// Methods 1 and 2 describe the same gas: method 2's heating value fed to
// method 1 gives back its nitrogen and the same Z at a pipeline state.
TEST(GrossCharacterization, MethodsOneAndTwoAgree) {
    const GasInput gases[] = {kGasA, kGasB, kGasC, {2, 0.6, 0.01, 0.02, kSecondary},
                              {2, 0.8, 0.1, 0.05, kPrimary}};
    for (const auto &in : gases) {
        SCOPED_TRACE(label(in));
        const GrossGas g2 = characterize(in);
        ASSERT_EQ(g2.status, GrossStatus::ok);
        const GrossGas g1 = gross_method1(in.gr, g2.heating_value, in.co2, in.ref);
        ASSERT_EQ(g1.status, GrossStatus::ok);
        EXPECT_NEAR(g1.x_n2, in.hv_or_n2, 1e-9);
        EXPECT_REL(g1.hch, g2.hch, 1e-9);
        EXPECT_REL(gross_state(g1, 290, 7000).z, gross_state(g2, 290, 7000).z, 1e-10);
    }
}

// Mixture B and C at the state temperature.
TEST(GrossVirial, MatchesTheReferenceTable) {
    const struct { GasInput in; double t, b, c; } rows[] = {
        {kGasA, 273.15, -0.0587475201164, 0.00294650444314},
        {kGasA, 293.15, -0.0494826252857, 0.00271978150923},
        {kGasA, 313.15, -0.0415775215799, 0.00253604768312},
        {kGasB, 273.15, -0.0574785763682, 0.00289240991324},
        {kGasB, 293.15, -0.0483877164954, 0.00266975467095},
        {kGasB, 313.15, -0.0406242887095, 0.00249074644904},
        {kGasC, 273.15, -0.0840590196102, 0.00427298894714},
        {kGasC, 293.15, -0.0715812565975, 0.00395228943980},
        {kGasC, 313.15, -0.0608392595811, 0.00362534645559},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(label(r.in) + " t " + std::to_string(r.t));
        const GrossVirial v = gross_virial(characterize(r.in), r.t);
        ASSERT_EQ(v.status, GrossStatus::ok);
        EXPECT_REL(v.b, r.b, kRel);
        EXPECT_REL(v.c, r.c, kRel);
    }
}

struct StateRow {
    const char *name;
    GasInput in;
    double t, p, z, density;
};

void expect_states(const StateRow *rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const StateRow &r = rows[i];
        SCOPED_TRACE(std::string(r.name) + ": " + label(r.in));
        const GrossGas g = characterize(r.in);
        ASSERT_EQ(g.status, GrossStatus::ok);
        const GrossState s = gross_state(g, r.t, r.p);
        ASSERT_EQ(s.status, GrossStatus::ok);
        EXPECT_REL(s.z, r.z, kRel);
        EXPECT_REL(s.density, r.density, kRel);
        // Z is both P / (rho R T) and 1 + B rho + C rho^2 at the root.
        const GrossVirial v = gross_virial(g, r.t);
        EXPECT_REL(1 + v.b * s.density + v.c * s.density * s.density, s.z, 1e-14);
    }
}

// Method 2 over the grid of the three gases, 273.15 to 313.15 K, 1 to 12 MPa.
TEST(GrossState, MethodTwoGrid) {
    const StateRow rows[] = {
        {"G1", kGasA, 273.15, 1000, 0.974045508737, 0.452046266787},
        {"G2", kGasA, 273.15, 5000, 0.870235481789, 2.52985338520},
        {"G3", kGasA, 273.15, 10000, 0.758205246006, 5.80731455268},
        {"G4", kGasA, 273.15, 12000, 0.728986677136, 7.24809354763},
        {"G5", kGasA, 293.15, 1000, 0.979756037974, 0.418750648771},
        {"G6", kGasA, 293.15, 5000, 0.901483310278, 2.27554671208},
        {"G7", kGasA, 293.15, 10000, 0.820586825583, 4.99975704883},
        {"G8", kGasA, 293.15, 12000, 0.798272370680, 6.16742091960},
        {"G9", kGasA, 313.15, 1000, 0.984160526074, 0.390251860449},
        {"G10", kGasA, 313.15, 5000, 0.924584113536, 2.07699045797},
        {"G11", kGasA, 313.15, 10000, 0.865430199372, 4.43791395955},
        {"G12", kGasA, 313.15, 12000, 0.849032317786, 5.42835133460},
        {"G13", kGasB, 273.15, 1000, 0.974622765480, 0.451778525498},
        {"G14", kGasB, 273.15, 5000, 0.873505532319, 2.52038263991},
        {"G15", kGasB, 273.15, 10000, 0.764987451606, 5.75582821627},
        {"G16", kGasB, 273.15, 12000, 0.736509257351, 7.17406275362},
        {"G17", kGasB, 293.15, 1000, 0.980214804659, 0.418554662293},
        {"G18", kGasB, 293.15, 5000, 0.903939988952, 2.26936235565},
        {"G19", kGasB, 293.15, 10000, 0.825452096419, 4.97028814051},
        {"G20", kGasB, 293.15, 12000, 0.803780261584, 6.12515877009},
        {"G21", kGasB, 313.15, 1000, 0.984531312788, 0.390104886754},
        {"G22", kGasB, 313.15, 5000, 0.926498532849, 2.07269878291},
        {"G23", kGasB, 313.15, 10000, 0.869117914698, 4.41908364545},
        {"G24", kGasB, 313.15, 12000, 0.853237047309, 5.40160056330},
        {"G25", kGasC, 273.15, 1000, 0.962437487973, 0.457498426035},
        {"G26", kGasC, 273.15, 5000, 0.801304879000, 2.74747881514},
        {"G27", kGasC, 273.15, 10000, 0.618006413631, 7.12474217408},
        {"G28", kGasC, 273.15, 12000, 0.589895146212, 8.95712342234},
        {"G29", kGasC, 293.15, 1000, 0.970444084731, 0.422768795229},
        {"G30", kGasC, 293.15, 5000, 0.850314112411, 2.41248187317},
        {"G31", kGasC, 293.15, 10000, 0.720561204586, 5.69380468901},
        {"G32", kGasC, 293.15, 12000, 0.690556257858, 7.12944334722},
        {"G33", kGasC, 313.15, 1000, 0.976635086658, 0.393258937271},
        {"G34", kGasC, 313.15, 5000, 0.885062036361, 2.16973760314},
        {"G35", kGasC, 313.15, 10000, 0.789890992497, 4.86232252209},
        {"G36", kGasC, 313.15, 12000, 0.765060200183, 6.02416086247},
    };
    expect_states(rows, sizeof rows / sizeof rows[0]);
}

// Method 1 (38.5 MJ/m3), the secondary reference conditions and the
// 5500 kPa, 20 degrees C cross-check.
TEST(GrossState, MethodOneSecondaryReferenceAndCrossCheck) {
    const GasInput m1a = {1, 0.6, 38.5, 0.02, kPrimary}, m1b = {1, 0.6, 38.5, 0.01, kPrimary},
                   m1c = {1, 0.62, 38.5, 0.02, kPrimary}, m1d = {1, 0.58, 38.5, 0.005, kPrimary};
    const GasInput s2 = {2, 0.6, 0.01, 0.02, kSecondary}, s1 = {1, 0.6, 38.5, 0.02, kSecondary},
                   s1h = {1, 0.6, 40, 0.02, kSecondary};
    const StateRow rows[] = {
        {"M1", m1a, 293.15, 5000, 0.898465404161, 2.28319017426},
        {"M2", m1a, 278.15, 10000, 0.768447122082, 5.62691412572},
        {"M3", m1b, 293.15, 5000, 0.899893817911, 2.27956603531},
        {"M4", m1b, 278.15, 10000, 0.772597996010, 5.59668286540},
        {"M5", m1c, 293.15, 5000, 0.895221238619, 2.29146415903},
        {"M6", m1c, 278.15, 10000, 0.761168847987, 5.68071851278},
        {"M7", m1d, 293.15, 5000, 0.903726487256, 2.26989848325},
        {"M8", m1d, 278.15, 10000, 0.781531673741, 5.53270726113},
        {"S1", s2, 273.15, 5000, 0.870328352135, 2.52958343150},
        {"S2", s2, 293.15, 10000, 0.820724389953, 4.99891902277},
        {"S3", s2, 313.15, 12000, 0.849152583944, 5.42758251287},
        {"S4", s1, 273.15, 5000, 0.878955986920, 2.50475360802},
        {"S5", s1, 293.15, 10000, 0.834110093461, 4.91869694127},
        {"S6", s1h, 293.15, 10000, 0.820238993667, 5.00187725415},
        {"X1", {2, 0.6, 0, 0, kPrimary}, 293.15, 5500, 0.881302813963, 5500 / (0.881302813963 * kR * 293.15)},
        {"X2", {2, 0.6, 0.01, 0.005, kPrimary}, 293.15, 5500, 0.886742877980, 5500 / (0.886742877980 * kR * 293.15)},
    };
    expect_states(rows, sizeof rows / sizeof rows[0]);
}

// The reference routines' own test numbers: a 21-component gas of relative
// density 0.7112387718599272 at 273.15 K, 101.325 kPa (combustion 298.15 K),
// evaluated at 300 K and 10 MPa.
TEST(GrossState, PublishedTestGas) {
    const double gr = 0.7112387718599272;
    const GrossGas g2 = gross_method2(gr, 0.02, 0.06, kSecondary);
    ASSERT_EQ(g2.status, GrossStatus::ok);
    EXPECT_REL(g2.heating_value, 42.15440903329388, 1e-13);
    EXPECT_REL(g2.hch, 1023.47544365, kRel);
    EXPECT_REL(g2.molar_mass, 20.5404002285, kRel);
    EXPECT_REL(g2.z_ref, 0.996554367244, kRel);
    const GrossState s2 = gross_state(g2, 300, 10000);
    ASSERT_EQ(s2.status, GrossStatus::ok);
    EXPECT_REL(s2.density, 5.197833636353455, 1e-13);
    EXPECT_REL(s2.z, 0.771293568704, kRel);

    const GrossGas g1 = gross_method1(gr, 41.37676728724603, 0.06, kSecondary);
    ASSERT_EQ(g1.status, GrossStatus::ok);
    EXPECT_REL(g1.x_n2, 0.0319112716238, kRel);
    EXPECT_REL(g1.hch, 1017.86289084, kRel);
    EXPECT_REL(g1.molar_mass, 20.5422335181, kRel);
    const GrossState s1 = gross_state(g1, 300, 10000);
    ASSERT_EQ(s1.status, GrossStatus::ok);
    EXPECT_REL(s1.density, 5.144374668159809, 1e-13);
    EXPECT_REL(s1.z, 0.779308645563, kRel);
}

// Inputs the characterization refuses, and gases it cannot describe. A
// refused gas keeps its inputs; every computed number is NaN.
TEST(GrossCharacterization, Failures) {
    const struct { const char *name; GasInput in; GrossStatus status; } rows[] = {
        {"gr 0", {2, 0, 0.01, 0.02, kPrimary}, GrossStatus::invalid_relative_density},
        {"gr negative", {1, -0.6, 38.5, 0.02, kPrimary}, GrossStatus::invalid_relative_density},
        {"gr NaN", {2, kNaN, 0.01, 0.02, kPrimary}, GrossStatus::invalid_relative_density},
        {"gr inf", {1, kInf, 38.5, 0.02, kPrimary}, GrossStatus::invalid_relative_density},
        {"hv 0", {1, 0.6, 0, 0.02, kPrimary}, GrossStatus::invalid_heating_value},
        {"hv NaN", {1, 0.6, kNaN, 0.02, kPrimary}, GrossStatus::invalid_heating_value},
        {"hv too high", {1, 0.6, 40, 0.02, kPrimary}, GrossStatus::negative_nitrogen},
        // Negative nitrogen on the first pass, although the converged
        // nitrogen would be +7.8e-5; 38.51 passes.
        {"hv first pass", {1, 0.6, 38.515, 0.02, kPrimary}, GrossStatus::negative_nitrogen},
        {"hv too low", {1, 0.6, 3, 0.02, kPrimary}, GrossStatus::hydrocarbon_too_light},
        {"no hydrocarbon left", {1, 0.99, 1, 0, kPrimary}, GrossStatus::invalid_hydrocarbon},
        {"n2 negative", {2, 0.6, -0.01, 0.02, kPrimary}, GrossStatus::invalid_composition},
        {"co2 negative", {1, 0.6, 38.5, -0.01, kPrimary}, GrossStatus::invalid_composition},
        {"co2 NaN", {2, 0.6, 0.01, kNaN, kPrimary}, GrossStatus::invalid_composition},
        {"co2 1", {1, 0.6, 38.5, 1, kPrimary}, GrossStatus::invalid_composition},
        {"inerts 1", {2, 0.6, 0.6, 0.4, kPrimary}, GrossStatus::invalid_composition},
        {"inerts too many", {2, 0.6, 0.5, 0.3, kPrimary}, GrossStatus::invalid_hydrocarbon},
        {"too light", {2, 0.2, 0, 0, kPrimary}, GrossStatus::hydrocarbon_too_light},
        {"too light with co2", {2, 0.554, 0, 0.3, kPrimary}, GrossStatus::hydrocarbon_too_light},
        {"metering t 500 K", {2, 0.6, 0.01, 0.02, {288.15, 500, 101.325}}, GrossStatus::negative_third_virial},
        // Far outside the range: a little very heavy hydrocarbon in nitrogen.
        {"no convergence", {2, 1.3, 0.95, 0.04, kPrimary}, GrossStatus::not_converged},
        {"td 0", {2, 0.6, 0.01, 0.02, {288.15, 0, 101.325}}, GrossStatus::invalid_reference},
        {"pd negative", {1, 0.6, 38.5, 0.02, {288.15, 288.15, -1}}, GrossStatus::invalid_reference},
        {"th NaN", {1, 0.6, 38.5, 0.02, {kNaN, 288.15, 101.325}}, GrossStatus::invalid_reference},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const GrossGas g = characterize(r.in);
        EXPECT_EQ(g.status, r.status);
        EXPECT_EQ(g.method, r.in.method);
        EXPECT_TRUE(std::isnan(g.hch));
        EXPECT_TRUE(std::isnan(g.z_ref));
        EXPECT_TRUE(std::isnan(g.molar_mass));
        EXPECT_TRUE(std::isnan(g.b_weight[0]) && std::isnan(g.c_weight[9]));
        EXPECT_TRUE(std::isnan(r.in.method == 1 ? g.x_n2 : g.heating_value));
        EXPECT_TRUE(std::isnan(g.relative_density) ? std::isnan(r.in.gr) : g.relative_density == r.in.gr);
        // The state of a refused gas is the gas's own status.
        const GrossState s = gross_state(g, 293.15, 5000);
        EXPECT_EQ(s.status, r.status);
        EXPECT_TRUE(std::isnan(s.z) && std::isnan(s.density));
        EXPECT_EQ(gross_virial(g, 293.15).status, r.status);
    }
    const GrossGas ok = gross_method1(0.6, 38.51, 0.02);
    EXPECT_EQ(ok.status, GrossStatus::ok);
    EXPECT_GT(ok.x_n2, 0);
}

// States the evaluation refuses. Above the loop of the truncated virial the
// only density is liquid-like: Gr 0.834 at 263 K has it at 11.28 mol/dm3
// (Z 0.243) at 6 MPa.
TEST(GrossState, Failures) {
    const GasInput heavy = {2, 0.834, 0, 0, kPrimary};
    const GasInput heavier = {2, 0.854, 0, 0, kPrimary};
    const struct { const char *name; GasInput in; double t, p; GrossStatus status; } rows[] = {
        {"500 K", kGasA, 500, 5000, GrossStatus::negative_third_virial},
        {"470 K", kGasA, 470, 5000, GrossStatus::negative_third_virial},
        {"gr 0.834 6000 kPa", heavy, 263, 6000, GrossStatus::liquid_like_root},
        {"gr 0.834 5500 kPa", heavy, 263, 5500, GrossStatus::liquid_like_root},
        {"gr 0.854 6000 kPa", heavier, 263, 6000, GrossStatus::liquid_like_root},
        {"t 0", kGasA, 0, 5000, GrossStatus::invalid_state},
        {"t negative", kGasA, -10, 5000, GrossStatus::invalid_state},
        {"t NaN", kGasA, kNaN, 5000, GrossStatus::invalid_state},
        {"t inf", kGasA, kInf, 5000, GrossStatus::invalid_state},
        {"p negative", kGasA, 293.15, -1, GrossStatus::invalid_state},
        {"p NaN", kGasA, 293.15, kNaN, GrossStatus::invalid_state},
        {"p inf", kGasA, 293.15, kInf, GrossStatus::invalid_state},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const GrossGas g = characterize(r.in);
        ASSERT_EQ(g.status, GrossStatus::ok);
        const GrossState s = gross_state(g, r.t, r.p);
        EXPECT_EQ(s.status, r.status);
        EXPECT_TRUE(std::isnan(s.z) && std::isnan(s.density));
    }
    // Below the loop the same heavy gas has its gas-branch density.
    const GrossState below = gross_state(characterize(heavy), 263, 4000);
    EXPECT_EQ(below.status, GrossStatus::ok);
    EXPECT_GT(below.z, 0.5);
    for (double t : {0.0, -1.0, kNaN, kInf}) {
        const GrossVirial v = gross_virial(characterize(kGasA), t);
        EXPECT_EQ(v.status, GrossStatus::invalid_state) << t;
        EXPECT_TRUE(std::isnan(v.b) && std::isnan(v.c));
    }
    // Zero pressure is the ideal-gas limit.
    const GrossState zero = gross_state(characterize(kGasA), 293.15, 0);
    EXPECT_EQ(zero.status, GrossStatus::ok);
    EXPECT_EQ(zero.z, 1.0);
    EXPECT_EQ(zero.density, 0.0);
}

// The density solve on its own, on coefficients with a loop (B^2 > 3C): the
// local maximum of P(rho) is 4741 kPa at rho 5.39, the local minimum 4345 kPa
// at 9.17. Below the maximum the root is the gas-branch one (the smallest),
// also where three roots exist; at or above it there is no gas root.
TEST(GrossDensity, StaysOnTheGasBranch) {
    const double b = -0.14724, c = 0.0067414, t = 263;
    const double rho_max = 1 / (-b + std::sqrt(b * b - 3 * c));
    const auto pressure = [&](double rho) { return rho * kR * t * (1 + b * rho + c * rho * rho); };
    const double p_max = pressure(rho_max);
    EXPECT_NEAR(rho_max, 5.39, 0.005);
    EXPECT_NEAR(p_max, 4741, 0.5);
    for (double p = 10; p < p_max; p += 10) {
        const GrossState s = gross_density(b, c, t, p);
        ASSERT_EQ(s.status, GrossStatus::ok) << p;
        EXPECT_LT(s.density, rho_max) << p;
        EXPECT_NEAR(pressure(s.density), p, 1e-12 * p) << p;
        EXPECT_REL(s.z, p / (s.density * kR * t), 1e-15);
    }
    const double just_below = std::nextafter(p_max, 0.0) - 1e-9;
    const GrossState edge = gross_density(b, c, t, just_below);
    EXPECT_EQ(edge.status, GrossStatus::ok);
    EXPECT_LT(edge.density, rho_max);
    EXPECT_GT(edge.density, 0.9 * rho_max);
    for (double p : {p_max * (1 + 1e-14), 4742.0, 6000.0, 12000.0})
        EXPECT_EQ(gross_density(b, c, t, p).status, GrossStatus::liquid_like_root) << p;
}

// Other shapes of P(rho): no C term and a negative C fall after their
// maximum and never rise again (no root above it); a positive B with a
// positive C rises everywhere, so every pressure has a root, even one far
// outside the range that Newton's start cannot reach.
TEST(GrossDensity, OtherShapesOfTheCubic) {
    const double t = 300, rt = kR * t;
    const struct { const char *name; double b, c, p; GrossStatus status; } rows[] = {
        {"c 0 below max", -0.1, 0, 2000, GrossStatus::ok},
        {"c 0 above max", -0.1, 0, rt * 2.5 * 1.001, GrossStatus::no_density_root},
        {"c negative below", -0.05, -0.001, 3000, GrossStatus::ok},
        {"c negative above", -0.05, -0.001, 1e6, GrossStatus::no_density_root},
        {"b positive", 0.05, 0.003, 20000, GrossStatus::ok},
        {"b positive huge p", 0.05, 0.003, 1e9, GrossStatus::ok},
        {"no loop", -0.05, 0.003, 1e7, GrossStatus::ok},
        {"ideal", 0, 0, 5000, GrossStatus::ok},
        {"b NaN", kNaN, 0.003, 5000, GrossStatus::no_convergence},
        {"c inf", -0.05, kInf, 5000, GrossStatus::no_convergence},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const GrossState s = gross_density(r.b, r.c, t, r.p);
        ASSERT_EQ(s.status, r.status);
        if (r.status != GrossStatus::ok) {
            EXPECT_TRUE(std::isnan(s.z) && std::isnan(s.density));
            continue;
        }
        const double back = s.density * rt * (1 + r.b * s.density + r.c * s.density * s.density);
        EXPECT_NEAR(back, r.p, 1e-12 * r.p);
        EXPECT_GT(1 + 2 * r.b * s.density + 3 * r.c * s.density * s.density, 0);  // rising branch
    }
    EXPECT_EQ(gross_density(0, 0, t, 5000).z, 1.0);
}

// The range: the state's temperature and pressure, bounds inclusive,
// temperature first.
TEST(GrossRange, State) {
    const struct { double t, p; GrossQuantity q; double low, high; } rows[] = {
        {293.15, 5000, GrossQuantity::none, 0, 0},
        {263, 0, GrossQuantity::none, 0, 0},
        {338, 12000, GrossQuantity::none, 0, 0},
        {262.99, 5000, GrossQuantity::temperature, 263, 338},
        {338.01, 5000, GrossQuantity::temperature, 263, 338},
        {kNaN, 5000, GrossQuantity::temperature, 263, 338},
        {400, -1, GrossQuantity::temperature, 263, 338},
        {293.15, -0.001, GrossQuantity::pressure, 0, 12000},
        {293.15, 12000.01, GrossQuantity::pressure, 0, 12000},
        {293.15, kNaN, GrossQuantity::pressure, 0, 12000},
    };
    for (const auto &r : rows) {
        const GrossRangeCheck c = gross_state_range(r.t, r.p);
        EXPECT_EQ(c.quantity, r.q) << r.t << " K " << r.p << " kPa";
        EXPECT_EQ(c.in_range(), r.q == GrossQuantity::none);
        if (r.q == GrossQuantity::none) continue;
        EXPECT_EQ(c.low, r.low);
        EXPECT_EQ(c.high, r.high);
        const double v = r.q == GrossQuantity::temperature ? r.t : r.p;
        EXPECT_TRUE(c.value == v || (std::isnan(c.value) && std::isnan(v)));
    }
}

// The heating-value bounds follow the reference conditions: 477 to 1150
// Btu/ft3 at 60 F and 14.73 psia moved by the ideal-gas volume and the
// combustion temperature; 17.77 to 42.83 MJ/m3 at 15 degrees C.
TEST(GrossRange, HeatingValueBounds) {
    const GrossBounds standard = gross_heating_value_range(kGrossStandardReference);
    EXPECT_NEAR(standard.low, 17.77, 0.005);
    EXPECT_NEAR(standard.high, 42.83, 0.005);
    EXPECT_NEAR(standard.high / standard.low, 1150.0 / 477, 1e-14);
    // At 0 degrees C metering and 25 degrees C combustion: about 5 % more per
    // cubic metre (the volume), slightly less for the warmer combustion.
    const GrossBounds secondary = gross_heating_value_range(kSecondary);
    EXPECT_NEAR(secondary.low, 18.73, 0.01);
    EXPECT_NEAR(secondary.high, 45.16, 0.025);
    const double volume = 288.15 / 273.15, combustion = 1 - 1.027e-4 * 10;
    EXPECT_REL(secondary.low, standard.low * volume * combustion, 1e-12);
}

// The gas's range: its method's inputs first (checked even when it could not
// be characterized), then its method's output.
TEST(GrossRange, Gas) {
    const GrossBounds hv = gross_heating_value_range(kPrimary);
    const struct { const char *name; GasInput in; GrossQuantity q; double low, high; } rows[] = {
        {"in range 2", kGasA, GrossQuantity::none, 0, 0},
        {"in range 1", {1, 0.6, 38.5, 0.02, kPrimary}, GrossQuantity::none, 0, 0},
        {"edges", {2, 0.554, 0, 0, kPrimary}, GrossQuantity::none, 0, 0},
        {"gr low", {2, 0.55, 0.01, 0.02, kPrimary}, GrossQuantity::relative_density, 0.554, 0.87},
        {"gr high", {1, 0.9, 38.5, 0.02, kPrimary}, GrossQuantity::relative_density, 0.554, 0.87},
        {"gr NaN", {2, kNaN, 0.01, 0.02, kPrimary}, GrossQuantity::relative_density, 0.554, 0.87},
        {"n2 high", {2, 0.6, 0.51, 0.02, kPrimary}, GrossQuantity::nitrogen, 0, 0.5},
        {"co2 high", {2, 0.6, 0.01, 0.31, kPrimary}, GrossQuantity::carbon_dioxide, 0, 0.3},
        {"co2 negative", {1, 0.6, 38.5, -0.01, kPrimary}, GrossQuantity::carbon_dioxide, 0, 0.3},
        {"hv high, refused", {1, 0.6, 50, 0.02, kPrimary}, GrossQuantity::heating_value, hv.low, hv.high},
        {"hv low", {1, 0.6, 17, 0.02, kPrimary}, GrossQuantity::heating_value, hv.low, hv.high},
        // Outputs: method 1's nitrogen, method 2's heating value.
        {"n2 out of method 1", {1, 0.8, 20, 0, kPrimary}, GrossQuantity::nitrogen, 0, 0.5},
        {"hv out of method 2", {2, 0.87, 0, 0, kPrimary}, GrossQuantity::heating_value, hv.low, hv.high},
        // Inputs at their edges, characterization refused: nothing more to check.
        {"refused at the edges", {2, 0.6, 0.5, 0.3, kPrimary}, GrossQuantity::none, 0, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const GrossGas g = characterize(r.in);
        const GrossRangeCheck c = gross_gas_range(g);
        EXPECT_EQ(c.quantity, r.q);
        if (r.q == GrossQuantity::none) continue;
        EXPECT_EQ(c.low, r.low);
        EXPECT_EQ(c.high, r.high);
        EXPECT_FALSE(c.value >= c.low && c.value <= c.high);
    }
    EXPECT_EQ(gross_method2(0.6, 0.5, 0.3).status, GrossStatus::invalid_hydrocarbon);
    EXPECT_EQ(gross_method1(0.6, 50, 0.02).status, GrossStatus::negative_nitrogen);
}

// A caller's message from a range check, and a phrase for every status.
TEST(GrossRange, NamesUnitsAndStatusPhrases) {
    const GrossRangeCheck c = gross_gas_range(gross_method2(0.6, 0.01, 0.35));
    char buf[200];
    std::snprintf(buf, sizeof buf, "the %s %g is outside the range of AGA8 GROSS (%g to %g %s)",
                  gross_quantity_name(c.quantity), c.value, c.low, c.high,
                  gross_quantity_unit(c.quantity));
    EXPECT_STREQ(buf, "the carbon dioxide 0.35 is outside the range of AGA8 GROSS (0 to 0.3 mole fraction)");
    const struct { GrossQuantity q; const char *name, *unit; } names[] = {
        {GrossQuantity::none, "", ""},
        {GrossQuantity::relative_density, "relative density", ""},
        {GrossQuantity::heating_value, "heating value", "MJ/m3"},
        {GrossQuantity::nitrogen, "nitrogen", "mole fraction"},
        {GrossQuantity::carbon_dioxide, "carbon dioxide", "mole fraction"},
        {GrossQuantity::temperature, "temperature", "K"},
        {GrossQuantity::pressure, "pressure", "kPa"},
    };
    for (const auto &n : names) {
        EXPECT_STREQ(gross_quantity_name(n.q), n.name);
        EXPECT_STREQ(gross_quantity_unit(n.q), n.unit);
    }
    std::string seen;
    for (int s = 1; s <= static_cast<int>(GrossStatus::no_convergence); ++s) {
        const std::string phrase = describe(static_cast<GrossStatus>(s));
        EXPECT_FALSE(phrase.empty()) << s;
        EXPECT_NE(phrase, "unknown status") << s;
        EXPECT_EQ(seen.find("|" + phrase + "|"), std::string::npos) << "repeated: " << phrase;
        seen += "|" + phrase + "|";
    }
    EXPECT_STREQ(describe(GrossStatus::ok), "ok");
}

// Across the range the characterization converges well within its pass cap
// and every state of a gas whose equivalent hydrocarbon is methane or heavier
// (HCH >= 890.63 kJ/mol) has its gas-branch density, except the heavy
// gases' cold, high-pressure corner beyond the loop. Lighter equivalent
// hydrocarbons (a low relative density with many inerts) lose their
// combining rules at some temperatures of the range.
TEST(GrossState, ScanOfTheRange) {
    int liquid_like = 0, lighter_than_methane_refused = 0;
    for (double gr = 0.554; gr <= 0.87; gr += 0.02) {
        for (double n2 : {0.0, 0.05, 0.2, 0.5}) {
            for (double co2 : {0.0, 0.05, 0.1, 0.3}) {
                const GrossGas g = gross_method2(gr, n2, co2);
                if (g.status != GrossStatus::ok) {  // jointly impossible inputs
                    EXPECT_TRUE(g.status == GrossStatus::hydrocarbon_too_light ||
                                g.status == GrossStatus::invalid_hydrocarbon);
                    continue;
                }
                EXPECT_LE(g.passes, 8) << gr << " " << n2 << " " << co2;
                for (double t = 263; t <= 338; t += 15) {
                    const GrossVirial v = gross_virial(g, t);
                    for (double p = 0; p <= 12000; p += 500) {
                        const GrossState s = gross_state(g, t, p);
                        if (g.hch < 890.63) {
                            if (s.status != GrossStatus::ok) {
                                EXPECT_TRUE(s.status == GrossStatus::hydrocarbon_too_light ||
                                            s.status == GrossStatus::negative_third_virial);
                                ++lighter_than_methane_refused;
                            }
                            continue;
                        }
                        if (s.status == GrossStatus::liquid_like_root) {
                            EXPECT_GE(gr, 0.83);
                            EXPECT_LE(t, 268);
                            ++liquid_like;
                            continue;
                        }
                        ASSERT_EQ(s.status, GrossStatus::ok) << gr << " " << n2 << " " << co2 << " " << t << " " << p;
                        EXPECT_GT(1 + 2 * v.b * s.density + 3 * v.c * s.density * s.density, 0);
                        EXPECT_REL(1 + v.b * s.density + v.c * s.density * s.density, s.z, 1e-13);
                    }
                }
            }
        }
    }
    EXPECT_GT(liquid_like, 0);
    EXPECT_GT(lighter_than_methane_refused, 0);
}

}  // namespace

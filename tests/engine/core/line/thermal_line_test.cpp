// The thermal line (core/line/thermal_line.h) through the sound solve: the
// unknowns from the march, their round trips, the options' refusals and
// their messages, and the thermal route against its segments chained.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/fields.h"
#include "core/flow/thermal_march.h"
#include "core/line/line_messages.h"
#include "core/line/route.h"
#include "core/line/sound.h"
#include "core/line/thermal_line.h"

namespace {

using namespace ductrix::core;

// A 60 km, 600 mm line of NX-19 gas at 45 degC into ground at 10 degC.
Inputs hot_line() {
    // Fields not set here, such as the height difference, keep the values of design_inputs.
    Inputs in = design_inputs();
    in.value[kLeng] = 60;
    in.value[kDiam] = 600;
    in.value[kPu] = 7000;
    in.value[kFlow] = 500000;
    in.value[kTemp] = 45;
    return in;
}

// soil_temp is held in kelvin, while kTemp in the inputs is in degrees Celsius. Passing NAN as cp
// makes the case where none was given.
Options thermal(double cp = 2200) {
    Options o;
    o.thermal = true;
    o.cp = cp;
    o.soil_temp = kelvin_from_celsius(10);
    return o;
}

// Runs the march directly on the same case and compares with exact equality, so solve must add no
// arithmetic of its own beyond the conversion to gauge pressure.
TEST(ThermalLine, PdIsTheMarchsOutlet) {
    Inputs in = hot_line();
    Options o = thermal();
    Trace t;
    Outcome out = solve(Quantity::pd, in, o, t);
    ASSERT_EQ(out.status, Status::ok);
    Case c = to_case(in, o);
    MarchResult m = march_pipe(c, o, thermal_pipe(c, o), c.flow, c.pu, c.tabs);
    ASSERT_EQ(m.status, MarchStatus::ok);
    EXPECT_EQ(out.value, kpag_from_abs(m.p));
    EXPECT_EQ(out.temp_out, m.t);
    // Heat flows to the ground, so the outlet must lie strictly between the 45 degC inlet and the
    // 10 degC soil.
    EXPECT_LT(out.temp_out, kelvin_from_celsius(45));
    EXPECT_GT(out.temp_out, kelvin_from_celsius(10));
}

// Solves the outlet pressure first and feeds it back as an input; each other unknown must then
// return the value the line started with.
TEST(ThermalLine, EveryUnknownRoundTrips) {
    Inputs in = hot_line();
    in.value[kDeltah] = 120;
    Options o = thermal();
    Trace t;
    Outcome pd = solve(Quantity::pd, in, o, t);
    ASSERT_EQ(pd.status, Status::ok);
    in.value[kPd] = pd.value;
    Outcome flow = solve(Quantity::flow, in, o, t);
    Outcome pu = solve(Quantity::pu, in, o, t);
    ASSERT_EQ(flow.status, Status::ok);
    ASSERT_EQ(pu.status, Status::ok);
    // The tolerances differ by unknown: 0.05 on the flow of 500000, but an absolute 1e-6 on the
    // inlet pressure.
    EXPECT_NEAR(flow.value, 500000, 1e-7 * 500000);
    EXPECT_NEAR(pu.value, 7000, 1e-6);
    EXPECT_NEAR(flow.temp_out, pd.temp_out, 1e-6);
    Outcome diam = solve(Quantity::diam, in, o, t);
    Outcome leng = solve(Quantity::leng, in, o, t);
    ASSERT_EQ(diam.status, Status::ok);
    ASSERT_EQ(leng.status, Status::ok);
    EXPECT_NEAR(diam.value, 600, 1e-6 * 600);
    EXPECT_NEAR(leng.value, 60, 1e-6 * 60);
}

TEST(ThermalLine, ThermalOffIsTheIsothermalAnswer) {
    Inputs in = hot_line();
    // cp and soil_temp stay set, so this shows that they change nothing once thermal is false.
    Options off = thermal();
    off.thermal = false;
    for (int q = 0; q < kQuantityCount; ++q) {
        Trace a, b;
        Outcome with = solve(static_cast<Quantity>(q), in, off, a);
        Outcome without = solve(static_cast<Quantity>(q), in, Options(), b);
        // Exact equality also fails on NaN, so every quantity must have a numeric answer for this
        // line.
        EXPECT_EQ(with.value, without.value) << q;
        EXPECT_TRUE(std::isnan(with.temp_out));
    }
}

TEST(ThermalLine, RefusalsNameTheirCause) {
    struct Row {
        Quantity q;
        Options o;
        Status status;
        // A fragment looked for inside the full message; the wording around it may change, the
        // fragment may not.
        const char *words;
    };
    Options no_cp = thermal(NAN), negative_u = thermal(), cold = thermal(), bad_cp = thermal(-1);
    negative_u.u = -1;
    // In kelvin, so this is below absolute zero and not a cold day.
    cold.soil_temp = -5;
    const Row rows[] = {
        {Quantity::pd, no_cp, Status::bad_input, "thermal with nx19 needs cp"},
        {Quantity::pd, negative_u, Status::bad_input, "u must be a finite number of at least 0 W/m2/K, not -1"},
        {Quantity::pd, cold, Status::bad_input, "soil_temp must be a finite temperature above absolute zero"},
        {Quantity::pd, bad_cp, Status::bad_input, "cp must be a finite number above 0"},
    };
    Inputs in = hot_line();
    for (const Row &r : rows) {
        Trace t;
        Outcome out = solve(r.q, in, r.o, t);
        EXPECT_EQ(out.status, r.status) << r.words;
        // explain is not given the options, so a refused value such as the -1 for u has to reach
        // it through the outcome.
        EXPECT_NE(explain(r.q, in, out).find(r.words), std::string::npos) << explain(r.q, in, out);
    }
    Inputs choking = hot_line();
    // Twelve times the usual flow: valid input, so the refusal comes from the march and not from
    // the input checks.
    choking.value[kFlow] = 6e6;
    Trace t;
    Outcome out = solve(Quantity::pd, choking, thermal(), t);
    EXPECT_EQ(out.status, Status::choked);
    std::string message = explain(Quantity::pd, choking, out);
    EXPECT_NE(message.find("the pressure and temperature march stops at km"), std::string::npos) << message;
    EXPECT_NE(message.find("choked"), std::string::npos) << message;
}

TEST(ThermalLine, RouteIsItsSegmentsChained) {
    Inputs shared = hot_line();
    // The segments differ in length, diameter and height, so swapping them or reusing one would
    // show.
    const double leng[] = {20, 40}, diam[] = {600, 500}, deltah[] = {80, -30}, rough[] = {15, 15},
                 dragf[] = {0.97, 0.97};
    RouteInputs route{shared, leng, diam, deltah, rough, dragf, 2};
    Options o = thermal();
    // Two segments have three ends: entry 0 is the inlet and entry i + 1 the outlet of segment i.
    double pressures[3], temps[3];
    RouteOutcome r = solve_route(Quantity::pd, route, o, pressures, temps);
    ASSERT_EQ(r.cause.status, Status::ok);
    double pu = shared[kPu], temp = shared[kTemp];
    for (std::size_t i = 0; i < 2; ++i) {
        Inputs in = segment_inputs(route, i);
        // Each segment starts from the outlet state of the one before; the first takes the shared
        // inlet.
        in.value[kPu] = pu;
        in.value[kTemp] = temp;
        Trace t;
        Outcome out = solve(Quantity::pd, in, o, t);
        ASSERT_EQ(out.status, Status::ok);
        pu = out.value;
        // temp_out is in kelvin and kTemp in Celsius; without the conversion the second segment
        // would start about 273 degrees too hot.
        temp = celsius_from_kelvin(out.temp_out);
        // The route reports absolute pressures at its nodes, while the chained pu is gauge.
        EXPECT_NEAR(pressures[i + 1], kpa_abs_from_gauge(pu), 1e-9 * pressures[i + 1]);
        EXPECT_NEAR(temps[i + 1], out.temp_out, 1e-9);
    }
    EXPECT_NEAR(r.value, pu, 1e-9 * pu);
}

}  // namespace

// The smooth-pipe law, its iteration and its cap.
#include <cmath>
#include <limits>

#include "engine_state.h"
#include "transmission_factor.h"
#include "working_values.h"

namespace {

using namespace ductrix;

TEST(Ftspl, IsOneStepOfTheSmoothPipeLaw) {
    Pipefns p;
    EXPECT_NEAR(p.ftspl(1, 1e7), 27.4, 0.05);
    EXPECT_NEAR(p.ftspl(10, 1e7), 23.4, 0.05);
    EXPECT_NEAR(p.ftspl(1, 1e7) - p.ftspl(10, 1e7), 1.737177928 * std::log(10.0), 1e-12);
    // The stored constant, not 4 / ln 10.
    EXPECT_EQ(p.ftspl(1, 1.413 * std::exp(1.0)), 1.737177928 * std::log(1.413 * std::exp(1.0) / 1.413));
    EXPECT_EQ(p.ftspl(1, 0), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(p.ftspl(-1, 10)));
}

// Settled values and step counts from start 1 and 10 with tolerance 1e-7.
TEST(SmoothPipe, SettlesWhereTheLawConverges) {
    const struct { double nre, start, value; int min_steps, max_steps; } cases[] = {
        {1e6, 1, 18.345, 8, 12}, {1e6, 10, 18.345, 8, 12},
        {1e7, 1, 22.028, 8, 12}, {1e7, 10, 22.028, 8, 12},
        {10, 1, 2.106, 85, 95},
        {7, 1, 1.779, 700, 800},
    };
    for (const auto &c : cases) {
        SmoothPipe s = smooth_pipe(c.start, c.nre, 1e-7);
        EXPECT_NEAR(s.latest, c.value, 5e-4) << "nre " << c.nre << " from " << c.start;
        EXPECT_LE(std::fabs(s.latest - s.previous), 1e-7);
        EXPECT_GE(s.steps, c.min_steps) << "nre " << c.nre;
        EXPECT_LE(s.steps, c.max_steps) << "nre " << c.nre;
    }
}

// Where the law cannot settle, a NaN or an infinity ends the loop.
TEST(SmoothPipe, EndsOnNaN) {
    const struct { const char *why; double nre, start; } diverging[] = {
        {"overshoots below about 6.96", 6.9, 1},
        {"first step negative below 14.13 from 10", 14, 10},
        {"NaN Reynolds number", std::numeric_limits<double>::quiet_NaN(), 1},
    };
    for (const auto &c : diverging) {
        SmoothPipe s = smooth_pipe(c.start, c.nre, 1e-7);
        EXPECT_TRUE(std::isnan(s.latest)) << c.why;
        EXPECT_LT(s.steps, kSmoothPipeStepCap) << c.why;
    }
    SmoothPipe from_14 = smooth_pipe(10, 14, 1e-7);
    EXPECT_EQ(from_14.steps, 2);
    EXPECT_LT(from_14.previous, 0);

    // nre = 0: -inf, then ln(-0) = -inf again; their difference is NaN.
    SmoothPipe zero = smooth_pipe(1, 0, 1e-7);
    EXPECT_EQ(zero.steps, 2);
    EXPECT_EQ(zero.latest, -std::numeric_limits<double>::infinity());
}

// Uncapped, these never end: at Reynolds number 6.959658013200988 the steps
// from 1 fall into an exact two-value cycle, and a tolerance of 0 or below
// is never met. The cap stops them with the latest iterate.
TEST(SmoothPipe, CapEndsLoopsThatNeverSettle) {
    const double cycle_nre = 6.959658013200988;
    SmoothPipe cycle = smooth_pipe(1, cycle_nre, 1e-7);
    EXPECT_EQ(cycle.steps, kSmoothPipeStepCap);
    Pipefns p;
    EXPECT_EQ(p.ftspl(cycle.latest, cycle_nre), cycle.previous);  // an exact cycle
    EXPECT_EQ(p.ftspl(cycle.previous, cycle_nre), cycle.latest);
    EXPECT_GT(std::fabs(cycle.latest - cycle.previous), 1);

    for (double tolerance : {0.0, -1e-7, -1.0}) {
        SmoothPipe s = smooth_pipe(1, 1e6, tolerance);
        EXPECT_NEAR(s.latest, 18.345, 5e-4) << tolerance;
        EXPECT_LE(s.steps, kSmoothPipeStepCap);
    }
    EXPECT_EQ(smooth_pipe(1, 1e6, -1).steps, kSmoothPipeStepCap);
}

class TransmissionFactorTest : public EngineTest {};

// Default pipe: fully turbulent, F from the rough-pipe law.
TEST_F(TransmissionFactorTest, DefaultPipeIsFullyTurbulent) {
    TransmissionFactor tf = transmission_factor(0.847, 393038, {1, 1e-7, false});
    EXPECT_NEAR(tf.pipe.nrefvalue, 27.9, 0.05);
    EXPECT_NEAR(tf.nre, 1.10e7, 0.005e7);
    EXPECT_NEAR(tf.pipe.a6dke, 2.09e5, 0.005e5);
    EXPECT_NEAR(tf.pipe.ftrpl, 21.3, 0.05);
    EXPECT_NEAR(tf.pipe.nrecrit, 9.18e6, 0.005e6);
    EXPECT_TRUE(tf.fully_turbulent);
    EXPECT_EQ(tf.ft, tf.pipe.ftrpl);
    EXPECT_EQ(tf.ffc, 1);
}

// A tie with the critical Reynolds number is fully turbulent; a NaN is not.
TEST_F(TransmissionFactorTest, RegimeTestAtTheCriticalReynoldsNumber) {
    PipeTerms t = pipe_terms(0.847);
    double flow_at_critical = t.nrecrit / t.nrefvalue;
    while (t.nrefvalue * flow_at_critical < t.nrecrit) flow_at_critical = std::nextafter(flow_at_critical, HUGE_VAL);
    while (t.nrefvalue * flow_at_critical > t.nrecrit) flow_at_critical = std::nextafter(flow_at_critical, 0.0);
    TransmissionFactor tf = transmission_factor(0.847, flow_at_critical, {1, 1e-7, false});
    ASSERT_EQ(tf.nre, t.nrecrit);
    EXPECT_TRUE(tf.fully_turbulent);
    EXPECT_FALSE(transmission_factor(0.847, flow_at_critical * 0.999, {1, 1e-7, false}).fully_turbulent);

    TransmissionFactor nan_flow = transmission_factor(0.847, std::nan(""), {1, 1e-7, false});
    EXPECT_FALSE(nan_flow.fully_turbulent);
    EXPECT_EQ(nan_flow.smooth.steps, 1);
    EXPECT_TRUE(std::isnan(nan_flow.ft));
    EXPECT_EQ(nan_flow.ffc, Pipefns::_Dragf);
}

// The pressure solvers raise a Reynolds number below 10 to 10.
TEST_F(TransmissionFactorTest, ReynoldsClampOfThePressureSolvers) {
    TransmissionFactor clamped = transmission_factor(0.847, 0.1, {1, 1e-7, true});
    EXPECT_EQ(clamped.nre, 10);
    EXPECT_NEAR(clamped.ft, 2.106, 5e-4);
    EXPECT_NEAR(clamped.smooth.steps, 90, 5);
    EXPECT_EQ(clamped.ffc, Pipefns::_Dragf);

    TransmissionFactor free = transmission_factor(0.847, 0, {1, 1e-7, false});
    EXPECT_EQ(free.nre, 0);
    EXPECT_EQ(free.ft, -std::numeric_limits<double>::infinity());
}

}  // namespace

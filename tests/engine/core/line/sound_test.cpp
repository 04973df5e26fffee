// The validated solve (core/line/sound.h) and its messages: the legacy answer kept
// to the bit wherever the legacy iteration gives one, the bracketing fallback
// where it gives up, and a status with its cause where there is no answer.
#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "adapter.h"
#include "core/fields.h"
#include "core/flow/transmission_factor.h"
#include "core/gas/gas.h"
#include "core/line/line_messages.h"
#include "core/line/solvers.h"
#include "core/line/sound.h"
#include "core_random_cases.h"
#include "engine_state.h"

namespace {

using namespace ductrix::core;
using core_tests::load_data_set;
using core_tests::same_bits;
typedef Pipefns P;

// The sound solve with the legacy engine's coefficients, whose answers it
// is compared with.
Options legacy_coefficients() {
    Options o;
    o.constants = Constants::legacy;
    return o;
}

Outcome sound(Quantity q, const Inputs &in) {
    Trace t;
    return solve(q, in, legacy_coefficients(), t);
}

// The legacy operation of Pipefns for a quantity, on the case loaded into
// the data set through the accessors; the answer in stored units.
double legacy(Quantity q, const Inputs &in) {
    Pipefns pipe;
    load_data_set(pipe, in);
    switch (q) {
    case Quantity::flow: return pipe.Flowfn();
    case Quantity::pu: return pipe.Pupfn();
    case Quantity::pd: return pipe.Pdownfn();
    case Quantity::diam: return pipe.Diamfn();
    case Quantity::leng: return pipe.Lengfn();
    }
    return NAN;
}

// The legacy iteration answers: it settles on a positive number, and for an
// end pressure the gas has a Z at the mean pressure that answer makes.
bool legacy_answers(Quantity q, const Inputs &in, double raw) {
    Case c = to_case(in, ductrix::legacy_options());
    Trace t;
    solve_letter(q, c, ductrix::legacy_options(), t);
    if (!(std::isfinite(raw) && raw > 0 && t.ending == Ending::settled)) return false;
    if (q == Quantity::pu) return compressibility(c, Options(), mean_pressure_by_sum(raw, c.pd)) > 0;
    if (q == Quantity::pd) return compressibility(c, Options(), mean_pressure_by_sum(c.pu, raw)) > 0;
    return true;
}

const char *const kQuantityNames[kQuantityCount] = {"flow", "pu", "pd", "diam", "leng"};

class SoundSolve : public EngineTest {};

// Wherever the legacy iteration answers, the validated solve gives that
// answer to the bit in engineering units, or refuses it as choked.
TEST_F(SoundSolve, KeepsTheLegacyAnswerWhereItAnswers) {
    core_tests::CaseGenerator generator(42, false);
    int kept[kQuantityCount] = {};
    int failures = 0;
    for (int index = 0; index < 1500 && failures < 10; ++index) {
        Inputs in = generator.next();
        for (int qi = 0; qi < kQuantityCount; ++qi) {
            Quantity q = static_cast<Quantity>(qi);
            if (validate(q, in).status != Status::ok) continue;
            load_time_state().restore();
            double raw = legacy(q, in);
            if (!legacy_answers(q, in, raw)) continue;
            Outcome out = sound(q, in);
            if (out.status == Status::choked) continue;
            if (out.status != Status::ok || !same_bits(out.value, to_engineering(q, raw))) {
                ADD_FAILURE() << std::hexfloat << "case " << index << ", " << kQuantityNames[qi] << ": status "
                              << static_cast<int>(out.status) << ", value " << out.value << ", legacy "
                              << to_engineering(q, raw);
                ++failures;
            }
            ++kept[qi];
        }
    }
    for (int qi = 0; qi < kQuantityCount; ++qi) EXPECT_GT(kept[qi], 300) << kQuantityNames[qi];
}

// The design case, for every unknown: the legacy answer, exactly.
TEST_F(SoundSolve, DesignCaseGivesTheLegacyAnswers) {
    for (int qi = 0; qi < kQuantityCount; ++qi) {
        Quantity q = static_cast<Quantity>(qi);
        load_time_state().restore();
        Outcome out = sound(q, design_inputs());
        EXPECT_EQ(out.status, Status::ok) << kQuantityNames[qi];
        EXPECT_TRUE(same_bits(out.value, to_engineering(q, legacy(q, design_inputs())))) << kQuantityNames[qi];
        EXPECT_NEAR(out.value, design_inputs()[unknown_field(q)], 2e-6 * design_inputs()[unknown_field(q)] + 1e-2)
            << kQuantityNames[qi];
    }
}

// Uphill to a low outlet pressure: 10 km of 200 mm climbing 500 m from
// 1000 to 50 kPag. The downstream iteration starts at pu - 0.1 and meets a
// negative square on the way down; the bracket finds the outlet pressure of
// the flow that the flow solve gives for these ends.
Inputs uphill() {
    Inputs in = design_inputs();
    in.value[kPu] = 1000;
    in.value[kPd] = 50;
    in.value[kDeltah] = 500;
    in.value[kLeng] = 10;
    in.value[kDiam] = 200;
    Outcome flow = sound(Quantity::flow, in);
    in.value[kFlow] = flow.value;
    return in;
}

TEST_F(SoundSolve, UphillOutletIsFoundWhereTheLegacyGivesUp) {
    Inputs in = uphill();
    EXPECT_NEAR(in[kFlow], 18612.31, 0.01);

    Trace t;
    double raw = solve_pd(to_case(in, ductrix::legacy_options()), ductrix::legacy_options(), t);
    EXPECT_EQ(t.ending, Ending::gave_up);
    EXPECT_EQ(raw, PCONV);
    EXPECT_EQ(legacy(Quantity::pd, in), PCONV);

    Outcome out = sound(Quantity::pd, in);
    ASSERT_EQ(out.status, Status::ok) << explain(Quantity::pd, in, out);
    EXPECT_NEAR(out.value, 50, 1e-6);
    // The other unknowns of the same case come back too.
    EXPECT_NEAR(sound(Quantity::pu, in).value, 1000, 1e-6);
    EXPECT_NEAR(sound(Quantity::leng, in).value, 10, 1e-9);
    EXPECT_NEAR(sound(Quantity::diam, in).value, 200, 1e-4);
}

// Equal end pressures with the outlet below the inlet: gravity drives the
// gas. The legacy mean pressure is 0/0 there; the sound solve uses its
// limit, and its answers agree with the downstream solve, which never forms
// the quotient at equal pressures.
TEST_F(SoundSolve, EqualPressuresWithADropAnswer) {
    Inputs in = design_inputs();
    in.value[kPd] = in[kPu];
    in.value[kDeltah] = -200;
    EXPECT_TRUE(std::isnan(legacy(Quantity::flow, in)));

    Outcome flow = sound(Quantity::flow, in);
    ASSERT_EQ(flow.status, Status::ok) << explain(Quantity::flow, in, flow);
    in.value[kFlow] = flow.value;
    Outcome pd = sound(Quantity::pd, in);
    ASSERT_EQ(pd.status, Status::ok);
    EXPECT_NEAR(pd.value, in[kPu], 1e-3);
    for (Quantity q : {Quantity::diam, Quantity::leng}) {
        Outcome out = sound(q, in);
        ASSERT_EQ(out.status, Status::ok) << explain(q, in, out);
        EXPECT_NEAR(out.value, in[unknown_field(q)], 1e-5 * in[unknown_field(q)]) << kQuantityNames[int(q)];
    }
}

// A smooth wall (roughness 0) has no rough-pipe law; the flow is that of a
// wall just short of smooth.
TEST_F(SoundSolve, SmoothWallGivesTheFlow) {
    Inputs smooth = design_inputs();
    smooth.value[kRough] = 0;
    Inputs nearly = smooth;
    nearly.value[kRough] = 1e-9;
    Outcome out = sound(Quantity::flow, smooth);
    ASSERT_EQ(out.status, Status::ok) << explain(Quantity::flow, smooth, out);
    EXPECT_NEAR(out.value, sound(Quantity::flow, nearly).value, 1e-6 * out.value);
}

// A Trace that has served another solve is still only room to work in.
TEST_F(SoundSolve, ReusedTraceGivesTheSameAnswer) {
    Inputs gives_up = design_inputs();
    gives_up.value[kFlow] = 1e7;
    Trace t;
    solve(Quantity::pd, gives_up, legacy_coefficients(), t);
    Outcome reused = solve(Quantity::pd, design_inputs(), legacy_coefficients(), t);
    EXPECT_TRUE(same_bits(reused.value, sound(Quantity::pd, design_inputs()).value));
}

// --- round trips at the AGA regime switch ----------------------------------

// A case whose flow sits within 1 % of the critical Reynolds number of its
// diameter, where the AGA transmission factor steps from the smooth-pipe to
// the rough-pipe law, with the downstream pressure that flow leaves: every
// unknown has its neighbourhood of the step in reach.
struct SwitchCase {
    Inputs in;
    Options o;
};

class SwitchCases {
public:
    explicit SwitchCases(std::uint64_t seed) : rng_(seed) {}

    // false when the drawn case has no downstream pressure.
    bool next(SwitchCase &out) {
        Inputs in = design_inputs();
        in.value[kPu] = uniform(1000, 9000);
        in.value[kDiam] = log_uniform(100, 1200);
        in.value[kLeng] = log_uniform(10, 1000);
        in.value[kDeltah] = unit() < 0.5 ? 0 : uniform(-300, 300);
        in.value[kRough] = log_uniform(5, 60);
        in.value[kTemp] = uniform(0, 40);
        in.value[kSg] = uniform(0.57, 0.7);
        in.value[kN2] = uniform(0, 5);
        in.value[kCo2] = uniform(0, 5);
        in.value[kDragf] = uniform(0.92, 0.99);
        in.value[kAccuracy] = unit() < 0.5 ? 1e-7 : log_uniform(1e-9, 1e-5);
        Options o;
        o.z_method = static_cast<ZMethod>(rng_() % kZMethodCount);
        Case c = to_case(in);
        PipeTerms p = pipe_terms(c, c.diam);
        in.value[kFlow] = p.nrecrit / p.nrefvalue * (1 + uniform(-0.01, 0.01));
        Trace t;
        Outcome pd = solve(Quantity::pd, in, o, t);
        if (pd.status != Status::ok) return false;
        in.value[kPd] = pd.value;
        out = SwitchCase{in, o};
        return true;
    }

private:
    double unit() { return static_cast<double>(rng_() >> 11) * 0x1p-53; }
    double uniform(double a, double b) { return a + (b - a) * unit(); }
    double log_uniform(double a, double b) { return a * std::pow(b / a, unit()); }
    std::mt19937_64 rng_;
};

// The quantity solved with an answer in place to see it come back.
Quantity forward_quantity(Quantity q) {
    if (q == Quantity::pd) return Quantity::pu;
    if (q == Quantity::flow || q == Quantity::pu) return Quantity::pd;
    return Quantity::flow;
}

// Stored-unit value of a field and the engineering value of a stored one.
double stored(Quantity q, double engineering) {
    Inputs in = design_inputs();
    in.value[unknown_field(q)] = engineering;
    Case c = to_case(in);
    const double values[] = {c.flow, c.pu, c.pd, c.diam, c.leng};
    return values[static_cast<int>(q)];
}

// The answer x (engineering units) of q carries the case to its accuracy:
// the forward quantity solved with x comes back to its input within the
// accuracy (absolute in its stored unit, and as a fraction: the
// transmission factor is iterated to the accuracy; for the downstream
// pressure of a flow, that fraction of (pu^2 - pd^2) / pd), widened by what
// moving x by the accuracy changes without crossing the regime switch.
// `miss` is the relative miss.
bool round_trip(Quantity q, const SwitchCase &sc, double x, double &miss) {
    Quantity f = forward_quantity(q);
    double acc = sc.in[kAccuracy];
    auto forward = [&](double x_stored, bool &turbulent) {
        Inputs at = sc.in;
        at.value[unknown_field(q)] = to_engineering(q, x_stored);
        Trace t;
        Outcome out = solve(f, at, sc.o, t);
        Case c = to_case(at);
        double flow = f == Quantity::flow ? out.value : c.flow;
        PipeTerms p = pipe_terms(c, c.diam);
        turbulent = p.nrefvalue * flow >= p.nrecrit;
        return out.status == Status::ok ? stored(f, out.value) : NAN;
    };
    double xs = stored(q, x), given = stored(f, sc.in[unknown_field(f)]);
    bool regime;
    double y = forward(xs, regime);
    miss = std::fabs(y - given) / given;
    if (!std::isfinite(y)) return false;
    Case c = to_case(sc.in);
    double own = acc * (1 + given);
    if (q == Quantity::flow) own += acc * std::fabs(c.pu * c.pu - given * given) / given;
    double spread = 0;
    for (double side : {-acc, acc}) {
        bool side_regime;
        double y_side = forward(xs + side, side_regime);
        if (std::isfinite(y_side) && side_regime == regime) spread = std::max(spread, std::fabs(y_side - y));
    }
    // Doubled: both solves stop within their tolerance, not at the root.
    return std::fabs(y - given) <= 2 * (own + spread);
}

// Solve each unknown, then the forward quantity with the answer: it comes
// back to the case's accuracy. Where no diameter or length carries the flow
// (it lies in the step), the refusal says so, and the value it names does
// carry a different flow.
TEST(SoundSolveRoundTrip, EveryUnknownComesBackAtTheRegimeSwitch) {
    SwitchCases cases(2026);
    int answered[kQuantityCount] = {}, steps = 0, failures = 0;
    for (int drawn = 0; drawn < 4000 && failures < 10; ++drawn) {
        SwitchCase sc;
        if (!cases.next(sc)) continue;
        for (int qi = 0; qi < kQuantityCount; ++qi) {
            Quantity q = static_cast<Quantity>(qi);
            Trace t;
            Outcome out = solve(q, sc.in, sc.o, t);
            if (out.status == Status::no_solution && out.cause == Cause::regime_step) {
                ++steps;
                EXPECT_TRUE(q == Quantity::diam || q == Quantity::leng) << kQuantityNames[qi];
                // The flow lies between the two sides of the step.
                EXPECT_LT(std::min(out.b, out.c), sc.in[kFlow]);
                EXPECT_GT(std::max(out.b, out.c), sc.in[kFlow]);
                EXPECT_NE(explain(q, sc.in, out).find("lies in the step"), std::string::npos);
                continue;
            }
            if (out.status != Status::ok) continue;
            ++answered[qi];
            double miss;
            if (!round_trip(q, sc, out.value, miss)) {
                ADD_FAILURE() << std::hexfloat << "case " << drawn << ", " << kQuantityNames[qi] << " = "
                              << out.value << ": the forward solve misses by " << std::defaultfloat << miss
                              << " (z_method " << static_cast<int>(sc.o.z_method) << ")";
                ++failures;
            }
        }
    }
    for (int qi = 0; qi < kQuantityCount; ++qi) EXPECT_GT(answered[qi], 1000) << kQuantityNames[qi];
    EXPECT_GT(steps, 0);  // the step itself was met
}

// Statuses, causes and messages. Every refusal but a bad input says which
// unknown has no answer; a bad input names the field and its range.
TEST(SoundSolveRefusals, StatusCauseAndMessage) {
    const struct {
        const char *what;
        Quantity q;
        std::function<void(Inputs &)> edit;
        Status status;
        Cause cause;
        int field;
        const char *message;  // its start; for any status but bad_input after the "no ... for this case: "
    } cases[] = {
        {"design", Quantity::flow, [](Inputs &) {}, Status::ok, Cause::none, -1, ""},
        {"the unknown's own input is not read", Quantity::flow, [](Inputs &in) { in.value[kFlow] = NAN; },
         Status::ok, Cause::none, -1, ""},
        {"negative length as the unknown", Quantity::leng, [](Inputs &in) { in.value[kLeng] = -5; },
         Status::ok, Cause::none, -1, ""},
        {"drag factor 1 is allowed", Quantity::pd, [](Inputs &in) { in.value[kDragf] = 1; },
         Status::ok, Cause::none, -1, ""},
        {"roughness 0 is allowed", Quantity::pu, [](Inputs &in) { in.value[kRough] = 0; },
         Status::ok, Cause::none, -1, ""},
        {"NaN length", Quantity::flow, [](Inputs &in) { in.value[kLeng] = NAN; },
         Status::bad_input, Cause::not_finite, kLeng, "leng must be finite, not nan"},
        {"infinite flow", Quantity::pd, [](Inputs &in) { in.value[kFlow] = HUGE_VAL; },
         Status::bad_input, Cause::not_finite, kFlow, "flow must be finite, not inf"},
        {"negative length", Quantity::flow, [](Inputs &in) { in.value[kLeng] = -5; },
         Status::bad_input, Cause::out_of_range, kLeng, "leng must be above 0 km, not -5"},
        {"zero absolute outlet pressure", Quantity::flow, [](Inputs &in) { in.value[kPd] = -PCONV; },
         Status::bad_input, Cause::out_of_range, kPd, "pd must be above -101.325 kPag (zero absolute pressure)"},
        {"absolute zero", Quantity::pu, [](Inputs &in) { in.value[kTemp] = -TCONV; },
         Status::bad_input, Cause::out_of_range, kTemp, "temp must be above -273.15 degC (absolute zero)"},
        {"drag factor above 1", Quantity::diam, [](Inputs &in) { in.value[kDragf] = 1.01; },
         Status::bad_input, Cause::out_of_range, kDragf, "dragf must be above 0 and at most 1, not 1.01"},
        {"zero accuracy", Quantity::leng, [](Inputs &in) { in.value[kAccuracy] = 0; },
         Status::bad_input, Cause::out_of_range, kAccuracy, "accuracy must be above 0"},
        {"nitrogen below 0", Quantity::flow, [](Inputs &in) { in.value[kN2] = -1; },
         Status::bad_input, Cause::out_of_range, kN2, "n2 must be from 0 to 100 mol%, not -1"},
        {"fractions above 100 %", Quantity::flow, [](Inputs &in) { in.value[kN2] = 60; in.value[kCo2] = 50; },
         Status::bad_input, Cause::fractions_sum, -1, "n2 + co2 must be below 100 mol%, not 110"},
        {"gas too light for NX-19", Quantity::flow, [](Inputs &in) { in.value[kSg] = 0.3; },
         Status::gas_out_of_range, Cause::gas_composition, kSg, "sg 0.3 is outside the range of the NX-19 method"},
        {"gas too hot for NX-19", Quantity::pd, [](Inputs &in) { in.value[kTemp] = 150; },
         Status::gas_out_of_range, Cause::gas_temperature, -1, "the gas temperature 150 degC is outside"},
        {"inlet pressure too high for NX-19", Quantity::flow, [](Inputs &in) { in.value[kPu] = 60000; },
         Status::gas_out_of_range, Cause::gas_pressure, -1, "the mean pressure "},
        {"inlet needed above NX-19's range", Quantity::pu, [](Inputs &in) { in.value[kPd] = 40000; },
         Status::gas_out_of_range, Cause::gas_pressure, -1, "the answer would put the mean pressure above"},
        {"equal pressures on a level line", Quantity::flow, [](Inputs &in) { in.value[kPd] = in[kPu]; },
         Status::no_solution, Cause::equal_pressures, -1, "upstream and downstream pressures are equal on a level"},
        {"equal pressures, rising", Quantity::leng,
         [](Inputs &in) { in.value[kPd] = in[kPu]; in.value[kDeltah] = 100; },
         Status::no_solution, Cause::equal_pressures, -1, "upstream and downstream pressures are equal, and"},
        {"outlet above inlet", Quantity::diam, [](Inputs &in) { in.value[kPd] = 8000; },
         Status::no_solution, Cause::no_pressure_difference, -1, "the solver gave NaN (upstream pressure 6895"},
        {"friction uses up the inlet pressure", Quantity::pd, [](Inputs &in) { in.value[kFlow] = 1e8; },
         Status::no_solution, Cause::cannot_reach_outlet, -1, "the flow of 1e+08 std m3/h cannot reach"},
        {"a trickle is laminar", Quantity::leng, [](Inputs &in) { in.value[kFlow] = 0.001; },
         Status::no_solution, Cause::laminar, -1, "the flow would be laminar"},
        {"faster than the gas can flow", Quantity::flow,
         [](Inputs &in) { in.value[kPd] = 0; in.value[kLeng] = 0.01; in.value[kDiam] = 50; },
         Status::choked, Cause::choked, -1, "the gas would reach "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Inputs in = design_inputs();
        c.edit(in);
        Outcome out = sound(c.q, in);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.cause, c.cause);
        EXPECT_EQ(out.field, c.field);
        EXPECT_EQ(std::isnan(out.value), out.status != Status::ok);
        if (out.status == Status::ok) {
            EXPECT_TRUE(std::isfinite(out.value) && out.value > 0);
        }

        std::string text = explain(c.q, in, out);
        std::string expected = c.message;
        if (c.status != Status::ok && c.status != Status::bad_input)
            expected = std::string("no ") + kFields[unknown_field(c.q)].meaning + " for this case: " + expected;
        EXPECT_EQ(text.substr(0, expected.size()), expected);
        if (c.status == Status::ok) {
            EXPECT_EQ(text, "");
        }
    }
}

// Choked: the velocity at the lower end pressure exceeds the choking
// velocity, both given with the pressure they were taken at.
TEST(SoundSolveRefusals, ChokedGivesVelocityLimitAndPressure) {
    Inputs in = design_inputs();
    in.value[kPd] = 0;
    in.value[kLeng] = 0.01;
    in.value[kDiam] = 50;
    for (Quantity q : {Quantity::flow, Quantity::diam, Quantity::leng}) {
        Outcome out = sound(q, in);
        ASSERT_EQ(out.status, Status::choked) << kQuantityNames[int(q)];
        EXPECT_GT(out.a, out.b);
        EXPECT_GT(out.b, 300);  // isothermal sound speed of a natural gas at 20 degC
        EXPECT_LT(out.b, 450);
        EXPECT_EQ(out.c, kpa_abs_from_gauge(in[kPd]));
    }
}

}  // namespace

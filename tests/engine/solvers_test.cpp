// The five solvers: results, side effects, failure paths and caps.
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "engine_state.h"
#include "working_values.h"

namespace {

typedef Pipefns P;
typedef double (Pipefns::*Solver)();

const double kInf = std::numeric_limits<double>::infinity();

struct NamedSolver {
    const char *name;
    Solver solve;
};

const NamedSolver kSolvers[] = {
    {"Flowfn", &Pipefns::Flowfn}, {"Pupfn", &Pipefns::Pupfn}, {"Pdownfn", &Pipefns::Pdownfn},
    {"Diamfn", &Pipefns::Diamfn}, {"Lengfn", &Pipefns::Lengfn},
};

Solver solver_named(const std::string &name) {
    for (const auto &s : kSolvers)
        if (name == s.name) return s.solve;
    ADD_FAILURE() << "no solver " << name;
    return &Pipefns::Flowfn;
}

class Solvers : public EngineTest {
protected:
    double run(const std::string &name) { return (pipe.*solver_named(name))(); }
};

// The design case: each solver gives back the default of its unknown.
TEST_F(Solvers, DefaultDataGiveTheDesignCase) {
    const struct { const char *solver; double expected, tolerance; } cases[] = {
        {"Flowfn", 393038, 0.5}, {"Pupfn", 6996.325, 0.01}, {"Pdownfn", 3801.325, 0.01},
        {"Diamfn", 0.847, 1e-6}, {"Lengfn", 1300000, 10},
    };
    for (const auto &c : cases) {
        load_time_state().restore();
        EXPECT_NEAR(run(c.solver), c.expected, c.tolerance) << c.solver;
        EXPECT_NEAR(P::_Z, 0.8936, 5e-5) << c.solver;
    }
}

// Exact results from an independent transcription of the arithmetic, on the
// default data and on a smooth pipe (partially turbulent), and the _Z each
// leaves behind (Pdownfn leaves the one it found).
TEST_F(Solvers, ResultsAgreeToTheLastBit) {
    const struct { const char *solver; double rough; double result, z; } cases[] = {
        {"Flowfn", 1.5e-5, 0x1.7fd39232f4bbbp+18, 0x1.c989af4913a55p-1},
        {"Pupfn", 1.5e-5, 0x1.b545250032422p+12, 0x1.c989b083320e5p-1},
        {"Pdownfn", 1.5e-5, 0x1.db2a9e2aa4cbbp+11, 0.8936},
        {"Diamfn", 1.5e-5, 0x1.b1a9f3ef15028p-1, 0x1.c989af4913a55p-1},
        {"Lengfn", 1.5e-5, 0x1.3d621e18e901dp+20, 0x1.c989af4913a55p-1},
        {"Flowfn", 2e-6, 0x1.8457a3a3f90a0p+18, 0x1.c989af4913a55p-1},
        {"Pupfn", 2e-6, 0x1.b20b08b1dffd6p+12, 0x1.c9d11416ef04cp-1},
        {"Pdownfn", 2e-6, 0x1.e79c664e64aa2p+11, 0.8936},
        {"Diamfn", 2e-6, 0x1.afbaf1498355ap-1, 0x1.c989af4913a55p-1},
        {"Lengfn", 2e-6, 0x1.445814c91570bp+20, 0x1.c989af4913a55p-1},
    };
    for (const auto &c : cases) {
        load_time_state().restore();
        P::_Rough = c.rough;
        EXPECT_EQ(run(c.solver), c.result) << c.solver << " rough " << c.rough;
        EXPECT_EQ(P::_Z, c.z) << c.solver << " rough " << c.rough;
    }
}

// Which shared working values and which members each solver writes. Every
// value starts as a sentinel; what changed was written.
TEST_F(Solvers, WriteExactlyTheirWorkingValues) {
    const std::set<std::string> flow_terms = {"pav", "nrefvalue", "a6dke", "ftrpl", "nrecrit"};
    const std::set<std::string> factor = {"pav", "nrefvalue", "nre", "a6dke", "ftrpl", "nrecrit", "ft", "ffc"};
    std::set<std::string> pup = factor;
    pup.insert({"pfX", "pfX1", "pfY", "pfY1"});
    const std::set<std::string> smooth = {"ftsplo", "ftspln"};
    auto with_smooth = [&](std::set<std::string> s) { s.insert(smooth.begin(), smooth.end()); return s; };

    const struct { const char *solver; double rough; std::set<std::string> written; bool writes_z; } cases[] = {
        {"Flowfn", 1.5e-5, flow_terms, true},
        {"Flowfn", 2e-6, with_smooth(flow_terms), true},
        {"Pupfn", 1.5e-5, pup, true},
        {"Pupfn", 2e-6, with_smooth(pup), true},
        {"Pdownfn", 1.5e-5, {}, false},
        {"Pdownfn", 2e-6, {}, false},
        {"Diamfn", 1.5e-5, with_smooth(factor), true},  // its second trial is partially turbulent
        {"Lengfn", 1.5e-5, factor, true},
        {"Lengfn", 2e-6, with_smooth(factor), true},
    };
    const double sentinel = -12345.5;
    for (const auto &c : cases) {
        load_time_state().restore();
        P::_Rough = c.rough;
        P::_Z = sentinel;
        for (const std::string &name : working_value_names()) *engine_doubles().at(name) = sentinel;
        double flow_before = P::_Flow;

        run(c.solver);

        for (const std::string &name : working_value_names()) {
            bool written = *engine_doubles().at(name) != sentinel;
            EXPECT_EQ(written, c.written.count(name) == 1) << c.solver << " rough " << c.rough << ": " << name;
        }
        EXPECT_EQ(P::_Z != sentinel, c.writes_z) << c.solver;
        EXPECT_EQ(P::_Flow, flow_before) << c.solver;
    }
}

// The working values hold what the last pass computed.
TEST_F(Solvers, WorkingValuesBelongToTheLastPass) {
    double diam = pipe.Diamfn();
    // The last trial diameter, which is within _accuracy (1e-7 m) of the result.
    EXPECT_NEAR(a6dke, diam * 3.7 / P::_Rough, 1e-7 * 3.7 / P::_Rough);
    EXPECT_EQ(ft, ftrpl);
    EXPECT_EQ(ffc, 1);

    load_time_state().restore();
    pipe.Pupfn();
    EXPECT_EQ(nre, nrefvalue * P::_Flow);
    EXPECT_EQ(pfX1, 0);  // no elevation change
    EXPECT_NEAR(pav, 5556.39, 0.01);
    EXPECT_EQ(pfY, P::_Z * pfY1 / ((ffc * ffc) * (ft * ft)));
}

// Pupfn and Pdownfn raise a flow below 0.1 to 0.1 and store it; the Reynolds
// number is then clamped to 10 and the smooth-pipe law settles near 2.11.
TEST_F(Solvers, PressureSolversClampTheFlow) {
    for (double flow : {0.0, -5.0, 0.05}) {
        for (const char *solver : {"Pupfn", "Pdownfn"}) {
            load_time_state().restore();
            P::_Flow = flow;
            double p = run(solver);
            EXPECT_EQ(P::_Flow, 0.1) << solver << " flow " << flow;
            if (std::string(solver) == "Pupfn") {
                EXPECT_NEAR(p - P::_Pd, 3.3e-8, 0.5e-8);
                EXPECT_EQ(nre, 10);
                EXPECT_NEAR(ft, 2.106, 5e-4);
                EXPECT_EQ(ffc, P::_Dragf);
            } else {
                EXPECT_NEAR(P::_Pu - p, 1.7e-8, 0.5e-8);
            }
        }
    }
    for (const char *solver : {"Flowfn", "Diamfn", "Lengfn"}) {
        load_time_state().restore();
        P::_Flow = -5;
        run(solver);
        EXPECT_EQ(P::_Flow, -5) << solver;
    }
}

// Data set variations with their approximate answers.
TEST_F(Solvers, RespondToTheDataSet) {
    const struct { const char *change; double *member; double value; const char *solver; double approx, rel; } cases[] = {
        {"rough 2 um", &P::_Rough, 2e-6, "Flowfn", 3.98e5, 5e-3},
        {"rough 2 um", &P::_Rough, 2e-6, "Pupfn", 6.94e3, 5e-3},
        {"rough 2 um", &P::_Rough, 2e-6, "Pdownfn", 3.90e3, 5e-3},
        {"rough 2 um", &P::_Rough, 2e-6, "Diamfn", 0.843, 1e-3},
        {"rough 2 um", &P::_Rough, 2e-6, "Lengfn", 1.33e6, 5e-3},
        {"rise 300 m", &P::_Deltah, 300, "Flowfn", 3.85e5, 5e-3},
        {"rise 300 m", &P::_Deltah, 300, "Pupfn", 7.10e3, 5e-3},
        {"rise 300 m", &P::_Deltah, 300, "Pdownfn", 3.60e3, 5e-3},
        {"rise 300 m", &P::_Deltah, 300, "Diamfn", 0.854, 1e-3},
        {"rise 300 m", &P::_Deltah, 300, "Lengfn", 1.25e6, 5e-3},
        {"fall 300 m", &P::_Deltah, -300, "Flowfn", 4.01e5, 5e-3},
        {"fall 300 m", &P::_Deltah, -300, "Pupfn", 6.90e3, 5e-3},
        {"fall 300 m", &P::_Deltah, -300, "Pdownfn", 4.00e3, 5e-3},
        {"fall 300 m", &P::_Deltah, -300, "Diamfn", 0.840, 1e-3},
        {"fall 300 m", &P::_Deltah, -300, "Lengfn", 1.35e6, 5e-3},
        {"drag 0.9", &P::_Dragf, 0.9, "Flowfn", 3.67e5, 5e-3},
        {"flow 600000", &P::_Flow, 600000, "Pupfn", 9.61e3, 5e-3},
        {"flow 600000", &P::_Flow, 600000, "Pdownfn", 101.325, 0},
        {"flow 50000", &P::_Flow, 50000, "Diamfn", 0.384, 1e-3},
        {"flow 50000", &P::_Flow, 50000, "Lengfn", 5.95e7, 5e-3},
        {"pu 3000", &P::_Pu, 3000, "Lengfn", -1.97e5, 5e-3},
    };
    for (const auto &c : cases) {
        load_time_state().restore();
        *c.member = c.value;
        EXPECT_NEAR(run(c.solver), c.approx, std::fabs(c.approx) * c.rel) << c.solver << ", " << c.change;
    }
}

// The flow that Flowfn finds, fed back, gives the pressures back.
TEST_F(Solvers, FlowRoundTripsThroughThePressureSolvers) {
    for (double rough : {1.5e-5, 2e-6}) {
        load_time_state().restore();
        P::_Rough = rough;
        P::_Flow = pipe.Flowfn();
        EXPECT_NEAR(pipe.Pupfn(), 6996.325, 1e-5) << rough;
        EXPECT_NEAR(pipe.Pdownfn(), 3801.325, 1e-5) << rough;
    }
}

// Inputs that have no answer give NaN, an infinity or the 101.325 fallback.
TEST_F(Solvers, FailurePaths) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct { const char *why; std::function<void()> change; const char *solver; double expected; } cases[] = {
        {"equal pressures", [] { P::_Pu = P::_Pd; }, "Flowfn", nan},
        {"equal pressures", [] { P::_Pu = P::_Pd; }, "Diamfn", nan},
        {"equal pressures", [] { P::_Pu = P::_Pd; }, "Lengfn", nan},
        {"equal pressures", [] { P::_Pu = P::_Pd; }, "Pdownfn", 101.325},
        {"upstream below downstream", [] { P::_Pu = 3000; }, "Flowfn", nan},
        {"upstream below downstream", [] { P::_Pu = 3000; }, "Diamfn", nan},
        {"upstream below downstream", [] { P::_Pu = 3000; }, "Pdownfn", 101.325},
        {"zero length", [] { P::_Leng = 0; }, "Flowfn", kInf},
        {"zero length", [] { P::_Leng = 0; }, "Diamfn", nan},
        {"zero flow", [] { P::_Flow = 0; }, "Lengfn", kInf},
        {"zero flow", [] { P::_Flow = 0; }, "Diamfn", nan},
        {"Reynolds number below 14.13 from 10", [] { P::_Eta = 30; P::_Rough = 1e-9; }, "Flowfn", nan},
        {"deep fall, negative square", [] { P::_Deltah = -1e6; }, "Pupfn", nan},
        {"z out of range (400 K)", [] { P::_Tabs = 400; }, "Flowfn", nan},
        {"z out of range (400 K)", [] { P::_Tabs = 400; }, "Pupfn", nan},
        {"z out of range (400 K)", [] { P::_Tabs = 400; }, "Pdownfn", nan},
        {"z out of range, rise", [] { P::_Tabs = 400; P::_Deltah = 300; }, "Pdownfn", 101.325},
        {"z out of range (400 K)", [] { P::_Tabs = 400; }, "Diamfn", nan},
        {"z out of range (400 K)", [] { P::_Tabs = 400; }, "Lengfn", nan},
        {"NaN viscosity", [] { P::_Eta = std::nan(""); }, "Pupfn", nan},
        {"NaN pressure", [] { P::_Pd = std::nan(""); }, "Pupfn", nan},
        {"NaN pressure", [] { P::_Pu = std::nan(""); }, "Pdownfn", nan},
        {"infinite pressure", [] { P::_Pu = kInf; }, "Flowfn", nan},
    };
    for (const auto &c : cases) {
        load_time_state().restore();
        c.change();
        double result = run(c.solver);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(result)) << c.solver << ", " << c.why << ": " << result;
        else
            EXPECT_EQ(result, c.expected) << c.solver << ", " << c.why;
    }
    // Equal pressures: the Z of Flowfn is still finite, as pavf1 is defined.
    load_time_state().restore();
    P::_Pu = P::_Pd;
    pipe.Flowfn();
    EXPECT_GT(P::_Z, 0.8);
}

// Uncapped, these never return: a tolerance of 0 or below is never met
// (or met only by luck), and a partially turbulent flow at a Reynolds number
// above 1e9 cannot settle its Reynolds number to 1e-7. Capped, each returns
// its latest iterate, which is as good as the settled answer.
TEST_F(Solvers, CapsEndIterationsThatNeverSettle) {
    for (double rough : {1.5e-5, 2e-6}) {
        for (const auto &s : kSolvers) {
            load_time_state().restore();
            P::_Rough = rough;
            double settled = (pipe.*s.solve)();
            for (double accuracy : {0.0, -1e-7, -1.0}) {
                load_time_state().restore();
                P::_Rough = rough;
                P::_accuracy = accuracy;
                EXPECT_NEAR((pipe.*s.solve)(), settled, std::fabs(settled) * 1e-8)
                    << s.name << " rough " << rough << " accuracy " << accuracy;
            }
        }
    }

    // This pipe's Reynolds number, about 1.6e9, alternates between
    // neighbouring doubles more than 1e-7 apart.
    load_time_state().restore();
    P::_Eta = 1.0323349398549427e-07;
    P::_Rough = 1e-9;
    P::_accuracy = 1e-3;
    double settled = pipe.Flowfn();
    EXPECT_GT(settled * nrefvalue, 1e9);
    EXPECT_LT(settled * nrefvalue, nrecrit);  // partially turbulent
    P::_accuracy = 1e-7;
    EXPECT_NEAR(pipe.Flowfn(), settled, settled * 1e-12);
}

// Cold heavy gas and a large descent: the pressure iterations close only
// about 13 % of the gap per pass and settle after some 160 passes. The pass
// cap must sit far above that, or the answer comes back 2.7e-3 kPa off.
TEST_F(Solvers, PressureIterationsThatContractSlowlyStillSettle) {
    P::_SG = 0.75;
    P::_N2 = 0;
    P::_CO2 = 0;
    P::_Tabs = 273.15625;
    P::_Pu = 7201;
    P::_Pd = 1800.25;
    P::_Diam = 1.0;
    P::_Leng = 3000;
    P::_Rough = 1e-5;
    P::_Eta = 1e-5;
    P::_Dragf = 1.0;
    P::_Deltah = -3000;
    P::_Flow = pipe.Flowfn();
    EXPECT_NEAR(pipe.Pdownfn(), 1800.25, 1e-5);
    EXPECT_NEAR(pipe.Pupfn(), 7201, 1e-5);
}

// The flow and diameter solvers nest the smooth-pipe loop in their outer
// loop; with a tolerance that is never met, the shared step budget ends the
// call with the latest iterate instead of cap times cap steps.
TEST_F(Solvers, NestedLoopsShareOneStepBudget) {
    P::_Rough = 2e-6;  // partially turbulent
    double flow = pipe.Flowfn();
    double diam = pipe.Diamfn();
    P::_accuracy = -1;
    EXPECT_NEAR(pipe.Flowfn(), flow, flow * 1e-8);
    EXPECT_NEAR(pipe.Diamfn(), diam, diam * 1e-8);
}

// i, j, k, myglobal and pupu take no part in any result.
TEST_F(Solvers, SpareValuesChangeNothing) {
    for (const auto &s : kSolvers) {
        load_time_state().restore();
        double before = (pipe.*s.solve)();
        load_time_state().restore();
        P::i = 7;
        P::j = -1;
        P::k = 1 << 30;
        myglobal = std::nan("");
        pupu = -1e300;
        EXPECT_EQ((pipe.*s.solve)(), before) << s.name;
    }
}

}  // namespace

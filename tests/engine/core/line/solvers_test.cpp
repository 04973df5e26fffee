// The core's five solvers against the legacy operations of Pipefns on seeded
// random cases, failure paths included: the same answer to the bit, and after
// the legacy call exactly the working values (and _Z, _Flow) that the solver
// is documented to write, holding the values of the core's Trace.
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "adapter.h"
#include "core/flow/pipeline_equation.h"
#include "core/flow/transmission_factor.h"
#include "core/gas/gas.h"
#include "core/line/solvers.h"
#include "core_random_cases.h"
#include "engine_state.h"
#include "working_values.h"

namespace {

using namespace ductrix;
using core::Quantity;
using core_tests::load_data_set;
using core_tests::same_bits;
typedef Pipefns P;

struct SolverPair {
    Quantity quantity;
    const char *name;
    double (*core)(const core::Case &, const core::Options &, core::Trace &);
    double (Pipefns::*legacy)();
};

const SolverPair kSolvers[] = {
    {Quantity::flow, "Flowfn", core::solve_flow, &Pipefns::Flowfn},
    {Quantity::pu, "Pupfn", core::solve_pu, &Pipefns::Pupfn},
    {Quantity::pd, "Pdownfn", core::solve_pd, &Pipefns::Pdownfn},
    {Quantity::diam, "Diamfn", core::solve_diam, &Pipefns::Diamfn},
    {Quantity::leng, "Lengfn", core::solve_leng, &Pipefns::Lengfn},
};

// Where each value of a Trace is seen after a legacy call.
struct Published {
    unsigned bit;
    const char *name;
    double core::Trace::*member;
    double *value;
};

const Published kPublished[] = {
    {core::kTraceFtsplo, "ftsplo", &core::Trace::ftsplo, &ftsplo},
    {core::kTraceFtspln, "ftspln", &core::Trace::ftspln, &ftspln},
    {core::kTraceFt, "ft", &core::Trace::ft, &ft},
    {core::kTraceFfc, "ffc", &core::Trace::ffc, &ffc},
    {core::kTraceNre, "nre", &core::Trace::nre, &nre},
    {core::kTraceNrefvalue, "nrefvalue", &core::Trace::nrefvalue, &nrefvalue},
    {core::kTracePav, "pav", &core::Trace::pav, &pav},
    {core::kTraceA6dke, "a6dke", &core::Trace::a6dke, &a6dke},
    {core::kTraceFtrpl, "ftrpl", &core::Trace::ftrpl, &ftrpl},
    {core::kTraceNrecrit, "nrecrit", &core::Trace::nrecrit, &nrecrit},
    {core::kTracePfX, "pfX", &core::Trace::pfX, &pfX},
    {core::kTracePfX1, "pfX1", &core::Trace::pfX1, &pfX1},
    {core::kTracePfY, "pfY", &core::Trace::pfY, &pfY},
    {core::kTracePfY1, "pfY1", &core::Trace::pfY1, &pfY1},
    {core::kTraceZ, "_Z", &core::Trace::z, &P::_Z},
    {core::kTraceFlow, "_Flow", &core::Trace::flow, &P::_Flow},
};

const unsigned kSmooth = core::kTraceFtsplo | core::kTraceFtspln;
const unsigned kPipeTerms = core::kTraceNrefvalue | core::kTraceA6dke | core::kTraceFtrpl | core::kTraceNrecrit;
const unsigned kFactor = kPipeTerms | core::kTraceNre | core::kTraceFt | core::kTraceFfc;
const unsigned kEnds = core::kTraceZ | core::kTracePav;
const unsigned kUpstreamTerms = core::kTracePfX | core::kTracePfX1 | core::kTracePfY | core::kTracePfY1;

// The flow solver iterates the smooth-pipe law only when the rough-pipe flow
// between the ends is below the critical Reynolds number (a NaN counts as
// below).
bool flow_is_partially_turbulent(const core::Case &c) {
    core::Options o = legacy_options();
    double z = core::compressibility(c, o, core::mean_pressure_by_sum(c.pu, c.pd));
    double pav = core::elevation_mean_pressure(o, c.pu, c.pd);
    double pressfvalue = std::pow(c.diam, _a8) * _a4 * std::sqrt(core::pressure_term(c, pav, c.tabs * z))
                         / std::sqrt(c.sg * c.tabs * c.leng * z);
    core::PipeTerms p = core::pipe_terms(c, c.diam);
    return !(pressfvalue * p.ftrpl * p.nrefvalue >= p.nrecrit);
}

// The pressure and length solvers take one transmission factor at the
// case's diameter; the pressure solvers at the clamped flow and Reynolds
// number.
bool factor_is_partially_turbulent(const core::Case &c, bool pressure_solver) {
    double flow = pressure_solver ? core::clamped_flow(c.flow) : c.flow;
    return !core::transmission_factor(c, c.diam, flow, {1, c.accuracy, pressure_solver}).fully_turbulent;
}

// The values each solver is documented to write (core/line/solvers.h). The
// diameter solver writes the smooth-pipe iterates if any trial was partially
// turbulent, which only its own passes know: its smooth-pipe bits are taken
// from the Trace and checked separately.
unsigned documented_writes(Quantity q, const core::Case &c, const core::Trace &t) {
    switch (q) {
    case Quantity::flow:
        return kEnds | kPipeTerms | (flow_is_partially_turbulent(c) ? kSmooth : 0);
    case Quantity::pu:
        return core::kTraceFlow | kEnds | kFactor | kUpstreamTerms
               | (factor_is_partially_turbulent(c, true) ? kSmooth : 0);
    case Quantity::pd:
        return core::kTraceFlow;
    case Quantity::diam:
        return kEnds | kFactor | (t.written & kSmooth);
    case Quantity::leng:
        return kEnds | kFactor | (factor_is_partially_turbulent(c, false) ? kSmooth : 0);
    }
    return 0;
}

std::string describe(int index, const core::Inputs &in, const char *solver) {
    std::ostringstream s;
    s.precision(17);
    s << "case " << index << " " << solver << ":";
    for (int f = 0; f < core::kFieldCount; ++f) s << " " << core::kFields[f].name << "=" << in[f];
    return s.str();
}

// A value no solver leaves: the one left untouched shows as itself.
const double kSentinel = -12345.5;

class CoreAgainstAdapter : public EngineTest {};

TEST_F(CoreAgainstAdapter, RandomCasesGiveTheLegacyAnswersAndWorkingValues) {
    const int kCases = 1000;
    const int kMaxReported = 10;
    core_tests::CaseGenerator generator(20261216);
    int failures = 0;
    // What the sample reached, per solver: how the iteration ended, NaN
    // answers, and partially turbulent transmission factors.
    int endings[core::kQuantityCount][3] = {};
    int nan_answers[core::kQuantityCount] = {};
    int smooth[core::kQuantityCount] = {};

    for (int index = 0; index < kCases && failures < kMaxReported; ++index) {
        core::Inputs in = generator.next();
        core::Case c = core::to_case(in, legacy_options());
        for (const SolverPair &s : kSolvers) {
            SCOPED_TRACE(describe(index, in, s.name));
            load_time_state().restore();
            load_data_set(pipe, in);
            P::_Z = kSentinel;
            for (const std::string &name : working_value_names()) *engine_doubles().at(name) = kSentinel;
            EngineState before = EngineState::capture();

            bool ok = true;
            core::Case gathered = data_set_case();
            if (std::memcmp(&gathered, &c, sizeof c) != 0) {
                ADD_FAILURE() << "the data set gathers into another case";
                ok = false;
            }

            core::Trace t;
            double core_answer = s.core(c, legacy_options(), t);
            double legacy_answer = (pipe.*s.legacy)();

            int q = static_cast<int>(s.quantity);
            ++endings[q][static_cast<int>(t.ending)];
            nan_answers[q] += std::isnan(core_answer);
            smooth[q] += (t.written & kSmooth) != 0;

            if (!same_bits(core_answer, legacy_answer)) {
                ADD_FAILURE() << std::hexfloat << "core " << core_answer << ", legacy " << legacy_answer;
                ok = false;
            }
            unsigned expected = documented_writes(s.quantity, c, t);
            if (t.written != expected) {
                ADD_FAILURE() << std::hex << "written bits 0x" << t.written << ", documented 0x" << expected;
                ok = false;
            }
            if (s.quantity == Quantity::diam && !(t.nre >= t.nrecrit) && (t.written & kSmooth) != kSmooth) {
                ADD_FAILURE() << "last diameter trial partially turbulent, smooth-pipe iterates not written";
                ok = false;
            }
            for (const Published &p : kPublished) {
                bool written = (t.written & p.bit) != 0;
                double expected_value = written ? t.*p.member : before.doubles.at(p.name);
                if (!same_bits(*p.value, expected_value)) {
                    ADD_FAILURE() << std::hexfloat << p.name << (written ? " (written)" : " (not written)")
                                  << " is " << *p.value << ", expected " << expected_value;
                    ok = false;
                }
            }
            if (t.written & core::kTraceFlow) {
                double clamped = c.flow < 0.1 ? 0.1 : c.flow;
                if (!same_bits(t.flow, clamped)) {
                    ADD_FAILURE() << "flow after the clamp " << t.flow << ", expected " << clamped;
                    ok = false;
                }
            }
            // Everything else in the data set is only read.
            EngineState after = EngineState::capture();
            for (const auto &entry : before.doubles) {
                bool published = false;
                for (const Published &p : kPublished) published = published || entry.first == p.name;
                if (!published && !same_bits(after.doubles.at(entry.first), entry.second)) {
                    ADD_FAILURE() << entry.first << " changed to " << after.doubles.at(entry.first);
                    ok = false;
                }
            }
            if (!ok) ++failures;
        }
    }

    // The sample must reach the paths this comparison is about.
    for (const SolverPair &s : kSolvers) {
        int q = static_cast<int>(s.quantity);
        SCOPED_TRACE(s.name);
        EXPECT_GT(endings[q][static_cast<int>(core::Ending::settled)], 0);
        EXPECT_GT(endings[q][static_cast<int>(core::Ending::capped)], 0);
        EXPECT_GT(nan_answers[q] + endings[q][static_cast<int>(core::Ending::gave_up)], 0);
        if (s.quantity != Quantity::pd) {
            EXPECT_GT(smooth[q], 0);
            EXPECT_LT(smooth[q], kCases);
        }
    }
    EXPECT_GT(endings[static_cast<int>(Quantity::pd)][static_cast<int>(core::Ending::gave_up)], 0);
}

}  // namespace

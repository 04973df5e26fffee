// The Darcy friction factor of a pipe's flow (core/flow/pipe_law.h,
// pipe_friction): 4 / F^2 of the very transmission factor F = Q / P the law
// carries its flow with, in every regime of both friction laws, and the
// textbook forms of each regime.
#include <gtest/gtest.h>

#include <cmath>

#include "core/fields.h"
#include "core/flow/colebrook.h"
#include "core/flow/pipe_law.h"

namespace {

using namespace ductrix::core;

Options with_friction(Friction f) {
    Options o;
    o.friction = f;
    return o;
}

// A flow of the law at the driving flow P: what pipe_flow reports of it.
PipeFlow flow_of(double q, Regime regime, const PipeConstants &k) {
    return PipeFlow{q, 0, 0, 1, k.terms.nrefvalue * q, regime, true, 1};
}

// The turbulent laws: pipe_friction is 4 / F^2 of F = Q / P, the factor the
// law itself carries the flow with, at drives from the smooth-pipe law's
// range to far into the rough-pipe law's.
TEST(PipeFriction, IsFourOverTheSquareOfTheTransmissionFactorTheLawCarriesItsFlowWith) {
    struct Row {
        Friction law;
        double rough;  // um
        Regime regime;
    } rows[] = {
        {Friction::aga, 0, Regime::partially_turbulent},      // a smooth wall: the smooth-pipe law alone
        {Friction::aga, 20, Regime::partially_turbulent},     // small drives
        {Friction::aga, 20, Regime::fully_turbulent},         // large drives
        {Friction::colebrook, 20, Regime::turbulent},
        {Friction::colebrook, 0, Regime::turbulent},
    };
    for (const Row &row : rows) {
        Inputs in = design_inputs();
        in.value[kRough] = row.rough;
        Case c = to_case(in);
        Options o = with_friction(row.law);
        PipeConstants k = pipe_constants(c);
        int seen = 0;
        for (double drive = 1e3; drive < 1e9; drive *= 1.7) {
            TurbulentFlow t = turbulent_flow(c, o, k.terms, drive);
            if (t.regime != row.regime || !(t.flow > 0)) continue;
            ++seen;
            double F = t.flow / drive;
            double f = pipe_friction(c, k, flow_of(t.flow, t.regime, k));
            EXPECT_NEAR(f * F * F / 4, 1, 1e-12) << static_cast<int>(row.law) << " " << row.rough << " " << drive;
        }
        EXPECT_GT(seen, 3) << static_cast<int>(row.law) << " " << row.rough;
    }
}

// Each regime in its textbook Darcy form: 64 / Re; von Karman's rough pipe,
// 1 / sqrt(f) = 2 log10(3.7 D / k); Colebrook-White's own f; the AGA smooth
// pipe, 2 / sqrt(f) = dragf 4 log10(Re / (1.413 F_t)) with F_t its root.
// The AGA laws write 4 log10 x with a ten-digit coefficient (4 / ln 10 to
// 2e-10): their f is the textbook one to 1e-9.
TEST(PipeFriction, TakesEachRegimesTextbookForm) {
    Case c = to_case(design_inputs());
    PipeConstants k = pipe_constants(c);
    const double re = 2e6;
    double q = re / k.terms.nrefvalue;
    EXPECT_DOUBLE_EQ(pipe_friction(c, k, flow_of(q * 1e-4, Regime::laminar, k)), 64 / (re * 1e-4));
    double karman = 2 * std::log10(3.7 * c.diam / c.rough);
    EXPECT_NEAR(pipe_friction(c, k, flow_of(q, Regime::fully_turbulent, k)) * karman * karman, 1, 1e-9);
    EXPECT_NEAR(pipe_friction(c, k, flow_of(q, Regime::turbulent, k)) /
                    colebrook(re, c.rough / c.diam).friction_factor, 1, 1e-15);
    double ft = 10;
    for (int i = 0; i < 200; ++i) ft = 4 * std::log10(re / (1.413 * ft));
    double smooth = c.dragf * ft / 2;
    EXPECT_NEAR(pipe_friction(c, k, flow_of(q, Regime::partially_turbulent, k)) * smooth * smooth, 1, 1e-9);
    // No flow, no friction factor.
    EXPECT_TRUE(std::isnan(pipe_friction(c, k, flow_of(0, Regime::laminar, k))));
}

}  // namespace

// The pipe law (core/flow/pipe_law.h) and the network solver (core/network/network.h):
// the law against the single-line flow solver and its derivatives against
// differences, through zero flow; the solver's answers, refusals and
// re-entrancy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/fields.h"
#include "core/flow/pipe_law.h"
#include "core/line/solvers.h"
#include "core/network/network.h"

namespace {

using namespace ductrix::core;

Options methods(ZMethod z, Friction f) {
    Options o;
    o.z_method = z;
    o.friction = f;
    return o;
}

const Options kMethodTable[] = {methods(ZMethod::nx19, Friction::aga), methods(ZMethod::nx19, Friction::colebrook),
                                methods(ZMethod::gross2, Friction::aga),
                                methods(ZMethod::ideal, Friction::colebrook)};

Case design(double deltah = 0) {
    Inputs in = design_inputs();
    in.value[kDeltah] = deltah;
    return to_case(in);
}

TEST(PipeLaw, CarriesWhatTheSingleLineFlowSolverGivesInEitherDirection) {
    for (const Options &o : kMethodTable)
        for (double deltah : {0.0, 300.0, -300.0}) {
            Case c = design(deltah);
            Trace t;
            double single = solve_flow(c, o, t);
            PipeFlow f = pipe_flow(c, o, c.pu, c.pd);
            EXPECT_NEAR(f.flow / single, 1, 1e-12) << static_cast<int>(o.z_method) << " " << deltah;
            EXPECT_NE(f.regime, Regime::laminar);
            // The same pipe walked the other way carries the opposite flow.
            Case back = c;
            back.deltah = -deltah;
            EXPECT_NEAR(pipe_flow(back, o, c.pd, c.pu).flow, -f.flow, 1e-9 * single);
        }
}

TEST(PipeLaw, DerivativesMatchDifferencesInEveryRegime) {
    // Turbulent both ways, a hill, and a nearly still pipe (laminar).
    const double ends[][3] = {{7000, 5000, 0}, {5000, 7000, 0}, {7000, 6990, 400}, {6000, 6000.000001, 0},
                              {5999.999999, 6000, 0}};
    for (const Options &o : kMethodTable)
        for (const auto &e : ends) {
            Case c = design(e[2]);
            c.leng = 50000;
            c.diam = 0.5;
            PipeFlow f = pipe_flow(c, o, e[0], e[1]);
            EXPECT_EQ(f.regime == Regime::laminar, std::fabs(e[0] - e[1]) < 0.01) << e[0] << " " << e[1];
            double h = std::min(1e-7 * e[0], 0.3 * std::fabs(e[0] - e[1]));
            double du = (pipe_flow(c, o, e[0] + h, e[1]).flow - pipe_flow(c, o, e[0] - h, e[1]).flow) / (2 * h);
            double dd = (pipe_flow(c, o, e[0], e[1] + h).flow - pipe_flow(c, o, e[0], e[1] - h).flow) / (2 * h);
            EXPECT_NEAR(f.dflow_dpu / du, 1, 1e-4) << e[0] << " " << e[1] << " z" << static_cast<int>(o.z_method);
            EXPECT_NEAR(f.dflow_dpd / dd, 1, 1e-4) << e[0] << " " << e[1] << " z" << static_cast<int>(o.z_method);
        }
}

TEST(PipeLaw, IsContinuousAndLaminarThroughZeroFlow) {
    for (const Options &o : kMethodTable) {
        Case c = design();
        PipeFlow still = pipe_flow(c, o, 6000, 6000);
        EXPECT_EQ(still.flow, 0);
        EXPECT_EQ(still.regime, Regime::laminar);
        EXPECT_GT(still.dflow_dpu, 0);
        EXPECT_NEAR(still.dflow_dpd, -still.dflow_dpu, 1e-9 * still.dflow_dpu);
        // Laminar flow is linear in the pressure difference near zero.
        double small = pipe_flow(c, o, 6000 + 1e-6, 6000).flow;
        EXPECT_NEAR(small / (still.dflow_dpu * 1e-6), 1, 1e-3);
        // The flow rises without a jump from laminar into turbulent flow.
        double last = small;
        bool turbulent = false;
        for (double dp = 1.05e-6; dp < 1; dp *= 1.05) {
            PipeFlow f = pipe_flow(c, o, 6000 + dp, 6000);
            EXPECT_GT(f.flow, last);
            EXPECT_LT(f.flow, last * 1.2) << dp;
            turbulent = turbulent || f.regime != Regime::laminar;
            last = f.flow;
        }
        EXPECT_TRUE(turbulent);
    }
}

TEST(PipeLaw, PipeDropInvertsTheFlowInEveryRegime) {
    // Turbulent both ways, a hill against the flow, laminar near rest, at
    // rest, and a short wide pipe whose drop is a few thousandths of a kPa.
    struct {
        double pu, pd, deltah, leng, diam;
    } cases[] = {{7000, 5000, 0, 50000, 0.5},   {5000, 7000, 0, 50000, 0.5},  {7000, 6990, 400, 50000, 0.5},
                 {6000, 6000.000001, 0, 50000, 0.5}, {6000, 6000, 0, 50000, 0.5}, {7000, 6999.999, 0, 10, 1.0}};
    for (const Options &o : kMethodTable)
        for (const auto &k : cases) {
            Case c = design(k.deltah);
            c.leng = k.leng;
            c.diam = k.diam;
            PipeConstants constants = pipe_constants(c);
            PipeFlow f = pipe_flow(c, constants, o, k.pu, k.pd);
            PipeDrop d = pipe_drop(c, constants, o, k.pu, k.pd, f.flow);
            // At the flow its ends carry the law holds (to the rounding of
            // the pressures), and the regime is the forward law's.
            EXPECT_LE(std::fabs(d.residual), 1e-12 * k.pu) << k.pu << " " << k.pd;
            EXPECT_EQ(d.flow.regime, f.regime) << k.pu << " " << k.pd;
            EXPECT_EQ(d.flow.flow, f.flow);
            // The derivatives against differences (about 1, -1 and minus
            // the drop per flow: more flow needs more drop).
            auto residual = [&](double pu, double pd, double q) {
                return pipe_drop(c, constants, o, pu, pd, q).residual;
            };
            double hp = 1e-7 * k.pu, hq = std::max(1e-6 * std::fabs(f.flow), 1e-9);
            double du = (residual(k.pu + hp, k.pd, f.flow) - residual(k.pu - hp, k.pd, f.flow)) / (2 * hp);
            double dd = (residual(k.pu, k.pd + hp, f.flow) - residual(k.pu, k.pd - hp, f.flow)) / (2 * hp);
            double dq = (residual(k.pu, k.pd, f.flow + hq) - residual(k.pu, k.pd, f.flow - hq)) / (2 * hq);
            EXPECT_NEAR(d.dpu / du, 1, 1e-5) << k.pu << " " << k.pd;
            EXPECT_NEAR(d.dpd / dd, 1, 1e-5) << k.pu << " " << k.pd;
            EXPECT_LT(d.dflow, 0);
            EXPECT_NEAR(d.dflow / dq, 1, 1e-4) << k.pu << " " << k.pd;
        }
}

TEST(PipeLaw, ADragFactorNearZeroLeavesNoLaminarFlowBeyondTheSingleLinesRange) {
    // The smooth-pipe law scaled by a drag factor of 1e-6 has no flow below
    // a driving flow about a million times the usual; the laminar law stops
    // at Reynolds number 10 there (the least the single line takes), and
    // the flow rises without a jump or a fall into the turbulent law.
    Options aga = methods(ZMethod::nx19, Friction::aga);
    for (double dragf : {1e-6, 1e-3, 0.05}) {
        Case c = design();
        c.leng = 50000;
        c.diam = 0.5;
        c.dragf = dragf;
        PipeConstants constants = pipe_constants(c);
        double last = 0;
        bool turbulent = false;
        for (double dp = 1e-9; dp < 6000; dp *= 1.2) {
            PipeFlow f = pipe_flow(c, constants, aga, 6100, 6100 - dp);
            EXPECT_GE(f.flow, last) << dragf << " " << dp;
            if (f.regime == Regime::laminar) {
                EXPECT_LE(f.reynolds, 10 * (1 + 1e-12)) << dragf << " " << dp;
            }
            // Where the turbulent law carries the pipe, the single line's
            // flow solver gives the same flow.
            if (f.regime != Regime::laminar && f.reynolds > 10) {
                turbulent = true;
                Case line = c;
                line.pu = 6100;
                line.pd = 6100 - dp;
                Trace t;
                EXPECT_NEAR(f.flow / solve_flow(line, aga, t), 1, 1e-9) << dragf << " " << dp;
            }
            last = f.flow;
        }
        EXPECT_EQ(turbulent, dragf > 1e-4) << dragf;
        // With Colebrook-White the drag factor plays no part.
        Options cw = methods(ZMethod::nx19, Friction::colebrook);
        Case usual = c;
        usual.dragf = 0.97;
        EXPECT_EQ(pipe_flow(c, cw, 6100, 6000).flow, pipe_flow(usual, cw, 6100, 6000).flow);
    }
}

// The nodes and pipes of a test network, and the inputs that point at them.
struct Pipes {
    std::vector<double> elevation, pressure, demand, none;
    std::vector<std::int64_t> from, to;
    std::vector<double> leng, diam, rough, dragf;

    NetworkInputs pipe_inputs() const {
        NetworkInputs n;
        n.gas = design_inputs();
        n.nodes = elevation.size();
        n.elevation = elevation.data();
        n.pressure = pressure.data();
        n.demand = demand.data();
        n.pmin = n.pmax = none.data();
        n.pipes = from.size();
        n.pipe_from = from.data();
        n.pipe_to = to.data();
        n.pipe_leng = leng.data();
        n.pipe_diam = diam.data();
        n.pipe_rough = rough.data();
        n.pipe_dragf = dragf.data();
        return n;
    }
};

// A small meshed network: S (fixed) feeding A, B, C, with a compressor from
// C to E and a regulator from E to F.
struct Mesh : Pipes {
    Mesh() {
        elevation = {0, 50, 20, 0, 0, 0};
        pressure = {6000, NAN, NAN, NAN, NAN, NAN};
        demand = {0, 80000, 60000, 40000, 0, 50000};
        none.assign(6, NAN);
        from = {0, 0, 1, 1};
        to = {1, 2, 2, 3};
        leng = {40, 50, 20, 30};
        diam = {500, 450, 300, 400};
        rough = {15, 15, 15, 15};
        dragf = {0.97, 0.97, 0.97, 0.97};
    }
    std::vector<std::int64_t> cf{3}, ct{4}, rf{4}, rt{5};
    std::vector<std::int8_t> control{0};
    std::vector<double> setting{1.3}, max_power{NAN}, max_discharge{NAN}, min_suction{NAN}, max_ratio{NAN},
        efficiency{0.8}, fuel_rate{2.5}, setpoint{4500};

    NetworkInputs inputs() const {
        NetworkInputs n = pipe_inputs();
        n.compressors = 1;
        n.compressor_from = cf.data();
        n.compressor_to = ct.data();
        n.control = control.data();
        n.setting = setting.data();
        n.max_power = max_power.data();
        n.max_discharge = max_discharge.data();
        n.min_suction = min_suction.data();
        n.max_ratio = max_ratio.data();
        n.efficiency = efficiency.data();
        n.fuel_rate = fuel_rate.data();
        n.regulators = 1;
        n.regulator_from = rf.data();
        n.regulator_to = rt.data();
        n.setpoint = setpoint.data();
        return n;
    }
};

TEST(Network, SolvesAMeshWithACompressorAndARegulator) {
    Mesh mesh;
    NetworkSolution s;
    NetworkOutcome out = solve_network(mesh.inputs(), Options(), s);
    ASSERT_EQ(out.status, Status::ok) << out.cause;
    EXPECT_NEAR(s.pressure[5], 4500, 1e-6);
    EXPECT_NEAR((s.pressure[4] + PCONV) / (s.pressure[3] + PCONV), 1.3, 1e-12);
    EXPECT_EQ(s.regulator_state[0], static_cast<std::int8_t>(RegulatorState::active));
    EXPECT_GT(s.fuel[0], 0);
    EXPECT_NEAR(s.supply, s.total_demand + s.total_fuel, 1e-9 * s.supply);
    EXPECT_NEAR(-s.demand[0], s.supply, 1e-9 * s.supply);
}

TEST(Network, IsReentrantAndWarmStartable) {
    Mesh mesh;
    NetworkSolution alone;
    ASSERT_EQ(solve_network(mesh.inputs(), Options(), alone).status, Status::ok);
    EXPECT_GT(alone.iterations, 1);
    std::vector<NetworkSolution> answers(4);
    std::vector<std::thread> threads;
    for (auto &a : answers) threads.emplace_back([&mesh, &a] { solve_network(mesh.inputs(), Options(), a); });
    for (auto &t : threads) t.join();
    for (const auto &a : answers) EXPECT_EQ(a.pressure, alone.pressure);

    NetworkInputs warm = mesh.inputs();
    std::vector<double> flows{alone.compressor_flow[0]}, reg{alone.regulator_flow[0]};
    warm.warm_pressure = alone.pressure.data();
    warm.warm_compressor_flow = flows.data();
    warm.warm_regulator_flow = reg.data();
    NetworkSolution again;
    ASSERT_EQ(solve_network(warm, Options(), again).status, Status::ok);
    EXPECT_LE(again.iterations, 1);
    for (std::size_t i = 0; i < alone.pressure.size(); ++i) EXPECT_NEAR(again.pressure[i], alone.pressure[i], 1e-6);
}

TEST(Network, RefusesNamingTheElement) {
    {
        Mesh mesh;
        mesh.to[2] = 1;  // pipe 2 from node 1 to itself
        NetworkOutcome out = check_network(mesh.inputs(), Options());
        EXPECT_EQ(out.status, Status::bad_input);
        EXPECT_EQ(out.kind, ElementKind::pipe);
        EXPECT_EQ(out.element, 2);
    }
    {
        Mesh mesh;
        mesh.pressure[0] = NAN;  // no fixed pressure anywhere
        NetworkOutcome out = check_network(mesh.inputs(), Options());
        EXPECT_EQ(out.status, Status::no_solution);
        EXPECT_EQ(out.kind, ElementKind::node);
        EXPECT_NE(out.cause.find("demand and no supply"), std::string::npos) << out.cause;
    }
    {
        Mesh mesh;
        mesh.demand[5] = 5e6;  // far beyond what the network can carry
        NetworkSolution s;
        NetworkOutcome out = solve_network(mesh.inputs(), Options(), s);
        EXPECT_NE(out.status, Status::ok);
        EXPECT_NE(out.kind, ElementKind::none) << out.cause;
        for (double p : s.pressure) EXPECT_GT(p + PCONV, 0);
    }
}

// S (fixed) feeds A by a pipe and B takes gas; devices between them, and
// an injection T feeding C by a pipe, are added per case.
struct Junction : Pipes {
    Junction() {
        elevation = {0, 0, 0};
        pressure = {6000, NAN, NAN};
        demand = {0, 0, 50000};
        none.assign(3, NAN);
        pipe(0, 1);
    }
    void pipe(std::int64_t a, std::int64_t b) {
        from.push_back(a), to.push_back(b), leng.push_back(20), diam.push_back(500), rough.push_back(15),
            dragf.push_back(0.97);
    }
    void injection() {  // nodes 3 (T) and 4 (C)
        for (double d : {-50000.0, 0.0})
            elevation.push_back(0), pressure.push_back(NAN), demand.push_back(d), none.push_back(NAN);
        pipe(3, 4);
    }
    std::vector<std::int64_t> cf, ct, rf, rt, vf, vt;
    std::vector<std::int8_t> control, open;
    std::vector<double> setting, nan_per_compressor, efficiency, fuel_rate, setpoint;

    NetworkInputs inputs() const {
        NetworkInputs n = pipe_inputs();
        n.compressors = cf.size();
        n.compressor_from = cf.data();
        n.compressor_to = ct.data();
        n.control = control.data();
        n.setting = setting.data();
        n.max_power = n.max_discharge = n.min_suction = n.max_ratio = nan_per_compressor.data();
        n.efficiency = efficiency.data();
        n.fuel_rate = fuel_rate.data();
        n.regulators = rf.size();
        n.regulator_from = rf.data();
        n.regulator_to = rt.data();
        n.setpoint = setpoint.data();
        n.valves = vf.size();
        n.valve_from = vf.data();
        n.valve_to = vt.data();
        n.valve_open = open.data();
        return n;
    }
    void compressor(std::int64_t a, std::int64_t b, CompressorControl c, double value) {
        cf.push_back(a), ct.push_back(b), control.push_back(static_cast<std::int8_t>(c)), setting.push_back(value);
        nan_per_compressor.push_back(NAN), efficiency.push_back(0.8), fuel_rate.push_back(0);
    }
    void regulator(std::int64_t a, std::int64_t b, double set) {
        rf.push_back(a), rt.push_back(b), setpoint.push_back(set);
    }
    void valve(std::int64_t a, std::int64_t b) { vf.push_back(a), vt.push_back(b), open.push_back(1); }
};

// The cause names the other elements by kind and index, for the caller to
// write their names in.
TEST(Network, NamesTheDevicesThatLeaveTheEquationsUndetermined) {
    struct Row {
        void (*build)(Junction &);
        ElementKind kind;
        const char *cause;
    };
    const Row rows[] = {
        {[](Junction &j) { j.regulator(1, 2, 4000), j.valve(1, 2); }, ElementKind::regulator,
         "cannot hold its set point: {valve 0} joins its inlet and outlet"},
        {[](Junction &j) { j.regulator(1, 2, 4000), j.regulator(1, 2, 4000); }, ElementKind::regulator,
         "cannot hold its set point: {regulator 0} holds its outlet too"},
        {[](Junction &j) { j.injection(), j.compressor(4, 2, CompressorControl::discharge, 6500), j.valve(1, 2); },
         ElementKind::compressor,
         "its suction pressure is not determined: its suction side (2 nodes) has no path to a held pressure (a "
         "fixed-pressure node, or a pressure a regulator or compressor holds)"},
    };
    for (const Row &row : rows) {
        Junction j;
        row.build(j);
        NetworkSolution s;
        NetworkOutcome out = solve_network(j.inputs(), Options(), s);
        EXPECT_EQ(out.status, Status::no_solution);
        EXPECT_EQ(out.kind, row.kind) << out.cause;
        EXPECT_EQ(out.cause, row.cause);
    }
}

// A grid of pipes alone: k x k nodes on rolling ground, two fixed pressures
// at opposite corners, demand everywhere else but one injection, pipes of
// two sizes.
struct Grid : Pipes {
    std::size_t k;

    explicit Grid(std::size_t side) : k(side) {
        std::size_t n = k * k;
        none.assign(n, NAN);
        pressure.assign(n, NAN);
        pressure[0] = 6000;
        pressure[n - 1] = 5500;
        demand.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            elevation.push_back(40 * std::sin(0.7 * static_cast<double>(i)));
            if (std::isnan(pressure[i])) demand[i] = 4000 + 300 * static_cast<double>(i % 7);
        }
        demand[k + 2] = -60000;  // a second supply by injection
        for (std::size_t r = 0; r < k; ++r)
            for (std::size_t c = 0; c < k; ++c) {
                auto i = static_cast<std::int64_t>(r * k + c);
                if (c + 1 < k) from.push_back(i), to.push_back(i + 1);
                if (r + 1 < k) from.push_back(i), to.push_back(i + static_cast<std::int64_t>(k));
            }
        for (std::size_t p = 0; p < from.size(); ++p) {
            leng.push_back(5 + static_cast<double>(p % 4) * 3);
            diam.push_back(p % 3 ? 300 : 200);
            rough.push_back(15);
            dragf.push_back(0.97);
        }
    }

    NetworkInputs inputs() const { return pipe_inputs(); }
};

// Pipes alone start from the linear network of their turbulent laws: the
// same answer as Newton's steps from the flat start (a warm start of no
// pressures keeps the flat start), in fewer iterations, by every method.
TEST(Network, PipesAloneStartNearTheAnswerAndReachTheFlatStartsAnswer) {
    Grid grid(8);
    for (const Options &o : kMethodTable) {
        NetworkSolution started, flat;
        ASSERT_EQ(solve_network(grid.inputs(), o, started).status, Status::ok);
        NetworkInputs from_flat = grid.inputs();
        from_flat.warm_pressure = grid.none.data();
        ASSERT_EQ(solve_network(from_flat, o, flat).status, Status::ok);
        EXPECT_LT(started.iterations, flat.iterations);
        for (std::size_t i = 0; i < flat.pressure.size(); ++i) EXPECT_NEAR(started.pressure[i], flat.pressure[i], 1e-3);
        for (std::size_t p = 0; p < flat.pipe_flow.size(); ++p)
            EXPECT_NEAR(started.pipe_flow[p], flat.pipe_flow[p], 1e-6 * flat.supply);
    }
}

// A hilly mesh of more than 20,000 free nodes (factorized in nested
// dissection order), fed at one corner: it is symmetric about its diagonal,
// and so is its answer.
TEST(Network, LargeMeshesReachTheirSymmetricAnswer) {
    const std::size_t k = 150, n = k * k;
    Pipes mesh;
    for (std::size_t r = 0; r < k; ++r)
        for (std::size_t c = 0; c < k; ++c)
            mesh.elevation.push_back(30 * std::sin(0.3 * static_cast<double>(r)) +
                                     30 * std::sin(0.3 * static_cast<double>(c)));
    mesh.none.assign(n, NAN);
    mesh.pressure.assign(n, NAN);
    mesh.pressure[0] = 7000;
    mesh.demand.assign(n, 3e6 / static_cast<double>(n - 1));
    mesh.demand[0] = 0;
    for (std::size_t r = 0; r < k; ++r)
        for (std::size_t c = 0; c < k; ++c) {
            auto i = static_cast<std::int64_t>(r * k + c);
            if (c + 1 < k) mesh.from.push_back(i), mesh.to.push_back(i + 1);
            if (r + 1 < k) mesh.from.push_back(i), mesh.to.push_back(i + static_cast<std::int64_t>(k));
        }
    std::size_t pipes = mesh.from.size();
    mesh.leng.assign(pipes, 2);
    mesh.diam.assign(pipes, 500);
    mesh.rough.assign(pipes, 15);
    mesh.dragf.assign(pipes, 0.97);
    NetworkSolution s;
    NetworkOutcome out = solve_network(mesh.pipe_inputs(), Options(), s);
    ASSERT_EQ(out.status, Status::ok) << out.cause;
    EXPECT_NEAR(s.supply, 3e6, 1e-6 * 3e6);
    for (std::size_t r = 0; r < k; ++r)
        for (std::size_t c = r + 1; c < k; ++c) ASSERT_NEAR(s.pressure[r * k + c], s.pressure[c * k + r], 1e-4);
}

// Beyond what the pipes can carry, the start does not hide the refusal: the
// node whose pressure falls away is named.
TEST(Network, PipesAloneBeyondTheirCapacityStillRefuseNamingTheNode) {
    Grid grid(6);
    std::size_t far = grid.k * (grid.k - 1);  // the corner away from both fixed pressures
    grid.demand[far] = 5e6;
    NetworkSolution s;
    NetworkOutcome out = solve_network(grid.inputs(), Options(), s);
    EXPECT_EQ(out.status, Status::no_solution);
    EXPECT_EQ(out.kind, ElementKind::node);
    EXPECT_NE(out.cause.find("cannot be supplied"), std::string::npos) << out.cause;
}

}  // namespace

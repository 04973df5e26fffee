// The (p, T) march along a pipe (core/flow/thermal_march.h): against an
// independent fine fixed-step integration of the same balances, the
// adiabatic pipe's energy, the ground's temperature under a large U, the
// ideal gas without Joule-Thomson effect, the isothermal limit against the
// pipeline equation and a fine isothermal integration, the inverse uses,
// and the refusals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "core/fields.h"
#include "core/flow/colebrook.h"
#include "core/flow/pipe_law.h"
#include "core/flow/thermal_march.h"
#include "core/gas/caloric.h"

#include "test_gases.h"

namespace {

using namespace ductrix::core;
using core_tests::fractions;

const Composition kNaturalGas = fractions({{kMethane, 0.905}, {kNitrogen, 0.01}, {kCarbonDioxide, 0.01},
                                           {kEthane, 0.05}, {kPropane, 0.015}, {kNButane, 0.005},
                                           {kIsobutane, 0.005}});
const Composition kHydrogenBlend = fractions({{kMethane, 0.77}, {kHydrogen, 0.2}, {kEthane, 0.02},
                                              {kNitrogen, 0.01}});

// A transmission pipe: 60 km of 600 mm, 15 um, at 11 uPa.s.
Case pipe(double leng_km = 60, double diam_mm = 600, double deltah = 0) {
    Case c = to_case(design_inputs());
    c.leng = leng_km * 1000;
    c.diam = diam_mm / 1000;
    c.deltah = deltah;
    c.rough = 15e-6;
    return c;
}

Options composed(const ComposedGas &gas, Friction friction = Friction::colebrook) {
    Options o;
    o.z_method = gas.method;
    o.friction = friction;
    o.composed = &gas;
    return o;
}

ThermalPipe ground(double u, double soil, bool kinetic = true) {
    ThermalPipe th;
    th.u = u;
    th.soil_temp = soil;
    th.kinetic = kinetic;
    return th;
}

// The balances of the header, written out here from the gas's properties:
// the density's derivatives by central differences of the density, the
// kinetic coupling by eliminating dv/dx, integrated by the classical
// Runge-Kutta method in fixed steps.
struct Reference {
    const ComposedGas &gas;
    double mass_flow, diam, friction, sin_slope, u, soil;
    bool kinetic;

    std::array<double, 2> slopes(double p, double t) const {  // Pa, K -> Pa/m, K/m
        auto rho = [&](double pp, double tt) { return caloric_properties(gas, tt, pp / 1000).props.mass_density; };
        Caloric c = caloric_properties(gas, t, p / 1000);
        double r = c.props.mass_density, m = gas.molar_mass / 1000;
        double cp = c.props.cp / m, mu = c.props.joule_thomson / 1000;
        double dp = 1e-5 * p, dt = 1e-3;
        double r_p = (rho(p + dp, t) - rho(p - dp, t)) / (2 * dp);
        double r_t = (rho(p, t + dt) - rho(p, t - dt)) / (2 * dt);
        double g = 9.80665 * sin_slope, a = 3.14159265358979323846 * diam * diam / 4;
        double flux = mass_flow / a, v = flux / r;
        double f = -friction * flux * flux / (2 * diam * r) - r * g;
        double e = -u * 3.14159265358979323846 * diam * (t - soil) / mass_flow - g;
        if (!kinetic) return {f, e / cp + mu * f};
        // p' = f + v^2 (r_p p' + r_t T'); cp T' - cp mu p' - (v^2 / r)(r_p p' + r_t T') = e.
        double k = v * v;
        double a11 = 1 - k * r_p, a12 = -k * r_t, a21 = -(cp * mu + k * r_p / r), a22 = cp - k * r_t / r;
        double det = a11 * a22 - a12 * a21;
        return {(f * a22 - a12 * e) / det, (a11 * e - a21 * f) / det};
    }

    std::array<double, 2> integrate(double length, double pu, double tu, int steps) const {
        double h = length / steps, p = pu * 1000, t = tu;
        for (int i = 0; i < steps; ++i) {
            auto k1 = slopes(p, t);
            auto k2 = slopes(p + h / 2 * k1[0], t + h / 2 * k1[1]);
            auto k3 = slopes(p + h / 2 * k2[0], t + h / 2 * k2[1]);
            auto k4 = slopes(p + h * k3[0], t + h * k3[1]);
            p += h / 6 * (k1[0] + 2 * k2[0] + 2 * k3[0] + k4[0]);
            t += h / 6 * (k1[1] + 2 * k2[1] + 2 * k3[1] + k4[1]);
        }
        return {p / 1000, t};
    }
};

// The mass of a std m3 of a composed gas: its method's real density at
// 15 degC and 101.325 kPa.
double standard_density(const ComposedGas &gas) {
    double r = gas.method == ZMethod::detail ? kDetailGasConstant : kGergGasConstant;
    return 101325 * gas.molar_mass / 1000 / (gas.z_base * r * 288.15);
}

// Enthalpy per unit mass (J/kg) at (p, T).
double enthalpy(const ComposedGas &gas, double p, double t) {
    return caloric_properties(gas, t, p).enthalpy / (gas.molar_mass / 1000);
}

double velocity(const ComposedGas &gas, double mass_flow, double diam, double p, double t) {
    return mass_flow / (3.14159265358979323846 * diam * diam / 4) / caloric_properties(gas, t, p).props.mass_density;
}

// (a) The march's outlet against the fine fixed-step integration: hot gas
// cooling in the ground, an adiabatic climb, a hydrogen blend going down
// hill, a strong exchange, with and without the kinetic term, both methods,
// both friction laws.
TEST(ThermalMarch, MatchesAFineFixedStepIntegration) {
    struct Row {
        const Composition *x;
        ZMethod method;
        Friction law;
        double flow, pu, tu;  // std m3/h, kPa, K
        double u, soil;       // W/(m2 K), K
        double deltah;        // m
        bool kinetic;
    } rows[] = {
        {&kNaturalGas, ZMethod::gerg, Friction::colebrook, 450000, 7000, 323.15, 2.0, 283.15, 0, true},
        {&kNaturalGas, ZMethod::detail, Friction::aga, 400000, 6500, 293.15, 0.0, 283.15, 300, true},
        {&kHydrogenBlend, ZMethod::gerg, Friction::aga, 600000, 6000, 303.15, 5.0, 278.15, -250, true},
        {&kHydrogenBlend, ZMethod::detail, Friction::colebrook, 500000, 8000, 313.15, 3.0, 285.15, 100, false},
        // A strong exchange: the gas reaches the ground's temperature within
        // a few km (relaxation length about 600 m), then cools below it.
        {&kNaturalGas, ZMethod::gerg, Friction::colebrook, 450000, 7000, 333.15, 200, 278.15, 50, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << composed_method_title(row.method) << " flow " << row.flow);
        ComposedGas gas = compose_gas(*row.x, row.method);
        Case c = pipe(60, 600, row.deltah);
        Options o = composed(gas, row.law);
        ThermalPipe th = ground(row.u, row.soil, row.kinetic);
        MarchResult r = march_pipe(c, o, th, row.flow, row.pu, row.tu);
        ASSERT_EQ(r.status, MarchStatus::ok) << describe(r.status);
        EXPECT_EQ(r.x, c.leng);
        EXPECT_NEAR(r.mass_flow, row.flow / 3600 * standard_density(gas), 1e-12 * r.mass_flow);
        EXPECT_EQ(mass_flow_of(c, o, row.flow), r.mass_flow);
        Reference ref{gas, r.mass_flow, c.diam, r.friction, row.deltah / c.leng, row.u, row.soil, row.kinetic};
        std::array<double, 2> fine = ref.integrate(c.leng, row.pu, row.tu, 1500);
        EXPECT_NEAR(r.p, fine[0], 1e-6 * fine[0]);
        EXPECT_NEAR(r.t, fine[1], 2e-3);
        EXPECT_LT(r.p, row.pu);
    }
}

// The friction factor is the case's law at 4 m / (pi D eta): Colebrook-White's
// own, and AGA's the isothermal pipe law takes at that Reynolds number.
TEST(ThermalMarch, FrictionIsTheCasesLawAtTheReynoldsNumber) {
    ComposedGas gas = compose_gas(kNaturalGas, ZMethod::gerg);
    Case c = pipe();
    for (Friction law : {Friction::colebrook, Friction::aga}) {
        MarchResult r = march_pipe(c, composed(gas, law), ground(0, 288.15), 400000, 7000, 288.15);
        ASSERT_EQ(r.status, MarchStatus::ok);
        EXPECT_NEAR(r.reynolds, 4 * r.mass_flow / (3.14159265358979323846 * c.diam * c.eta), 1e-9 * r.reynolds);
        if (law == Friction::colebrook) {
            EXPECT_NEAR(r.friction, colebrook(r.reynolds, c.rough / c.diam).friction_factor, 1e-12);
        } else {
            Case ideal = c;
            ideal.sg = gas.sg;
            PipeConstants k = pipe_constants(ideal);
            PipeFlow f{0, 0, 0, 1, r.reynolds, Regime::fully_turbulent, true, 1};
            f.flow = r.reynolds / k.terms.nrefvalue;
            f.regime = r.reynolds >= k.terms.nrecrit ? Regime::fully_turbulent : Regime::partially_turbulent;
            EXPECT_NEAR(r.friction, pipe_friction(ideal, k, f), 1e-12);
        }
    }
}

// (b) U = 0: the enthalpy and kinetic energy per unit mass are conserved
// but for the elevation's work, h + v^2 / 2 + g z; without the kinetic term,
// h + g z.
TEST(ThermalMarch, AdiabaticPipeKeepsItsEnergy) {
    for (ZMethod m : {ZMethod::gerg, ZMethod::detail}) {
        ComposedGas gas = compose_gas(kNaturalGas, m);
        for (double deltah : {0.0, 400.0, -300.0}) {
            for (bool kinetic : {true, false}) {
                SCOPED_TRACE(testing::Message() << composed_method_title(m) << " dz " << deltah << " kinetic "
                                                << kinetic);
                Case c = pipe(40, 500, deltah);
                MarchResult r = march_pipe(c, composed(gas), ground(0, 250, kinetic), 350000, 7000, 300);
                ASSERT_EQ(r.status, MarchStatus::ok);
                double in = enthalpy(gas, 7000, 300), out = enthalpy(gas, r.p, r.t);
                if (kinetic) {
                    double vin = velocity(gas, r.mass_flow, c.diam, 7000, 300);
                    double vout = velocity(gas, r.mass_flow, c.diam, r.p, r.t);
                    in += vin * vin / 2;
                    out += vout * vout / 2;
                }
                EXPECT_NEAR(out, in - 9.80665 * deltah, 1e-3);  // J/kg (cp about 2.2 kJ/(kg K))
                EXPECT_LT(r.t, 300 - 1);  // Joule-Thomson cooling
            }
        }
    }
}

// (c) A large U holds the gas at the ground's temperature: within the
// offset the Joule-Thomson cooling keeps over a relaxation length
// m cp / (U pi D) (about 15 m here: some 2e-3 K).
TEST(ThermalMarch, LargeUGivesTheGroundTemperature) {
    ComposedGas gas = compose_gas(kNaturalGas, ZMethod::gerg);
    for (double soil : {275.15, 300.15}) {
        MarchResult r = march_pipe(pipe(20, 600), composed(gas), ground(1e4, soil), 450000, 7000, 330);
        ASSERT_EQ(r.status, MarchStatus::ok);
        EXPECT_NEAR(r.t, soil, 0.01);
    }
}

// (d) The ideal gas has no Joule-Thomson effect: an adiabatic level pipe
// keeps its temperature without the kinetic term, and with it loses only
// the kinetic energy's rise, cp (T_out - T_in) = -(v_out^2 - v_in^2) / 2.
// A real gas by NX-19 or AGA8 GROSS with the same cp cools.
TEST(ThermalMarch, IdealGasHasNoJouleThomsonCooling) {
    Case c = pipe(60, 600);
    const double cp = 2200, pu = 7000, tu = 300, flow = 450000;
    Options ideal;
    ideal.z_method = ZMethod::ideal;
    ThermalPipe th = ground(0, 280, false);
    th.cp = cp;
    MarchResult flat = march_pipe(c, ideal, th, flow, pu, tu);
    ASSERT_EQ(flat.status, MarchStatus::ok);
    EXPECT_EQ(flat.t, tu);
    th.kinetic = true;
    MarchResult kin = march_pipe(c, ideal, th, flow, pu, tu);
    ASSERT_EQ(kin.status, MarchStatus::ok);
    double m_gas = c.sg * 28.9625e-3, area = 3.14159265358979323846 * c.diam * c.diam / 4;
    auto v = [&](double p, double t) { return kin.mass_flow / area / (p * 1000 * m_gas / (8.314462618 * t)); };
    double vin = v(pu, tu), vout = v(kin.p, kin.t);
    EXPECT_LT(kin.t, tu);
    EXPECT_NEAR(cp * (kin.t - tu), -(vout * vout - vin * vin) / 2, 1e-3);
    for (ZMethod m : {ZMethod::nx19, ZMethod::gross2}) {
        Options real;
        real.z_method = m;
        MarchResult r = march_pipe(c, real, th, flow, pu, tu);
        ASSERT_EQ(r.status, MarchStatus::ok);
        EXPECT_LT(r.t, tu - 1);
    }
}

// The range class is the worst of the states met: DETAIL's class of a
// composition with 20 % hydrogen (expanded), GERG-2008's of a pressure
// above 35 MPa (expanded), normal otherwise.
TEST(ThermalMarch, RangeIsTheWorstMet) {
    struct Row {
        const Composition *x;
        ZMethod method;
        double pu;
        RangeClass range;
    } rows[] = {
        {&kNaturalGas, ZMethod::gerg, 7000, RangeClass::normal},
        {&kNaturalGas, ZMethod::gerg, 36000, RangeClass::expanded},
        {&kNaturalGas, ZMethod::detail, 7000, RangeClass::normal},
        {&kHydrogenBlend, ZMethod::detail, 7000, RangeClass::expanded},
    };
    for (const Row &row : rows) {
        ComposedGas gas = compose_gas(*row.x, row.method);
        MarchResult r = march_pipe(pipe(), composed(gas), ground(2, 283.15), 400000, row.pu, 300);
        ASSERT_EQ(r.status, MarchStatus::ok);
        EXPECT_EQ(r.range.range, row.range) << composed_method_title(row.method) << " " << row.pu;
    }
}

// (e) With U large and the ground at the gas's temperature the march is
// isothermal, and without the kinetic term (which the pipeline equation
// omits) its outlet is the pipeline equation's: exactly for the ideal gas;
// for GERG-2008 at low pressure, where Z at the mean pressure differs from
// Z at each point by little, within 1e-6 (the method's R in its standard
// density and its density is another 1e-6 of the drop), and a fine
// isothermal integration with Z at each point within 2e-8.
TEST(ThermalMarch, LargeUConvergesToTheIsothermalPipe) {
    const double tu = 288.15;
    Case c = pipe(10, 300);
    c.tabs = tu;
    {
        Options ideal;
        ideal.z_method = ZMethod::ideal;
        ideal.friction = Friction::colebrook;
        ThermalPipe th = ground(1e3, tu, false);
        th.cp = 2200;
        PipeFlow law = pipe_flow(c, ideal, 6000, 5000);
        MarchResult r = march_pipe(c, ideal, th, law.flow, 6000, tu);
        ASSERT_EQ(r.status, MarchStatus::ok);
        EXPECT_NEAR(r.p, 5000, 1e-8 * 5000);
    }
    ComposedGas gas = compose_gas(kNaturalGas, ZMethod::gerg);
    Options o = composed(gas);
    Case ideal = c;
    ideal.sg = gas.sg;
    ideal.n2 = 100 * gas.x.x[kNitrogen];
    ideal.co2 = 100 * gas.x.x[kCarbonDioxide];
    const double pu = 600, pd = 500;
    PipeFlow law = pipe_flow(ideal, o, pu, pd);  // the line's ideal std m3: times Z at base for the gas's
    double flow = law.flow * gas.z_base;
    std::vector<MarchResult> marches;
    for (double u : {1e2, 1e3, 1e4, 1e5}) {
        marches.push_back(march_pipe(c, o, ground(u, tu, false), flow, pu, tu));
        ASSERT_EQ(marches.back().status, MarchStatus::ok);
    }
    // The isothermal balance with Z at each point, integrated finely.
    const MarchResult &r = marches.back();
    double p = pu * 1000, h = c.leng / 2000, area = 3.14159265358979323846 * c.diam * c.diam / 4;
    double flux = r.mass_flow / area;
    auto slope = [&](double pp) {
        double rho = caloric_properties(gas, tu, pp / 1000).props.mass_density;
        return -r.friction * flux * flux / (2 * c.diam * rho);
    };
    for (int i = 0; i < 2000; ++i) {
        double k1 = slope(p), k2 = slope(p + h / 2 * k1), k3 = slope(p + h / 2 * k2), k4 = slope(p + h * k3);
        p += h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
    }
    p /= 1000;
    // Converging as U grows (the offset from the ground's temperature falls
    // as 1 / U), to the fine isothermal integration and to the pipeline
    // equation's pressure.
    for (size_t i = 1; i < marches.size(); ++i)
        EXPECT_LT(std::fabs(marches[i].p - p), 0.2 * std::fabs(marches[i - 1].p - p));
    EXPECT_NEAR(r.p, p, 2e-8 * p);
    EXPECT_NEAR(r.p, pd, 1e-6 * pd);
}

// The inverse uses: the flow that a pair of pressures needs, and the inlet
// pressure an outlet pressure needs, give back the march they came from.
TEST(ThermalMarch, InverseUsesRoundTrip) {
    ComposedGas gas = compose_gas(kHydrogenBlend, ZMethod::gerg);
    Case c = pipe(60, 600, 150);
    Options o = composed(gas);
    ThermalPipe th = ground(2, 283.15);
    const double flow = 500000, pu = 7000, tu = 310;
    MarchResult r = march_pipe(c, o, th, flow, pu, tu);
    ASSERT_EQ(r.status, MarchStatus::ok);
    MarchSolve q = flow_for_pressures(c, o, th, pu, tu, r.p);
    ASSERT_EQ(q.status, MarchStatus::ok) << describe(q.status);
    EXPECT_NEAR(q.value, flow, 1e-6 * flow);
    EXPECT_NEAR(q.march.p, r.p, 1e-6);
    MarchSolve in = inlet_pressure_for_outlet(c, o, th, flow, tu, r.p);
    ASSERT_EQ(in.status, MarchStatus::ok) << describe(in.status);
    EXPECT_NEAR(in.value, pu, 1e-6 * pu);
    EXPECT_NEAR(in.march.t, r.t, 1e-4);
    // An outlet above what the pipe holds at no flow (the column above a
    // climb) has no forward flow.
    EXPECT_EQ(flow_for_pressures(c, o, th, pu, tu, pu).status, MarchStatus::no_forward_flow);
}

// The outlet's derivatives against central differences of marches run to
// a far tighter tolerance: warm gas cooling in the ground with the kinetic
// term, a climbing adiabatic pipe, a strong exchange.
TEST(ThermalMarch, DerivativesMatchDifferencesOfTightMarches) {
    ComposedGas gas = compose_gas(kNaturalGas, ZMethod::gerg);
    Options o = composed(gas);
    struct Row {
        double u, deltah;
    } rows[] = {{2, 0}, {0, 300}, {200, -100}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "U " << row.u << " dz " << row.deltah);
        Case c = pipe(60, 600, row.deltah);
        ThermalPipe th = ground(row.u, 283.15);
        const double flow = 400000, pu = 7000, tu = 315;
        MarchDerivatives d;
        MarchResult r = march_pipe(c, o, th, flow, pu, tu, d);
        ASSERT_EQ(r.status, MarchStatus::ok);
        ASSERT_TRUE(d.ok);
        MarchResult plain = march_pipe(c, o, th, flow, pu, tu);
        EXPECT_EQ(r.p, plain.p);
        EXPECT_EQ(r.t, plain.t);
        Case tight = c;
        tight.accuracy = 1e-13;
        auto outlet = [&](double q, double p, double t) {
            MarchResult m = march_pipe(tight, o, th, q, p, t);
            EXPECT_EQ(m.status, MarchStatus::ok);
            return std::array<double, 2>{m.p, m.t};
        };
        // Within 1e-6 of their size, or, where an input hardly moves the
        // outlet (the inlet temperature under a strong exchange), within the
        // march's tolerance (1e-7 of pu and of tu) over the input's scale.
        auto check = [&](std::array<double, 2> lo, std::array<double, 2> hi, double delta, double scale, double dp,
                         double dt, const char *what) {
            double fp = (hi[0] - lo[0]) / delta, ft = (hi[1] - lo[1]) / delta;
            EXPECT_NEAR(dp, fp, 1e-6 * std::fabs(fp) + 1e-7 * pu / scale) << what;
            EXPECT_NEAR(dt, ft, 1e-6 * std::fabs(ft) + 1e-7 * tu / scale) << what;
        };
        check(outlet(flow, pu - 1, tu), outlet(flow, pu + 1, tu), 2, pu, d.dp_dpu, d.dt_dpu, "pu");
        check(outlet(flow, pu, tu - 0.1), outlet(flow, pu, tu + 0.1), 0.2, tu - 283.15, d.dp_dtu, d.dt_dtu, "tu");
        check(outlet(flow - 50, pu, tu), outlet(flow + 50, pu, tu), 100, flow, d.dp_dflow, d.dt_dflow, "flow");
        EXPECT_LT(d.dp_dflow, 0);
        EXPECT_GT(d.dp_dpu, 1);  // a higher pressure carries the flow with less drop
    }
}

// The profile: the inlet, then every step's end, to the outlet; the
// outlet's velocity and Mach number (the speed of sound the method's).
TEST(ThermalMarch, ProfileRunsFromInletToOutlet) {
    ComposedGas gas = compose_gas(kNaturalGas, ZMethod::gerg);
    std::vector<MarchPoint> profile;
    MarchResult r = march_pipe(pipe(), composed(gas), ground(2, 283.15), 400000, 7000, 320, &profile);
    ASSERT_EQ(r.status, MarchStatus::ok);
    ASSERT_EQ(static_cast<int>(profile.size()), r.steps + 1);
    EXPECT_EQ(profile.front().x, 0);
    EXPECT_EQ(profile.front().p, 7000);
    EXPECT_EQ(profile.back().x, r.x);
    EXPECT_EQ(profile.back().p, r.p);
    EXPECT_EQ(profile.back().t, r.t);
    // The outlet's velocity and Mach number.
    Caloric out = caloric_properties(gas, r.t, r.p);
    double v = r.mass_flow / (3.14159265358979323846 * 0.36 / 4) / out.props.mass_density;
    EXPECT_NEAR(r.velocity, v, 1e-12 * v);
    EXPECT_NEAR(r.mach, v / out.props.speed_of_sound, 1e-9);
    for (size_t i = 1; i < profile.size(); ++i) {
        EXPECT_GT(profile[i].x, profile[i - 1].x);
        EXPECT_LT(profile[i].p, profile[i - 1].p);
    }
}

// Refusals, each naming its cause.
TEST(ThermalMarch, Refusals) {
    ComposedGas gas = compose_gas(kNaturalGas, ZMethod::gerg);
    Options o = composed(gas);
    ThermalPipe th = ground(2, 283.15);
    // Too much flow: with the kinetic term the gas chokes; without it the
    // pressure falls to zero.
    MarchResult choked = march_pipe(pipe(60, 300), o, th, 2e6, 7000, 300);
    EXPECT_EQ(choked.status, MarchStatus::choked);
    EXPECT_GT(choked.x, 0);
    EXPECT_LT(choked.x, 60000);
    EXPECT_GT(choked.mach, 0.9);
    EXPECT_LT(choked.mach, 1);
    // Choked at the inlet: the march does not leave it.
    MarchResult sonic = march_pipe(pipe(60, 100), o, th, 2e6, 7000, 300);
    EXPECT_EQ(sonic.status, MarchStatus::choked);
    EXPECT_EQ(sonic.x, 0);
    EXPECT_GE(sonic.mach, 1);
    MarchResult empty = march_pipe(pipe(60, 300), o, ground(2, 283.15, false), 2e6, 7000, 300);
    EXPECT_EQ(empty.status, MarchStatus::zero_pressure);
    // A rich gas cooled into its two-phase region by a cold ground.
    Composition rich = fractions({{kMethane, 0.6}, {kEthane, 0.1}, {kPropane, 0.1}, {kNButane, 0.1},
                                  {kNPentane, 0.1}});
    ComposedGas wet = compose_gas(rich, ZMethod::gerg);
    MarchResult cold = march_pipe(pipe(60, 600), composed(wet), ground(50, 200), 300000, 8000, 330);
    EXPECT_EQ(cold.status, MarchStatus::no_gas_state);
    EXPECT_NE(cold.gas_status, EosStatus::ok);
    // Methods without heat capacities and no cp; NX-19 outside its range.
    Options nx19;
    EXPECT_EQ(march_pipe(pipe(), nx19, th, 400000, 7000, 300).status, MarchStatus::no_heat_capacity);
    ThermalPipe with_cp = th;
    with_cp.cp = 2200;
    EXPECT_EQ(march_pipe(pipe(), nx19, with_cp, 400000, 60000, 300).status, MarchStatus::outside_range);
    // Inputs that are not valid.
    EXPECT_EQ(march_pipe(pipe(), o, ground(-1, 283.15), 400000, 7000, 300).status, MarchStatus::invalid_input);
    EXPECT_EQ(march_pipe(pipe(), o, th, -1, 7000, 300).status, MarchStatus::invalid_input);
    EXPECT_EQ(march_pipe(pipe(), o, th, 400000, 0, 300).status, MarchStatus::invalid_input);
    EXPECT_EQ(march_pipe(pipe(), o, th, 400000, 7000, -3).status, MarchStatus::invalid_input);
    Options missing;
    missing.z_method = ZMethod::gerg;
    EXPECT_EQ(march_pipe(pipe(), missing, th, 400000, 7000, 300).status, MarchStatus::invalid_input);
}

// No flow: the pressure of the gas column, the ground's temperature.
TEST(ThermalMarch, NoFlowHoldsTheColumn) {
    ComposedGas gas = compose_gas(kNaturalGas, ZMethod::gerg);
    MarchResult r = march_pipe(pipe(10, 600, 500), composed(gas), ground(2, 283.15), 0, 7000, 300);
    ASSERT_EQ(r.status, MarchStatus::ok);
    EXPECT_EQ(r.t, 283.15);
    // dp/dz = -rho g: the drop is the density at about the mean pressure
    // times g dz (the density falls by some 5 % up the column).
    double rho = caloric_properties(gas, 283.15, (7000 + r.p) / 2).props.mass_density;
    EXPECT_NEAR(r.p, 7000 - rho * 9.80665 * 500 / 1000, 0.2);
    // The ideal gas's column is exponential: p = pu exp(-M g dz / (R T)),
    // at the inlet's temperature when U = 0.
    Options ideal;
    ideal.z_method = ZMethod::ideal;
    ThermalPipe th = ground(0, 250);
    th.cp = 2200;
    Case c = pipe(10, 600, 500);
    MarchResult i = march_pipe(c, ideal, th, 0, 7000, 300);
    ASSERT_EQ(i.status, MarchStatus::ok);
    EXPECT_EQ(i.t, 300);
    EXPECT_NEAR(i.p, 7000 * std::exp(-c.sg * 28.9625e-3 * 9.80665 * 500 / (8.314462618 * 300)), 1e-8 * 7000);
}

}  // namespace

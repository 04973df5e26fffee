// thermal_march.cpp - the (p, T) march along one pipe and its inverse uses.
#include "flow/thermal_march.h"

#include <cmath>
#include <limits>
#include <memory>

#include "flow/colebrook.h"
#include "flow/transmission_factor.h"
#include "gas/caloric.h"
#include "gas/gas.h"
#include "roots.h"

namespace ductrix {
namespace core {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The Dormand-Prince 5(4) pair: nodes, stage weights, the fifth-order
// solution (the seventh stage's row: the pair is first-same-as-last) and the
// difference between the fifth- and fourth-order solutions (the error).
const double kC[7] = {0, 1.0 / 5, 3.0 / 10, 4.0 / 5, 8.0 / 9, 1, 1};
const double kA[7][6] = {
    {0, 0, 0, 0, 0, 0},
    {1.0 / 5, 0, 0, 0, 0, 0},
    {3.0 / 40, 9.0 / 40, 0, 0, 0, 0},
    {44.0 / 45, -56.0 / 15, 32.0 / 9, 0, 0, 0},
    {19372.0 / 6561, -25360.0 / 2187, 64448.0 / 6561, -212.0 / 729, 0, 0},
    {9017.0 / 3168, -355.0 / 33, 46732.0 / 5247, 49.0 / 176, -5103.0 / 18656, 0},
    {35.0 / 384, 0, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84},
};
const double kE[7] = {71.0 / 57600,  0, -71.0 / 16695, 71.0 / 1920, -17253.0 / 339200, 22.0 / 525,
                      -1.0 / 40};

// What the march needs of the gas at one (p, T), in SI units.
struct GasPoint {
    MarchStatus status;
    EosStatus gas_status;
    double rho;    // kg/m3
    double rho_p;  // kg/m3 per Pa, (drho/dp) at constant T
    double rho_t;  // kg/m3 per K, (drho/dT) at constant p
    double cp;     // J/(kg K)
    double mu;     // K/Pa, Joule-Thomson coefficient
};

// The gas of a march: a composed gas (DETAIL, GERG-2008), or a method of Z
// alone with the caller's cp.
class MarchGas {
public:
    MarchGas(const Case &c, const Options &o, double cp) : c_(c), o_(o), cp_(cp) {
        o_.gross_virial = nullptr;  // computed at the case's temperature: not the march's
        if (takes_composition(o.z_method)) {
            if (o.composed) {
                composed_ = o.composed;
            } else if (o.composition) {
                CompositionCheck check = check_composition(o.composition);
                if (check.status != EosStatus::ok) {
                    status_ = MarchStatus::invalid_input;
                    gas_status_ = check.status;
                    return;
                }
                own_composed_.reset(new ComposedGas(compose_gas(check.fractions, o.z_method)));
                composed_ = own_composed_.get();
            } else {
                status_ = MarchStatus::invalid_input;
                gas_status_ = EosStatus::invalid_composition;
                return;
            }
            if (composed_->status != EosStatus::ok) {
                status_ = MarchStatus::invalid_input;
                gas_status_ = composed_->status;
            }
            molar_mass_ = composed_->molar_mass / 1000;
            return;
        }
        if (!(cp > 0) || !std::isfinite(cp)) {
            status_ = MarchStatus::no_heat_capacity;
            return;
        }
        if (is_gross(o.z_method) && !o.gross) {
            own_gross_ = characterize_gross(c, o.z_method);
            o_.gross = &own_gross_;
        }
        molar_mass_ = c.sg * kAirMolarMass;
    }

    MarchStatus status() const { return status_; }
    EosStatus gas_status() const { return gas_status_; }
    const ComposedGas *composed() const { return composed_; }

    // The mass of a std m3 (kg): the method's real standard density for a
    // composed gas, the ideal gas's at the base conditions otherwise.
    double standard_density() const {
        const double pb = kBasePressure * 1000;  // Pa
        if (composed_) {
            double r = composed_->method == ZMethod::detail ? kDetailGasConstant : kGergGasConstant;
            return pb * molar_mass_ / (composed_->z_base * r * kBaseTemperature);
        }
        return pb * molar_mass_ / (kMolarGasConstant * kBaseTemperature);
    }

    // Inputs: p (Pa), t (K). Outputs: the gas's properties there.
    GasPoint at(double p, double t) const {
        GasPoint g;
        g.status = MarchStatus::ok;
        g.gas_status = EosStatus::ok;
        if (composed_) {
            Caloric s = caloric_properties(*composed_, t, p / 1000);
            if (s.props.status != EosStatus::ok) {
                g.status = MarchStatus::no_gas_state;
                g.gas_status = s.props.status;
                return g;
            }
            double m = composed_->molar_mass;              // g/mol = kg/kmol
            g.rho = s.props.mass_density;                   // kg/m3
            g.rho_p = m / s.dpdrho / 1000;                  // (kg/m3)/kPa -> per Pa
            g.rho_t = -m * s.dpdt / s.dpdrho;               // kg/m3 per K
            g.cp = s.props.cp / molar_mass_;                // J/(mol K) -> J/(kg K)
            g.mu = s.props.joule_thomson / 1000;            // K/kPa -> K/Pa
            return g;
        }
        // Z(p, T) by the method; its derivatives by central differences (one
        // sided where a neighbour leaves the method's range). An ideal gas
        // has Z = 1 and no derivatives: no Joule-Thomson effect.
        double kpa = p / 1000;
        double z = z_at(kpa, t), z_t = 0, z_p = 0;  // z_p per kPa
        if (!(z > 0)) {
            g.status = MarchStatus::outside_range;
            return g;
        }
        if (o_.z_method != ZMethod::ideal) {
            z_t = slope([&](double v) { return z_at(kpa, v); }, t, 1e-2, z);
            z_p = slope([&](double v) { return z_at(v, t); }, kpa, 1e-5 * kpa, z);
        }
        g.rho = p * molar_mass_ / (z * kMolarGasConstant * t);
        g.rho_p = g.rho * (1 / p - z_p / 1000 / z);
        g.rho_t = -g.rho * (1 / t + z_t / z);
        g.cp = cp_;
        g.mu = kMolarGasConstant * t * t * z_t / (p * molar_mass_ * cp_);
        return g;
    }

private:
    double z_at(double kpa, double t) const {
        Case at = c_;
        at.tabs = t;
        return compressibility(at, o_, kpa);
    }

    // The derivative of z(v) at v (value z there) by a central difference of
    // step dv, one-sided when a neighbour has no Z.
    template <class Z>
    static double slope(Z zf, double v, double dv, double z) {
        double up = zf(v + dv), down = zf(v - dv);
        if (up > 0 && down > 0) return (up - down) / (2 * dv);
        if (up > 0) return (up - z) / dv;
        if (down > 0) return (z - down) / dv;
        return 0;
    }

    Case c_;
    Options o_;
    double cp_;
    MarchStatus status_ = MarchStatus::ok;
    EosStatus gas_status_ = EosStatus::ok;
    const ComposedGas *composed_ = nullptr;
    std::unique_ptr<ComposedGas> own_composed_;
    GrossGas own_gross_;
    double molar_mass_ = kNaN;  // kg/mol
};

// The Darcy factor of the case's friction law at a Reynolds number, as the
// isothermal pipe law takes it: AGA (rough-pipe law from the critical
// Reynolds number on, else the drag factor times the smooth-pipe root) or
// Colebrook-White; the laminar 64 / Re where that is larger (the law of low
// flows, as pipe_law.h switches to it).
double friction_at(const Case &c, const Options &o, double reynolds) {
    if (!(reynolds > 0)) return 0;
    PipeTerms terms = pipe_terms(c, c.diam);
    SettledFactor s = settled_transmission_factor(c, o, terms, c.diam, reynolds / terms.nrefvalue);
    double factor = s.ft * s.ffc;  // F = 2 / sqrt(f)
    double laminar = 64 / reynolds;
    if (!(factor > 0) || !std::isfinite(factor)) return laminar;
    return std::fmax(4 / (factor * factor), laminar);
}

// The right-hand side at (p, T), or why there is none: dp/dx (Pa/m), and
// dT/dx (K/m) split as -relax (T - T_soil) + source: the ground exchange's
// relaxation rate relax (1/m), linear in T - T_soil (the part that turns
// stiff under a large U or a small flow), and the rest (Joule-Thomson,
// elevation, kinetic energy).
struct Slopes {
    MarchStatus status;
    EosStatus gas_status;
    double dp;      // Pa/m
    double relax;   // 1/m
    double source;  // K/m
    double speed;   // m/s, the gas's velocity
    double mach;    // 1, the velocity over the speed of sound
};

struct PipeOde {
    const MarchGas &gas;
    double mass_flow;  // kg/s
    double flux;       // kg/(m2 s)
    double diam;       // m
    double friction;   // Darcy
    double sin_slope;  // dz/dx
    double u, soil;    // W/(m2 K), K
    bool kinetic;

    Slopes operator()(double p, double t) const {
        if (!(p > 0)) return {MarchStatus::zero_pressure, EosStatus::ok, kNaN, kNaN, kNaN, kNaN, kNaN};
        GasPoint g = gas.at(p, t);
        if (g.status != MarchStatus::ok) return {g.status, g.gas_status, kNaN, kNaN, kNaN, kNaN, kNaN};
        const double grav = kStandardGravity * sin_slope;
        // v^2 / c^2 with 1 / c^2 = (drho/dp)_s = rho_p - T rho_T^2 / (rho^2 cp).
        const double v = flux / g.rho, k = v * v;
        const double mach = std::sqrt(k * (g.rho_p - t * g.rho_t * g.rho_t / (g.rho * g.rho * g.cp)));
        // Momentum source: friction and elevation (Pa/m). Energy: the ground
        // exchange -w (T - T_soil) (w = U pi D / m, J/(kg m K)) and the
        // elevation's work -g dz/dx (J/(kg m)).
        double f = -friction * flux * flux / (2 * diam * g.rho) - g.rho * grav;
        if (mass_flow == 0) return {MarchStatus::ok, EosStatus::ok, f, 0.0, 0.0, 0.0, 0.0};
        double w = u * kPi * diam / mass_flow;
        double e = -grav;
        if (!kinetic) return {MarchStatus::ok, EosStatus::ok, f, w / g.cp, e / g.cp + g.mu * f, v, mach};
        // With v dv/dx = -(v^2 / rho)(rho_p dp/dx + rho_T dT/dx):
        //   (1 - k rho_p) p' - k rho_T T' = F
        //   -(cp mu + k rho_p / rho) p' + (cp - k rho_T / rho) T' = E,  k = v^2
        // whose determinant is cp (1 - v^2 / c^2); E = -w (T - T_soil) + e.
        double a11 = 1 - k * g.rho_p, a12 = -k * g.rho_t;
        double a21 = -(g.cp * g.mu + k * g.rho_p / g.rho), a22 = g.cp - k * g.rho_t / g.rho;
        double det = a11 * a22 - a12 * a21;
        if (!(det > 0)) return {MarchStatus::choked, EosStatus::ok, kNaN, kNaN, kNaN, v, mach};
        double exchange = -w * (t - soil);
        return {MarchStatus::ok, EosStatus::ok, (f * a22 - a12 * (exchange + e)) / det, a11 * w / det,
                (a11 * e - a21 * f) / det, v, mach};
    }
};

// (1 - e^-q) / q, 1 at q = 0.
double phi(double q) { return q > 1e-300 ? -std::expm1(-q) / q : 1.0; }

// A result that has not left the inlet (pu in kPa, tu in K), with its status.
MarchResult at_inlet(MarchStatus status, EosStatus gas_status, double pu, double tu) {
    MarchResult r;
    r.status = status;
    r.gas_status = gas_status;
    r.p = pu;
    r.t = tu;
    r.x = 0;
    r.mass_flow = r.reynolds = r.friction = r.velocity = r.mach = kNaN;
    r.range = classify_range("", "", 0, 0, 0, 0, 0);
    r.steps = r.rejected = r.evaluations = 0;
    return r;
}

// One step of the pair from y (Pa, K) with k[0] its slopes, over h (m).
// Each step: Dormand-Prince on p; on T an exponential form of it. With
// z = T - T_soil, lambda the relaxation rate and n0 the source at the
// step's start, z' = -lambda z + n0 + M, M = (lambda - relax) z +
// source - n0 (what changes along the step), so that z at stage i is
//   e^(-lambda c_i h) z_0 + c_i h phi(lambda c_i h) n0
//     + h sum_j a_ij e^(-lambda (c_i - c_j) h) M_j,
// phi(q) = (1 - e^-q) / q: the decay toward the equilibrium z0* =
// n0 / lambda exact over any step, the change of the rest by the pair's
// weights (c_i >= c_j: no factor grows). Under a large U or a small flow
// the steps then follow the accuracy of the slow parts, not the
// relaxation length; with U = 0 it is Dormand-Prince itself.
struct Step {
    bool ok;              // false when a stage has no slopes (k[failed] says why)
    int failed;           // that stage
    int evaluations;
    double y[2];          // Pa, K: the fifth-order solution (the last stage's point)
    double ep, et;        // Pa, K: the error estimate, h times the two orders' difference
};

Step take_step(const PipeOde &ode, const double y[2], Slopes k[7], double h) {
    Step out{true, 0, 0, {kNaN, kNaN}, kNaN, kNaN};
    const double soil = ode.soil;
    const double lambda = k[0].relax, n0 = k[0].source;
    double zs[7], n[7];  // K, T - T_soil at each stage; K/m, M at each stage
    zs[0] = y[1] - soil;
    n[0] = 0;
    for (int s = 1; s < 7; ++s) {
        double dp = 0, dz = 0;
        for (int j = 0; j < s; ++j) {
            dp += kA[s][j] * k[j].dp;
            dz += kA[s][j] * std::exp(-lambda * (kC[s] - kC[j]) * h) * n[j];
        }
        double q = lambda * kC[s] * h;
        zs[s] = std::exp(-q) * zs[0] + kC[s] * h * phi(q) * n0 + h * dz;
        out.y[0] = y[0] + h * dp;
        out.y[1] = soil + zs[s];
        k[s] = ode(out.y[0], out.y[1]);
        ++out.evaluations;
        if (k[s].status != MarchStatus::ok) {
            out.ok = false;
            out.failed = s;
            return out;
        }
        n[s] = (lambda - k[s].relax) * zs[s] + (k[s].source - n0);
    }
    double ep = 0, et = 0;
    for (int j = 0; j < 7; ++j) {
        ep += kE[j] * k[j].dp;
        et += kE[j] * std::exp(-lambda * (1 - kC[j]) * h) * n[j];
    }
    out.ep = ep * h;
    out.et = et * h;
    return out;
}

}  // namespace

const char *describe(MarchStatus status) {
    switch (status) {
    case MarchStatus::ok: return "ok";
    case MarchStatus::invalid_input: return "the pipe, the flow, the gas or the inlet state is not valid";
    case MarchStatus::no_heat_capacity:
        return "the method gives no heat capacity (NX-19, AGA8 GROSS, ideal gas) and none is given";
    case MarchStatus::outside_range: return "a state along the pipe is outside the method's range";
    case MarchStatus::no_gas_state: return "no stable gas state at a point along the pipe";
    case MarchStatus::zero_pressure: return "the pressure falls to zero before the outlet";
    case MarchStatus::choked: return "the gas reaches the speed of sound before the outlet (choked flow)";
    case MarchStatus::step_limit:
        return "the march could not advance to its tolerance (too many steps, or a step below its floor)";
    case MarchStatus::no_forward_flow:
        return "the outlet pressure is at or above what the pipe holds with no flow";
    case MarchStatus::no_answer: return "no value in the search gives the outlet pressure";
    }
    return "unknown status";
}

double march_tolerance(double accuracy) {
    if (!(accuracy > 0)) return 1e-12;
    return std::fmin(std::fmax(accuracy, 1e-12), 1e-6);
}

double mass_flow_of(const Case &c, const Options &o, double flow) {
    MarchGas gas(c, o, 1.0);
    if (gas.status() != MarchStatus::ok) return kNaN;
    return flow / kSecondsPerHour * gas.standard_density();
}

namespace {

// What a flow sets along a pipe: its mass flow, Reynolds number, friction
// factor, the inlet temperature the march starts from, and the balances.
struct PipeSetup {
    double mass_flow, reynolds, friction;  // kg/s, 1, 1
    double t0;                             // K
    PipeOde ode;
};

PipeSetup setup(const Case &c, const Options &o, const ThermalPipe &th, const MarchGas &gas, double flow,
                double tu) {
    const double area = kPi * c.diam * c.diam / 4;
    double mass_flow = flow / kSecondsPerHour * gas.standard_density();
    double reynolds = 4 * mass_flow / (kPi * c.diam * c.eta);
    double friction = friction_at(c, o, reynolds);
    // With no flow the gas takes the ground's temperature (any U > 0), or
    // keeps its own (U = 0), and the pressure is the column's.
    double t0 = mass_flow == 0 && th.u > 0 ? th.soil_temp : tu;
    return {mass_flow, reynolds, friction, t0,
            PipeOde{gas, mass_flow, mass_flow / area, c.diam, friction, c.deltah / c.leng, th.u, th.soil_temp,
                    th.kinetic}};
}

bool valid_march(const Case &c, const ThermalPipe &th, double flow, double pu, double tu) {
    return c.leng > 0 && c.diam > 0 && c.eta > 0 && std::isfinite(c.leng) && std::isfinite(c.diam) &&
           std::isfinite(c.deltah) && flow >= 0 && std::isfinite(flow) && th.u >= 0 && std::isfinite(th.u) &&
           th.soil_temp > 0 && std::isfinite(th.soil_temp) && pu > 0 && std::isfinite(pu) && tu > 0 &&
           std::isfinite(tu);
}

// The march with its gas at hand; steps (optional) receives the length of
// every accepted step.
MarchResult march_with(const Case &c, const Options &o, const ThermalPipe &th, const MarchGas &gas, double flow,
                       double pu, double tu, std::vector<MarchPoint> *profile, std::vector<double> *steps) {
    MarchResult r = at_inlet(MarchStatus::ok, EosStatus::ok, pu, tu);
    PipeSetup pipe = setup(c, o, th, gas, flow, tu);
    r.mass_flow = pipe.mass_flow;
    r.reynolds = pipe.reynolds;
    r.friction = pipe.friction;
    const PipeOde &ode = pipe.ode;
    const double t0 = pipe.t0;

    const double tol = march_tolerance(c.accuracy);
    const double length = c.leng;
    double x = 0, y[2] = {pu * 1000, t0};  // Pa, K
    auto note_range = [&](double p, double t) {
        if (gas.composed()) r.range = worse_range(r.range, composed_range(*gas.composed(), t, p / 1000));
    };
    note_range(y[0], y[1]);
    if (profile) profile->push_back({0, pu, t0});

    Slopes k[7];
    k[0] = ode(y[0], y[1]);
    r.evaluations = 1;
    if (k[0].status != MarchStatus::ok) {
        MarchResult out = at_inlet(k[0].status, k[0].gas_status, pu, t0);
        out.mass_flow = r.mass_flow, out.reynolds = r.reynolds, out.friction = r.friction;
        out.velocity = k[0].speed, out.mach = k[0].mach;
        return out;
    }
    double h = length / 16;
    const double h_floor = 1e-12 * length;
    MarchStatus failure = MarchStatus::ok;  // the cause of the latest failed stage
    EosStatus failure_gas = EosStatus::ok;
    while (x < length) {
        if (r.steps >= kMarchStepCap) {
            failure = MarchStatus::step_limit;
            break;
        }
        if (h > length - x) h = length - x;
        // While the gas is still away from its local equilibrium n0 / lambda
        // by more than the temperature's tolerance, the steps resolve the
        // decay (lambda h at most 2): the pressure and the slow parts change
        // with it, and their stages must see it.
        const double lambda = k[0].relax;
        if (lambda > 0 && std::fabs(y[1] - th.soil_temp - k[0].source / lambda) > tol * y[1] && h > 2 / lambda)
            h = 2 / lambda;
        Step step = take_step(ode, y, k, h);
        r.evaluations += step.evaluations;
        if (!step.ok) {
            failure = k[step.failed].status;
            failure_gas = k[step.failed].gas_status;
            ++r.rejected;
            h *= 0.25;
            if (h < h_floor) break;
            continue;
        }
        const double *ys = step.y;
        // Scales: the tolerance of the pressure (relative, at least that of
        // 1 kPa) and of the temperature (relative to the absolute temperature).
        double sp = tol * (std::fmax(std::fabs(y[0]), std::fabs(ys[0])) + 1000);
        double st = tol * std::fmax(std::fabs(y[1]), std::fabs(ys[1]));
        double err = std::fmax(std::fabs(step.ep) / sp, std::fabs(step.et) / st);
        if (!(err <= 1)) {
            ++r.rejected;
            double shrink = std::isfinite(err) ? std::fmax(0.2, 0.9 * std::pow(err, -0.2)) : 0.2;
            h *= shrink;
            if (h < h_floor) break;
            continue;
        }
        if (steps) steps->push_back(h);
        x = (h == length - x) ? length : x + h;
        y[0] = ys[0];
        y[1] = ys[1];
        k[0] = k[6];  // first same as last
        ++r.steps;
        failure = MarchStatus::ok;
        failure_gas = EosStatus::ok;
        note_range(y[0], y[1]);
        if (profile) profile->push_back({x, y[0] / 1000, y[1]});
        double grow = err > 0 ? 0.9 * std::pow(err, -0.2) : 5;
        h *= std::fmin(5.0, std::fmax(0.2, grow));
    }
    r.x = x;
    r.p = y[0] / 1000;
    r.t = y[1];
    r.velocity = k[0].speed;
    r.mach = k[0].mach;
    if (x < length) {
        // Stopped short: by a stage's refusal, or by a step that no longer
        // meets the tolerance at the floor. The pressure's fall to zero is a
        // singularity (dp/dx grows as 1 / p without the kinetic term), which
        // the error control meets before any stage reaches p <= 0.
        // Likewise the approach to the speed of sound with the kinetic term
        // (dp/dx grows as 1 / (1 - v^2 / c^2)).
        if (failure == MarchStatus::ok && r.steps < kMarchStepCap) {
            if (th.kinetic && k[0].mach > 0.9) failure = MarchStatus::choked;
            else if (y[0] < 1e-2 * pu * 1000) failure = MarchStatus::zero_pressure;
        }
        if (failure == MarchStatus::ok) failure = MarchStatus::step_limit;
        r.status = failure;
        r.gas_status = failure_gas;
    }
    return r;
}

// Inputs: the steps of a march, its pipe, gas and inlet with a flow.
// Outputs: the outlet (Pa, K) of the same steps taken from (pu, tu) with
// that flow, no step controlled; false when a stage has no slopes.
bool replay(const Case &c, const Options &o, const ThermalPipe &th, const MarchGas &gas,
            const std::vector<double> &steps, double flow, double pu, double tu, double out[2]) {
    PipeSetup pipe = setup(c, o, th, gas, flow, tu);
    double y[2] = {pu * 1000, pipe.t0};
    Slopes k[7];
    k[0] = pipe.ode(y[0], y[1]);
    if (k[0].status != MarchStatus::ok) return false;
    for (double h : steps) {
        Step step = take_step(pipe.ode, y, k, h);
        if (!step.ok) return false;
        y[0] = step.y[0];
        y[1] = step.y[1];
        k[0] = k[6];
    }
    out[0] = y[0];
    out[1] = y[1];
    return true;
}

}  // namespace

MarchResult march_pipe(const Case &c, const Options &o, const ThermalPipe &th, double flow, double pu,
                       double tu, std::vector<MarchPoint> *profile) {
    if (!valid_march(c, th, flow, pu, tu)) return at_inlet(MarchStatus::invalid_input, EosStatus::ok, pu, tu);
    MarchGas gas(c, o, th.cp);
    if (gas.status() != MarchStatus::ok) return at_inlet(gas.status(), gas.gas_status(), pu, tu);
    return march_with(c, o, th, gas, flow, pu, tu, profile, nullptr);
}

MarchResult march_pipe(const Case &c, const Options &o, const ThermalPipe &th, double flow, double pu,
                       double tu, MarchDerivatives &d) {
    d = MarchDerivatives{false, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
    if (!valid_march(c, th, flow, pu, tu)) return at_inlet(MarchStatus::invalid_input, EosStatus::ok, pu, tu);
    MarchGas gas(c, o, th.cp);
    if (gas.status() != MarchStatus::ok) return at_inlet(gas.status(), gas.gas_status(), pu, tu);
    std::vector<double> steps;
    MarchResult r = march_with(c, o, th, gas, flow, pu, tu, nullptr, &steps);
    if (r.status != MarchStatus::ok) return r;
    // Central differences of the march's own steps taken again from moved
    // inputs: the outlet of fixed steps is a smooth function of them (the
    // adaptive march's is not: its steps change with its inputs).
    double out[2][2];
    auto central = [&](double f0, double f1, double p0, double p1, double t0, double t1, double delta,
                       double &dp, double &dt) {
        if (!replay(c, o, th, gas, steps, f0, p0, t0, out[0]) || !replay(c, o, th, gas, steps, f1, p1, t1, out[1]))
            return false;
        dp = (out[1][0] - out[0][0]) / 1000 / delta;
        dt = (out[1][1] - out[0][1]) / delta;
        return true;
    };
    const double dpu = 1e-6 * pu, dtu = 1e-3;
    bool ok = central(flow, flow, pu - dpu, pu + dpu, tu, tu, 2 * dpu, d.dp_dpu, d.dt_dpu) &&
              central(flow, flow, pu, pu, tu - dtu, tu + dtu, 2 * dtu, d.dp_dtu, d.dt_dtu);
    // The flow: central away from 0, forward from no flow (where the
    // temperature has no derivative: the gas there takes the ground's).
    const double dq = 1e-6 * std::fmax(flow, 1.0);
    if (flow > dq) ok = ok && central(flow - dq, flow + dq, pu, pu, tu, tu, 2 * dq, d.dp_dflow, d.dt_dflow);
    else ok = ok && central(flow, flow + dq, pu, pu, tu, tu, dq, d.dp_dflow, d.dt_dflow);
    if (flow == 0 && th.u > 0) d.dt_dflow = kNaN;
    d.ok = ok;
    return r;
}

namespace {

// The outlet pressure less the target (kPa) of a march; a march that
// refuses counts as an outlet at zero pressure (too much flow, too low an
// inlet pressure).
struct OutletGap {
    double gap;
    MarchResult march;
};

template <class March>
OutletGap outlet_gap(March march, double x, double pd, int &marches) {
    ++marches;
    MarchResult m = march(x);
    return {m.status == MarchStatus::ok ? m.p - pd : -pd, m};
}

// Inputs: march(x) running the pipe at x, the target pd, a bracket lo < hi
// with gaps of opposite signs at its ends, the tolerance on x.
// Outputs: the root of the gap by Brent's method and the march there.
template <class March>
MarchSolve solve_gap(March march, double pd, double lo, double hi, double xtol, int marches) {
    auto gap = [&](double x) { return outlet_gap(march, x, pd, marches).gap; };
    Root root = find_root(gap, lo, hi, xtol);
    MarchSolve out;
    out.value = root.x;
    out.march = outlet_gap(march, root.x, pd, marches).march;
    out.marches = marches;
    out.status = !root.found ? MarchStatus::no_answer : out.march.status;
    return out;
}

MarchSolve no_answer(MarchStatus status, const MarchResult &m, int marches) {
    return {status, kNaN, m, marches};
}

}  // namespace

MarchSolve flow_for_pressures(const Case &c, const Options &o, const ThermalPipe &th, double pu, double tu,
                              double pd) {
    auto march = [&](double flow) { return march_pipe(c, o, th, flow, pu, tu); };
    int marches = 0;
    if (!(pd > 0) || !std::isfinite(pd))
        return no_answer(MarchStatus::invalid_input, at_inlet(MarchStatus::invalid_input, EosStatus::ok, pu, tu),
                         marches);
    // The pressure the pipe holds with no flow: the outlet of the column.
    OutletGap still = outlet_gap(march, 0.0, pd, marches);
    if (still.march.status != MarchStatus::ok) return no_answer(still.march.status, still.march, marches);
    if (!(still.gap > 0)) return no_answer(MarchStatus::no_forward_flow, still.march, marches);
    // A flow too large: the outlet below pd, or a march that refuses.
    double hi = 1000;  // std m3/h
    OutletGap top = outlet_gap(march, hi, pd, marches);
    for (int n = 0; top.gap > 0 && n < 80; ++n) {
        hi *= 2;
        top = outlet_gap(march, hi, pd, marches);
    }
    if (top.gap > 0) return no_answer(MarchStatus::no_answer, top.march, marches);
    return solve_gap(march, pd, 0.0, hi, c.accuracy, marches);
}

MarchSolve inlet_pressure_for_outlet(const Case &c, const Options &o, const ThermalPipe &th, double flow,
                                     double tu, double pd) {
    auto march = [&](double pu) { return march_pipe(c, o, th, flow, pu, tu); };
    int marches = 0;
    if (!(pd > 0) || !std::isfinite(pd))
        return no_answer(MarchStatus::invalid_input, at_inlet(MarchStatus::invalid_input, EosStatus::ok, pd, tu),
                         marches);
    // An inlet pressure whose outlet lies below pd (halved from pd), and one
    // whose outlet lies above it (doubled from the first).
    double lo = pd;
    OutletGap bottom = outlet_gap(march, lo, pd, marches);
    for (int n = 0; bottom.gap >= 0 && n < 60; ++n) {
        lo *= 0.5;
        bottom = outlet_gap(march, lo, pd, marches);
    }
    if (bottom.gap >= 0) return no_answer(MarchStatus::no_answer, bottom.march, marches);
    double hi = 1.5 * lo > pd ? 1.5 * lo : 1.5 * pd;
    OutletGap top = outlet_gap(march, hi, pd, marches);
    while (top.gap <= 0 && hi < kComposedPressureCeiling) {
        lo = hi;
        hi *= 2;
        top = outlet_gap(march, hi, pd, marches);
    }
    if (top.gap <= 0) return no_answer(MarchStatus::no_answer, top.march, marches);
    return solve_gap(march, pd, lo, hi, c.accuracy, marches);
}

}  // namespace core
}  // namespace ductrix

// pipe_law.cpp - one pipe's flow from its end pressures, and its derivatives.
#include "flow/pipe_law.h"

#include <algorithm>
#include <cmath>

#include "flow/pipeline_equation.h"
#include "flow/transmission_factor.h"
#include "gas/gas.h"

namespace ductrix {
namespace core {

namespace {

const double kLn10 = 2.302585092994046;

}  // namespace

TurbulentFlow turbulent_flow(const Case &c, const Options &o, const PipeTerms &p, double drive, AgaLaw law) {
    if (o.friction == Friction::colebrook) {
        // Q = 2 x P with x = -2 log10(a + b / P), a = k / (3.7 D), b = 2.51 / (2 nref).
        double flow = colebrook_flow(c, drive, p.nrefvalue);
        double x = flow / (2 * drive);
        double a = c.rough / c.diam / 3.7, b = 2.51 / (2 * p.nrefvalue * drive);
        double dx = 2 / kLn10 * (b / drive) / (a + b);
        return {flow, 2 * x + 2 * drive * dx, Regime::turbulent, true};
    }
    bool fully_by_rule = rough_pipe_law(p, drive * p.ftrpl);
    bool fully = law == AgaLaw::by_rule ? fully_by_rule : law == AgaLaw::fully_turbulent;
    if (fully && std::isfinite(p.ftrpl))
        return {drive * p.ftrpl, p.ftrpl, Regime::fully_turbulent, fully == fully_by_rule};
    // Q = dragf F P with F = 4 log10(nref dragf P / 1.413): dQ/dP = dragf (F + 4 / ln 10).
    double ft = smooth_pipe_factor_of_flow(p, c.dragf, drive);
    return {drive * c.dragf * ft, c.dragf * (ft + _a0), Regime::partially_turbulent, !fully_by_rule};
}

double pipe_mean_pressure(double pu, double pd) { return mean_pressure_by_sum(pu, pd); }

double z_slope(const Case &c, const Options &o, double press) {
    if (o.z_method == ZMethod::ideal) return 0;
    double h = press * 1e-5;
    double up = compressibility(c, o, press + h), down = compressibility(c, o, press - h);
    if (up > 0 && down > 0) return (up - down) / (2 * h);
    double mid = compressibility(c, o, press);
    if (up > 0) return (up - mid) / h;
    if (down > 0) return (mid - down) / h;
    return 0;
}

PipeConstants pipe_constants(const Case &c) {
    return PipeConstants{pipe_terms(c, c.diam), std::pow(c.diam, _a8) * _a4};
}

double z_slope_from(const Case &c, const Options &o, double press, double z) {
    if (o.z_method == ZMethod::ideal) return 0;
    double h = press * 1e-6;
    double up = compressibility(c, o, press + h);
    if (up > 0) return (up - z) / h;
    double down = compressibility(c, o, press - h);
    return down > 0 ? (z - down) / h : 0;
}

PipeFlow pipe_flow(const Case &c, const Options &o, double pu, double pd, AgaLaw law) {
    return pipe_flow(c, pipe_constants(c), o, pu, pd, law);
}

PipeFlow pipe_flow(const Case &c, const PipeConstants &constants, const Options &o, double pu, double pd,
                   AgaLaw law) {
    PipeFlow out{NAN, NAN, NAN, 0, NAN, Regime::laminar, true, 1};
    double s = pu + pd;
    double pm = pipe_mean_pressure(pu, pd);
    double z = compressibility(c, o, pm);
    out.z = z;
    if (!(z > 0)) return out;
    double dz = z_slope_from(c, o, pm, z);
    double dz_dpu = dz * (2.0 / 3) * (1 - pd * pd / (s * s));
    double dz_dpd = dz * (2.0 / 3) * (1 - pu * pu / (s * s));

    // The elevation term's mean pressure in the form that keeps its digits
    // when pu and pd are close: 2/3 (pu^2 + pu pd + pd^2) / (pu + pd).
    double pav = 2 * ((pu * pu + pu * pd + pd * pd) / s) / 3;
    double dpav_dpu = (2.0 / 3) * (pu * pu + 2 * pu * pd) / (s * s);
    double dpav_dpd = (2.0 / 3) * (pd * pd + 2 * pu * pd) / (s * s);
    double e = _a5 * c.sg * c.deltah / c.tabs;  // times pav^2 / Z: the elevation term, kPa^2
    Case ends = c;
    ends.pu = pu;
    ends.pd = pd;
    double delta = pressure_term(ends, pav, c.tabs * z);
    double ddelta_dpu = 2 * pu - e * (2 * pav * dpav_dpu / z - pav * pav * dz_dpu / (z * z));
    double ddelta_dpd = -2 * pd - e * (2 * pav * dpav_dpd / z - pav * pav * dz_dpd / (z * z));

    // P = K sqrt(|delta| / Z), written as the single line's flow solver
    // writes it; u = delta / Z carries the sign.
    double k = constants.k;
    double sign = delta < 0 ? -1 : 1;
    double drive = k * std::sqrt(std::fabs(delta)) / std::sqrt(c.sg * c.tabs * c.leng * z);
    double k2 = k * k / (c.sg * c.tabs * c.leng);  // P^2 = k2 |delta| / Z
    double du_dpu = ddelta_dpu / z - delta * dz_dpu / (z * z);
    double du_dpd = ddelta_dpd / z - delta * dz_dpd / (z * z);

    const PipeTerms &terms = constants.terms;
    // Laminar: F = sqrt(Re) / 4 with Re = nref Q gives Q = nref P^2 / 16.
    double laminar = terms.nrefvalue * drive * drive / 16;
    TurbulentFlow t{0, 0, Regime::laminar, true};
    if (drive > 0) t = turbulent_flow(c, o, terms, drive, law);
    double dq_du;  // d|Q| / d(P^2)
    double magnitude;
    if (t.flow > 0 && t.flow < laminar) {
        magnitude = t.flow;
        dq_du = t.slope / (2 * drive);
        out.regime = t.regime;
        out.on_rule = t.on_rule;
    } else {
        magnitude = laminar;
        dq_du = terms.nrefvalue / 16;
        out.regime = Regime::laminar;
    }
    out.flow = sign * magnitude;
    // Q = sign q(P^2), P^2 = k2 sign u: dQ/dx = q'(P^2) k2 du/dx.
    out.dflow_dpu = dq_du * k2 * du_dpu;
    out.dflow_dpd = dq_du * k2 * du_dpd;
    out.reynolds = terms.nrefvalue * magnitude;
    // The secant through zero flow against the tangent: 1 on the laminar
    // law, about 2 on a turbulent one (Q grows as the square root of P^2).
    double drive2 = drive * drive;
    out.secant_ratio = drive2 > 0 && dq_du > 0 ? (magnitude / drive2) / dq_du : 1;
    return out;
}

PipeChoke pipe_choke(const Case &c, const Options &o, double flow, double pu, double pd) {
    double low = std::min(pu, pd);
    double z = compressibility(c, o, low);
    PipeChoke out{false, NAN, NAN, low};
    if (!(z > 0)) return out;
    out.velocity = gas_velocity(std::fabs(flow), c.diam, low, c.tabs, z);
    out.limit = choking_velocity(z, c.tabs, c.sg);
    out.choked = out.velocity > out.limit;
    return out;
}

}  // namespace core
}  // namespace ductrix

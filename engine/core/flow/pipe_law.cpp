// pipe_law.cpp - one pipe's flow from its end pressures, and its derivatives.
#include "flow/pipe_law.h"

#include <algorithm>
#include <cmath>

#include "flow/colebrook.h"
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
    PipeTerms terms = pipe_terms(c, c.diam);
    // The smooth-pipe law has no flow below the driving flow 1.413 / (nref
    // dragf), where the laminar law carries a Reynolds number of
    // (1.413 / dragf)^2 / 16: 0.13 at a drag factor of 0.97, millions below
    // 0.001. Beyond kMinReynolds, the least the single line takes the
    // turbulent law at, the pipe does not run on the laminar law there.
    double threshold = _a1 / c.dragf;
    double cap = threshold * threshold / 16 > kMinReynolds ? kMinReynolds / terms.nrefvalue : HUGE_VAL;
    return PipeConstants{terms, std::pow(c.diam, _a8) * c.k.flow, cap};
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

namespace {

// The pressure term of a pipe's ends (pu^2 - pd^2 less the elevation term,
// kPa^2) with Z at their mean pressure, and the derivatives of both by the
// two end pressures.
struct EndTerms {
    double z, dz_dpu, dz_dpd;
    double delta, ddelta_dpu, ddelta_dpd;
};

// False (t.z 0 or NaN) where Z is not defined at the mean pressure.
bool end_terms(const Case &c, const Options &o, double pu, double pd, EndTerms &t) {
    double s = pu + pd;
    double pm = pipe_mean_pressure(pu, pd);
    double z = compressibility(c, o, pm);
    t.z = z;
    if (!(z > 0)) return false;
    double dz = z_slope_from(c, o, pm, z);
    double dz_dpu = dz * (2.0 / 3) * (1 - pd * pd / (s * s));
    double dz_dpd = dz * (2.0 / 3) * (1 - pu * pu / (s * s));
    t.dz_dpu = dz_dpu;
    t.dz_dpd = dz_dpd;

    // The elevation term's mean pressure in the form that keeps its digits
    // when pu and pd are close: 2/3 (pu^2 + pu pd + pd^2) / (pu + pd).
    double pav = 2 * ((pu * pu + pu * pd + pd * pd) / s) / 3;
    double dpav_dpu = (2.0 / 3) * (pu * pu + 2 * pu * pd) / (s * s);
    double dpav_dpd = (2.0 / 3) * (pd * pd + 2 * pu * pd) / (s * s);
    double e = c.k.elevation * c.sg * c.deltah / c.tabs;  // times pav^2 / Z: the elevation term, kPa^2
    Case ends = c;
    ends.pu = pu;
    ends.pd = pd;
    t.delta = pressure_term(ends, pav, c.tabs * z);
    t.ddelta_dpu = 2 * pu - e * (2 * pav * dpav_dpu / z - pav * pav * dz_dpu / (z * z));
    t.ddelta_dpd = -2 * pd - e * (2 * pav * dpav_dpd / z - pav * pav * dz_dpd / (z * z));
    return true;
}

// Where a flow sits on the law: its magnitude (std m3/h), d|Q| / d(P^2),
// the regime and whether an AGA law holds by its rule.
struct LawPoint {
    double magnitude, dq_du;
    Regime regime;
    bool on_rule;
};

// The law's flow at the driving flow P = drive >= 0 (std m3/h): the
// turbulent law's where it gives less than the laminar law (the turbulent
// friction factor is the higher), else the laminar law's. Where the
// smooth-pipe law has no flow at all the laminar law carries it, up to the
// pipe's laminar_cap (see PipeConstants): beyond it the flow stays there
// until the turbulent law's passes it.
LawPoint law_at_drive(const Case &c, const PipeConstants &constants, const Options &o, double drive, AgaLaw law) {
    const PipeTerms &terms = constants.terms;
    // Laminar: F = sqrt(Re) / 4 with Re = nref Q gives Q = nref P^2 / 16.
    double laminar = terms.nrefvalue * drive * drive / 16;
    TurbulentFlow t{0, 0, Regime::laminar, true};
    if (drive > 0) t = turbulent_flow(c, o, terms, drive, law);
    if (o.friction == Friction::aga && std::isfinite(constants.laminar_cap)) {
        double cap = constants.laminar_cap;
        double turbulent = t.flow > 0 ? t.flow : 0;
        if (laminar <= std::max(turbulent, cap)) return {laminar, terms.nrefvalue / 16, Regime::laminar, true};
        if (turbulent >= cap) return {t.flow, t.slope / (2 * drive), t.regime, t.on_rule};
        // Held at the cap: the flow does not change here; the slope is the
        // secant's through zero flow, which lets Newton leave the stretch.
        return {cap, cap / (drive * drive), Regime::laminar, true};
    }
    if (t.flow > 0 && t.flow < laminar) return {t.flow, t.slope / (2 * drive), t.regime, t.on_rule};
    return {laminar, terms.nrefvalue / 16, Regime::laminar, true};
}

// The driving flow P (std m3/h) of a positive turbulent flow q: q / F with
// F the settled transmission factor of the law at q's Reynolds number.
double turbulent_drive(const Case &c, const PipeConstants &constants, const Options &o, double q, AgaLaw law) {
    const PipeTerms &p = constants.terms;
    double nre = p.nrefvalue * q;
    if (o.friction == Friction::colebrook) return q / colebrook(nre, c.rough / c.diam).transmission_factor;
    bool fully = law == AgaLaw::by_rule ? rough_pipe_law(p, q) : law == AgaLaw::fully_turbulent;
    if (fully && std::isfinite(p.ftrpl)) return q / p.ftrpl;
    return q / (c.dragf * smooth_pipe_root(nre));
}

}  // namespace

PipeFlow pipe_flow(const Case &c, const PipeConstants &constants, const Options &o, double pu, double pd,
                   AgaLaw law) {
    PipeFlow out{NAN, NAN, NAN, 0, NAN, Regime::laminar, true, 1};
    EndTerms t;
    bool valid = end_terms(c, o, pu, pd, t);
    out.z = t.z;
    if (!valid) return out;
    double z = t.z, delta = t.delta;

    // P = K sqrt(|delta| / Z), written as the single line's flow solver
    // writes it; u = delta / Z carries the sign.
    double k = constants.k;
    double sign = delta < 0 ? -1 : 1;
    double drive = k * std::sqrt(std::fabs(delta)) / std::sqrt(c.sg * c.tabs * c.leng * z);
    double k2 = k * k / (c.sg * c.tabs * c.leng);  // P^2 = k2 |delta| / Z
    double du_dpu = t.ddelta_dpu / z - delta * t.dz_dpu / (z * z);
    double du_dpd = t.ddelta_dpd / z - delta * t.dz_dpd / (z * z);

    LawPoint at = law_at_drive(c, constants, o, drive, law);
    double dq_du = at.dq_du;  // d|Q| / d(P^2)
    double magnitude = at.magnitude;
    out.regime = at.regime;
    out.on_rule = at.on_rule;
    out.flow = sign * magnitude;
    // Q = sign q(P^2), P^2 = k2 sign u: dQ/dx = q'(P^2) k2 du/dx.
    out.dflow_dpu = dq_du * k2 * du_dpu;
    out.dflow_dpd = dq_du * k2 * du_dpd;
    out.reynolds = constants.terms.nrefvalue * magnitude;
    // The secant through zero flow against the tangent: 1 on the laminar
    // law, about 2 on a turbulent one (Q grows as the square root of P^2).
    double drive2 = drive * drive;
    out.secant_ratio = drive2 > 0 && dq_du > 0 ? (magnitude / drive2) / dq_du : 1;
    return out;
}

PipeDrop pipe_drop(const Case &c, const PipeConstants &constants, const Options &o, double pu, double pd,
                   double flow, AgaLaw law) {
    PipeDrop out{NAN, NAN, NAN, NAN, {NAN, NAN, NAN, 0, NAN, Regime::laminar, true, 1}};
    EndTerms t;
    bool valid = end_terms(c, o, pu, pd, t);
    out.flow.z = t.z;
    if (!valid) return out;
    const PipeTerms &terms = constants.terms;
    double m = std::fabs(flow), sign = flow < 0 ? -1 : 1;
    // The driving flow of |flow|: the laminar law's where the law is laminar
    // there (the turbulent law has no flow at it, or gives more), else the
    // turbulent law's: the inverse of law_at_drive, taking the least drive
    // where that law holds a flow over a stretch of drives.
    double laminar = 4 * std::sqrt(m / terms.nrefvalue);
    double drive = laminar;
    bool capped = o.friction == Friction::aga && std::isfinite(constants.laminar_cap);
    if (m > 0 && capped) {
        if (m > constants.laminar_cap) drive = std::max(laminar, turbulent_drive(c, constants, o, m, law));
    } else if (m > 0) {
        TurbulentFlow at = turbulent_flow(c, o, terms, laminar, law);
        if (at.flow > 0 && at.flow < m) drive = std::max(laminar, turbulent_drive(c, constants, o, m, law));
    }
    LawPoint point = law_at_drive(c, constants, o, drive, law);
    double k2 = constants.k * constants.k / (c.sg * c.tabs * c.leng);
    double w = drive * drive;                  // P^2 of the flow
    double dw = point.dq_du > 0 ? 1 / point.dq_du : 16 / terms.nrefvalue;  // dP^2 / d|Q|
    // The law delta k2 / Z = sign P^2 in kPa: (delta - sign P^2 Z / k2) / (pu + pd),
    // about pu - pd less the drop the flow needs.
    double s = pu + pd;
    double g = t.delta - sign * w * t.z / k2;
    out.residual = g / s;
    out.dpu = (t.ddelta_dpu - sign * w / k2 * t.dz_dpu) / s - out.residual / s;
    out.dpd = (t.ddelta_dpd - sign * w / k2 * t.dz_dpd) / s - out.residual / s;
    out.dflow = -dw * t.z / k2 / s;
    out.flow.flow = flow;
    out.flow.reynolds = terms.nrefvalue * m;
    out.flow.regime = point.regime;
    out.flow.on_rule = point.on_rule;
    out.flow.dflow_dpu = out.flow.dflow_dpd = 0;
    out.flow.secant_ratio = 1;
    return out;
}

double pipe_friction(const Case &c, const PipeConstants &k, const PipeFlow &f) {
    double nre = f.reynolds;
    if (!(nre > 0)) return NAN;
    double ft;
    switch (f.regime) {
    case Regime::laminar: return 64 / nre;
    case Regime::turbulent: return colebrook(nre, c.rough / c.diam).friction_factor;
    case Regime::fully_turbulent: ft = k.terms.ftrpl; break;
    default: ft = c.dragf * smooth_pipe_root(nre); break;  // partially turbulent
    }
    return 4 / (ft * ft);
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

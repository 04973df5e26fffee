// solvers.cpp - the five solvers of the pipeline equation
//
//   Q = 68081 F D^2.5 sqrt((Pu^2 - Pd^2 - 0.0683911 SG dh Pav^2 / (T Z)) / (SG T L Z))
//
// for the flow, the upstream or downstream pressure, the diameter or the
// length. Each reads the data set, never stores its answer, and publishes the
// working values listed in its comment. Every loop is capped (see
// transmission_factor.h) and returns its latest iterate at the cap.
#include <algorithm>
#include <cmath>

#include "pipefns.h"
#include "transmission_factor.h"
#include "working_values.h"

using namespace ductrix;

namespace {

typedef Pipefns P;

// The smallest flow the pressure solvers accept, std m3/h.
const double kMinFlow = 0.1;

// The pressure solvers start 0.1 kPa beyond the known end pressure.
const double kStartOffset = 0.1;

// The pressure solvers' clamp: a flow below 0.1 becomes 0.1, and the flow is
// stored back into _Flow in either case.
double clamp_and_store_flow() {
    P::_Flow = P::_Flow < kMinFlow ? kMinFlow : P::_Flow;
    return P::_Flow;
}

// Z at the pavf1 mean of the end pressures, stored into _Z; then pav set to
// the pavf2 mean used by the elevation term. The first three steps of the
// flow, diameter and length solvers.
void fix_z_and_mean_pressure(P &pipe) {
    pav = pipe.pavf1(P::_Pu, P::_Pd);
    P::_Z = pipe.zfn(pav, P::_Tabs, P::_SG, P::_N2, P::_CO2);
    pav = pipe.pavf2(P::_Pu, P::_Pd);
}

// Pu^2 - Pd^2 less the elevation term at mean pressure pav, kPa^2.
// `t_times_z` is the temperature-Z product in the order its solver forms it.
double pressure_term(double t_times_z) {
    return P::_Pu * P::_Pu - P::_Pd * P::_Pd
           + -_a5 * P::_SG * P::_Deltah * pav * pav / t_times_z;
}

// D^5 as D^3 * D^2, the form the pressure and length solvers use.
double fifth_power(double d) {
    double d2 = d * d;
    double d3 = d2 * d;
    return d3 * d2;
}

// Elevation coefficient of the pressure solvers, m/K: times pav^2 / Z it is
// the elevation term in kPa^2.
double elevation_coefficient() {
    return _a5 * P::_SG * P::_Deltah / P::_Tabs;
}

// Friction term for F = Z = 1, kPa^2; reads _Flow, so call it after the clamp.
double friction_coefficient() {
    return P::_Tabs * (P::_SG * (P::_Flow * P::_Flow)) * P::_Leng / (fifth_power(P::_Diam) * _a7);
}

}  // namespace

// Inputs: _Pu, _Pd (kPa abs), _Tabs (K), _SG, _N2, _CO2 (%), _Diam, _Leng,
// _Deltah, _Rough (m), _Eta (Pa.s), _Dragf, _accuracy. Does not read _Flow.
// Outputs: the flow (std m3/h) between _Pu and _Pd. For partially turbulent
// flow, flow and smooth-pipe factor are iterated together until the Reynolds
// number moves by at most _accuracy; the smooth-pipe iteration starts at 10
// once and carries over between passes.
// Writes: _Z; pav, nrefvalue, a6dke, ftrpl, nrecrit; ftsplo, ftspln when
// partially turbulent. Never nre, ft or ffc.
double Pipefns::Flowfn() {
    fix_z_and_mean_pressure(*this);
    double pressfvalue = std::pow(_Diam, _a8) * _a4 * std::sqrt(pressure_term(_Tabs * _Z))
                         / std::sqrt(_SG * _Tabs * _Leng * _Z);

    PipeTerms pipe = pipe_terms(_Diam);
    nrefvalue = pipe.nrefvalue;
    a6dke = pipe.a6dke;
    ftrpl = pipe.ftrpl;
    double flown = pressfvalue * pipe.ftrpl;
    nrecrit = pipe.nrecrit;
    double nreo = flown * pipe.nrefvalue;
    if (nreo >= pipe.nrecrit) return flown;

    ftspln = 10;
    int budget = kSmoothPipeStepBudget;
    for (int pass = 1;; ++pass) {
        SmoothPipe s = smooth_pipe(ftspln, nreo, _accuracy, std::min(kSmoothPipeStepCap, budget));
        budget -= s.steps;
        ftsplo = s.previous;
        ftspln = s.latest;
        flown = ftspln * _Dragf * pressfvalue;
        double nren = flown * pipe.nrefvalue;
        if (!(std::fabs(nren - nreo) > _accuracy) || pass == kOuterPassCap || budget <= 0)
            return flown;
        nreo = nren;
    }
}

// Inputs: _Flow (std m3/h), _Pd (kPa abs), _Diam, _Leng, _Deltah, _Rough (m),
// _Tabs (K), _Eta (Pa.s), _SG, _N2, _CO2 (%), _Dragf, _accuracy. Not _Pu.
// Outputs: the upstream pressure (kPa abs) that delivers _Flow at _Pd,
// iterated from _Pd + 0.1 until it moves by at most _accuracy. A negative
// square gives NaN.
// Writes: _Flow (raised to at least 0.1), _Z (each pass); nrefvalue, nre
// (at least 10), a6dke, ftrpl, nrecrit, ft, ffc, pfX1, pfY1; ftsplo, ftspln
// when partially turbulent; pav, pfX, pfY (each pass).
double Pipefns::Pupfn() {
    double flow = clamp_and_store_flow();
    TransmissionFactor tf = transmission_factor(_Diam, flow, {1, _accuracy, true});
    publish_transmission_factor(tf);
    double pdpd = _Pd * _Pd;
    pfX1 = elevation_coefficient();
    pfY1 = friction_coefficient();

    double pun = _Pd + kStartOffset;
    for (int pass = 1;; ++pass) {
        double puo = pun;
        pav = pavf1(puo, _Pd);
        _Z = zfn(pav, _Tabs, _SG, _N2, _CO2);
        pav = pavf2(puo, _Pd);
        pfX = pav * (pav * pfX1) / _Z;
        pfY = _Z * pfY1 / ((ffc * ffc) * (ft * ft));
        pun = std::sqrt(pfX + pdpd + pfY);
        if (!(std::fabs(puo - pun) > _accuracy) || pass == kOuterPassCap) return pun;
    }
}

// Inputs: _Flow (std m3/h), _Pu (kPa abs), _Diam, _Leng, _Deltah, _Rough (m),
// _Tabs (K), _Eta (Pa.s), _SG, _N2, _CO2 (%), _Dragf, _accuracy. Not _Pd.
// Outputs: the downstream pressure (kPa abs) left when _Flow leaves _Pu,
// iterated from _Pu - 0.1 until it moves by at most _accuracy; PCONV
// (101.325) as soon as the square of the pressure turns negative.
// Writes: _Flow (raised to at least 0.1) and nothing else: Z, the mean
// pressure and the transmission factor stay local.
double Pipefns::Pdownfn() {
    double pupu_local = _Pu * _Pu;
    double flow = clamp_and_store_flow();
    TransmissionFactor tf = transmission_factor(_Diam, flow, {1, _accuracy, true});
    double elevation = elevation_coefficient();
    double friction = friction_coefficient();

    double pdn = _Pu - kStartOffset;
    for (int pass = 1;; ++pass) {
        double pdo = pdn;
        double z = zfn(pavf1(_Pu, pdo), _Tabs, _SG, _N2, _CO2);
        double mean = pavf2(_Pu, pdo);
        double radicand = pupu_local - elevation * mean * mean / z
                          - z * friction / ((tf.ft * tf.ft) * (tf.ffc * tf.ffc));
        if (radicand < 0) return PCONV;
        pdn = std::sqrt(radicand);
        if (!(std::fabs(pdo - pdn) > _accuracy) || pass == kOuterPassCap) return pdn;
    }
}

// Inputs: _Pu, _Pd (kPa abs), _Flow (std m3/h), _Leng, _Deltah, _Rough (m),
// _Tabs (K), _Eta (Pa.s), _SG, _N2, _CO2 (%), _Dragf, _accuracy. Not _Diam.
// Outputs: the inside diameter (m), iterated from 0.001 m until it moves by
// at most _accuracy; each trial diameter reruns the transmission factor with
// the smooth-pipe iteration from 1 to _accuracy / 10.
// Writes: _Z; pav; nrefvalue, nre, a6dke, ftrpl, nrecrit, ft, ffc of the
// last trial; ftsplo, ftspln on partially turbulent trials.
double Pipefns::Diamfn() {
    fix_z_and_mean_pressure(*this);
    double r = pressure_term(_Z * _Tabs);

    double diamn = 0.001;
    int budget = kSmoothPipeStepBudget;
    for (int pass = 1;; ++pass) {
        double diamo = diamn;
        TransmissionFactor tf = transmission_factor(
            diamo, _Flow, {1, _accuracy / 10, false, std::min(kSmoothPipeStepCap, budget)});
        budget -= tf.smooth.steps;
        publish_transmission_factor(tf);
        double a = _a7 * tf.ft * tf.ft * tf.ffc * tf.ffc / (_Z * _SG * _Tabs * _Flow * _Flow);
        diamn = std::pow(_Leng / (a * r), _a9);
        if (!(std::fabs(diamn - diamo) > _accuracy) || pass == kOuterPassCap || budget <= 0)
            return diamn;
    }
}

// Inputs: _Pu, _Pd (kPa abs), _Flow (std m3/h), _Diam, _Deltah, _Rough (m),
// _Tabs (K), _Eta (Pa.s), _SG, _N2, _CO2 (%), _Dragf, _accuracy. Not _Leng.
// Outputs: the length (m) over which _Diam carries _Flow from _Pu to _Pd;
// closed form once the transmission factor is known.
// Writes: _Z; pav; nrefvalue, nre, a6dke, ftrpl, nrecrit, ft, ffc; ftsplo,
// ftspln when partially turbulent.
double Pipefns::Lengfn() {
    fix_z_and_mean_pressure(*this);
    double r = pressure_term(_Z * _Tabs);
    TransmissionFactor tf = transmission_factor(_Diam, _Flow, {1, _accuracy, false});
    publish_transmission_factor(tf);
    return _a7 * fifth_power(_Diam) * tf.ft * tf.ft * tf.ffc * tf.ffc
           / (_Z * _SG * _Tabs * _Flow * _Flow) * r;
}

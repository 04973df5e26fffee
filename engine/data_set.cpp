// data_set.cpp - the process-wide data set, the working values and asumitems.
//
// Everything here is a constant-initialised global, so it holds its default
// as soon as the library is loaded, before any constructor of any other
// translation unit runs. Nothing ever resets it.
#include "adapter.h"
#include "pipefns.h"
#include "working_values.h"

// The design case: 393038 std m3/h through 847 mm x 1300 km from 6895 to
// 3700 kPa gauge, at 20 degrees C.
double Pipefns::_accuracy = 1e-07;
int Pipefns::i = 0;
int Pipefns::j = 0;
int Pipefns::k = 0;
double Pipefns::_Flow = 393038;
double Pipefns::_HHV = 38.5;
double Pipefns::_Pu = 6996.325;
double Pipefns::_Pd = 3801.325;
double Pipefns::_Diam = 0.847;
double Pipefns::_Leng = 1300000;
double Pipefns::_Deltah = 0;
double Pipefns::_Rough = 1.5e-05;
double Pipefns::_Tabs = 293.15;
double Pipefns::_Eta = 1.1e-05;
double Pipefns::_SG = 0.6;
double Pipefns::_N2 = 1;
double Pipefns::_CO2 = 2;
double Pipefns::_Dragf = 0.97;
double Pipefns::_Z = 0.8936;

double myglobal = 3.14159;

double ftsplo = 0;
double ftspln = 0;
double ft = 0;
double ffc = 0;
double nre = 0;
double nrefvalue = 0;
double pav = 0;
double a6dke = 0;
double ftrpl = 0;
double nrecrit = 0;
double pupu = 0;
double pfX = 0;
double pfX1 = 0;
double pfY = 0;
double pfY1 = 0;

namespace ductrix {

core::Case data_set_case() {
    typedef Pipefns P;
    core::Case c;
    c.flow = P::_Flow;
    c.hhv = P::_HHV;
    c.pu = P::_Pu;
    c.pd = P::_Pd;
    c.diam = P::_Diam;
    c.leng = P::_Leng;
    c.deltah = P::_Deltah;
    c.rough = P::_Rough;
    c.tabs = P::_Tabs;
    c.eta = P::_Eta;
    c.sg = P::_SG;
    c.n2 = P::_N2;
    c.co2 = P::_CO2;
    c.dragf = P::_Dragf;
    c.accuracy = P::_accuracy;
    c.k = core::pipeline_coefficients(core::Constants::legacy);
    return c;
}

core::Options legacy_options() {
    core::Options o;
    o.equal_pressures_use_limit = false;
    o.constants = core::Constants::legacy;
    return o;
}

namespace {

// Where each value of a Trace goes.
struct Destination {
    unsigned bit;
    double core::Trace::*member;
    double *value;
};

const Destination kDestinations[] = {
    {core::kTraceFtsplo, &core::Trace::ftsplo, &ftsplo},
    {core::kTraceFtspln, &core::Trace::ftspln, &ftspln},
    {core::kTraceFt, &core::Trace::ft, &ft},
    {core::kTraceFfc, &core::Trace::ffc, &ffc},
    {core::kTraceNre, &core::Trace::nre, &nre},
    {core::kTraceNrefvalue, &core::Trace::nrefvalue, &nrefvalue},
    {core::kTracePav, &core::Trace::pav, &pav},
    {core::kTraceA6dke, &core::Trace::a6dke, &a6dke},
    {core::kTraceFtrpl, &core::Trace::ftrpl, &ftrpl},
    {core::kTraceNrecrit, &core::Trace::nrecrit, &nrecrit},
    {core::kTracePfX, &core::Trace::pfX, &pfX},
    {core::kTracePfX1, &core::Trace::pfX1, &pfX1},
    {core::kTracePfY, &core::Trace::pfY, &pfY},
    {core::kTracePfY1, &core::Trace::pfY1, &pfY1},
    {core::kTraceZ, &core::Trace::z, &Pipefns::_Z},
    {core::kTraceFlow, &core::Trace::flow, &Pipefns::_Flow},
};

}  // namespace

void publish(const core::Trace &t) {
    for (const Destination &d : kDestinations)
        if (t.written & d.bit) *d.value = t.*d.member;
}

}  // namespace ductrix

// Inputs: a, b (any ints).
// Outputs: a + b. The sum is formed in long long, so it never overflows; a sum
// outside the int range wraps modulo 2^32 when narrowed. Callers that must
// refuse such a sum test ductrix_wide_sum(a, b) against the int range first.
int Pipefns::asumitems(int a, int b) {
    return static_cast<int>(ductrix_wide_sum(a, b));
}

// pipeline_equation.cpp - the terms of the pipeline equation.
#include "flow/pipeline_equation.h"

#include <cmath>

#include "gas/gas.h"

namespace ductrix {
namespace core {

// The flow with Colebrook-White, in closed form: with Q = pressfvalue F,
// F = 2 x and Re = nrefvalue Q, the term 2.51 / (Re sqrt(f)) is
// 2.51 / (2 nrefvalue pressfvalue) whatever x is, so
// x = -2 log10(k / (3.7 D) + 2.51 / (2 nrefvalue pressfvalue)) directly.
double colebrook_flow(const Case &c, double pressfvalue, double nrefvalue) {
    double x = -2 * std::log10(c.rough / c.diam / 3.7 + 2.51 / (2 * nrefvalue * pressfvalue));
    return pressfvalue * (2 * x);
}

double elevation_mean_pressure(const Options &o, double pu, double pd) {
    if (o.equal_pressures_use_limit && pu == pd) return pu;
    return mean_pressure_by_quotient(pu, pd);
}

double pressure_term(const Case &c, double pav, double t_times_z) {
    return c.pu * c.pu - c.pd * c.pd + -c.k.elevation * c.sg * c.deltah * pav * pav / t_times_z;
}

double flow_per_factor(const Case &c, double pav, double z) {
    return std::pow(c.diam, _a8) * c.k.flow * std::sqrt(pressure_term(c, pav, c.tabs * z)) / std::sqrt(c.sg * c.tabs * c.leng * z);
}

}  // namespace core
}  // namespace ductrix

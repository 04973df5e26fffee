// gas_properties.cpp - compressibility, mean pressure and density of the gas,
// as operations of Pipefns. Pure: they use only their arguments.
#include "core/gas/gas.h"
#include "pipefns.h"

using namespace ductrix;

double Pipefns::zfn(double press, double tabs, double sg, double n2, double co2) {
    return core::nx19_z(press, tabs, sg, n2, co2);
}

double Pipefns::pavf1(double pu, double pd) { return core::mean_pressure_by_sum(pu, pd); }

double Pipefns::pavf2(double pu, double pd) { return core::mean_pressure_by_quotient(pu, pd); }

double Pipefns::density(double press, double tabs, double zf) {
    return core::fixed_base_density(press, tabs, zf);
}

// network_devices.cpp - the devices' laws (flow/device_laws.h) for the
// model's compressors and resistors: each device's numbers and the network's
// gas.
#include "network/network_solver.h"

#include <cmath>

namespace ductrix {
namespace core {
namespace network_solver {

namespace {

// The compressor's own isentropic exponent, NaN for none.
double own_exponent(const Model &m, std::size_t k) {
    return m.in->kappa ? m.in->kappa[k] : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

CompressorPower compressor_power(const Model &m, std::size_t k, double q, double ps, double pd) {
    return core::compressor_power(m.gas, m.o, own_exponent(m, k), m.in->efficiency[k], m.standard_density, q, ps,
                                  pd);
}

double fuel_per_kw(const Model &m, std::size_t k) { return core::fuel_per_kw(m.in->fuel_rate[k], m.gas.hhv); }

ResistorDrop resistor_drop(const Model &m, std::size_t k, double q, double p_inlet) {
    return core::resistor_drop(m.gas, m.o, m.in->zeta[k], m.in->resistor_diam[k], m.standard_density, q, p_inlet);
}

}  // namespace network_solver
}  // namespace core
}  // namespace ductrix

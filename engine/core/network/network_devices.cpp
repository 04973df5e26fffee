// network_devices.cpp - the devices' laws: a compressor's power and fuel, a
// resistor's pressure drop.
#include "network/network_solver.h"

#include <cmath>

#include "flow/pipe_law.h"
#include "gas/composed_gas.h"
#include "gas/gas.h"

namespace ductrix {
namespace core {
namespace network_solver {

namespace {

bool has_own_exponent(const Model &m, std::size_t k) { return m.in->kappa && !std::isnan(m.in->kappa[k]); }

// Whether the compressor takes the gas's isentropic exponent: it has none of
// its own, and the method knows the gas's heat capacities (AGA8 DETAIL,
// GERG-2008; NX-19, AGA8 GROSS and ideal give Z alone).
bool gas_exponent(const Model &m, std::size_t k) { return m.o.composed && !has_own_exponent(m, k); }

// The isentropic exponent at the suction pressure ps (kPa abs): the
// compressor's own, else the gas's, else kIsentropicExponent.
double isentropic_exponent(const Model &m, std::size_t k, double ps) {
    if (gas_exponent(m, k)) return composed_properties(*m.o.composed, m.gas.tabs, ps).kappa;
    return has_own_exponent(m, k) ? m.in->kappa[k] : kIsentropicExponent;
}

}  // namespace

Power compressor_power(const Model &m, std::size_t k, double q, double ps, double pd) {
    double kappa = isentropic_exponent(m, k, ps);
    double efficiency = m.in->efficiency[k];
    double z = compressibility(m.gas, m.o, ps);
    double dz = z_slope(m.gas, m.o, ps);
    double r_over_m = kGasConstant / (m.gas.sg * kMolarMassAir);  // kJ/(kg K)
    double ratio = pd / ps;
    double head_unit = r_over_m * m.gas.tabs * kappa / (kappa - 1);
    double lift = std::pow(ratio, (kappa - 1) / kappa) - 1;
    double head = z * head_unit * lift;
    double mass = q * m.standard_density / 3600;
    Power w;
    w.kappa = kappa;
    w.kw = mass * head / efficiency;
    double dhead_dratio = z * r_over_m * m.gas.tabs * std::pow(ratio, -1 / kappa);
    // A gas's exponent moves with the suction pressure: h = Z R T / M
    // (r^a - 1) / a with a = (k - 1) / k, and da/dk = 1 / k^2.
    double dhead_dsuction = dz * head_unit * lift;
    if (gas_exponent(m, k)) {
        double h = ps * 1e-6;
        double dkappa = (isentropic_exponent(m, k, ps + h) - kappa) / h;
        double a = (kappa - 1) / kappa, ra = std::pow(ratio, a);
        double dlift_da = (a * std::log(ratio) * ra - (ra - 1)) / (a * a);
        dhead_dsuction += z * r_over_m * m.gas.tabs * dlift_da * dkappa / (kappa * kappa);
    }
    w.dq = m.standard_density / 3600 * head / efficiency;
    w.dsuction = mass / efficiency * (dhead_dsuction + dhead_dratio * (-pd / (ps * ps)));
    w.ddischarge = mass / efficiency * dhead_dratio / ps;
    return w;
}

double fuel_per_kw(const Model &m, std::size_t k) { return 3.6 * m.in->fuel_rate[k] / m.gas.hhv; }

ResistorDrop resistor_drop(const Model &m, std::size_t k, double q, double p_inlet) {
    double diam = metres_from_mm(m.in->resistor_diam[k]);
    double area = 3.14159265358979323846 / 4 * diam * diam;
    double z = compressibility(m.gas, m.o, p_inlet);
    double rho = gas_density(p_inlet, m.gas.tabs, m.gas.sg, z);
    double drho = rho / p_inlet - rho * z_slope(m.gas, m.o, p_inlet) / z;
    double mass = q * m.standard_density / 3600;
    double c = m.in->zeta[k] / (2 * area * area) / 1000;
    ResistorDrop d;
    d.dp = c * mass * std::fabs(mass) / rho;
    d.dq = c * 2 * std::fabs(mass) * m.standard_density / 3600 / rho;
    d.dinlet = -d.dp / rho * drho;
    return d;
}

}  // namespace network_solver
}  // namespace core
}  // namespace ductrix

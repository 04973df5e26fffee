// device_laws.cpp - a compressor's power and fuel, a resistor's drop.
#include "flow/device_laws.h"

#include <cmath>

#include "flow/pipe_law.h"
#include "gas/composed_gas.h"
#include "gas/gas.h"

namespace ductrix {
namespace core {

namespace {

bool has_own_exponent(double own_kappa) { return !std::isnan(own_kappa); }

// Whether the compressor takes the gas's isentropic exponent: it has none of
// its own, and the method knows the gas's heat capacities (AGA8 DETAIL,
// GERG-2008; NX-19, AGA8 GROSS and ideal give Z alone).
bool gas_exponent(const Options &o, double own_kappa) { return o.composed && !has_own_exponent(own_kappa); }

// The isentropic exponent at the suction pressure ps (kPa abs): the
// compressor's own, else the gas's, else kIsentropicExponent.
double isentropic_exponent(const Case &gas, const Options &o, double own_kappa, double ps) {
    if (gas_exponent(o, own_kappa)) return composed_properties(*o.composed, gas.tabs, ps).kappa;
    return has_own_exponent(own_kappa) ? own_kappa : kIsentropicExponent;
}

}  // namespace

CompressorPower compressor_power(const Case &gas, const Options &o, double own_kappa, double efficiency,
                                 double standard_density, double q, double ps, double pd) {
    double kappa = isentropic_exponent(gas, o, own_kappa, ps);
    double z = compressibility(gas, o, ps);
    double dz = z_slope(gas, o, ps);
    double r_over_m = kGasConstant / (gas.sg * kMolarMassAir);  // kJ/(kg K)
    double ratio = pd / ps;
    double head_unit = r_over_m * gas.tabs * kappa / (kappa - 1);
    double lift = std::pow(ratio, (kappa - 1) / kappa) - 1;
    double head = z * head_unit * lift;
    double mass = q * standard_density / 3600;
    CompressorPower w;
    w.kappa = kappa;
    w.kw = mass * head / efficiency;
    double dhead_dratio = z * r_over_m * gas.tabs * std::pow(ratio, -1 / kappa);
    // A gas's exponent moves with the suction pressure: h = Z R T / M
    // (r^a - 1) / a with a = (k - 1) / k, and da/dk = 1 / k^2.
    double dhead_dsuction = dz * head_unit * lift;
    if (gas_exponent(o, own_kappa)) {
        double h = ps * 1e-6;
        double dkappa = (isentropic_exponent(gas, o, own_kappa, ps + h) - kappa) / h;
        double a = (kappa - 1) / kappa, ra = std::pow(ratio, a);
        double dlift_da = (a * std::log(ratio) * ra - (ra - 1)) / (a * a);
        dhead_dsuction += z * r_over_m * gas.tabs * dlift_da * dkappa / (kappa * kappa);
    }
    w.dq = standard_density / 3600 * head / efficiency;
    w.dsuction = mass / efficiency * (dhead_dsuction + dhead_dratio * (-pd / (ps * ps)));
    w.ddischarge = mass / efficiency * dhead_dratio / ps;
    return w;
}

double fuel_per_kw(double fuel_rate, double hhv) { return 3.6 * fuel_rate / hhv; }

ResistorDrop resistor_drop(const Case &gas, const Options &o, double zeta, double diam_mm, double standard_density,
                           double q, double p_inlet) {
    double diam = metres_from_mm(diam_mm);
    double area = 3.14159265358979323846 / 4 * diam * diam;
    double z = compressibility(gas, o, p_inlet);
    double rho = gas_density(p_inlet, gas.tabs, gas.sg, z);
    double drho = rho / p_inlet - rho * z_slope(gas, o, p_inlet) / z;
    double mass = q * standard_density / 3600;
    double c = zeta / (2 * area * area) / 1000;
    ResistorDrop d;
    d.dp = c * mass * std::fabs(mass) / rho;
    d.dq = c * 2 * std::fabs(mass) * standard_density / 3600 / rho;
    d.dinlet = -d.dp / rho * drho;
    return d;
}

}  // namespace core
}  // namespace ductrix

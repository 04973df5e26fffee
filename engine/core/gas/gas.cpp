// gas.cpp - compressibility, mean pressure, density and choking velocity.
//
// Every expression below is written in the order it must be evaluated
// (results are compared to the last bit), so a power is a chain of
// multiplications unless pow is called, and a chain of products or quotients
// runs left to right.
#include "gas/gas.h"

#include <cmath>

#include "coefficients.h"
#include "gas/aga8_gross.h"
#include "gas/composed_gas.h"

namespace ductrix {
namespace core {

namespace {

// x^n for n >= 2 as ((x * x) * x) * ..., multiplying from the left.
double power_by_products(double x, int n) {
    double result = x * x;
    for (int step = 2; step < n; ++step) result = result * x;
    return result;
}

// NX-19's composition adjustments of pressure and temperature.
double pressure_adjustment(double sg, double n2, double co2) {
    return 156.47 / (160.8 - 7.22 * sg + co2 - 0.392 * n2);
}
double temperature_adjustment(double sg, double n2, double co2) {
    return 226.29 / (99.15 + 211.9 * sg - co2 - 1.681 * n2);
}

// Adjusted pressure (psi / 1000) and adjusted temperature (Rankine / 500).
const double kPsiPerKpa = 6.89476;
double adjusted_pressure(double press, double fp) { return press * 0.001 * fp / kPsiPerKpa; }
double adjusted_temperature(double tabs, double ft) { return tabs * 0.002 * 1.8 * ft; }

}  // namespace

double nx19_z(double press, double tabs, double sg, double n2, double co2) {
    double fp = pressure_adjustment(sg, n2, co2);
    double pi = adjusted_pressure(press, fp);
    if (pi <= 0 || pi >= 4) return 0.0;
    double ft = temperature_adjustment(sg, n2, co2);
    double tau = adjusted_temperature(tabs, ft);
    if (tau <= 0.84 || tau >= 1.4) return 0.0;

    double pi2 = pi * pi;
    double y = std::pow(pi, 0.3) * pi2;
    double tau2 = power_by_products(tau, 2);
    double tau3 = power_by_products(tau, 3);
    double tau4 = power_by_products(tau, 4);
    double tau5 = power_by_products(tau, 5);

    double m = 0.0330378 / tau2 - 0.0221323 / tau3 + 0.0161353 / tau5;
    double n = (0.265827 / tau2 + 0.0457697 / tau4 - 0.133185 / tau) / m;
    double b = (3 - m * (n * n)) / (9 * m * pi2);

    // The correction term E, by region of (tau, pi).
    double e;
    if (tau >= 1.09) {
        double taud = tau - 1.09;
        double staud = std::sqrt(taud);
        double ex = std::exp(-20 * taud);
        double bracket = 2.17 + 1.4 * staud - pi;
        e = 1 - 0.00075 * y * ex - 0.0011 * staud * pi2 * (bracket * bracket);
    } else {
        double taud = 1.09 - tau;
        double ex = std::exp(-20 * taud);
        double low_temperature_term = 0.00075 * y * (2 - ex);
        if (pi <= 1.3) {
            e = 1 - low_temperature_term - 1.317 * std::pow(taud, 4) * pi * (1.69 - pi2);
        } else {
            double x;
            if (tau >= 0.88) {
                x = (pi - 1.3) * (4.019520048709197 - pi2);  // 1.69 * 2^1.25
            } else {
                double below = 0.88 - tau;
                x = (pi - 1.3) * (1.69 * std::pow(2.0, 1.25 + 80 * (below * below)) - pi2);
            }
            double poly = 200 * power_by_products(taud, 6) - 0.03249 * taud
                          + 2.0167 * power_by_products(taud, 2)
                          - 18.028 * power_by_products(taud, 3)
                          + 42.844 * power_by_products(taud, 4);
            e = 1 - low_temperature_term + 0.455 * poly * x;
        }
    }

    // Closed-form root of the cubic, then the supercompressibility factor.
    double n3 = power_by_products(n, 3);
    double sb = (9 * n - 2 * m * n3) / (54 * m * pi2 * pi) - e / (2 * m * pi2);
    double d = std::pow(sb + std::sqrt(sb * sb + power_by_products(b, 3)), 0.3333333333333333);
    double f = std::sqrt(b / d - d + n / (3 * pi)) / (1 + 0.00132 / std::pow(tau, 3.25));
    return 1 / (f * f);
}

double compressibility(const Case &c, const Options &o, double press) {
    if (o.z_method == ZMethod::nx19) return nx19_z(press, c.tabs, c.sg, c.n2, c.co2);
    if (o.z_method == ZMethod::ideal) return 1.0;
    if (takes_composition(o.z_method)) {
        if (!o.composed) return 0.0;  // the solve characterizes the gas before any Z
        EosState s = composed_state(*o.composed, c.tabs, press);
        return s.status == EosStatus::ok ? s.z : 0.0;
    }
    if (!gross_state_range(c.tabs, press).in_range()) return 0.0;
    if (o.gross_virial) {
        if (o.gross_virial->status != GrossStatus::ok) return 0.0;
        GrossState state = gross_density(o.gross_virial->b, o.gross_virial->c, c.tabs, press);
        return state.status == GrossStatus::ok ? state.z : 0.0;
    }
    // Callers characterize the gas once and pass it; without it, do it here.
    GrossGas own;
    if (!o.gross) own = characterize_gross(c, o.z_method);
    GrossState state = gross_state(o.gross ? *o.gross : own, c.tabs, press);
    return state.status == GrossStatus::ok ? state.z : 0.0;
}

double max_pressure(const Case &c, const Options &o) {
    if (o.z_method == ZMethod::nx19) return nx19_range(c.sg, c.n2, c.co2).max_press;
    if (o.z_method == ZMethod::ideal) return HUGE_VAL;
    if (takes_composition(o.z_method)) return kComposedPressureCeiling;
    // At an infinite pressure the range check names the pressure and its
    // bounds, or the temperature when no pressure is in range at all.
    GrossRangeCheck r = gross_state_range(c.tabs, HUGE_VAL);
    return r.quantity == GrossQuantity::pressure ? r.high : 0;
}

GrossGas characterize_gross(const Case &c, ZMethod method) {
    if (method == ZMethod::gross1) return gross_method1(c.sg, c.hhv, c.co2 / 100);
    return gross_method2(c.sg, c.n2 / 100, c.co2 / 100);
}

Nx19Range nx19_range(double sg, double n2, double co2) {
    Nx19Range r{false, 0, 0, 0};
    double fp = pressure_adjustment(sg, n2, co2);
    double ft = temperature_adjustment(sg, n2, co2);
    if (!(fp > 0) || !(ft > 0) || std::isinf(fp) || std::isinf(ft)) return r;
    r.valid = true;
    r.max_press = 4 / (0.001 * fp / kPsiPerKpa);
    r.min_tabs = 0.84 / (0.002 * 1.8 * ft);
    r.max_tabs = 1.4 / (0.002 * 1.8 * ft);
    return r;
}

double mean_pressure_by_sum(double pu, double pd) {
    double s = pu + pd;
    return 2 * (s - pu * pd / s) / 3;
}

double mean_pressure_by_quotient(double pu, double pd) {
    double cubes = power_by_products(pu, 3) - power_by_products(pd, 3);
    double squares = power_by_products(pu, 2) - power_by_products(pd, 2);
    return 2 * (cubes / squares) / 3;
}

double fixed_base_density(double press, double tabs, double zf) {
    return (press / PCONV) * 0.7636 * (0.998 / zf) * (288.15 / tabs);
}

double gas_density(double press, double tabs, double sg, double z) {
    return press * (sg * kMolarMassAir) / (z * kGasConstant * tabs);
}

double choking_velocity(double z, double tabs, double sg) {
    return std::sqrt(z * kGasConstant * tabs / (sg * kMolarMassAir / 1000));
}

double gas_velocity(double flow, double diam, double press, double tabs, double z) {
    const double pi = 3.14159265358979323846;
    double area = pi / 4 * diam * diam;
    double actual_m3_per_s = flow / 3600 * (kStandardPressure / press) * (tabs / kStandardTemperature) * z;
    return actual_m3_per_s / area;
}

}  // namespace core
}  // namespace ductrix

// gas_properties.cpp - compressibility, mean pressure and density of the gas.
//
// These four are pure: they use only their arguments and touch neither the
// data set nor the working values. Every expression below is written in the
// order it must be evaluated (results are compared to the last bit), so a
// power is a chain of multiplications unless pow is called, and a chain of
// products or quotients runs left to right.
#include <cmath>

#include "pipefns.h"

namespace {

// x^n for n >= 2 as ((x * x) * x) * ..., multiplying from the left.
double power_by_products(double x, int n) {
    double result = x * x;
    for (int step = 2; step < n; ++step) result = result * x;
    return result;
}

}  // namespace

// Inputs: press (kPa absolute), tabs (K), sg (air = 1), n2 and co2 (mole %).
// Outputs: the compressibility factor Z by the NX-19 specific-gravity method,
// or 0.0 when the adjusted pressure or temperature is outside the method's
// open range 0 < pi < 4, 0.84 < tau < 1.4. A NaN passes both range tests.
// Reads and writes no shared state.
double Pipefns::zfn(double press, double tabs, double sg, double n2, double co2) {
    // Composition adjustments of pressure and temperature.
    double fp = 156.47 / (160.8 - 7.22 * sg + co2 - 0.392 * n2);
    double pi = press * 0.001 * fp / 6.89476;  // adjusted psi / 1000
    if (pi <= 0 || pi >= 4) return 0.0;
    double ft = 226.29 / (99.15 + 211.9 * sg - co2 - 1.681 * n2);
    double tau = tabs * 0.002 * 1.8 * ft;  // adjusted degrees Rankine / 500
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

// Inputs: pu, pd (kPa absolute). Outputs: the mean pipeline pressure (kPa),
// 2/3 (s - pu pd / s) with s = pu + pd; equals pu when pu == pd.
double Pipefns::pavf1(double pu, double pd) {
    double s = pu + pd;
    return 2 * (s - pu * pd / s) / 3;
}

// Inputs: pu, pd (kPa absolute). Outputs: the mean pipeline pressure (kPa),
// 2/3 (pu^3 - pd^3) / (pu^2 - pd^2); NaN when pu == pd (0/0).
double Pipefns::pavf2(double pu, double pd) {
    double cubes = power_by_products(pu, 3) - power_by_products(pd, 3);
    double squares = power_by_products(pu, 2) - power_by_products(pd, 2);
    return 2 * (cubes / squares) / 3;
}

// Inputs: press (kPa absolute), tabs (K), zf (compressibility factor).
// Outputs: density (kg/m3), scaled from a fixed base of 0.7636 kg/m3 at
// 101.325 kPa and 288.15 K with base compressibility 0.998.
double Pipefns::density(double press, double tabs, double zf) {
    return (press / PCONV) * 0.7636 * (0.998 / zf) * (288.15 / tabs);
}

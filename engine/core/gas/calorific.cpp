// calorific.cpp - ISO 6976:2016 calorific values, Wobbe index and relative
// density from a composition, at 15 degC combustion and metering.
#include "gas/calorific.h"

#include <cmath>

#include "gas/aga8_detail.h"
#include "gas/composed_gas.h"
#include "gas/gas.h"
#include "gas/gerg2008.h"

namespace ductrix {
namespace core {

// ISO 6976:2016, table of ideal molar calorific values, 15 degC column, kJ/mol.
// Order: methane, nitrogen, carbon_dioxide, ethane, propane, isobutane,
// n_butane, isopentane, n_pentane, n_hexane, n_heptane, n_octane, n_nonane,
// n_decane, hydrogen, oxygen, carbon_monoxide, water, hydrogen_sulfide,
// helium, argon. Inerts and oxygen do not burn: 0.
const double kSuperiorMolarCv[kComponentCount] = {
    891.51, 0, 0, 1562.14, 2221.10, 2870.58, 2879.76, 3531.68, 3538.60, 4198.24, 4857.18, 5516.01,
    6175.82, 6834.90, 286.15, 0, 282.91, 44.431, 562.38, 0, 0};
const double kInferiorMolarCv[kComponentCount] = {
    802.69, 0, 0, 1428.84, 2043.37, 2648.42, 2657.60, 3265.08, 3272.00, 3887.21, 4501.72, 5116.11,
    5731.49, 6346.14, 241.72, 0, 282.91, 0, 517.95, 0, 0};

Composition iso_dry_air() {
    Composition air = {};
    air.x[kNitrogen] = 0.78102;
    air.x[kOxygen] = 0.20946;
    air.x[kArgon] = 0.00916;
    air.x[kCarbonDioxide] = 0.00040;
    double sum = 0;
    for (double v : air.x) sum += v;
    for (double &v : air.x) v /= sum;
    return air;
}

double molar_superior_cv(const Composition &x) {
    double hs = 0;
    for (int i = 0; i < kComponentCount; ++i) hs += x.x[i] * kSuperiorMolarCv[i];
    return hs;
}

double molar_inferior_cv(const Composition &x) {
    double hi = 0;
    for (int i = 0; i < kComponentCount; ++i) hi += x.x[i] * kInferiorMolarCv[i];
    return hi;
}

AirState iso_air_state(ZMethod method) {
    Composition air = iso_dry_air();
    AirState a;
    EosState base;
    if (method == ZMethod::detail) {
        DetailGas gas = detail_gas(air);
        a.molar_mass = gas.molar_mass;
        base = gas.status == EosStatus::ok ? detail_state(gas, kStandardTemperature, kStandardPressure)
                                           : EosState{gas.status, NAN, NAN};
    } else {
        GergGas gas = gerg_gas(air);
        a.molar_mass = gas.molar_mass;
        base = gas.status == EosStatus::ok ? gerg_state(gas, kStandardTemperature, kStandardPressure)
                                           : EosState{gas.status, NAN, NAN};
    }
    a.status = base.status;
    a.z = base.z;
    a.density = base.density;
    return a;
}

Calorific calorific_values(const Composition &x, double density_base) {
    Calorific c;
    c.molar_hs = molar_superior_cv(x);
    c.molar_hi = molar_inferior_cv(x);
    // kJ/mol x mol/dm3 = kJ/dm3 = MJ/m3.
    c.hhv = c.molar_hs * density_base;
    c.lhv = c.molar_hi * density_base;
    return c;
}

GasQuality gas_quality(const ComposedGas &gas) {
    GasQuality q;
    q.status = gas.status;
    q.calorific = gas.calorific;
    q.relative_density = q.wobbe = NAN;
    if (q.status != EosStatus::ok) return q;
    AirState air = iso_air_state(gas.method);
    q.status = air.status;
    if (q.status != EosStatus::ok) return q;
    // Mass densities (kg/m3) of the gas and of air, both real-gas at base.
    q.relative_density = gas.molar_mass * gas.density_base / (air.molar_mass * air.density);
    q.wobbe = q.calorific.hhv / std::sqrt(q.relative_density);
    return q;
}

}  // namespace core
}  // namespace ductrix

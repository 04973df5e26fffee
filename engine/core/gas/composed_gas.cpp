// composed_gas.cpp - the case's gas from its composition, by DETAIL or
// GERG-2008.
#include "gas/composed_gas.h"

#include <cmath>

#include "gas/gas.h"

namespace ductrix {
namespace core {

// Characterizes a gas by one of two equations of state, then solves it at 288.15 K and 101.325 kPa
// for its base Z, density and calorific values. The other functions choose the model from the
// stored method, so a gas must pass through compose_gas first. Any method but detail is handled as
// GERG-2008.
ComposedGas compose_gas(const Composition &x, ZMethod method) {
    ComposedGas g;
    g.method = method;
    g.x = x;
    // The model not chosen stays refused, its zero counts keeping loops off its unset arrays.
    g.detail.status = g.gerg.status = EosStatus::invalid_composition;
    g.gerg.term_count = g.gerg.group_count = g.gerg.plain_groups = g.gerg.pure_groups = 0;
    g.gerg.max_c = g.gerg.factor_count = g.gerg.power_count = g.gerg.group_first[0] = 0;
    g.gerg.serial = 0;
    g.composition_range = classify_range("", "", 0, 0, 0, 0, 0);
    if (method == ZMethod::detail) {
        g.detail = detail_gas(x);
        g.status = g.detail.status;
        g.molar_mass = g.detail.molar_mass;
        g.composition_range = detail_composition_range(g.detail);
    } else {
        g.gerg = gerg_gas(x);
        g.status = g.gerg.status;
        g.molar_mass = g.gerg.molar_mass;
    }
    g.sg = g.molar_mass / kMolarMassAir;
    g.z_base = g.density_base = NAN;
    // A NaN density makes hhv and lhv NaN; the molar sums are filled in even for a refused gas.
    g.calorific = calorific_values(x, NAN);
    if (g.status == EosStatus::ok) {
        // Needs the method and model set above; a refusal here becomes the gas's own status.
        EosState base = composed_state(g, kStandardTemperature, kStandardPressure);
        g.status = base.status;
        g.z_base = base.z;
        g.density_base = base.density;
        // The standard m3 the calorific values count is the method's real one.
        if (g.status == EosStatus::ok) g.calorific = calorific_values(x, base.density);
    }
    return g;
}

EosState composed_state(const ComposedGas &gas, double t, double p) {
    return gas.method == ZMethod::detail ? detail_state(gas.detail, t, p) : gerg_state(gas.gerg, t, p);
}

Properties composed_properties(const ComposedGas &gas, double t, double p) {
    return gas.method == ZMethod::detail ? detail_properties(gas.detail, t, p)
                                         : gerg_properties(gas.gerg, t, p);
}

// GERG-2008 is judged on t and p alone, DETAIL also on its stored composition class.
RangeCheck composed_range(const ComposedGas &gas, double t, double p) {
    return gas.method == ZMethod::detail ? detail_state_range(gas.composition_range, t, p) : gerg_range(t, p);
}

const char *composed_method_title(ZMethod method) {
    return method == ZMethod::detail ? "AGA8 DETAIL" : "GERG-2008";
}

}  // namespace core
}  // namespace ductrix

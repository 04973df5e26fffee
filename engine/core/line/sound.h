// sound.h - the modern API's solve: inputs checked against their physical
// ranges, the legacy iteration's answer kept wherever it gives one that its
// forward solve reproduces, a bracketing root finder on the same equation
// where it gives up or its answer is not reproduced, and a refusal with its
// cause where the pipeline equation has no answer.
#ifndef DUCTRIX_CORE_SOUND_H
#define DUCTRIX_CORE_SOUND_H

#include <cstdint>

#include "case.h"
#include "gas/helmholtz.h"
#include "trace.h"

namespace ductrix {
namespace core {

enum class Status : std::int8_t {
    ok = 0,
    bad_input = 1,         // an input not finite or outside its physical range
    gas_out_of_range = 2,  // outside the compressibility method's range
    no_solution = 3,       // the pipeline equation has none in the physical range
    choked = 4,            // the gas would move faster than isothermal flow can carry it
};

// Why a solve has no answer; the values a message needs go in Outcome.
enum class Cause : std::uint8_t {
    none,
    not_finite,             // field; a = value
    out_of_range,           // field; a = value
    fractions_sum,          // a = n2 + co2 (mol %)
    gas_composition,        // field (sg, n2, co2 or hhv); a = value, b, c = the method's range
    gas_temperature,        // a = tabs, b, c = the method's range for this gas (K)
    gas_pressure,           // a = mean pressure (kPa abs; NaN: the answer would lie above
                            // the range), b = the method's limit (kPa abs)
    gas_characterization,   // AGA8 GROSS cannot characterize the gas; a = its GrossStatus
    gas_state,              // DETAIL or GERG-2008 has no gas state; a = its EosStatus,
                            // b = the pressure (kPa abs; NaN: the answer would lie above
                            // the solvers' ceiling), c = the temperature (K)
    composition,            // the composition is refused: field = the component (index of
                            // helmholtz.h) or -1 for the sum; a = its value or the sum (mol %)
    composition_missing,    // the method needs a composition and none is given
    composition_unused,     // a composition is given to a method that does not take one
    no_pressure_difference, // the ends cannot drive the gas; a = what the iteration gave
    equal_pressures,        // equal end pressures that cannot drive the gas
    cannot_reach_outlet,    // no downstream pressure
    no_inlet_pressure,      // no upstream pressure
    laminar,                // a = Reynolds number of the would-be answer (b = 1: it lies below a)
    route_cannot_deliver,   // a route whose outlet stays below pd at the smallest flow
    choked,                 // a = velocity, b = choking velocity (m/s), c = pressure (kPa abs)
    regime_step,            // no diameter or length carries the flow: it lies in the step of
                            // the AGA law; a = the unknown where the carried flow steps (stored
                            // units), b, c = the flows just below and just above it (std m3/h)
    thermal_option,         // a thermal option out of range: field = ThermalOption; a = value
                            // (u W/(m2 K), soil_temp degC, cp J/(kg K))
    thermal_no_cp,          // thermal with a method without heat capacities and no cp given
    thermal_cp_unused,      // cp given to a method with its own enthalpy (DETAIL, GERG-2008)
    thermal_march,          // the thermal march refused: field = its EosStatus; a = MarchStatus,
                            // b = where it stopped (m), c = pressure (kPa abs), d = temperature (K)
};

// The thermal options, as Cause::thermal_option numbers them.
enum ThermalOption : int { kThermalU = 0, kThermalSoilTemp = 1, kThermalCp = 2 };

struct Outcome {
    double value = 0;  // the answer in engineering units; NaN unless ok
    Status status = Status::ok;
    Cause cause = Cause::none;
    int field = -1;
    double a = 0, b = 0, c = 0, d = 0;
    // A thermal solve (Options::thermal): the outlet temperature (K) of the
    // answer's march; NaN otherwise.
    double temp_out = NAN;
    ZMethod method = ZMethod::nx19;  // the method a gas refusal is about
    // DETAIL and GERG-2008: the range class of the answer, the worse of the
    // two ends of the line at its temperature (normal for other methods).
    RangeCheck range = {RangeClass::normal, "", "", 0, 0, 0};
};

// Inputs: the unknown, the case in engineering units, the methods; a Trace
// to work in. Outputs: the answer or the refusal. The input of the unknown
// itself is ignored and not checked. Every answer is one that one pass of
// its forward solve (a flow: the downstream pressure it leaves; an end
// pressure: the other end's; a diameter or a length: the flow it carries)
// gives back to the case's accuracy. With the AGA law, where the ends fit
// two flows (one on each side of the law's step at the critical Reynolds
// number) the flow is the larger, fully turbulent one, as the legacy
// iteration takes it; a flow inside the step is carried by no diameter or
// length (no_solution, Cause::regime_step).
Outcome solve(Quantity q, const Inputs &in, const Options &o, Trace &t);

// The same for a case in stored units whose inputs are known to be valid;
// the answer (value) is in stored units.
Outcome solve_case(Quantity q, const Case &c, const Options &o, Trace &t);

// The compressibility factor of the case's gas at pressure pu and its
// temperature, by the method of the options (value: Z), or the refusal: an
// input out of range (pu, temp, sg, n2, co2, hhv are checked; the
// composition instead of sg, n2 and co2 for the methods that take one) or a
// gas or state outside the method's range (DETAIL and GERG-2008: no gas
// state; the range class is in range).
Outcome gas_z_factor(const Inputs &in, const Options &o);

// The checks of the given fields (indices of Field), then the N2 + CO2 sum:
// ok, or bad_input with the first cause.
Outcome validate_fields(const Inputs &in, const int *fields, int count);

// Every property of the options' composed gas (z_method detail or gerg,
// with a composition) at pressure pu and the case's temperature, into props;
// the outcome as gas_z_factor's (value: Z).
Outcome gas_properties(const Inputs &in, const Options &o, Properties &props);

// The inputs with sg, n2, co2 and hhv derived from the options' composition
// (the composed gas's molar mass over air's, its nitrogen and carbon dioxide
// in mol %, its ISO 6976:2016 superior calorific value in MJ per the method's
// real standard m3); the inputs unchanged for the other methods.
Inputs with_composed_gas(const Inputs &in, const Options &o);

// For the methods that take a composition: bad_input when it is missing or
// refused (check_composition), or given to another method; gas_out_of_range
// (the cause a solve gives) when the gas has no state at the standard
// conditions; else ok. When ok and the method takes one, `gas` is the
// composition characterized for it.
Outcome compose_case_gas(const Options &o, ComposedGas &gas);

// True when the options give a composition (or a method that takes one) not
// yet characterized: the entry points characterize it once with
// compose_case_gas and pass it on in Options::composed.
inline bool needs_composed_gas(const Options &o) {
    return !o.composed && (o.composition || takes_composition(o.z_method));
}

// The options with the case's gas characterized for AGA8 GROSS into `gas`
// when the method is GROSS and no characterization is attached; else the
// options unchanged.
Options with_gross_gas(const Case &c, const Options &o, GrossGas &gas);

// Only the input checks of solve: ok, or bad_input with its cause.
Outcome validate(Quantity q, const Inputs &in);

}  // namespace core
}  // namespace ductrix

#endif

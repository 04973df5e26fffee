// physical_constants.cpp - the pipeline equation's coefficients.
#include "physical_constants.h"

#include <cmath>

#include "coefficients.h"

namespace ductrix {
namespace core {

const char *const kConstantsNames[kConstantsCount] = {"exact", "legacy"};

namespace {

PipelineCoefficients exact_coefficients() {
    // The Reynolds coefficient needs the base pressure in pascals, while the flow coefficient
    // divides by it in kilopascals. Flows are per hour, so kSecondsPerHour multiplies in one and
    // divides in the other.
    const double base_pressure_pa = kBasePressure * 1000;
    PipelineCoefficients k;
    k.flow = kPi / 8 * (kBaseTemperature / kBasePressure) * std::sqrt(kMolarGasConstant / kAirMolarMass)
             * kSecondsPerHour;
    k.flow_squared = k.flow * k.flow;
    k.reynolds = 4 * base_pressure_pa * kAirMolarMass
                 / (kPi * kMolarGasConstant * kBaseTemperature * kSecondsPerHour);
    k.elevation = 2 * kStandardGravity * kAirMolarMass / kMolarGasConstant;
    return k;
}

}  // namespace

// Both sets are built once, on the first call, and the returned reference stays valid afterwards.
// Any value other than legacy selects the exact set.
const PipelineCoefficients &pipeline_coefficients(Constants which) {
    // Matched to the members by position, so their order in the struct matters.
    static const PipelineCoefficients legacy = {_a4, _a7, _a2, _a5};
    static const PipelineCoefficients exact = exact_coefficients();
    return which == Constants::legacy ? legacy : exact;
}

}  // namespace core
}  // namespace ductrix

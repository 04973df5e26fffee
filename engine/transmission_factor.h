// transmission_factor.h - the transmission factor over the process-wide data
// set: the core's procedure (core/flow/transmission_factor.h) with eta, sg, rough
// and dragf taken from the data set. Engine-internal.
#ifndef DUCTRIX_TRANSMISSION_FACTOR_H
#define DUCTRIX_TRANSMISSION_FACTOR_H

#include "core/flow/transmission_factor.h"

namespace ductrix {

using core::kMinReynolds;
using core::kOuterPassCap;
using core::kSmoothPipeStepBudget;
using core::kSmoothPipeStepCap;
using core::PipeTerms;
using core::smooth_pipe;
using core::SmoothPipe;
using core::TransmissionFactor;
using core::TransmissionRule;

// Inputs: diam (m); reads _Eta, _SG, _Rough, _Dragf. Writes nothing.
PipeTerms pipe_terms(double diam);

// Inputs: diam (m), flow (std m3/h), the solver's rule; reads _Eta, _SG,
// _Rough, _Dragf. Outputs: every value of the procedure. Writes nothing.
TransmissionFactor transmission_factor(double diam, double flow, const TransmissionRule &rule);

}  // namespace ductrix

#endif

// transmission_factor.cpp - the smooth-pipe law as a Pipefns operation, and
// the procedure over the data set.
#include "transmission_factor.h"

#include "adapter.h"
#include "pipefns.h"

double Pipefns::ftspl(double fx, double nre) { return ductrix::core::smooth_pipe_step(fx, nre); }

namespace ductrix {

PipeTerms pipe_terms(double diam) { return core::pipe_terms(data_set_case(), diam); }

TransmissionFactor transmission_factor(double diam, double flow, const TransmissionRule &rule) {
    return core::transmission_factor(data_set_case(), diam, flow, rule);
}

}  // namespace ductrix

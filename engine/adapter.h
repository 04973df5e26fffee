// adapter.h - the process-wide data set as a core Case, and the working
// values filled from a core Trace. Engine-internal.
#ifndef DUCTRIX_ADAPTER_H
#define DUCTRIX_ADAPTER_H

#include "core/case.h"
#include "core/trace.h"

namespace ductrix {

// The data set as it stands, in stored units.
core::Case data_set_case();

// The methods of the legacy engine: NX-19, the AGA transmission factor, and
// the 0/0 of the quotient-form mean pressure at equal end pressures.
core::Options legacy_options();

// Writes every value the Trace marks as written into its working value; the
// compressibility factor into _Z and the flow into _Flow.
void publish(const core::Trace &t);

}  // namespace ductrix

#endif

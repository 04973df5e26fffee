// line_messages.h - the one-line cause of a refused solve of a single line,
// a route or a gas state, in the words the modern API raises and reports.
#ifndef DUCTRIX_CORE_LINE_MESSAGES_H
#define DUCTRIX_CORE_LINE_MESSAGES_H

#include <string>

#include "case.h"
#include "line/route.h"
#include "line/sound.h"

namespace ductrix {
namespace core {

// Inputs: the unknown, the case in engineering units, the outcome of its
// solve. Outputs: "" when the outcome is ok, otherwise the cause, e.g.
// "leng must be above 0 km, not -5" or "no downstream pressure for this
// case: the flow of 600000 std m3/h cannot reach the outlet from 6895 kPag:
// friction and elevation use up the whole pressure".
std::string explain(Quantity q, const Inputs &in, const Outcome &out);

// The same for gas_z_factor: "pressure must be ...", or "no compressibility
// factor for this gas: <cause>".
std::string explain_z_factor(const Inputs &in, const Outcome &out);

// The same for a route: a refusal of one segment names it and its km range,
// "segment 3 (km 20 to 35): " followed by the single-line cause.
std::string explain_route(Quantity q, const RouteInputs &route, const RouteOutcome &out,
                          const double *pressures);

// The same for boundary_states: "the gas at km 0 (the inlet): " followed by
// the cause of explain_z_factor.
std::string explain_route_state(const RouteInputs &route, const StatesOutcome &out);

}  // namespace core
}  // namespace ductrix

#endif

// messages.h - what every room's causes are written with: printf into a
// std::string, a unit after a number, and the one cause both a single line
// and a network give (a pipe that would choke). Each room words its own
// refusals: line/line_messages.h for a single line, a route and a gas state,
// network/network_messages.h for a network.
#ifndef DUCTRIX_CORE_MESSAGES_H
#define DUCTRIX_CORE_MESSAGES_H

#include <string>

#include "case.h"

namespace ductrix {
namespace core {

// printf into a std::string (at most 511 characters), for the causes the
// core writes.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// " kPag", or "" for a pure number.
std::string with_unit(const char *unit);

// A pipe whose gas would pass the isothermal choking velocity (m/s) at a
// pressure (kPa abs).
std::string explain_choke(double velocity, double kpa_abs, double limit);

}  // namespace core
}  // namespace ductrix

#endif

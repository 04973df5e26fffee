// messages.cpp - the text helpers every room's causes share.
#include "messages.h"

#include <cstdarg>
#include <cstdio>

namespace ductrix {
namespace core {

std::string format(const char *fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    // Bounded by the buffer: text past 511 characters is cut and still null-terminated.
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// The unit must not be null; "bar" gives " bar", an empty unit adds no stray space.
std::string with_unit(const char *unit) {
    return *unit ? std::string(" ") + unit : std::string();
}

// Takes absolute pressure but prints gauge.
std::string explain_choke(double velocity, double kpa_abs, double limit) {
    return format("the gas would reach %.1f m/s at %g kPag, above the isothermal choking velocity of %.1f m/s",
                  velocity, kpag_from_abs(kpa_abs), limit);
}

}  // namespace core
}  // namespace ductrix

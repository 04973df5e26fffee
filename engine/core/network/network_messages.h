// network_messages.h - the one-line cause of a refused network, in the
// words the modern API raises and reports.
#ifndef DUCTRIX_CORE_NETWORK_MESSAGES_H
#define DUCTRIX_CORE_NETWORK_MESSAGES_H

#include <cstddef>
#include <cmath>
#include <string>
#include <vector>

#include "network/network.h"

namespace ductrix {
namespace core {

// A cause names the other elements it speaks of as "{valve 3}" (kind and
// 0-based index); the caller, who knows their names, writes each name there.

struct ElementRef {
    ElementKind kind = ElementKind::none;
    long index = -1;
};

// The way from a device's end to the pressure that holds it: the elements
// along it and the holder (a fixed-pressure node or a device).
struct HeldSide {
    std::vector<ElementRef> through;
    ElementRef holder;
};

// A device whose law a loop of other laws defeats: its kind, its compressor
// state and control (-1 for other devices), and either the elements that
// join its two ends (`joined`) or the one or two ends already held.
struct DeviceLoop {
    ElementKind kind = ElementKind::none;
    int state = -1, control = -1;
    std::vector<ElementRef> joined;
    int first_end = 0;  // 0 from, 1 to: the end `first` starts at
    HeldSide first, second;
};

// "cannot hold its set point: {valve 3} joins its inlet and outlet".
std::string explain_device_loop(const DeviceLoop &loop);

// A device's end (0 from, 1 to) on a group of `members` nodes whose
// pressures nothing holds: "its suction pressure is not determined: ...".
std::string explain_undetermined_end(ElementKind kind, int end, std::size_t members);

// An open valve between two groups held at different fixed pressures.
std::string explain_valve_between_held(long node_a, double kpag_a, long node_b, double kpag_b);

// Whether a number lies in its range (or, `optional`, is NaN).
inline bool in_range(double v, double low, bool low_inclusive, double high, bool high_inclusive, bool optional) {
    if (optional && std::isnan(v)) return true;
    if (!std::isfinite(v)) return false;
    return (low_inclusive ? v >= low : v > low) && (high_inclusive ? v <= high : v < high);
}

// What a number outside its range (in_range false) breaks: "leng must be
// above 0 km, not -5".
std::string explain_out_of_range(const char *name, double v, double low, bool low_inclusive, double high,
                                 bool high_inclusive, const char *unit);

// A number of a network's element against its range: "" when it lies in it
// (or, `optional`, is NaN), otherwise "leng must be above 0 km, not -5". The
// check inline: a network's every node and pipe takes it on every solve.
inline std::string explain_range(const char *name, double v, double low, bool low_inclusive, double high,
                                 bool high_inclusive, const char *unit, bool optional = false) {
    if (in_range(v, low, low_inclusive, high, high_inclusive, optional)) return std::string();
    return explain_out_of_range(name, v, low, low_inclusive, high, high_inclusive, unit);
}

// The causes that take no numbers.
enum class NetworkFault {
    node_index_out_of_range,  // an element's node index
    runs_to_itself,           // an element from a node to itself
    rough_above_diameter,     // a pipe's wall
    unknown_control,          // a compressor's control code
    singular,                 // the network as a whole
    state_does_not_settle,    // a device whose states cycle
    pressure_undetermined,    // a node no held pressure reaches
};
std::string explain(NetworkFault fault);

// A compressor with a fuel_rate and no heating value to burn it by.
std::string explain_fuel_without_hhv(double hhv);

// An island of `members` nodes (1: the node) without a fixed-pressure node,
// with demand and no injection or not.
std::string explain_island(std::size_t members, bool demand_without_supply);

// A compressor whose answer breaks its limits: gas flowing backwards in
// `state` (CompressorState), or the discharge below the suction (kPag).
std::string explain_compressor_backwards(int state, double flow);
std::string explain_compressor_below_suction(double discharge_kpag, double suction_kpag);

// A device whose new state (CompressorState or RegulatorState of `kind`)
// leaves a pressure or flow undetermined, after gas flowed backwards
// through it or it broke its control or a limit. `structure`: what the
// equations then lack, as the structure check found it, and `named` the
// element that cause speaks of where it is another; both empty where Newton
// met it (a singular Jacobian).
std::string explain_state_change(ElementKind kind, int state, bool backwards, const ElementRef &named = {},
                                 const std::string &structure = "");

// A pressure (kPag; a pipe's mean pressure or a node's) outside the range of
// the compressibility method, which ends at `max_kpag`.
std::string explain_pipe_beyond_z(double mean_kpag, double max_kpag);
std::string explain_node_beyond_z(double kpag, double max_kpag);

// A node whose pressure falls towards zero (kPa abs) as Newton goes on.
std::string explain_undeliverable(double kpa_abs, int iterations);

// Newton ending without an answer, the row furthest from its law being a
// node's balance or a device's law; `singular`: the Jacobian was.
std::string explain_unmet_balance(double residual, int iterations, bool singular);
std::string explain_unmet_law(double residual, int iterations, bool singular);

}  // namespace core
}  // namespace ductrix

#endif

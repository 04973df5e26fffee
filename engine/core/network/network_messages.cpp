// network_messages.cpp - one builder for every refusal of a network.
#include "network/network_messages.h"

#include <cmath>

#include "messages.h"

namespace ductrix {
namespace core {

namespace {

// Looked up by the number of an ElementKind in reference(), so the names must stand in the order
// of the enumerators. ElementKind::none has no name here: callers test for it before they ask for
// a reference.
const char *const kElementKindNames[] = {"node", "pipe", "compressor", "regulator", "valve", "resistor"};

// The index goes into the braces as it is held, with no offset: kind valve and index 3 give
// "{valve 3}". The kind is not checked against the table, so it must be one that has a name.
std::string reference(const ElementRef &e) {
    return format("{%s %ld}", kElementKindNames[static_cast<int>(e.kind)], e.index);
}

// "{valve 3}", "{valve 3} and {valve 4}", "{valve 3}, {valve 4} and {regulator 0}".
std::string listed(const std::vector<ElementRef> &elements) {
    std::string text;
    // The separator is put before an element, not after it, so the first gets none and only the
    // last gets " and ". With three elements, i = 1 adds ", " and i = 2 adds " and ". An empty
    // list gives an empty text.
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i) text += i + 1 == elements.size() ? " and " : ", ";
        text += reference(elements[i]);
    }
    return text;
}

// The words for a device's two ends.
const char *end_name(ElementKind kind, int end) {
    static const char *const kEnds[][2] = {{"suction", "discharge"}, {"inlet", "outlet"}, {"from end", "to end"}};
    // Every kind but compressor and regulator shares the last row. In each row column 0 is the end
    // where gas enters in the forward direction, so `end` must be 0 or 1 and 1 - end is the
    // opposite end.
    int row = kind == ElementKind::compressor ? 0 : kind == ElementKind::regulator ? 1 : 2;
    return kEnds[row][end];
}

// "its outlet {node 5} has a fixed pressure", "{valve 3} joins its outlet to
// {node 5}, which has a fixed pressure", "{regulator 0} holds its outlet
// too", "{valve 3} joins its outlet to the pressure {regulator 0} holds".
std::string held_side(ElementKind kind, int end, const HeldSide &side) {
    const char *e = end_name(kind, end);
    // A holder that is not a node is worded as a device that holds the pressure itself. The
    // strings made by reference() and listed() in the calls below live until format returns, which
    // is what makes passing their c_str() valid.
    bool fixed = side.holder.kind == ElementKind::node;
    if (side.through.empty())
        return fixed ? format("its %s %s has a fixed pressure", e, reference(side.holder).c_str())
                     : format("%s holds its %s too", reference(side.holder).c_str(), e);
    const char *verb = side.through.size() == 1 ? "joins" : "join";
    if (fixed)
        return format("%s %s its %s to %s, which has a fixed pressure", listed(side.through).c_str(), verb, e,
                      reference(side.holder).c_str());
    return format("%s %s its %s to the pressure %s holds", listed(side.through).c_str(), verb, e,
                  reference(side.holder).c_str());
}

// What a device's law holds, as "cannot hold ..." says it.
const char *held_quantity(const DeviceLoop &loop) {
    if (loop.kind == ElementKind::regulator) return "its set point";
    if (loop.kind != ElementKind::compressor) return "its law";
    // loop.state is read as a compressor state only from here on, once the other kinds have
    // returned. The control mode matters only while the compressor is at its control; at a limit,
    // the limit is what it holds.
    auto state = static_cast<CompressorState>(loop.state);
    if (state == CompressorState::control)
        return loop.control == static_cast<int>(CompressorControl::ratio) ? "its ratio" : "its discharge pressure";
    // Indexed by the state's number, so the order must match CompressorState. The control state
    // has already returned, and its entry keeps the later ones in their places.
    static const char *const kLimits[] = {"its control", "max_power", "max_discharge", "min_suction", "max_ratio",
                                          "off"};
    return kLimits[loop.state];
}

}  // namespace

// Elements that join the device's two ends explain the loop alone, and the held sides are then not
// read. Otherwise the first side is told, and the second where it has a holder. A regulator whose
// outlet is the fixed node 5, with no second holder, gives "cannot hold its set point: its outlet
// {node 5} has a fixed pressure".
std::string explain_device_loop(const DeviceLoop &loop) {
    std::string why;
    if (!loop.joined.empty()) {
        why = format("%s %s its %s and %s", listed(loop.joined).c_str(), loop.joined.size() == 1 ? "joins" : "join",
                     end_name(loop.kind, 0), end_name(loop.kind, 1));
    } else {
        why = held_side(loop.kind, loop.first_end, loop.first);
        // first_end may be either end, so the second side is always the other one.
        if (loop.second.holder.kind != ElementKind::none)
            why += " and " + held_side(loop.kind, 1 - loop.first_end, loop.second);
    }
    return format("cannot hold %s: ", held_quantity(loop)) + why;
}

std::string explain_undetermined_end(ElementKind kind, int end, std::size_t members) {
    const char *e = end_name(kind, end);
    std::string side = members == 1 ? std::string("1 node") : format("%zu nodes", members);
    return format("its %s pressure is not determined: its %s side (%s) has no path to a held pressure (a "
                  "fixed-pressure node, or a pressure a regulator or compressor holds)", e, e, side.c_str());
}

// Words the refusal only; the caller has already found v outside the range. With low 0 exclusive,
// high 1 inclusive, no unit text and v = 1.5, it reads "must be above 0 and at most 1, not 1.5".
std::string explain_out_of_range(const char *name, double v, double low, bool low_inclusive, double high,
                                 bool high_inclusive, const char *unit) {
    // Tested first, so that NaN or an infinite value is not compared in words with limits.
    if (!std::isfinite(v)) return format("%s must be finite, not %g", name, v);
    std::string u = with_unit(unit);
    // An infinite high means there is no upper limit to name. The value is printed with 17 digits
    // because a double just outside a limit could otherwise be rounded to the limit itself and
    // seem to contradict the message.
    if (std::isinf(high))
        return format("%s must be %s %g%s, not %.17g", name, low_inclusive ? "at least" : "above", low, u.c_str(), v);
    return format("%s must be %s %g and %s %g%s, not %.17g", name, low_inclusive ? "from" : "above", low,
                  high_inclusive ? "at most" : "below", high, u.c_str(), v);
}

std::string explain(NetworkFault fault) {
    switch (fault) {
    case NetworkFault::node_index_out_of_range: return "a node index is out of range";
    case NetworkFault::runs_to_itself: return "runs from a node to itself";
    case NetworkFault::rough_above_diameter: return "rough must be below 3.7 times the diameter";
    case NetworkFault::unknown_control: return "the control is not ratio, discharge or flow";
    case NetworkFault::singular: return "the network equations are singular";
    case NetworkFault::state_does_not_settle:
        return "its state does not settle: the device states of the network return to a set met before";
    case NetworkFault::pressure_undetermined:
        return "its pressure is not determined: it has no path to a held pressure";
    }
    // Reached only by a value with no case above. The switch has no default, which lets a compiler
    // warn when a new fault is left without words.
    return "no answer";
}

std::string explain_fuel_without_hhv(double hhv) {
    return format("a fuel_rate needs a positive hhv, not %g MJ/m3", hhv);
}

std::string explain_island(std::size_t members, bool demand_without_supply) {
    // An island of one node is spoken of as the node itself, since the message then concerns
    // nothing else.
    std::string island = members == 1 ? std::string("the node") : format("its island of %zu nodes", members);
    if (demand_without_supply)
        return island + " has demand and no supply: no fixed-pressure node and no injection reaches it";
    return island + " has no fixed-pressure node: its pressure is not determined";
}

std::string explain_compressor_backwards(int state, double flow) {
    // Same order as the limits in held_quantity(): a new compressor state has to be added to each
    // of these tables, and to kCompressorStates below.
    static const char *const kLimitNames[] = {"its control", "max_power", "max_discharge", "min_suction",
                                              "max_ratio", "off"};
    return format("cannot meet %s within its limits: gas would flow backwards through it (%g std m3/h)",
                  kLimitNames[state], flow);
}

std::string explain_compressor_below_suction(double discharge_kpag, double suction_kpag) {
    return format("cannot meet its control within its limits: the discharge pressure %g kPag would be below the "
                  "suction pressure %g kPag", discharge_kpag, suction_kpag);
}

std::string explain_state_change(ElementKind kind, int state, bool backwards, const ElementRef &named,
                                 const std::string &structure) {
    static const char *const kCompressorStates[] = {"at its control", "at max_power", "at max_discharge",
                                                    "at min_suction", "at max_ratio", "off"};
    static const char *const kRegulatorStates[] = {"active", "open", "closed"};
    // `state` has a different meaning for each kind: 2 is "at max_discharge" for a compressor and
    // "closed" for a regulator. Any kind but compressor is read by the regulator's table, which
    // has three entries.
    const char *now = kind == ElementKind::compressor ? kCompressorStates[state] : kRegulatorStates[state];
    const char *was = backwards ? "gas would flow backwards through it" : "it broke its control or a limit";
    if (structure.empty())
        return format("no steady state: as it was, %s; %s, it leaves some pressure or flow undetermined (nodes "
                      "with demand or injection and no path to a pressure that is held)", was, now);
    // The cause speaks of the element it names: this device, or another.
    std::string whose = named.kind == ElementKind::none ? std::string() : reference(named) + ": ";
    // A regulator now closed after backward flow, with {valve 3} named, reads "as it was, gas
    // would flow backwards through it; closed, {valve 3}: " and then the structure's own text.
    return format("no steady state: as it was, %s; %s, ", was, now) + whose + structure;
}

std::string explain_pipe_beyond_z(double mean_kpag, double max_kpag) {
    return format("the mean pressure %g kPag is outside the range of the compressibility method for this gas (up "
                  "to %g kPag)", mean_kpag, max_kpag);
}

std::string explain_node_beyond_z(double kpag, double max_kpag) {
    return format("its pressure %g kPag is outside the range of the compressibility method for this gas (up to %g "
                  "kPag)", kpag, max_kpag);
}

// Takes absolute pressure, unlike the gauge values of the messages above: a pressure near absolute
// zero would show as roughly -100 in gauge and hide how close it is.
std::string explain_undeliverable(double kpa_abs, int iterations) {
    return format("cannot be supplied at this demand: its pressure falls towards zero absolute (%.4g kPa abs after "
                  "%d Newton iterations)", kpa_abs, iterations);
}

namespace {

// What a singular Jacobian says about the network.
const char *singular_note(bool singular) {
    // Begins with a space and is empty when not singular, so that callers can append it straight
    // after "iterations".
    return singular ? " (the equations are singular: some pressure or flow is not determined, as where a "
                      "flow-controlled compressor, a closed regulator or a closed valve leaves nodes with "
                      "demand and no path to a pressure that is held)"
                    : "";
}

}  // namespace

std::string explain_unmet_balance(double residual, int iterations, bool singular) {
    return format("no steady state found: its balance is off by %.6g std m3/h after %d Newton iterations%s",
                  residual, iterations, singular_note(singular));
}

// The residual is given without a unit, unlike the flow balance above, which is in std m3/h.
std::string explain_unmet_law(double residual, int iterations, bool singular) {
    return format("no steady state found: its law is not met (residual %.6g) after %d Newton iterations%s",
                  residual, iterations, singular_note(singular));
}

std::string explain_valve_between_held(long node_a, double kpag_a, long node_b, double kpag_b) {
    std::string a = reference({ElementKind::node, node_a}), b = reference({ElementKind::node, node_b});
    return format("an open valve cannot join different fixed pressures: %g kPag at %s and %g kPag at %s", kpag_a,
                  a.c_str(), kpag_b, b.c_str());
}

}  // namespace core
}  // namespace ductrix

// messages.cpp - one builder for every refusal of the modern API.
#include "messages.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "fields.h"
#include "gas/aga8_gross.h"
#include "gas/composed_gas.h"

namespace ductrix {
namespace core {

std::string format(const char *fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

namespace {

// A number as Python's "%g" writes it (NaN without a sign).
std::string number(double v) {
    if (std::isnan(v)) return "nan";
    return format("%g", v);
}

// A refused value with as many digits as it takes to tell it apart from
// every other double (at least Python's six of "%g"), so that a value just
// past a bound never reads as the bound itself ("at most 1, not 1").
std::string exact_number(double v) {
    if (!std::isfinite(v)) return number(v);
    for (int digits = 6; digits < 17; ++digits) {
        std::string text = format("%.*g", digits, v);
        if (std::strtod(text.c_str(), nullptr) == v) return text;
    }
    return format("%.17g", v);
}

// " kPag", or "" for a pure number.
std::string with_unit(const char *unit) {
    return *unit ? std::string(" ") + unit : std::string();
}

std::string range_text(const FieldInfo &f) {
    const Range &r = f.range;
    std::string unit = with_unit(f.unit);
    std::string why = *r.why ? std::string(" (") + r.why + ")" : std::string();
    bool bounded_above = std::isfinite(r.high);
    if (!bounded_above)
        return (r.low_inclusive ? "at least " : "above ") + number(r.low) + unit + why;
    if (r.low_inclusive && r.high_inclusive)
        return "from " + number(r.low) + " to " + number(r.high) + unit;
    return "above " + number(r.low) + " and at most " + number(r.high) + unit;
}

// `name` overrides the field's own name (the z_factor pressure is pu).
std::string bad_input(const Outcome &out, const char *name = nullptr) {
    if (out.cause == Cause::fractions_sum)
        return "n2 + co2 must be below 100 mol%, not " + exact_number(out.a);
    switch (out.cause) {
    case Cause::composition:
        if (out.field < 0)
            return format("the composition must sum to 100 mol%% (within %g), not ", kCompositionSumTolerance) +
                   exact_number(out.a);
        return std::string("the composition's ") + kComponentIds[out.field] +
               " must be a finite number of at least 0 mol%, not " + exact_number(out.a);
    case Cause::composition_missing:
        return std::string(kZMethodNames[static_cast<int>(out.method)]) +
               " needs the gas as a composition (composition=...)";
    case Cause::composition_unused:
        return std::string("a composition is taken by z_method aga8-detail or gerg-2008, not ") +
               kZMethodNames[static_cast<int>(out.method)];
    default: break;
    }
    const FieldInfo &f = kFields[out.field];
    std::string shown = name ? name : f.name;
    if (out.cause == Cause::not_finite) return shown + " must be finite, not " + number(out.a);
    return shown + " must be " + range_text(f) + ", not " + exact_number(out.a);
}

// The compressibility method as a message names it.
const char *method_title(ZMethod method) {
    if (takes_composition(method)) return composed_method_title(method);
    return method == ZMethod::nx19 ? "the NX-19 method" : "AGA8 GROSS";
}

// Why the given end pressures cannot drive the gas, as far as the inputs show.
std::string pressure_hint(const Inputs &in) {
    double pu = in[kPu], pd = in[kPd], deltah = in[kDeltah];
    if (pu < pd) {
        std::string hint = format("upstream pressure %g kPag is below downstream pressure %g kPag", pu, pd);
        if (deltah < 0) hint += format(", and the descent of %g m does not make up for it", -deltah);
        return hint;
    }
    if (deltah > 0) return format("the pressure difference may not lift the gas %g m", deltah);
    return "the end pressures cannot drive the gas";
}

std::string cause(Quantity q, const Inputs &in, const Outcome &out) {
    switch (out.cause) {
    case Cause::gas_composition: {
        const FieldInfo &f = kFields[out.field];
        return format("%s %g%s is outside the range of %s (%g to %g%s)", f.name, out.a,
                      with_unit(f.unit).c_str(), method_title(out.method), out.b, out.c,
                      with_unit(f.unit).c_str());
    }
    case Cause::gas_characterization:
        return format("%s cannot characterize the gas: %s", method_title(out.method),
                      describe(static_cast<GrossStatus>(static_cast<int>(out.a))));
    case Cause::gas_state:
        if (std::isnan(out.b))
            return format("%s has no gas state for this gas where the answer would lie: %s",
                          method_title(out.method), describe(static_cast<EosStatus>(static_cast<int>(out.a))));
        return format("%s has no gas state for this gas at %g kPag and %g degC: %s", method_title(out.method),
                      kpag_from_abs(out.b), celsius_from_kelvin(out.c),
                      describe(static_cast<EosStatus>(static_cast<int>(out.a))));
    case Cause::gas_temperature:
        return format("the gas temperature %g degC is outside the range of %s for this "
                      "gas (%g to %g degC)", in[kTemp], method_title(out.method),
                      celsius_from_kelvin(out.b), celsius_from_kelvin(out.c));
    case Cause::gas_pressure:
        if (std::isnan(out.a))
            return format("the answer would put the mean pressure above the range of %s "
                          "for this gas (up to %g kPag)", method_title(out.method), kpag_from_abs(out.b));
        return format("the mean pressure %g kPag is above the range of %s for this gas "
                      "(up to %g kPag)", kpag_from_abs(out.a), method_title(out.method), kpag_from_abs(out.b));
    case Cause::no_pressure_difference: {
        std::string hint = pressure_hint(in);
        if (q == Quantity::leng && !std::isnan(out.a))
            return "the solver gave " + number(to_engineering(q, out.a)) + " (" + hint + ")";
        return "the solver gave NaN (" + hint + ")";
    }
    case Cause::equal_pressures:
        if (in[kDeltah] > 0)
            return format("upstream and downstream pressures are equal, and without a pressure "
                          "difference the gas cannot rise %g m", in[kDeltah]);
        return "upstream and downstream pressures are equal on a level line: nothing flows";
    case Cause::cannot_reach_outlet:
        return format("the flow of %g std m3/h cannot reach the outlet from %g kPag: friction and "
                      "elevation use up the whole pressure", in[kFlow], in[kPu]);
    case Cause::no_inlet_pressure:
        if (in[kDeltah] < 0)
            return format("the elevation drop of %g m outweighs the downstream pressure and friction",
                          -in[kDeltah]);
        return format("no inlet pressure lifts the gas %g m and delivers %g std m3/h at %g kPag",
                      in[kDeltah], in[kFlow], in[kPd]);
    case Cause::laminar:
        return format("the flow would be laminar (Reynolds number %s%g, below the 10 the turbulent "
                      "pipeline equation needs)", out.b == 1 ? "below " : "", out.a);
    case Cause::route_cannot_deliver:
        return format("from %g kPag the route cannot deliver even 0.1 std m3/h at %g kPag", in[kPu],
                      in[kPd]);
    case Cause::choked: return explain_choke(out.a, out.c, out.b);
    case Cause::regime_step: {
        const FieldInfo &f = kFields[unknown_field(q)];
        return format("the flow of %.10g std m3/h lies in the step of the AGA transmission factor, "
                      "from the smooth-pipe to the rough-pipe law at the critical Reynolds number: "
                      "at %s %.10g %s the flow steps from %.10g to %.10g std m3/h, and no %s carries it",
                      in[kFlow], q == Quantity::diam ? "a diameter of" : "a length of",
                      to_engineering(q, out.a), f.unit, out.b, out.c, f.meaning);
    }
    case Cause::none:
        // A refusal without a cause: the answer does not fit in a double.
        return "the answer lies outside the range of double-precision numbers";
    default:
        return "no answer";
    }
}

}  // namespace

std::string explain_z_factor(const Inputs &in, const Outcome &out) {
    if (out.status == Status::ok) return std::string();
    if (out.status == Status::bad_input) return bad_input(out, out.field == kPu ? "pressure" : nullptr);
    if (out.cause == Cause::gas_state)
        return "no compressibility factor for this gas: " + cause(Quantity::pu, in, out);
    if (out.cause == Cause::gas_pressure)
        return format("no compressibility factor for this gas: the pressure %g kPag is outside the range "
                      "of %s for this gas (up to %g kPag)", in[kPu], method_title(out.method),
                      kpag_from_abs(out.b));
    return "no compressibility factor for this gas: " + cause(Quantity::pu, in, out);
}

std::string explain_route(Quantity q, const RouteInputs &route, const RouteOutcome &out,
                          const double *pressures) {
    if (out.cause.status == Status::ok) return std::string();
    if (out.segment < 0) return explain(q, route.shared, out.cause);
    std::size_t i = static_cast<std::size_t>(out.segment);
    double start = 0;
    for (std::size_t j = 0; j < i; ++j) start += route.leng[j];
    Inputs in = segment_inputs(route, i);
    // The segment was solved from the pressure at its own end of the march.
    Quantity segment_q = q == Quantity::pu ? Quantity::pu : Quantity::pd;
    if (out.cause.status != Status::bad_input) {
        if (segment_q == Quantity::pd) in.value[kPu] = kpag_from_abs(pressures[i]);
        else in.value[kPd] = kpag_from_abs(pressures[i + 1]);
    }
    return format("segment %zu (km %g to %g): ", i + 1, start, start + route.leng[i])
           + explain(out.cause.status == Status::bad_input ? q : segment_q, in, out.cause);
}

std::string explain_route_state(const RouteInputs &route, const StatesOutcome &out) {
    if (out.cause.status == Status::ok) return std::string();
    std::size_t point = static_cast<std::size_t>(out.point);
    double km = 0;
    for (std::size_t j = 0; j < point; ++j) km += route.leng[j];
    const char *where = point == 0 ? " (the inlet)" : point == route.n ? " (the outlet)" : "";
    Inputs in = route.shared;
    in.value[kPu] = out.cause.cause == Cause::gas_pressure ? kpag_from_abs(out.cause.a) : in[kPu];
    return format("the gas at km %g%s: ", km, where) + explain_z_factor(in, out.cause);
}

std::string explain(Quantity q, const Inputs &in, const Outcome &out) {
    if (out.status == Status::ok) return std::string();
    if (out.status == Status::bad_input) return bad_input(out);
    return std::string("no ") + kFields[unknown_field(q)].meaning + " for this case: " + cause(q, in, out);
}

// --- the network's causes ------------------------------------------------

namespace {

const char *const kElementKindNames[] = {"node", "pipe", "compressor", "regulator", "valve", "resistor"};

std::string reference(const ElementRef &e) {
    return format("{%s %ld}", kElementKindNames[static_cast<int>(e.kind)], e.index);
}

// "{valve 3}", "{valve 3} and {valve 4}", "{valve 3}, {valve 4} and {regulator 0}".
std::string listed(const std::vector<ElementRef> &elements) {
    std::string text;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i) text += i + 1 == elements.size() ? " and " : ", ";
        text += reference(elements[i]);
    }
    return text;
}

// The words for a device's two ends.
const char *end_name(ElementKind kind, int end) {
    static const char *const kEnds[][2] = {{"suction", "discharge"}, {"inlet", "outlet"}, {"from end", "to end"}};
    int row = kind == ElementKind::compressor ? 0 : kind == ElementKind::regulator ? 1 : 2;
    return kEnds[row][end];
}

// "its outlet {node 5} has a fixed pressure", "{valve 3} joins its outlet to
// {node 5}, which has a fixed pressure", "{regulator 0} holds its outlet
// too", "{valve 3} joins its outlet to the pressure {regulator 0} holds".
std::string held_side(ElementKind kind, int end, const HeldSide &side) {
    const char *e = end_name(kind, end);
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
    auto state = static_cast<CompressorState>(loop.state);
    if (state == CompressorState::control)
        return loop.control == static_cast<int>(CompressorControl::ratio) ? "its ratio" : "its discharge pressure";
    static const char *const kLimits[] = {"its control", "max_power", "max_discharge", "min_suction", "max_ratio",
                                          "off"};
    return kLimits[loop.state];
}

}  // namespace

std::string explain_device_loop(const DeviceLoop &loop) {
    std::string why;
    if (!loop.joined.empty()) {
        why = format("%s %s its %s and %s", listed(loop.joined).c_str(), loop.joined.size() == 1 ? "joins" : "join",
                     end_name(loop.kind, 0), end_name(loop.kind, 1));
    } else {
        why = held_side(loop.kind, loop.first_end, loop.first);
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

std::string explain_range(const char *name, double v, double low, bool low_inclusive, double high,
                          bool high_inclusive, const char *unit, bool optional) {
    if (optional && std::isnan(v)) return "";
    if (!std::isfinite(v)) return format("%s must be finite, not %g", name, v);
    bool above = low_inclusive ? v >= low : v > low;
    bool below = high_inclusive ? v <= high : v < high;
    if (above && below) return "";
    std::string u = with_unit(unit);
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
    return "no answer";
}

std::string explain_fuel_without_hhv(double hhv) {
    return format("a fuel_rate needs a positive hhv, not %g MJ/m3", hhv);
}

std::string explain_island(std::size_t members, bool demand_without_supply) {
    std::string island = members == 1 ? std::string("the node") : format("its island of %zu nodes", members);
    if (demand_without_supply)
        return island + " has demand and no supply: no fixed-pressure node and no injection reaches it";
    return island + " has no fixed-pressure node: its pressure is not determined";
}

std::string explain_compressor_backwards(int state, double flow) {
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
    const char *now = kind == ElementKind::compressor ? kCompressorStates[state] : kRegulatorStates[state];
    const char *was = backwards ? "gas would flow backwards through it" : "it broke its control or a limit";
    if (structure.empty())
        return format("no steady state: as it was, %s; %s, it leaves some pressure or flow undetermined (nodes "
                      "with demand or injection and no path to a pressure that is held)", was, now);
    // The cause speaks of the element it names: this device, or another.
    std::string whose = named.kind == ElementKind::none ? std::string() : reference(named) + ": ";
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

std::string explain_undeliverable(double kpa_abs, int iterations) {
    return format("cannot be supplied at this demand: its pressure falls towards zero absolute (%.4g kPa abs after "
                  "%d Newton iterations)", kpa_abs, iterations);
}

namespace {

// What a singular Jacobian says about the network.
const char *singular_note(bool singular) {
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

std::string explain_unmet_law(double residual, int iterations, bool singular) {
    return format("no steady state found: its law is not met (residual %.6g) after %d Newton iterations%s",
                  residual, iterations, singular_note(singular));
}

std::string explain_choke(double velocity, double kpa_abs, double limit) {
    return format("the gas would reach %.1f m/s at %g kPag, above the isothermal choking velocity of %.1f m/s",
                  velocity, kpag_from_abs(kpa_abs), limit);
}

std::string explain_valve_between_held(long node_a, double kpag_a, long node_b, double kpag_b) {
    std::string a = reference({ElementKind::node, node_a}), b = reference({ElementKind::node, node_b});
    return format("an open valve cannot join different fixed pressures: %g kPag at %s and %g kPag at %s", kpag_a,
                  a.c_str(), kpag_b, b.c_str());
}

}  // namespace core
}  // namespace ductrix

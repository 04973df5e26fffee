// line_messages.cpp - one builder for every refusal of a single line, a
// route and a gas state.
#include "line/line_messages.h"

#include <cmath>
#include <cstdlib>

#include "fields.h"
#include "flow/thermal_march.h"
#include "gas/aga8_gross.h"
#include "gas/composed_gas.h"
#include "messages.h"

namespace ductrix {
namespace core {

namespace {

// A number as Python's "%g" writes it (NaN without a sign).
std::string number(double v) {
    // The C library may print "-nan" for a NaN whose sign bit is set, so NaN is answered before
    // printf formatting sees it.
    if (std::isnan(v)) return "nan";
    return format("%g", v);
}

// A refused value with as many digits as it takes to tell it apart from
// every other double (at least Python's six of "%g"), so that a value just
// past a bound never reads as the bound itself ("at most 1, not 1").
std::string exact_number(double v) {
    if (!std::isfinite(v)) return number(v);
    // The shortest text that reads back as the same double wins. For 1.0000001, six and seven
    // digits both print "1" and fail the comparison; eight digits print "1.0000001" and are
    // returned. Seventeen digits identify every IEEE double, so the fallback after the loop needs
    // no check.
    for (int digits = 6; digits < 17; ++digits) {
        std::string text = format("%.*g", digits, v);
        if (std::strtod(text.c_str(), nullptr) == v) return text;
    }
    return format("%.17g", v);
}

// Turns a field's limits into the words after "must be". A range without a finite upper limit
// states the lower one alone, and only that form carries the reason in r.why.
std::string range_text(const FieldInfo &f) {
    const Range &r = f.range;
    std::string unit = with_unit(f.unit);
    // r.why is dereferenced, so it must point to a string; an empty one means that no reason is
    // given.
    std::string why = *r.why ? std::string(" (") + r.why + ")" : std::string();
    bool bounded_above = std::isfinite(r.high);
    if (!bounded_above)
        return (r.low_inclusive ? "at least " : "above ") + number(r.low) + unit + why;
    if (r.low_inclusive && r.high_inclusive)
        return "from " + number(r.low) + " to " + number(r.high) + unit;
    // This wording fits an excluded lower end with an included upper end. A range with other open
    // or closed ends needs a branch of its own.
    return "above " + number(r.low) + " and at most " + number(r.high) + unit;
}

// `name` overrides the field's own name (the z_factor pressure is pu).
std::string bad_input(const Outcome &out, const char *name = nullptr) {
    // Causes with a sentence of their own return here or from the switch. What is left concerns
    // one field of kFields and is worded from that field's range at the end.
    if (out.cause == Cause::fractions_sum)
        return "n2 + co2 must be below 100 mol%, not " + exact_number(out.a);
    switch (out.cause) {
    case Cause::composition:
        // A negative field marks the sum of the composition as refused; otherwise field is an
        // index into kComponentIds, not into kFields.
        if (out.field < 0)
            return format("the composition must sum to 100 mol%% (within %g), not ", kCompositionSumTolerance) +
                   exact_number(out.a);
        return std::string("the composition's ") + kComponentIds[out.field] +
               " must be a finite number of at least 0 mol%, not " + exact_number(out.a);
    case Cause::composition_missing:
        // The enumerator serves as the index, so kZMethodNames must keep the order of ZMethod.
        return std::string(kZMethodNames[static_cast<int>(out.method)]) +
               " needs the gas as a composition (composition=...)";
    case Cause::composition_unused:
        return std::string("a composition is taken by z_method aga8-detail or gerg-2008, not ") +
               kZMethodNames[static_cast<int>(out.method)];
    case Cause::thermal_option: {
        static const char *const kWhat[] = {"u must be a finite number of at least 0 W/m2/K",
                                            "soil_temp must be a finite temperature above absolute zero "
                                            "(-273.15 degC)",
                                            "cp must be a finite number above 0 J/(kg K)"};
        // Here field counts within kWhat: 0 is u, 1 is soil_temp and 2 is cp. The order of the
        // strings must match the index set where the option is refused.
        return std::string(kWhat[out.field]) + ", not " + exact_number(out.a);
    }
    case Cause::thermal_no_cp:
        return std::string("thermal with ") + kZMethodNames[static_cast<int>(out.method)] +
               " needs cp (J/(kg K), the gas's heat capacity, which the method does not give), or the gas "
               "as a composition with z_method aga8-detail or gerg-2008, which give their own enthalpy";
    case Cause::thermal_cp_unused:
        return std::string("cp is taken by nx19, aga8-gross1, aga8-gross2 and ideal, not ") +
               kZMethodNames[static_cast<int>(out.method)] + ", which gives the gas's own enthalpy";
    default: break;
    }
    // From here on field must be a valid index into kFields.
    const FieldInfo &f = kFields[out.field];
    std::string shown = name ? name : f.name;
    if (out.cause == Cause::not_finite) return shown + " must be finite, not " + number(out.a);
    return shown + " must be " + range_text(f) + ", not " + exact_number(out.a);
}

// The compressibility method as a message names it.
const char *method_title(ZMethod method) {
    if (takes_composition(method)) return composed_method_title(method);
    // The two AGA8 GROSS variants share one title. Whatever is neither nx19 nor a composition
    // method also ends here, so a further method needs its own branch.
    return method == ZMethod::nx19 ? "the NX-19 method" : "AGA8 GROSS";
}

// Why the given end pressures cannot drive the gas, as far as the inputs show.
std::string pressure_hint(const Inputs &in) {
    // These are the values in the inputs passed in. For a route's segment, explain_route has
    // already put the marched pressure at one end in place of the shared one.
    double pu = in[kPu], pd = in[kPd], deltah = in[kDeltah];
    if (pu < pd) {
        std::string hint = format("upstream pressure %g kPag is below downstream pressure %g kPag", pu, pd);
        // The sign is turned so that the text shows a positive descent: a deltah of -20 reads "the
        // descent of 20 m".
        if (deltah < 0) hint += format(", and the descent of %g m does not make up for it", -deltah);
        return hint;
    }
    if (deltah > 0) return format("the pressure difference may not lift the gas %g m", deltah);
    return "the end pressures cannot drive the gas";
}

// Words a refusal that is not bad input. The slots a to d of the outcome have no fixed meaning:
// each case reads them its own way, as a value, a limit or a status code. Pressures and
// temperatures in them are in kPa absolute and kelvin and are converted here, while `in` is
// already in engineering units. Only no_pressure_difference and regime_step look at q.
std::string cause(Quantity q, const Inputs &in, const Outcome &out) {
    switch (out.cause) {
    case Cause::gas_composition: {
        const FieldInfo &f = kFields[out.field];
        return format("%s %g%s is outside the range of %s (%g to %g%s)", f.name, out.a,
                      with_unit(f.unit).c_str(), method_title(out.method), out.b, out.c,
                      with_unit(f.unit).c_str());
    }
    case Cause::gas_characterization:
        // The slot a carries the status code as a double, and the casts recover the enumerator
        // that describe() takes.
        return format("%s cannot characterize the gas: %s", method_title(out.method),
                      describe(static_cast<GrossStatus>(static_cast<int>(out.a))));
    case Cause::gas_state:
        // A NaN in b means there is no definite pressure to name, so the text speaks of where the
        // answer would lie.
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
        // With a NaN in a there is no mean pressure to quote, and only the limit in b is shown.
        if (std::isnan(out.a))
            return format("the answer would put the mean pressure above the range of %s "
                          "for this gas (up to %g kPag)", method_title(out.method), kpag_from_abs(out.b));
        return format("the mean pressure %g kPag is above the range of %s for this gas "
                      "(up to %g kPag)", kpag_from_abs(out.a), method_title(out.method), kpag_from_abs(out.b));
    case Cause::no_pressure_difference: {
        std::string hint = pressure_hint(in);
        // Only a length may have a number to show; it arrives in stored units and is converted
        // before printing.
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
        // When b is 1, a is an upper bound on the Reynolds number and not its value, so the number
        // is printed with "below" in front.
        return format("the flow would be laminar (Reynolds number %s%g, below the 10 the turbulent "
                      "pipeline equation needs)", out.b == 1 ? "below " : "", out.a);
    case Cause::route_cannot_deliver:
        // The 0.1 in this text is kLowest in route_flow, the smallest flow tried before this cause
        // is given; the two must change together.
        return format("from %g kPag the route cannot deliver even 0.1 std m3/h at %g kPag", in[kPu],
                      in[kPd]);
    // The arguments are not in slot order: c goes before b.
    case Cause::choked: return explain_choke(out.a, out.c, out.b);
    case Cause::regime_step: {
        const FieldInfo &f = kFields[unknown_field(q)];
        // Ten digits keep the flow and the two sides of the step distinguishable. With plain %g,
        // 123456.7 and 123457.1 would both read 123457.
        return format("the flow of %.10g std m3/h lies in the step of the AGA transmission factor, "
                      "from the smooth-pipe to the rough-pipe law at the critical Reynolds number: "
                      "at %s %.10g %s the flow steps from %.10g to %.10g std m3/h, and no %s carries it",
                      in[kFlow], q == Quantity::diam ? "a diameter of" : "a length of",
                      to_engineering(q, out.a), f.unit, out.b, out.c, f.meaning);
    }
    case Cause::thermal_march: {
        // In this case a is the march's status, b the distance in metres, c the pressure, d the
        // temperature, and field holds an EosStatus instead of a field index.
        MarchStatus why = static_cast<MarchStatus>(static_cast<int>(out.a));
        std::string text = describe(why);
        if (why == MarchStatus::no_gas_state)
            text += std::string(" (") + describe(static_cast<EosStatus>(out.field)) + ")";
        // These two statuses come from the limits of the compressibility method, so its title is
        // put in front.
        if (why == MarchStatus::outside_range || why == MarchStatus::no_gas_state)
            text = std::string(method_title(out.method)) + ": " + text;
        // Without a distance there is no place to report. explain_route adds the segment's start
        // to b, but NaN plus a number stays NaN, so this test still holds for a route.
        if (std::isnan(out.b)) return "the pressure and temperature march: " + text;
        return format("the pressure and temperature march stops at km %g (%g kPag, %g degC): ",
                      km_from_metres(out.b), kpag_from_abs(out.c), celsius_from_kelvin(out.d)) + text;
    }
    case Cause::none:
        // A refusal without a cause: the answer does not fit in a double.
        return "the answer lies outside the range of double-precision numbers";
    // A Cause added without a case of its own ends here silently and reads "no answer".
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
    // cause() would call this the mean pressure of a line. Here the pressure is the one asked
    // about, taken from in[kPu].
    if (out.cause == Cause::gas_pressure)
        return format("no compressibility factor for this gas: the pressure %g kPag is outside the range "
                      "of %s for this gas (up to %g kPag)", in[kPu], method_title(out.method),
                      kpag_from_abs(out.b));
    return "no compressibility factor for this gas: " + cause(Quantity::pu, in, out);
}

std::string explain_route(Quantity q, const RouteInputs &route, const RouteOutcome &out,
                          const double *pressures) {
    if (out.cause.status == Status::ok) return std::string();
    // A refusal without a segment concerns the route as a whole and is worded from the shared
    // inputs.
    if (out.segment < 0) return explain(q, route.shared, out.cause);
    std::size_t i = static_cast<std::size_t>(out.segment);
    double start = 0;
    // Lengths are in km: with segments of 12, 8 and 15, index 2 starts at 20 and is reported as
    // "segment 3 (km 20 to 35)".
    for (std::size_t j = 0; j < i; ++j) start += route.leng[j];
    Inputs in = segment_inputs(route, i);
    // The segment was solved from the pressure at its own end of the march.
    // A thermal route marches every segment downstream, whatever it solves.
    bool upstream = q == Quantity::pu && out.cause.cause != Cause::thermal_march;
    Quantity segment_q = upstream ? Quantity::pu : Quantity::pd;
    // Validation refuses an input before the march has written any pressures, so they are read
    // only for other refusals.
    if (out.cause.status != Status::bad_input) {
        if (segment_q == Quantity::pd) in.value[kPu] = kpag_from_abs(pressures[i]);
        else in.value[kPd] = kpag_from_abs(pressures[i + 1]);
    }
    // A thermal march names where it stopped in the route's km.
    Outcome cause = out.cause;
    // The march counts metres from the start of its segment: a stop 3000 m into a segment starting
    // at km 20 becomes 23000 m and reads km 23. The change is made to a copy, leaving the caller's
    // outcome as it was.
    if (cause.cause == Cause::thermal_march) cause.b += metres_from_km(start);
    return format("segment %zu (km %g to %g): ", i + 1, start, start + route.leng[i])
           + explain(out.cause.status == Status::bad_input ? q : segment_q, in, cause);
}

std::string explain_route_state(const RouteInputs &route, const StatesOutcome &out) {
    if (out.cause.status == Status::ok) return std::string();
    std::size_t point = static_cast<std::size_t>(out.point);
    double km = 0;
    // Point 0 adds nothing and gives km 0; point n adds every length and gives the route's end.
    for (std::size_t j = 0; j < point; ++j) km += route.leng[j];
    const char *where = point == 0 ? " (the inlet)" : point == route.n ? " (the outlet)" : "";
    Inputs in = route.shared;
    // explain_z_factor prints in[kPu] for this cause, so the boundary's own pressure has to
    // replace the route's inlet pressure, or the message would quote the wrong one.
    in.value[kPu] = out.cause.cause == Cause::gas_pressure ? kpag_from_abs(out.cause.a) : in[kPu];
    return format("the gas at km %g%s: ", km, where) + explain_z_factor(in, out.cause);
}

std::string explain(Quantity q, const Inputs &in, const Outcome &out) {
    if (out.status == Status::ok) return std::string();
    // Bad input is split off first because its message names a field and its limits and needs
    // neither the unknown nor the case.
    if (out.status == Status::bad_input) return bad_input(out);
    return std::string("no ") + kFields[unknown_field(q)].meaning + " for this case: " + cause(q, in, out);
}

}  // namespace core
}  // namespace ductrix

// route.h - a line of many segments, solved end to end by marching the
// single-line solvers along it.
//
// Each segment is a uniform line of its own (length, diameter, elevation
// change, roughness, drag factor); everything else (gas, temperature, flow,
// accuracy, methods) is shared. The pressure at each segment boundary is the
// previous one carried through that segment by the core's sound solver, so
// every segment takes its Z and elevation term at its own mean pressure.
#ifndef DUCTRIX_CORE_ROUTE_H
#define DUCTRIX_CORE_ROUTE_H

#include <cstddef>

#include "case.h"
#include "line/sound.h"

namespace ductrix {
namespace core {

// One segment in stored units.
struct Segment {
    double leng;    // m
    double diam;    // m
    double deltah;  // m, end elevation minus start elevation
    double rough;   // m
    double dragf;   // drag factor
};

// The outcome of a march. On a refusal, `segment` is the segment that cannot
// be traversed (or -1 when the route as a whole has no answer) and `cause`
// the single-segment outcome that refused it.
struct RouteOutcome {
    Outcome cause;       // ok, or the refusal (its value: NaN)
    long segment = -1;   // failing segment, -1 for none
    double value = 0;    // the answer in stored units (kPa abs or std m3/h)
};

// Inputs: the shared case (its pu, flow, gas, temperature, accuracy; its own
// geometry is ignored), the segments in order, the methods.
// Outputs: the pressure at every boundary (kPa abs; n + 1 values, the first
// is pu), and the outcome; value = the outlet pressure. Marches downstream
// with the downstream solver of each segment. With Options::thermal, each
// segment's inlet temperature is the previous one's outlet temperature (the
// first: the shared case's) and temps (optional, n + 1 values, K) receives
// them; the options' soil_temp must be resolved (not NaN) so that every
// segment sees the same ground.
RouteOutcome march_pd(const Case &shared, const Segment *segments, std::size_t n, const Options &o,
                      double *pressures, double *temps = nullptr);

// The same upstream from pd with the upstream solver of each segment;
// value = the inlet pressure, pressures[0] the inlet, pressures[n] = pd.
// With Options::thermal the temperature is known only at the inlet: the
// inlet pressure is found by a bracketing root finder on march_pd instead.
RouteOutcome march_pu(const Case &shared, const Segment *segments, std::size_t n, const Options &o,
                      double *pressures, double *temps = nullptr);

// The flow (std m3/h) for which the march from pu ends at pd, by a
// bracketing root finder on the march; pressures hold that march.
RouteOutcome route_flow(const Case &shared, const Segment *segments, std::size_t n, const Options &o,
                        double *pressures, double *temps = nullptr);

// A route in engineering units: the shared case and, per segment, its
// length (km), diameter (mm), elevation change (m), roughness (um) and drag
// factor, as column arrays of n values.
struct RouteInputs {
    Inputs shared;
    const double *leng;
    const double *diam;
    const double *deltah;
    const double *rough;
    const double *dragf;
    std::size_t n;
};

// The shared case with segment i's geometry, in engineering units.
Inputs segment_inputs(const RouteInputs &route, std::size_t i);

// Inputs: the unknown (pd, pu or flow), the route, the methods, room for
// n + 1 pressures. Checks every segment's inputs as the single-line solve
// does (the first refusal wins, with its segment), then marches.
// Outputs: the answer in engineering units (value), the boundary pressures in
// kPa absolute, and the refusal with its segment when there is none.
// With Options::thermal, temps (optional, n + 1 values) receives the
// temperature at each boundary (K), and a soil_temp of NaN is the shared
// case's temperature.
RouteOutcome solve_route(Quantity q, const RouteInputs &route, const Options &o, double *pressures,
                         double *temps = nullptr);

// The state of the gas at one boundary.
struct PointState {
    double z;               // compressibility factor (0 outside the method's range)
    double density;         // kg/m3, p M / (Z R T) with M = sg times the molar mass of air;
                            // a composed gas's density by its own method
    double velocity;        // m/s, mean gas velocity in the given diameter
    bool fully_turbulent;   // the friction regime in the given diameter
};

// Inputs: the shared case (gas, temperature, flow), the pressure (kPa abs),
// the diameter (m), roughness (m) and drag factor of the segment there.
PointState point_state(const Case &shared, const Options &o, double press, double diam, double rough,
                       double dragf);

// The outcome of boundary_states: ok, or the refusal of the first boundary
// (`point`, 0 the inlet, n the outlet) whose state the compressibility
// method cannot give, as gas_z_factor refuses it (most often its pressure
// above the method's range: a segment's mean pressure can lie inside the
// range while the pressure at its end lies above it).
struct StatesOutcome {
    Outcome cause;
    long point = -1;
};

// Inputs: the route (its shared case with the flow of the march), the
// methods, the pressure at every boundary (n + 1 values, kPa abs). Outputs:
// the state at each boundary, with the segment that starts there (at the
// outlet, the segment that ends there), and the outcome: every state or none.
// temps (optional, n + 1 values, K): each boundary's own temperature (a
// thermal route's); without, the shared case's.
StatesOutcome boundary_states(const RouteInputs &route, const Options &o, const double *pressures,
                              PointState *states, const double *temps = nullptr);

}  // namespace core
}  // namespace ductrix

#endif

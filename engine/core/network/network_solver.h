// network_solver.h - the parts of the network solver (network.h) that its
// files share; not part of the core's interface. The model in stored units,
// then the steps of a solve, each declared under the file that defines it:
//   network_model.cpp      the model, its idle devices, a composed gas's volumes
//   network_checks.cpp     check_network: the inputs, islands, valves (network.h)
//   network_structure.cpp  the structure of the equations in the device states
//   network_devices.cpp    the devices' laws for the model's compressors, resistors
//   network_start.cpp      the first point and device states, the linear start
//   network_newton.cpp     Newton's method with the device states held
//   network_states.cpp     the settling of the device states between rounds
//   network_results.cpp    the flows of valve loops and the results
//   network.cpp            solve_network: the steps in order (network.h)
#ifndef DUCTRIX_CORE_NETWORK_SOLVER_H
#define DUCTRIX_CORE_NETWORK_SOLVER_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "case.h"
#include "flow/device_laws.h"
#include "flow/pipe_law.h"
#include "gas/composed_gas.h"
#include "line/sound.h"
#include "network/network.h"
#include "network/network_linear.h"

namespace ductrix {
namespace core {
namespace network_solver {

using network_linear::Jacobian;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Node balances must close to this share of the network's throughput.
const double kBalanceTolerance = 1e-9;
// A step may take a pressure down to this share of its value, no further.
const double kPressureFloorShare = 0.2;

// --- the model in stored units (network_model.cpp) ---------------------------

// A refusal of the network, naming the element (kind and index within its
// kind) it is about.
NetworkOutcome refuse(Status status, ElementKind kind, long element, const std::string &cause);

// `pipe`: a pipe solved in its pressure difference (move_to_differences):
// its flow an unknown, its law a row of its own, as a device's.
enum class DeviceKind { compressor, regulator, valve, resistor, pipe };

struct Device {
    DeviceKind kind;
    std::size_t index;  // within its kind (a pipe's: its index among the pipes)
    std::int64_t from, to;
};

struct Model {
    const NetworkInputs *in;
    Case gas;
    Options o;
    std::size_t n;
    std::vector<double> fixed;  // kPa abs, NaN: free
    std::vector<Case> pipes;    // each pipe's case: the gas with its geometry
    std::vector<PipeConstants> constants;  // and what its law needs of the geometry
    std::vector<Device> devices;
    std::vector<char> idle;     // per device: Newton holds its flow at zero (idle_devices)
    std::vector<long> unknown;  // unknown of each node, -1 when fixed
    std::vector<long> pipe_device;  // per pipe: its device where it is solved in its pressure
                                    // difference, else -1
    std::size_t free_nodes = 0;
    double pressure_scale = 1;  // kPa: the highest fixed pressure
    double standard_density;    // kg per std m3
};

// The model of a checked network in stored units (its devices in the order
// compressors, regulators, valves, resistors); `idle` is left to the caller
// (idle_devices).
Model build_model(const NetworkInputs &net, const Options &o);

// The kind of element a refusal names for a device.
ElementKind element_kind(DeviceKind k);

struct States {
    std::vector<std::int8_t> compressor, regulator;
    std::vector<AgaLaw> law;  // per pipe
    bool operator<(const States &s) const {
        return compressor != s.compressor ? compressor < s.compressor : regulator < s.regulator;
    }
};

struct Point {
    std::vector<double> p;  // every node, kPa abs
    std::vector<double> q;  // every device, std m3/h
};

// Nodes joined into groups; `join` tells whether the two were apart.
struct Groups {
    std::vector<std::size_t> parent;
    explicit Groups(std::size_t n) : parent(n) {
        for (std::size_t i = 0; i < n; ++i) parent[i] = i;
    }
    std::size_t find(std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    bool join(std::size_t a, std::size_t b) {
        a = find(a), b = find(b);
        if (a == b) return false;
        parent[a] = b;
        return true;
    }
};

// The devices in the order a cause names them: valves, regulators,
// compressors, resistors (a loop is named by the last of its devices, the
// one whose law the others defeat).
std::vector<std::size_t> devices_by_kind(const Model &m);

// Devices whose law Newton replaces by no flow: an open valve that closes a
// loop of open valves (through the fixed-pressure nodes, which are one
// pressure where they agree), whose flow round the loop the equations leave
// free (spread_valve_loops shares it among the loop's valves once solved),
// and a resistor whose ends open valves join (no pressure difference drives
// it). Called after check_network, which refuses open valves that join
// different fixed pressures.
std::vector<char> idle_devices(const Model &m);

// A gas given by its composition (aga8-detail, gerg-2008), characterized once
// for the whole network: the options with it (and the gas held in `held`),
// or the refusal of the composition.
NetworkOutcome compose_network_gas(const NetworkInputs &net, const Options &given, Options &o,
                                   std::unique_ptr<ComposedGas> &held);

// The network of a composed gas in the pipeline equation's units: its flows
// (std m3/h and std m3) count real standard cubic metres, the equations ideal
// ones (1 real = 1 / z_base ideal), so every given flow is divided by z_base
// and hhv (MJ per real standard m3) multiplied; sg, n2, co2 and hhv are
// derived from the composition. `store` holds the scaled copies.
struct ScaledNetwork {
    NetworkInputs net;
    std::vector<double> demand, setting, warm[4];
};

// Fills `s` with the scaled copy of `given` (see ScaledNetwork).
void scale_to_ideal_volumes(const NetworkInputs &given, const ComposedGas &gas, ScaledNetwork &s);

// The solution's flows back in real standard cubic metres.
void scale_to_real_volumes(const ComposedGas &gas, NetworkSolution &out);

// --- the devices' laws (network_devices.cpp) ---------------------------------

// The power of compressor k (flow/device_laws.h) at flow q (std m3/h) from
// suction ps to discharge pd (kPa abs).
CompressorPower compressor_power(const Model &m, std::size_t k, double q, double ps, double pd);

// Fuel gas (std m3/h) per kW of compressor k's shaft power.
double fuel_per_kw(const Model &m, std::size_t k);

// The pressure drop of resistor k (flow/device_laws.h) at flow q (std m3/h,
// signed) and inlet pressure p_inlet (kPa abs).
ResistorDrop resistor_drop(const Model &m, std::size_t k, double q, double p_inlet);

// --- the structure of the equations (network_structure.cpp) ------------------

// The structure of the equations in the present device states, before
// Newton meets it as a singular Jacobian: ok, or the device and the cause.
//  - A device that holds a pressure already held (by a fixed node, or by
//    another device through open valves and open regulators): two laws
//    for one pressure.
//  - A loop of devices whose laws leave their flows free (open valves,
//    regulators, compressors holding a pressure or a ratio): the flow round
//    the loop is undetermined, and the device's law is defeated (a
//    regulator whose inlet and outlet an open valve joins).
//  - A group of nodes that pipes, resistors and devices tying their two
//    pressures join, holding no pressure: its pressures are undetermined
//    (the suction side of a compressor at a discharge control fed by
//    injections alone).
NetworkOutcome check_structure(const Model &m, const States &s);

// --- the start (network_start.cpp) -------------------------------------------

// Every free node starts at the pressure of the nearest fixed node, carried
// through devices as their set points say (a regulator's outlet at most its
// set point, a compressor's discharge at its control); a warm start takes the
// given pressures and flows.
Point first_point(const Model &m);

// The states of the first round: every compressor at its control, every
// regulator active but wide open where its inlet starts below its set
// point. Of regulators on one outlet (the same node, or nodes open valves
// join), the one that gives the highest pressure there (its set point, or
// its inlet's where wide open) starts so, the others closed: their outlet
// stands above what they would give. Regulators that give one pressure on
// one outlet keep their states, for the structure check to refuse. A warm
// start's states replace these where given and where they fit the device
// (a compressor at a limit it has).
States first_states(const Model &m, const Point &x);

// A network of pipes alone from a flat start: the pressures of the pipes'
// turbulent law linearized in the squares of the pressures, solved as a
// linear network twice (the "linear theory" of pipe networks). From the flat
// start every pipe is at rest on its laminar law, whose conductance is
// orders of magnitude above the turbulent one at the answer's flows, and
// Newton spends several factorizations growing its steps; this start puts it
// near the answer's pressure drops with two. The first solve gives each pipe
// its turbulent conductance at one reference drop, which spreads the flows
// as the network's shape does; the second, each pipe's conductance at the
// flow the first gave it (Q ~ sqrt(dP^2) on the turbulent law, at most the
// laminar conductance, which holds near zero flow). Both solves use the
// symmetric factorization the Newton steps use, same pattern, analysed once.
// Leaves x as it was where a solve fails or gives a pressure that is not a
// number; a square below the floor share of the flat start's is raised to
// it (the Newton steps then find whether the demand can be met at all).
void linear_start(const Model &m, Jacobian &symmetric_part, Point &x);

// --- Newton's method (network_newton.cpp) ------------------------------------

// Kinds of equation row, for scaling and tolerances.
// `drop`: a pipe's law in its pressure difference (kPa), settled to the
// rounding of its end pressures.
enum class RowKind : std::int8_t { balance, pressure, flow, power, drop };

struct Evaluation {
    std::vector<double> residual;
    std::vector<RowKind> row;
    std::vector<Eigen::Triplet<double>> jacobian;
    std::vector<PipeFlow> pipes;
    double throughput = 0;  // std m3/h
    std::vector<double> rounding;  // per row: what rounding alone leaves in its residual
    bool valid = true;      // every Z defined
    long invalid_pipe = -1;
    // Room the evaluation works in, kept with it so that the Newton steps
    // of a solve allocate it once.
    std::vector<double> fixed_flow;  // per node: the flow leaving a fixed-pressure node
    std::vector<double> value;       // per unknown: its present value
};

// Each row's tolerance: balances and flows to a share of the throughput,
// pressures to the case's accuracy, power to a share of its limit.
double tolerance(const Model &m, const Evaluation &e, std::size_t row);

// The line search's trial point and its evaluation, kept for the whole
// solve (their buffers are the size of the network).
struct Trial {
    Point x;
    Evaluation e;
};

struct Round {
    bool converged = false;
    bool singular = false;
    int iterations = 0;
};

// Newton's method with the states held, from x, for at most `cap`
// iterations; x holds the last iterate.
// `symmetric`: the network may step by the symmetric factorization (pipes
// alone); cleared for the rest of the solve once its solve fails to settle
// on a fresh factorization (a Jacobian too far from symmetric), when
// `general` takes over.
Round newton(const Model &m, States &s, Point &x, Evaluation &e, Trial &trial, Jacobian &general,
             Jacobian &symmetric_part, bool &symmetric, int cap);

// The free node whose balance is off by more than kBalanceTolerance of the
// throughput at an answer Newton took as converged (a residual it may keep
// as the rounding of its terms), the worst; -1 where every balance closes.
long unbalanced_node(const Model &m, const Evaluation &e);

// Pipes whose flow, taken from their end pressures, rounds by more than a
// tenth of the balances' tolerance at x (e its evaluation): a drop below
// the rounding of those pressures, which leaves the balances of their ends
// to the rounding of their flows.
std::vector<std::size_t> unresolved_pipes(const Model &m, const Point &x, const Evaluation &e);

// Moves `pipes` to their pressure difference (flow/pipe_law.h, pipe_drop):
// each a device of kind `pipe` whose flow, an unknown starting at its flow
// at x, enters the balances exactly, and whose row is its law. The Jacobian's
// pattern changes: the caller starts its factorizations afresh.
void move_to_differences(Model &m, const std::vector<std::size_t> &pipes, const Evaluation &e, Point &x);

// --- the device states (network_states.cpp) ----------------------------------

// Checks every device's state against the answer; changes the state of the
// one most out of its state and returns true (`changed`: that device), or,
// where every state fits but a compressor cannot work, returns true with
// the refusal; false when every state fits. Where the change stops gas
// flowing backwards through a device, `stopped` takes it together with the
// stops every other device asks for (otherwise it is `s` as changed).
bool settle_states(const Model &m, States &s, const Point &x, const Evaluation &e, long &changed,
                   NetworkOutcome &refusal, States &stopped);

// A device whose new state leaves some pressure or flow undetermined: it
// could not stay as it was either. `structure`: the structure check's
// refusal in the new states, where it found what is undetermined.
NetworkOutcome state_change_refusal(const Model &m, const States &s, const Point &x, long changed,
                                    const NetworkOutcome &structure = NetworkOutcome());

// --- the results (network_results.cpp) ---------------------------------------

// Open valves in a loop share a flow the equations leave free (Newton gave
// it all to the valves before the loop's last, which carried nothing):
// spread it as the least flows that keep every balance, the share valves
// of one small resistance would take (halves for two side by side). The
// flows are differences of a potential on the nodes the valves join:
// L phi = B q, q' = B^T phi, with L the valves' graph Laplacian, the
// fixed-pressure nodes one node at zero, and one node of a loop without
// them held at zero.
void spread_valve_loops(const Model &m, Point &x);

// The results of the answer (x, s, e) in engineering units, node by node,
// device by device and pipe by pipe, with the totals.
NetworkOutcome fill_results(const Model &m, const Options &o, const States &s, const Point &x,
                            const Evaluation &e, int iterations, NetworkSolution &out);

}  // namespace network_solver
}  // namespace core
}  // namespace ductrix

#endif

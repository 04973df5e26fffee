// network.h - a gas network of pipes and devices meeting at nodes, solved for
// every node pressure and element flow by Newton's method on a sparse
// Jacobian.
//
// The model is plain column arrays in engineering units (kPag, std m3/h, km,
// mm, um, m), elements joined by node indices. Every pipe obeys the pipe law
// (flow/pipe_law.h); the devices have small laws of their own (a compressor's
// power and a resistor's drop, with kIsentropicExponent, in flow/device_laws.h):
//   compressor  discharge = ratio x suction, discharge = set point, or flow =
//               set point; at a limit (power, discharge, suction, ratio) the
//               limit replaces the control; gas never flows backwards (off:
//               no flow). Power W = m h / efficiency with the isentropic head
//               h = Z R T / M k / (k - 1) (r^((k - 1) / k) - 1), Z and k at
//               suction: k the compressor's kappa, else the gas's isentropic
//               exponent by AGA8 DETAIL or GERG-2008, else kIsentropicExponent
//               (the other methods know no heat capacities); fuel gas = W
//               fuel_rate / hhv, drawn at the suction node.
//   regulator   outlet = set point (active), wide open when the inlet is below
//               it (open), no flow rather than reverse flow (closed).
//   valve       open: no pressure difference; closed: no flow.
//   resistor    dp = zeta rho v^2 / 2 at inlet conditions.
// The network is isothermal at the case's temperature.
#ifndef DUCTRIX_CORE_NETWORK_H
#define DUCTRIX_CORE_NETWORK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "case.h"
#include "flow/device_laws.h"  // kIsentropicExponent
#include "line/sound.h"

namespace ductrix {
namespace core {

// The kinds of element a refusal can name, in the order the Python tables go.
enum class ElementKind : int { none = -1, node = 0, pipe, compressor, regulator, valve, resistor };

enum class CompressorControl : std::int8_t { ratio = 0, discharge = 1, flow = 2 };
enum class CompressorState : std::int8_t {
    control = 0, max_power, max_discharge, min_suction, max_ratio, off
};
enum class RegulatorState : std::int8_t { active = 0, open = 1, closed = 2 };

// A network in engineering units. Absent optional numbers are NaN; indices
// are 0-based node numbers.
struct NetworkInputs {
    Inputs gas;  // temp, eta, sg, n2, co2, hhv, accuracy, and rough, dragf as pipe defaults
    std::size_t nodes = 0;
    const double *elevation = nullptr;  // m
    const double *pressure = nullptr;   // kPag of a fixed-pressure node, NaN elsewhere
    const double *demand = nullptr;     // std m3/h withdrawn (negative: injected)
    const double *pmin = nullptr;       // kPag, NaN: none
    const double *pmax = nullptr;       // kPag, NaN: none

    std::size_t pipes = 0;
    const std::int64_t *pipe_from = nullptr, *pipe_to = nullptr;
    const double *pipe_leng = nullptr;   // km
    const double *pipe_diam = nullptr;   // mm
    const double *pipe_rough = nullptr;  // um
    const double *pipe_dragf = nullptr;

    std::size_t compressors = 0;
    const std::int64_t *compressor_from = nullptr, *compressor_to = nullptr;  // suction, discharge
    const std::int8_t *control = nullptr;      // CompressorControl
    const double *setting = nullptr;           // ratio, kPag or std m3/h
    const double *max_power = nullptr;         // kW, NaN: none
    const double *max_discharge = nullptr;     // kPag, NaN: none
    const double *min_suction = nullptr;       // kPag, NaN: none
    const double *max_ratio = nullptr;         // NaN: none
    const double *efficiency = nullptr;        // isentropic, (0, 1]
    const double *fuel_rate = nullptr;         // MJ of fuel per MJ of shaft work, >= 0
    const double *kappa = nullptr;             // isentropic exponent, > 1; NaN (or null for
                                               // all): the gas's at suction

    std::size_t regulators = 0;
    const std::int64_t *regulator_from = nullptr, *regulator_to = nullptr;
    const double *setpoint = nullptr;  // kPag at the outlet

    std::size_t valves = 0;
    const std::int64_t *valve_from = nullptr, *valve_to = nullptr;
    const std::int8_t *valve_open = nullptr;  // 1 open, 0 closed

    std::size_t resistors = 0;
    const std::int64_t *resistor_from = nullptr, *resistor_to = nullptr;
    const double *zeta = nullptr;           // drag factor
    const double *resistor_diam = nullptr;  // mm

    // A start (a previous solution): node pressures in kPag and device flows
    // in std m3/h, NaN where there is none; null: the flat start.
    const double *warm_pressure = nullptr;
    const double *warm_compressor_flow = nullptr;
    const double *warm_regulator_flow = nullptr;
    const double *warm_valve_flow = nullptr;
    const double *warm_resistor_flow = nullptr;
    // And the devices' states of that solution (CompressorState,
    // RegulatorState; -1 where there is none): Newton starts in them where
    // they fit (a limit the compressor has), null: the states of a flat start.
    const std::int8_t *warm_compressor_state = nullptr;
    const std::int8_t *warm_regulator_state = nullptr;
};

// The answer, in engineering units, one value per element of each kind.
struct NetworkSolution {
    std::vector<double> pressure, demand, z, density, violation;                       // nodes
    std::vector<double> pipe_flow, velocity_from, velocity_to, reynolds, pipe_dp;    // pipes
    std::vector<double> friction;  // pipes: the Darcy friction factor of the answer's flow
    std::vector<std::int8_t> regime;                                                 // Regime
    std::vector<double> compressor_flow, ratio, power, fuel, kappa;                  // compressors
    std::vector<std::int8_t> compressor_state;                                       // CompressorState
    std::vector<double> regulator_flow, regulator_dp;                                // regulators
    std::vector<std::int8_t> regulator_state;                                        // RegulatorState
    std::vector<double> valve_flow;                                                  // valves
    std::vector<double> resistor_flow, resistor_dp;                                  // resistors
    double supply = 0, total_demand = 0, total_fuel = 0;  // std m3/h
    double linepack = 0;                                  // std m3 in the pipes
    int iterations = 0;                                   // Newton iterations, all rounds
};

// A refusal: the status, the element it is about (kind and index, none for
// the network as a whole) and the cause in words (without the element's name,
// which the caller knows; other elements it speaks of are written "{valve
// 3}", kind and index, for the caller to write their names in).
struct NetworkOutcome {
    Status status = Status::ok;
    ElementKind kind = ElementKind::none;
    long element = -1;
    std::string cause;
};

// Inputs: the network, the methods. Outputs: ok, or the first input out of
// its range, a node index out of range, a pipe from a node to itself, or an
// island that cannot have an answer (no fixed-pressure node).
NetworkOutcome check_network(const NetworkInputs &net, const Options &o);

// Inputs: the network, the methods; the solution to fill. Checks the network,
// then solves it. Outputs: ok with the solution, or the refusal.
NetworkOutcome solve_network(const NetworkInputs &net, const Options &o, NetworkSolution &out);

}  // namespace core
}  // namespace ductrix

#endif

// network.cpp - checks, Newton's method on a sparse Jacobian (its linear
// algebra in network_linear.h), the settling of device states, and the
// results of a gas network.
//
// Unknowns: the pressure (kPa abs) of every node without a fixed pressure,
// then the flow (std m3/h) of every device (compressors, regulators, valves,
// resistors, in that order). Equations: the balance of every free node (flow
// out less flow in plus demand plus fuel drawn there, std m3/h), then one law
// per device in its present state. Pipe flows are explicit functions of
// their end pressures (pipe_law.h) and need no unknown of their own.
//
// Each Newton round holds the device states; between rounds each device's
// state is checked against its answer and changed where it is wrong, until no
// state changes. A set of states met before ends the loop (it would cycle).
#include "network/network.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <set>
#include <utility>

#include "fields.h"
#include "flow/pipe_law.h"
#include "gas/composed_gas.h"
#include "gas/gas.h"
#include "line/line_messages.h"
#include "messages.h"
#include "network/network_linear.h"
#include "network/network_messages.h"

namespace ductrix {
namespace core {

namespace {

using network_linear::Jacobian;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Newton iterations per round of device states, and rounds per solve.
const int kNewtonCap = 100;
// Newton iterations of a round that stops several backwards flows at once
// before it falls back on stopping one (a round takes about ten).
const int kStopsTogetherCap = 15;
const int kStateRoundCap = 200;
// Node balances must close to this share of the network's throughput.
const double kBalanceTolerance = 1e-9;
// Step halvings of the line search, and full steps allowed in a row where
// none of them lowers the merit.
const int kHalvings = 20;
const int kFullStepsInARow = 4;
// The largest share of the right-hand side a step leaves (far from the
// answer).
const double kLooseStepShare = 1e-2;
// A full step that leaves the merit below this share of what it was lets
// the next step keep the symmetric factorization.
const double kReuseBelow = 1e-2;
// A step whose linear residual (its norm) is below this share of the
// balance tolerance is refined no further: what it leaves in the next
// balances is a tenth of what they may keep.
const double kStepResidualShare = 0.1;
// A pressure below this share of the highest fixed one has vanished.
const double kVanishingShare = 1e-6;
// The throughput a network without flow is measured against, std m3/h.
const double kLeastThroughput = 1e-3;
// Units in the last place a residual may keep from the rounding of its terms:
// a few more than its terms' rounding leaves (a pipe's flow, from the
// difference of its ends' squared pressures, to one or two), since a short,
// wide pipe at a small flow has terms a thousand times its flow, and each
// unit kept there is a share of that flow left out of its node's balance.
const double kRoundingUnits = 16;
// A step may take a pressure down to this share of its value, no further.
const double kPressureFloorShare = 0.2;
// An AGA pipe whose law flips this often between its two turbulent laws
// while Newton iterates is held in the law it has (its answer is on the step).
const int kAgaFlipsToHold = 4;

NetworkOutcome refuse(Status status, ElementKind kind, long element, const std::string &cause) {
    NetworkOutcome out;
    out.status = status;
    out.kind = kind;
    out.element = element;
    out.cause = cause;
    return out;
}

// --- the model in stored units ----------------------------------------------

enum class DeviceKind { compressor, regulator, valve, resistor };

struct Device {
    DeviceKind kind;
    std::size_t index;  // within its kind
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
    std::size_t free_nodes = 0;
    double pressure_scale = 1;  // kPa: the highest fixed pressure
    double standard_density;    // kg per std m3
};

Model build_model(const NetworkInputs &net, const Options &o) {
    Model m;
    m.in = &net;
    m.gas = to_case(net.gas);
    m.o = o;
    m.n = net.nodes;
    m.fixed.resize(m.n);
    m.unknown.assign(m.n, -1);
    for (std::size_t i = 0; i < m.n; ++i) {
        m.fixed[i] = std::isnan(net.pressure[i]) ? kNaN : kpa_abs_from_gauge(net.pressure[i]);
        if (std::isnan(m.fixed[i])) m.unknown[i] = static_cast<long>(m.free_nodes++);
        else m.pressure_scale = std::max(m.pressure_scale, m.fixed[i]);
    }
    m.pipes.reserve(net.pipes);
    m.constants.reserve(net.pipes);
    for (std::size_t k = 0; k < net.pipes; ++k) {
        Case c = m.gas;
        c.leng = metres_from_km(net.pipe_leng[k]);
        c.diam = metres_from_mm(net.pipe_diam[k]);
        c.rough = metres_from_um(net.pipe_rough[k]);
        c.dragf = net.pipe_dragf[k];
        c.deltah = net.elevation[net.pipe_to[k]] - net.elevation[net.pipe_from[k]];
        m.pipes.push_back(c);
        m.constants.push_back(pipe_constants(c));
    }
    for (std::size_t k = 0; k < net.compressors; ++k)
        m.devices.push_back({DeviceKind::compressor, k, net.compressor_from[k], net.compressor_to[k]});
    for (std::size_t k = 0; k < net.regulators; ++k)
        m.devices.push_back({DeviceKind::regulator, k, net.regulator_from[k], net.regulator_to[k]});
    for (std::size_t k = 0; k < net.valves; ++k)
        m.devices.push_back({DeviceKind::valve, k, net.valve_from[k], net.valve_to[k]});
    for (std::size_t k = 0; k < net.resistors; ++k)
        m.devices.push_back({DeviceKind::resistor, k, net.resistor_from[k], net.resistor_to[k]});
    m.standard_density = gas_density(kStandardPressure, kStandardTemperature, m.gas.sg, 1);
    return m;
}

ElementKind element_kind(DeviceKind k) {
    switch (k) {
    case DeviceKind::compressor: return ElementKind::compressor;
    case DeviceKind::regulator: return ElementKind::regulator;
    case DeviceKind::valve: return ElementKind::valve;
    default: return ElementKind::resistor;
    }
}

// --- compressor power ------------------------------------------------------

struct Power {
    double kw;                   // shaft power, kW
    double dq, dsuction, ddischarge;  // its derivatives per std m3/h and per kPa
    double kappa;                // the isentropic exponent it was worked with
};

bool has_own_exponent(const Model &m, std::size_t k) { return m.in->kappa && !std::isnan(m.in->kappa[k]); }

// Whether the compressor takes the gas's isentropic exponent: it has none of
// its own, and the method knows the gas's heat capacities (AGA8 DETAIL,
// GERG-2008; NX-19, AGA8 GROSS and ideal give Z alone).
bool gas_exponent(const Model &m, std::size_t k) { return m.o.composed && !has_own_exponent(m, k); }

// The isentropic exponent at the suction pressure ps (kPa abs): the
// compressor's own, else the gas's, else kIsentropicExponent.
double isentropic_exponent(const Model &m, std::size_t k, double ps) {
    if (gas_exponent(m, k)) return composed_properties(*m.o.composed, m.gas.tabs, ps).kappa;
    return has_own_exponent(m, k) ? m.in->kappa[k] : kIsentropicExponent;
}

// W = m h / efficiency, m = q rho_std / 3600 kg/s, h = Z R T / M k / (k - 1)
// (r^((k - 1) / k) - 1) kJ/kg with Z and k at suction, R / M in kJ/(kg K).
Power compressor_power(const Model &m, std::size_t k, double q, double ps, double pd) {
    double kappa = isentropic_exponent(m, k, ps);
    double efficiency = m.in->efficiency[k];
    double z = compressibility(m.gas, m.o, ps);
    double dz = z_slope(m.gas, m.o, ps);
    double r_over_m = kGasConstant / (m.gas.sg * kMolarMassAir);  // kJ/(kg K)
    double ratio = pd / ps;
    double head_unit = r_over_m * m.gas.tabs * kappa / (kappa - 1);
    double lift = std::pow(ratio, (kappa - 1) / kappa) - 1;
    double head = z * head_unit * lift;
    double mass = q * m.standard_density / 3600;
    Power w;
    w.kappa = kappa;
    w.kw = mass * head / efficiency;
    double dhead_dratio = z * r_over_m * m.gas.tabs * std::pow(ratio, -1 / kappa);
    // A gas's exponent moves with the suction pressure: h = Z R T / M
    // (r^a - 1) / a with a = (k - 1) / k, and da/dk = 1 / k^2.
    double dhead_dsuction = dz * head_unit * lift;
    if (gas_exponent(m, k)) {
        double h = ps * 1e-6;
        double dkappa = (isentropic_exponent(m, k, ps + h) - kappa) / h;
        double a = (kappa - 1) / kappa, ra = std::pow(ratio, a);
        double dlift_da = (a * std::log(ratio) * ra - (ra - 1)) / (a * a);
        dhead_dsuction += z * r_over_m * m.gas.tabs * dlift_da * dkappa / (kappa * kappa);
    }
    w.dq = m.standard_density / 3600 * head / efficiency;
    w.dsuction = mass / efficiency * (dhead_dsuction + dhead_dratio * (-pd / (ps * ps)));
    w.ddischarge = mass / efficiency * dhead_dratio / ps;
    return w;
}

// Fuel gas (std m3/h) per kW of shaft power: kW x 3.6 = MJ/h of work, times
// the heat rate, over the heating value.
double fuel_per_kw(const Model &m, std::size_t k) { return 3.6 * m.in->fuel_rate[k] / m.gas.hhv; }

// --- resistor law ----------------------------------------------------------

// dp = zeta rho v^2 / 2 at inlet conditions = zeta mdot^2 / (2 rho_in A^2) Pa,
// signed as the flow; in kPa, with its derivatives.
struct ResistorDrop {
    double dp, dq, dinlet;  // kPa; per std m3/h; per kPa of the inlet pressure
};
ResistorDrop resistor_drop(const Model &m, std::size_t k, double q, double p_inlet) {
    double diam = metres_from_mm(m.in->resistor_diam[k]);
    double area = 3.14159265358979323846 / 4 * diam * diam;
    double z = compressibility(m.gas, m.o, p_inlet);
    double rho = gas_density(p_inlet, m.gas.tabs, m.gas.sg, z);
    double drho = rho / p_inlet - rho * z_slope(m.gas, m.o, p_inlet) / z;
    double mass = q * m.standard_density / 3600;
    double c = m.in->zeta[k] / (2 * area * area) / 1000;
    ResistorDrop d;
    d.dp = c * mass * std::fabs(mass) / rho;
    d.dq = c * 2 * std::fabs(mass) * m.standard_density / 3600 / rho;
    d.dinlet = -d.dp / rho * drho;
    return d;
}

// --- states ------------------------------------------------------------------

struct States {
    std::vector<std::int8_t> compressor, regulator;
    std::vector<AgaLaw> law;  // per pipe
    bool operator<(const States &s) const {
        return compressor != s.compressor ? compressor < s.compressor : regulator < s.regulator;
    }
};

// --- structure -------------------------------------------------------------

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
std::vector<std::size_t> devices_by_kind(const Model &m) {
    std::vector<std::size_t> order;
    for (DeviceKind kind : {DeviceKind::valve, DeviceKind::regulator, DeviceKind::compressor, DeviceKind::resistor})
        for (std::size_t d = 0; d < m.devices.size(); ++d)
            if (m.devices[d].kind == kind) order.push_back(d);
    return order;
}

// Devices whose law Newton replaces by no flow: an open valve that closes a
// loop of open valves (through the fixed-pressure nodes, which are one
// pressure where they agree), whose flow round the loop the equations leave
// free (spread_valve_loops shares it among the loop's valves once solved),
// and a resistor whose ends open valves join (no pressure difference drives
// it). Called after check_network, which refuses open valves that join
// different fixed pressures.
std::vector<char> idle_devices(const Model &m) {
    std::vector<char> idle(m.devices.size(), 0);
    Groups joined(m.n + 1);
    for (std::size_t i = 0; i < m.n; ++i)
        if (m.unknown[i] < 0) joined.join(i, m.n);
    for (std::size_t d : devices_by_kind(m)) {
        const Device &dev = m.devices[d];
        if (dev.kind == DeviceKind::valve && m.in->valve_open[dev.index])
            idle[d] = !joined.join(static_cast<std::size_t>(dev.from), static_cast<std::size_t>(dev.to));
    }
    Groups valves(m.n);
    for (const Device &dev : m.devices)
        if (dev.kind == DeviceKind::valve && m.in->valve_open[dev.index])
            valves.join(static_cast<std::size_t>(dev.from), static_cast<std::size_t>(dev.to));
    for (std::size_t d = 0; d < m.devices.size(); ++d)
        if (m.devices[d].kind == DeviceKind::resistor)
            idle[d] = valves.find(static_cast<std::size_t>(m.devices[d].from))
                      == valves.find(static_cast<std::size_t>(m.devices[d].to));
    return idle;
}

// What a device's law in its present state does to the structure of the
// equations: `free_flow`, the law leaves its own flow free (the balances
// settle it); `tie`, it ties the pressures of its ends to each other (a
// law of both); `holds`, the end whose pressure it holds (-1 none, 0 from,
// 1 to).
struct Role {
    bool free_flow = false, tie = false;
    int holds = -1;
};

Role device_role(const Model &m, const States &s, std::size_t d) {
    const Device &dev = m.devices[d];
    std::size_t k = dev.index;
    Role r;
    if (m.idle[d]) return r;
    switch (dev.kind) {
    case DeviceKind::valve: r.free_flow = r.tie = m.in->valve_open[k] != 0; break;
    case DeviceKind::resistor: r.tie = true; break;
    case DeviceKind::regulator: {
        auto state = static_cast<RegulatorState>(s.regulator[k]);
        r.free_flow = state != RegulatorState::closed;
        r.tie = state == RegulatorState::open;
        if (state == RegulatorState::active) r.holds = 1;
        break;
    }
    case DeviceKind::compressor: {
        auto state = static_cast<CompressorState>(s.compressor[k]);
        auto control = static_cast<CompressorControl>(m.in->control[k]);
        bool at_control = state == CompressorState::control;
        bool ratio = state == CompressorState::max_ratio || (at_control && control == CompressorControl::ratio);
        bool discharge =
            state == CompressorState::max_discharge || (at_control && control == CompressorControl::discharge);
        bool suction = state == CompressorState::min_suction;
        r.free_flow = ratio || discharge || suction;
        r.tie = ratio || state == CompressorState::max_power;
        r.holds = discharge ? 1 : suction ? 0 : -1;
        break;
    }
    }
    return r;
}

// The links of a forest of nodes (the fixed-pressure nodes hang from the
// node `ground`), each the device that made it (-1: a fixed node's link to
// ground), and the path between two of its nodes.
struct Forest {
    std::vector<std::vector<std::pair<std::size_t, long>>> links;
    explicit Forest(std::size_t nodes) : links(nodes) {}
    void add(std::size_t a, std::size_t b, long device) {
        links[a].push_back({b, device});
        links[b].push_back({a, device});
    }
    // The nodes from a to b, a first; empty where they are apart.
    std::vector<std::size_t> path(std::size_t a, std::size_t b) const {
        std::vector<long> back(links.size(), -1);
        std::deque<std::size_t> queue{a};
        back[a] = static_cast<long>(a);
        while (!queue.empty() && back[b] < 0) {
            std::size_t i = queue.front();
            queue.pop_front();
            for (const auto &link : links[i])
                if (back[link.first] < 0) back[link.first] = static_cast<long>(i), queue.push_back(link.first);
        }
        std::vector<std::size_t> nodes;
        if (back[b] < 0) return nodes;
        for (std::size_t i = b; i != a; i = static_cast<std::size_t>(back[i])) nodes.push_back(i);
        nodes.push_back(a);
        std::reverse(nodes.begin(), nodes.end());
        return nodes;
    }
    long device(std::size_t a, std::size_t b) const {
        for (const auto &link : links[a])
            if (link.first == b) return link.second;
        return -1;
    }
};

ElementRef device_ref(const Model &m, long d) {
    return {element_kind(m.devices[d].kind), static_cast<long>(m.devices[d].index)};
}

// The way from a device's end through the forest to ground: the devices
// along it and what holds it (a fixed node, or the device whose link to
// ground it is).
HeldSide side_to_ground(const Model &m, const Forest &forest, std::size_t end) {
    HeldSide side;
    std::vector<std::size_t> nodes = forest.path(end, m.n);
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        long d = forest.device(nodes[i], nodes[i + 1]);
        if (nodes[i + 1] != m.n) side.through.push_back(device_ref(m, d));
        else side.holder = d >= 0 ? device_ref(m, d) : ElementRef{ElementKind::node, static_cast<long>(nodes[i])};
    }
    return side;
}

// The device d whose law would close a loop of the forest from its end `a`
// to `b` (its other end, or ground where it holds `a`): the devices that
// join its ends, or the way each end is held already.
NetworkOutcome loop_cause(const Model &m, const States &s, const Forest &forest, std::size_t d, std::size_t a,
                          std::size_t b) {
    const Device &dev = m.devices[d];
    DeviceLoop loop;
    loop.kind = element_kind(dev.kind);
    if (dev.kind == DeviceKind::compressor) {
        loop.state = s.compressor[dev.index];
        loop.control = m.in->control[dev.index];
    }
    loop.first_end = a == static_cast<std::size_t>(dev.from) ? 0 : 1;
    std::vector<std::size_t> nodes = forest.path(a, b);
    if (b == m.n || std::find(nodes.begin(), nodes.end(), m.n) != nodes.end()) {
        loop.first = side_to_ground(m, forest, a);
        if (b != m.n) loop.second = side_to_ground(m, forest, b);
    } else {
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i)
            loop.joined.push_back(device_ref(m, forest.device(nodes[i], nodes[i + 1])));
    }
    return refuse(Status::no_solution, loop.kind, static_cast<long>(dev.index), explain_device_loop(loop));
}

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
NetworkOutcome check_structure(const Model &m, const States &s) {
    std::vector<std::size_t> order = devices_by_kind(m);
    std::vector<Role> roles(m.devices.size());
    for (std::size_t d = 0; d < m.devices.size(); ++d) roles[d] = device_role(m, s, d);
    auto from = [&](std::size_t d) { return static_cast<std::size_t>(m.devices[d].from); };
    auto to = [&](std::size_t d) { return static_cast<std::size_t>(m.devices[d].to); };
    // The first device whose link closes a loop, with each device that
    // leaves its flow free as the link `ends` gives it, between the n nodes
    // and ground (n), to which every fixed node is linked.
    auto first_loop = [&](auto ends) {
        Groups groups(m.n + 1);
        Forest forest(m.n + 1);
        for (std::size_t i = 0; i < m.n; ++i)
            if (m.unknown[i] < 0) groups.join(i, m.n), forest.add(i, m.n, -1);
        for (std::size_t d : order) {
            if (!roles[d].free_flow) continue;
            std::pair<std::size_t, std::size_t> link = ends(d);
            if (!groups.join(link.first, link.second))
                return loop_cause(m, s, forest, d, link.first, link.second);
            forest.add(link.first, link.second, static_cast<long>(d));
        }
        return NetworkOutcome();
    };
    // Pressures held twice: every law of pressures alone as a link, each
    // held end linked to ground.
    NetworkOutcome twice = first_loop([&](std::size_t d) {
        return std::make_pair(roles[d].holds == 1 ? to(d) : from(d), roles[d].holds < 0 ? to(d) : m.n);
    });
    if (twice.status != Status::ok) return twice;
    // Flows left free round a loop.
    NetworkOutcome free_loop = first_loop([&](std::size_t d) { return std::make_pair(from(d), to(d)); });
    if (free_loop.status != Status::ok) return free_loop;
    // Groups of tied pressures that hold none.
    Groups tied(m.n);
    const NetworkInputs &net = *m.in;
    for (std::size_t k = 0; k < net.pipes; ++k)
        tied.join(static_cast<std::size_t>(net.pipe_from[k]), static_cast<std::size_t>(net.pipe_to[k]));
    for (std::size_t d = 0; d < m.devices.size(); ++d)
        if (roles[d].tie) tied.join(from(d), to(d));
    std::vector<char> held(m.n, 0);
    for (std::size_t i = 0; i < m.n; ++i)
        if (m.unknown[i] < 0) held[tied.find(i)] = 1;
    for (std::size_t d = 0; d < m.devices.size(); ++d)
        if (roles[d].holds >= 0) held[tied.find(roles[d].holds ? to(d) : from(d))] = 1;
    for (std::size_t d : order) {
        DeviceKind kind = m.devices[d].kind;
        if (roles[d].tie || (kind != DeviceKind::compressor && kind != DeviceKind::regulator)) continue;
        for (int end = 0; end < 2; ++end) {
            std::size_t node = end ? to(d) : from(d);
            if (held[tied.find(node)]) continue;
            std::size_t members = 0;
            for (std::size_t i = 0; i < m.n; ++i) members += tied.find(i) == tied.find(node);
            const Device &dev = m.devices[d];
            return refuse(Status::no_solution, element_kind(dev.kind), static_cast<long>(dev.index),
                          explain_undetermined_end(element_kind(dev.kind), end, members));
        }
    }
    for (std::size_t i = 0; i < m.n; ++i)
        if (!held[tied.find(i)])
            return refuse(Status::no_solution, ElementKind::node, static_cast<long>(i),
                          explain(NetworkFault::pressure_undetermined));
    return NetworkOutcome();
}

// --- evaluation ------------------------------------------------------------

// Kinds of equation row, for scaling and tolerances.
enum class RowKind : std::int8_t { balance, pressure, flow, power };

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

struct Point {
    std::vector<double> p;  // every node, kPa abs
    std::vector<double> q;  // every device, std m3/h
};

// `secant`: pipes whose Jacobian entries take the slope of the secant through
// zero flow instead of the law's own (null: none).
void evaluate(const Model &m, const States &s, const Point &x, Evaluation &e,
              const std::vector<char> *secant = nullptr) {
    const NetworkInputs &net = *m.in;
    std::size_t rows = m.free_nodes + m.devices.size();
    e.residual.assign(rows, 0.0);
    e.row.assign(rows, RowKind::balance);
    e.jacobian.clear();
    e.jacobian.reserve(4 * net.pipes + 8 * m.devices.size());  // the most entries a pipe and a device emit
    e.pipes.resize(net.pipes);
    e.valid = true;
    e.invalid_pipe = -1;
    double moved = 0;
    for (std::size_t i = 0; i < m.n; ++i)
        if (m.unknown[i] >= 0) {
            e.residual[m.unknown[i]] = net.demand[i];
            moved += std::fabs(net.demand[i]);
        }
    auto add = [&](std::int64_t node, long col, double v) {
        long row = m.unknown[node];
        if (row >= 0 && col >= 0) e.jacobian.emplace_back(row, col, v);
    };
    std::vector<double> &fixed_flow = e.fixed_flow;
    fixed_flow.assign(m.n, 0.0);
    for (std::size_t k = 0; k < net.pipes; ++k) {
        std::int64_t a = net.pipe_from[k], b = net.pipe_to[k];
        PipeFlow f = pipe_flow(m.pipes[k], m.constants[k], m.o, x.p[a], x.p[b], s.law[k]);
        e.pipes[k] = f;
        if (!(f.z > 0)) {
            if (e.valid) e.invalid_pipe = static_cast<long>(k);
            e.valid = false;
            continue;
        }
        if (m.unknown[a] >= 0) e.residual[m.unknown[a]] += f.flow; else fixed_flow[a] += f.flow;
        if (m.unknown[b] >= 0) e.residual[m.unknown[b]] -= f.flow; else fixed_flow[b] -= f.flow;
        double slope = secant && (*secant)[k] ? f.secant_ratio : 1;
        add(a, m.unknown[a], slope * f.dflow_dpu);
        add(a, m.unknown[b], slope * f.dflow_dpd);
        add(b, m.unknown[a], -slope * f.dflow_dpu);
        add(b, m.unknown[b], -slope * f.dflow_dpd);
    }
    for (std::size_t d = 0; d < m.devices.size(); ++d) {
        const Device &dev = m.devices[d];
        long row = static_cast<long>(m.free_nodes + d);
        long col = row;  // the device's own flow
        long ca = m.unknown[dev.from], cb = m.unknown[dev.to];
        double q = x.q[d], pa = x.p[dev.from], pb = x.p[dev.to];
        // The flow leaves `from` and enters `to`.
        if (ca >= 0) e.residual[ca] += q; else fixed_flow[dev.from] += q;
        if (cb >= 0) e.residual[cb] -= q; else fixed_flow[dev.to] -= q;
        add(dev.from, col, 1);
        add(dev.to, col, -1);
        // The law's row, with every entry of its fixed pattern.
        double ja = 0, jb = 0, jq = 0, r = 0;
        RowKind kind = RowKind::pressure;
        std::size_t k = dev.index;
        if (m.idle[d]) {
            r = q, jq = 1, kind = RowKind::flow;
        } else switch (dev.kind) {
        case DeviceKind::compressor: {
            Power w = compressor_power(m, k, q, pa, pb);
            auto state = static_cast<CompressorState>(s.compressor[k]);
            auto control = static_cast<CompressorControl>(net.control[k]);
            if (state == CompressorState::control && control == CompressorControl::ratio) {
                r = pb - net.setting[k] * pa, ja = -net.setting[k], jb = 1;
            } else if (state == CompressorState::control && control == CompressorControl::discharge) {
                r = pb - kpa_abs_from_gauge(net.setting[k]), jb = 1;
            } else if (state == CompressorState::control) {
                r = q - net.setting[k], jq = 1, kind = RowKind::flow;
            } else if (state == CompressorState::max_ratio) {
                r = pb - net.max_ratio[k] * pa, ja = -net.max_ratio[k], jb = 1;
            } else if (state == CompressorState::max_discharge) {
                r = pb - kpa_abs_from_gauge(net.max_discharge[k]), jb = 1;
            } else if (state == CompressorState::min_suction) {
                r = pa - kpa_abs_from_gauge(net.min_suction[k]), ja = 1;
            } else if (state == CompressorState::max_power) {
                r = w.kw - net.max_power[k], ja = w.dsuction, jb = w.ddischarge, jq = w.dq, kind = RowKind::power;
            } else {  // off
                r = q, jq = 1, kind = RowKind::flow;
            }
            // Fuel gas drawn at the suction node while the compressor runs.
            if (s.compressor[k] != static_cast<std::int8_t>(CompressorState::off)) {
                double per_kw = fuel_per_kw(m, k);
                double fuel = w.kw * per_kw;
                if (ca >= 0) e.residual[ca] += fuel; else fixed_flow[dev.from] += fuel;
                moved += std::fabs(fuel);
                add(dev.from, ca, w.dsuction * per_kw);
                add(dev.from, cb, w.ddischarge * per_kw);
                add(dev.from, col, w.dq * per_kw);
            } else {
                add(dev.from, ca, 0);
                add(dev.from, cb, 0);
                add(dev.from, col, 0);
            }
            break;
        }
        case DeviceKind::regulator: {
            auto state = static_cast<RegulatorState>(s.regulator[k]);
            if (state == RegulatorState::active) r = pb - kpa_abs_from_gauge(net.setpoint[k]), jb = 1;
            else if (state == RegulatorState::open) r = pa - pb, ja = 1, jb = -1;
            else r = q, jq = 1, kind = RowKind::flow;
            break;
        }
        case DeviceKind::valve:
            if (net.valve_open[k]) r = pa - pb, ja = 1, jb = -1;
            else r = q, jq = 1, kind = RowKind::flow;
            break;
        case DeviceKind::resistor: {
            bool forward = q >= 0;
            ResistorDrop drop = resistor_drop(m, k, q, forward ? pa : pb);
            r = pa - pb - drop.dp, ja = 1, jb = -1, jq = -drop.dq;
            if (forward) ja -= drop.dinlet; else jb -= drop.dinlet;
            // At rest the law's slope vanishes (dp ~ q |q|) and would leave
            // the flow to the other laws; the step takes the secant through
            // zero to the flow the present pressure difference (at least the
            // accuracy) would drive, which splits a flow among resistors
            // side by side as their laws do.
            if (q == 0) {
                ResistorDrop unit = resistor_drop(m, k, 1, forward ? pa : pb);
                jq = -std::sqrt(unit.dp * std::max(std::fabs(pa - pb), m.gas.accuracy));
            }
            break;
        }
        }
        e.residual[row] = r;
        e.row[row] = kind;
        if (ca >= 0) e.jacobian.emplace_back(row, ca, ja);
        if (cb >= 0) e.jacobian.emplace_back(row, cb, jb);
        e.jacobian.emplace_back(row, col, jq);
    }
    for (std::size_t i = 0; i < m.n; ++i)
        if (m.unknown[i] < 0) moved += std::fabs(fixed_flow[i] + net.demand[i]);
    e.throughput = std::max(moved / 2, kLeastThroughput);
    // A residual cannot be settled more closely than the rounding of the
    // terms it is made of: |dF/dx| |x| each, to a few hundred units in the
    // last place (a still pipe between two high pressures, pu^2 - pd^2).
    std::vector<double> &value = e.value;
    value.resize(rows);
    for (std::size_t i = 0; i < m.n; ++i)
        if (m.unknown[i] >= 0) value[m.unknown[i]] = x.p[i];
    for (std::size_t d = 0; d < m.devices.size(); ++d) value[m.free_nodes + d] = x.q[d];
    e.rounding.assign(rows, 0.0);
    for (const auto &t : e.jacobian) e.rounding[t.row()] += std::fabs(t.value() * value[t.col()]);
    for (double &r : e.rounding) r *= kRoundingUnits * std::numeric_limits<double>::epsilon();
}

// Each row's tolerance: balances and flows to a share of the throughput,
// pressures to the case's accuracy, power to a share of its limit.
double tolerance(const Model &m, const Evaluation &e, std::size_t row) {
    switch (e.row[row]) {
    case RowKind::balance:
    case RowKind::flow: return std::max(kBalanceTolerance * e.throughput, e.rounding[row]);
    case RowKind::pressure: return std::max(m.gas.accuracy, e.rounding[row]);
    default: {
        std::size_t k = m.devices[row - m.free_nodes].index;
        return kBalanceTolerance * m.in->max_power[k];
    }
    }
}

bool converged(const Model &m, const Evaluation &e) {
    if (!e.valid) return false;
    for (std::size_t i = 0; i < e.residual.size(); ++i)
        if (!(std::fabs(e.residual[i]) <= tolerance(m, e, i))) return false;
    return true;
}

// Sum of squared residuals, each over its scale: flows over `flow_scale`
// (held for a whole round: a scale that followed the flows would make the
// merit blind to flows that all shrink towards zero together).
double merit(const Model &m, const Evaluation &e, double flow_scale) {
    if (!e.valid) return HUGE_VAL;
    double sum = 0;
    for (std::size_t i = 0; i < e.residual.size(); ++i) {
        double scale;
        switch (e.row[i]) {
        case RowKind::pressure: scale = m.pressure_scale; break;
        case RowKind::power: scale = m.in->max_power[m.devices[i - m.free_nodes].index]; break;
        default: scale = flow_scale;
        }
        double r = e.residual[i] / scale;
        sum += r * r;
    }
    return std::isfinite(sum) ? sum : HUGE_VAL;
}

// x + alpha dx; with `squared`, dx moves the squares of the pressures.
void apply(const Model &m, const Point &x, const Eigen::VectorXd &dx, double alpha, bool squared, Point &out) {
    out = x;
    for (std::size_t i = 0; i < m.n; ++i) {
        long u = m.unknown[i];
        if (u < 0) continue;
        out.p[i] = squared ? std::sqrt(x.p[i] * x.p[i] + alpha * dx[u]) : x.p[i] + alpha * dx[u];
    }
    for (std::size_t d = 0; d < m.devices.size(); ++d) out.q[d] = x.q[d] + alpha * dx[m.free_nodes + d];
}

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
             Jacobian &symmetric_part, bool &symmetric, int cap) {
    Round round;
    std::size_t size = m.free_nodes + m.devices.size();
    if (size == 0) {
        evaluate(m, s, x, e);
        round.converged = e.valid;
        return round;
    }
    std::vector<int> flips(m.pipes.size(), 0);
    // Pipes whose flow changed direction in the last step: near zero flow
    // the square-root law's tangent sends Newton across zero and back; for
    // the next step the secant through zero, which does not overshoot.
    std::vector<char> secant(m.pipes.size(), 0);
    std::vector<Regime> last(m.pipes.size(), Regime::laminar);
    evaluate(m, s, x, e);
    for (std::size_t k = 0; k < m.pipes.size(); ++k) last[k] = e.pipes[k].regime;
    const double flow_scale = e.throughput;
    // Pipes alone: steps in the squares of the pressures, by the symmetric
    // factorization.
    std::vector<double> twice_pressure(symmetric ? size : 0);
    int stalled = 0;  // full steps taken in a row without a fall of the merit
    double last_norm = 0;  // of the last step's right-hand side
    // Keep the last symmetric factorization for this step: the linear
    // start's for the first, an earlier step's while Newton converges; a
    // fresh one where the solve on it does not settle.
    bool reuse = true;
    for (int it = 0; it < cap; ++it) {
        if (converged(m, e)) {
            round.converged = true;
            return round;
        }
        if (!e.valid) return round;
        Eigen::VectorXd rhs(static_cast<long>(size));
        for (std::size_t i = 0; i < size; ++i) rhs[i] = -e.residual[i];
        Eigen::VectorXd dx;
        bool squared = symmetric;
        if (squared) {
            for (std::size_t i = 0; i < m.n; ++i)
                if (m.unknown[i] >= 0) twice_pressure[m.unknown[i]] = 2 * x.p[i];
            bool settled = false;
            double enough = kStepResidualShare * kBalanceTolerance * e.throughput;
            // Inexact Newton (Eisenstat and Walker's second choice): the
            // share of the right-hand side the step may leave follows the
            // square of the residual's last fall, the error Newton's own
            // convergence leaves, so the steps stay as good as exact ones.
            double norm = rhs.norm();
            double share = last_norm > 0 ? std::min(kLooseStepShare, 0.9 * (norm / last_norm) * (norm / last_norm))
                                         : kLooseStepShare;
            last_norm = norm;
            bool kept = reuse && symmetric_part.factored;
            if (!symmetric_part.factorize_symmetric(e.jacobian, size, twice_pressure, kept)) {
                round.singular = true;
                return round;
            }
            dx = symmetric_part.solve_step(rhs, share, enough, settled);
            if (!settled && kept) {
                // The kept factorization no longer serves: a fresh one.
                if (!symmetric_part.factorize_symmetric(e.jacobian, size, twice_pressure, false)) {
                    round.singular = true;
                    return round;
                }
                dx = symmetric_part.solve_step(rhs, share, enough, settled);
            }
            if (!settled) symmetric = squared = false;
        }
        if (!squared) {
            if (!general.factorize(e.jacobian, size)) {
                round.singular = true;
                return round;
            }
            dx = general.lu.solve(rhs);
        }
        ++round.iterations;
        // No pressure may fall below a share of its value in one step.
        double alpha = 1;
        for (std::size_t i = 0; i < m.n; ++i) {
            long u = m.unknown[i];
            if (u < 0 || !(dx[u] < 0)) continue;
            double room = squared ? (1 - kPressureFloorShare * kPressureFloorShare) * x.p[i] * x.p[i]
                                  : (1 - kPressureFloorShare) * x.p[i];
            alpha = std::min(alpha, room / -dx[u]);
        }
        if (!std::isfinite(alpha) || !dx.allFinite()) {
            round.singular = true;
            return round;
        }
        double base = merit(m, e, flow_scale);
        // Backtrack until the merit falls enough; where only a sliver of the
        // step makes it fall (a valley of the merit that holds no root, common
        // where a flow reverses), take the full step instead, a few times in a row at
        // most, so that Newton can leave the valley.
        bool accepted = false;
        double full = alpha;
        for (int halving = 0; halving < kHalvings; ++halving, alpha /= 2) {
            apply(m, x, dx, alpha, squared, trial.x);
            evaluate(m, s, trial.x, trial.e, &secant);
            if (merit(m, trial.e, flow_scale) <= (1 - 1e-4 * alpha) * base) {
                accepted = true;
                break;
            }
        }
        // A step cut to a sliver counts as none.
        bool crawling = !accepted || alpha < full / 64;
        if (!crawling) stalled = 0;
        if (crawling && stalled < kFullStepsInARow) {
            // The longest step whose every pipe has a Z (a step may leave the
            // method's range where the answer does not).
            alpha = full;
            accepted = false;
            for (int halving = 0; halving < kHalvings; ++halving) {
                apply(m, x, dx, alpha, squared, trial.x);
                evaluate(m, s, trial.x, trial.e, &secant);
                accepted = merit(m, trial.e, flow_scale) < HUGE_VAL;
                if (accepted) break;
                alpha /= 2;
            }
            ++stalled;
        }
        if (!accepted) return round;
        // A pressure driven to nothing: the demand beyond it cannot be met
        // (the caller names the node).
        for (std::size_t i = 0; i < m.n; ++i)
            if (trial.x.p[i] < kVanishingShare * m.pressure_scale) return round;
        // A full step that cut the merit well: Newton converging, where the
        // next step may keep this factorization.
        reuse = alpha == 1 && merit(m, trial.e, flow_scale) < base * kReuseBelow;
        for (std::size_t k = 0; k < m.pipes.size(); ++k)
            secant[k] = (trial.e.pipes[k].flow > 0 && e.pipes[k].flow < 0)
                        || (trial.e.pipes[k].flow < 0 && e.pipes[k].flow > 0);
        std::swap(x, trial.x);
        std::swap(e, trial.e);
        // Hold an AGA pipe that keeps flipping between its laws.
        for (std::size_t k = 0; k < m.pipes.size(); ++k) {
            Regime now = e.pipes[k].regime;
            bool turbulent_flip = (now == Regime::partially_turbulent && last[k] == Regime::fully_turbulent)
                                  || (now == Regime::fully_turbulent && last[k] == Regime::partially_turbulent);
            if (turbulent_flip && ++flips[k] >= kAgaFlipsToHold && s.law[k] == AgaLaw::by_rule)
                s.law[k] = now == Regime::fully_turbulent ? AgaLaw::fully_turbulent : AgaLaw::partially_turbulent;
            last[k] = now;
        }
    }
    round.converged = converged(m, e);
    return round;
}

// --- device states ---------------------------------------------------------

// Checks every device's state against the answer; changes the state of the
// one most out of its state and returns true (`changed`: that device), or,
// where every state fits but a compressor cannot work, returns true with
// the refusal; false when every state fits. Where the change stops gas
// flowing backwards through a device, `stopped` takes it together with the
// stops every other device asks for (otherwise it is `s` as changed).
bool settle_states(const Model &m, States &s, const Point &x, const Evaluation &e, long &changed,
                   NetworkOutcome &refusal, States &stopped) {
    const NetworkInputs &net = *m.in;
    double flow_tol = kBalanceTolerance * e.throughput;
    double p_tol = m.gas.accuracy * 10;
    // The change of state proposed for the device most out of its state,
    // by how far out it is (a share of a flow, a pressure or a limit): one
    // device changes per round, since one device's wrong state can make
    // another's look wrong (a compressor driving gas backwards through a
    // regulator).
    long best = -1;
    std::int8_t best_state = 0;
    double best_score = 0;
    NetworkOutcome first_refusal;
    std::vector<std::pair<std::size_t, std::int8_t>> stops;  // devices with gas flowing backwards, their stop
    bool best_stops = false;
    auto propose = [&](std::size_t d, std::int8_t next, double score, bool stop = false) {
        if (stop) stops.push_back({d, next});
        if (score > best_score) best = static_cast<long>(d), best_state = next, best_score = score, best_stops = stop;
    };
    auto refuse_later = [&](std::size_t k, const std::string &why) {
        if (first_refusal.status == Status::ok)
            first_refusal = refuse(Status::no_solution, ElementKind::compressor, static_cast<long>(k), why);
    };
    for (std::size_t d = 0; d < m.devices.size(); ++d) {
        const Device &dev = m.devices[d];
        std::size_t k = dev.index;
        double q = x.q[d], pa = x.p[dev.from], pb = x.p[dev.to];
        double backwards = -q / e.throughput;
        if (dev.kind == DeviceKind::compressor) {
            auto state = static_cast<CompressorState>(s.compressor[k]);
            auto control = static_cast<CompressorControl>(net.control[k]);
            auto code = [](CompressorState c) { return static_cast<std::int8_t>(c); };
            if (state == CompressorState::off) {
                // Back on when the control asks for more than the pressures give.
                double want = control == CompressorControl::ratio ? net.setting[k] * pa
                              : control == CompressorControl::discharge ? kpa_abs_from_gauge(net.setting[k]) : HUGE_VAL;
                if (pb < want - p_tol) propose(d, code(CompressorState::control), (want - pb) / want);
                continue;
            }
            // The largest relative excess over a limit.
            double worst = 0;
            CompressorState limit = state;
            auto consider = [&](CompressorState which, double excess) {
                if (which != state && excess > worst) worst = excess, limit = which;
            };
            double power = compressor_power(m, k, q, pa, pb).kw;
            if (!std::isnan(net.max_power[k])) consider(CompressorState::max_power, power / net.max_power[k] - 1);
            if (!std::isnan(net.max_discharge[k]))
                consider(CompressorState::max_discharge, (pb - kpa_abs_from_gauge(net.max_discharge[k])) / pb);
            if (!std::isnan(net.min_suction[k]))
                consider(CompressorState::min_suction, (kpa_abs_from_gauge(net.min_suction[k]) - pa) / pa);
            if (!std::isnan(net.max_ratio[k])) consider(CompressorState::max_ratio, pb / pa / net.max_ratio[k] - 1);
            if (worst > 1e-9) {
                propose(d, code(limit), worst);
                continue;
            }
            if (state != CompressorState::control) {
                // At a limit: back to the control once the control asks for less.
                double over = control == CompressorControl::ratio ? pb / pa / net.setting[k] - 1
                              : control == CompressorControl::discharge
                                  ? (pb - kpa_abs_from_gauge(net.setting[k])) / pb
                                  : (q - net.setting[k]) / std::max(std::fabs(net.setting[k]), flow_tol);
                if (over > 1e-9) {
                    propose(d, code(CompressorState::control), over);
                    continue;
                }
            }
            if (q < -flow_tol) {
                if (state == CompressorState::control && control != CompressorControl::flow) {
                    propose(d, code(CompressorState::off), backwards, true);
                } else {
                    refuse_later(k, explain_compressor_backwards(static_cast<int>(state), q));
                }
            } else if (pb < pa * (1 - 1e-9)) {
                refuse_later(k, explain_compressor_below_suction(kpag_from_abs(pb), kpag_from_abs(pa)));
            }
        } else if (dev.kind == DeviceKind::regulator) {
            auto state = static_cast<RegulatorState>(s.regulator[k]);
            auto code = [](RegulatorState r) { return static_cast<std::int8_t>(r); };
            double set = kpa_abs_from_gauge(net.setpoint[k]);
            if (state != RegulatorState::closed && q < -flow_tol) {
                propose(d, code(RegulatorState::closed), backwards, true);
            } else if (state == RegulatorState::active && pa < set - p_tol) {
                propose(d, code(RegulatorState::open), (set - pa) / set);
            } else if (state == RegulatorState::open && pb > set + p_tol) {
                propose(d, code(RegulatorState::active), (pb - set) / set);
            } else if (state == RegulatorState::closed && pb < set - p_tol && pa > pb + p_tol) {
                propose(d, code(pa >= set ? RegulatorState::active : RegulatorState::open), (set - pb) / set);
            }
        }
    }
    if (best >= 0) {
        const Device &dev = m.devices[best];
        (dev.kind == DeviceKind::compressor ? s.compressor : s.regulator)[dev.index] = best_state;
        changed = best;
        stopped = s;
        if (best_stops)
            for (const auto &stop : stops) {
                const Device &other = m.devices[stop.first];
                auto &states = other.kind == DeviceKind::compressor ? stopped.compressor : stopped.regulator;
                states[other.index] = stop.second;
            }
        return true;
    }
    if (first_refusal.status != Status::ok) {
        refusal = first_refusal;
        return true;
    }
    return false;
}

// --- start -----------------------------------------------------------------

// Every free node starts at the pressure of the nearest fixed node, carried
// through devices as their set points say (a regulator's outlet at most its
// set point, a compressor's discharge at its control); a warm start takes the
// given pressures and flows.
Point first_point(const Model &m) {
    const NetworkInputs &net = *m.in;
    Point x;
    x.p.assign(m.n, kNaN);
    x.q.assign(m.devices.size(), 0.0);
    std::vector<std::vector<std::pair<std::int64_t, long>>> links(m.n);  // (other node, device or -1)
    for (std::size_t k = 0; k < net.pipes; ++k) {
        links[net.pipe_from[k]].push_back({net.pipe_to[k], -1});
        links[net.pipe_to[k]].push_back({net.pipe_from[k], -1});
    }
    for (std::size_t d = 0; d < m.devices.size(); ++d) {
        links[m.devices[d].from].push_back({m.devices[d].to, static_cast<long>(d)});
        links[m.devices[d].to].push_back({m.devices[d].from, -2 - static_cast<long>(d)});
    }
    std::deque<std::int64_t> queue;
    for (std::size_t i = 0; i < m.n; ++i)
        if (m.unknown[i] < 0) {
            x.p[i] = m.fixed[i];
            queue.push_back(static_cast<std::int64_t>(i));
        }
    while (!queue.empty()) {
        std::int64_t i = queue.front();
        queue.pop_front();
        for (auto &link : links[i]) {
            std::int64_t j = link.first;
            if (!std::isnan(x.p[j])) continue;
            double p = x.p[i];
            if (link.second >= 0) {  // forward through a device
                const Device &dev = m.devices[link.second];
                std::size_t k = dev.index;
                if (dev.kind == DeviceKind::regulator) p = std::min(p, kpa_abs_from_gauge(net.setpoint[k]));
                if (dev.kind == DeviceKind::compressor) {
                    if (net.control[k] == static_cast<std::int8_t>(CompressorControl::ratio)) p *= net.setting[k];
                    if (net.control[k] == static_cast<std::int8_t>(CompressorControl::discharge))
                        p = kpa_abs_from_gauge(net.setting[k]);
                }
            }
            x.p[j] = p;
            queue.push_back(j);
        }
    }
    for (std::size_t i = 0; i < m.n; ++i) {
        if (std::isnan(x.p[i])) x.p[i] = m.pressure_scale;
        if (m.unknown[i] >= 0 && net.warm_pressure && std::isfinite(net.warm_pressure[i])
            && kpa_abs_from_gauge(net.warm_pressure[i]) > 0)
            x.p[i] = kpa_abs_from_gauge(net.warm_pressure[i]);
    }
    const double *warm[] = {net.warm_compressor_flow, net.warm_regulator_flow, net.warm_valve_flow,
                            net.warm_resistor_flow};
    for (std::size_t d = 0; d < m.devices.size(); ++d) {
        const double *w = warm[static_cast<int>(m.devices[d].kind)];
        if (w && std::isfinite(w[m.devices[d].index])) x.q[d] = w[m.devices[d].index];
    }
    return x;
}

// The states of the first round: every compressor at its control, every
// regulator active but wide open where its inlet starts below its set
// point. Of regulators on one outlet (the same node, or nodes open valves
// join), the one that gives the highest pressure there (its set point, or
// its inlet's where wide open) starts so, the others closed: their outlet
// stands above what they would give. Regulators that give one pressure on
// one outlet keep their states, for the structure check to refuse.
States first_states(const Model &m, const Point &x) {
    const NetworkInputs &net = *m.in;
    States s;
    s.compressor.assign(net.compressors, static_cast<std::int8_t>(CompressorState::control));
    s.regulator.assign(net.regulators, static_cast<std::int8_t>(RegulatorState::active));
    s.law.assign(net.pipes, AgaLaw::by_rule);
    Groups outlets(m.n);
    for (const Device &dev : m.devices)
        if (dev.kind == DeviceKind::valve && net.valve_open[dev.index])
            outlets.join(static_cast<std::size_t>(dev.from), static_cast<std::size_t>(dev.to));
    std::vector<double> gives(net.regulators);    // the pressure each gives its outlet
    std::vector<double> highest(m.n, -HUGE_VAL);  // per outlet group
    for (const Device &dev : m.devices) {
        if (dev.kind != DeviceKind::regulator) continue;
        double set = kpa_abs_from_gauge(net.setpoint[dev.index]);
        if (x.p[dev.from] < set) s.regulator[dev.index] = static_cast<std::int8_t>(RegulatorState::open);
        gives[dev.index] = std::min(set, x.p[dev.from]);
        double &top = highest[outlets.find(static_cast<std::size_t>(dev.to))];
        top = std::max(top, gives[dev.index]);
    }
    for (const Device &dev : m.devices) {
        if (dev.kind != DeviceKind::regulator) continue;
        if (gives[dev.index] < highest[outlets.find(static_cast<std::size_t>(dev.to))])
            s.regulator[dev.index] = static_cast<std::int8_t>(RegulatorState::closed);
    }
    return s;
}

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
void linear_start(const Model &m, Jacobian &symmetric_part, Point &x) {
    const NetworkInputs &net = *m.in;
    std::size_t size = m.free_nodes, pipes = net.pipes;
    if (size == 0 || pipes == 0) return;
    // Each pipe's flow at a reference drop of the squares, and its laminar
    // conductance, both at the pressures of the flat start without the
    // elevation term.
    std::vector<double> reference(pipes), laminar(pipes), reference_drop(pipes);
    for (std::size_t k = 0; k < pipes; ++k) {
        Case level = m.pipes[k];
        level.deltah = 0;
        double pu = std::max(x.p[net.pipe_from[k]], x.p[net.pipe_to[k]]);
        double drop = 0.25 * pu * pu, tiny = 1e-12 * pu * pu;
        PipeFlow turbulent = pipe_flow(level, m.constants[k], m.o, pu, std::sqrt(pu * pu - drop));
        PipeFlow still = pipe_flow(level, m.constants[k], m.o, pu, std::sqrt(pu * pu - tiny));
        if (!(turbulent.flow > 0) || !(still.flow > 0)) return;
        reference[k] = turbulent.flow;
        reference_drop[k] = drop;
        laminar[k] = still.flow / tiny;
    }
    std::vector<double> square(m.n), conductance(pipes), flow(pipes);
    for (std::size_t i = 0; i < m.n; ++i) square[i] = x.p[i] * x.p[i];
    std::vector<Eigen::Triplet<double>> entries;
    entries.reserve(4 * pipes);
    std::vector<double> ones(size, 1.0);
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t k = 0; k < pipes; ++k) {
            double q = pass == 0 ? reference[k] : std::fabs(flow[k]);
            double turbulent = q > 0 ? reference[k] * reference[k] / (q * reference_drop[k]) : HUGE_VAL;
            conductance[k] = std::min(turbulent, laminar[k]);
        }
        // The linear network's balances at the present squares, and its
        // matrix in the entries and order of the Newton steps' Jacobian.
        Eigen::VectorXd rhs(static_cast<long>(size));
        for (std::size_t i = 0; i < m.n; ++i)
            if (m.unknown[i] >= 0) rhs[m.unknown[i]] = -net.demand[i];
        entries.clear();
        for (std::size_t k = 0; k < pipes; ++k) {
            std::int64_t a = net.pipe_from[k], b = net.pipe_to[k];
            long ua = m.unknown[a], ub = m.unknown[b];
            double g = conductance[k], q = g * (square[a] - square[b]);
            if (ua >= 0) rhs[ua] -= q;
            if (ub >= 0) rhs[ub] += q;
            auto add = [&](long row, long col, double v) {
                if (row >= 0 && col >= 0) entries.emplace_back(row, col, v);
            };
            add(ua, ua, g);
            add(ua, ub, -g);
            add(ub, ua, -g);
            add(ub, ub, g);
        }
        if (!symmetric_part.factorize_symmetric(entries, size, ones, false)) return;
        Eigen::VectorXd step = symmetric_part.ldlt.solve(rhs);
        if (!step.allFinite()) return;
        for (std::size_t i = 0; i < m.n; ++i)
            if (m.unknown[i] >= 0) square[i] += step[m.unknown[i]];
        for (std::size_t k = 0; k < pipes; ++k)
            flow[k] = conductance[k] * (square[net.pipe_from[k]] - square[net.pipe_to[k]]);
    }
    const double floor = kPressureFloorShare * kPressureFloorShare;
    for (std::size_t i = 0; i < m.n; ++i)
        if (m.unknown[i] >= 0) x.p[i] = std::sqrt(std::max(square[i], floor * x.p[i] * x.p[i]));
}

// --- checks ----------------------------------------------------------------

// Islands: nodes joined by pipes, open valves and the other devices.
NetworkOutcome check_islands(const NetworkInputs &net) {
    Groups u(net.nodes);
    auto join = [&](const std::int64_t *from, const std::int64_t *to, std::size_t n, const std::int8_t *open) {
        for (std::size_t k = 0; k < n; ++k)
            if (!open || open[k]) u.join(static_cast<std::size_t>(from[k]), static_cast<std::size_t>(to[k]));
    };
    join(net.pipe_from, net.pipe_to, net.pipes, nullptr);
    join(net.compressor_from, net.compressor_to, net.compressors, nullptr);
    join(net.regulator_from, net.regulator_to, net.regulators, nullptr);
    join(net.valve_from, net.valve_to, net.valves, net.valve_open);
    join(net.resistor_from, net.resistor_to, net.resistors, nullptr);
    std::vector<char> has_fixed(net.nodes, 0), has_injection(net.nodes, 0), has_demand(net.nodes, 0);
    for (std::size_t i = 0; i < net.nodes; ++i) {
        std::size_t r = u.find(i);
        if (!std::isnan(net.pressure[i])) has_fixed[r] = 1;
        if (net.demand[i] < 0) has_injection[r] = 1;
        if (net.demand[i] > 0) has_demand[r] = 1;
    }
    for (std::size_t i = 0; i < net.nodes; ++i) {
        std::size_t r = u.find(i);
        if (has_fixed[r]) continue;
        std::size_t members = 0;
        for (std::size_t j = 0; j < net.nodes; ++j) members += u.find(j) == r;
        return refuse(Status::no_solution, ElementKind::node, static_cast<long>(i),
                      explain_island(members, has_demand[r] && !has_injection[r]));
    }
    return NetworkOutcome();
}

// Open valves: no pressure difference, so none may join two different fixed
// pressures (named by the valve that joins their groups).
NetworkOutcome check_valves(const NetworkInputs &net) {
    Groups u(net.nodes);
    std::vector<long> fixed_node(net.nodes, -1);  // per group: a fixed-pressure node in it
    for (std::size_t i = 0; i < net.nodes; ++i)
        if (!std::isnan(net.pressure[i])) fixed_node[i] = static_cast<long>(i);
    for (std::size_t k = 0; k < net.valves; ++k) {
        if (!net.valve_open[k]) continue;
        std::size_t a = u.find(static_cast<std::size_t>(net.valve_from[k]));
        std::size_t b = u.find(static_cast<std::size_t>(net.valve_to[k]));
        long fa = fixed_node[a], fb = fixed_node[b];
        if (fa >= 0 && fb >= 0 && net.pressure[fa] != net.pressure[fb])
            return refuse(Status::no_solution, ElementKind::valve, static_cast<long>(k),
                          explain_valve_between_held(fa, net.pressure[fa], fb, net.pressure[fb]));
        if (u.join(a, b)) fixed_node[u.find(a)] = fa >= 0 ? fa : fb;
    }
    return NetworkOutcome();
}

NetworkOutcome element_error(ElementKind kind, std::size_t k, const std::string &why) {
    return refuse(Status::bad_input, kind, static_cast<long>(k), why);
}

// A gas given by its composition (aga8-detail, gerg-2008), characterized once
// for the whole network: the options with it (and the gas held in `held`),
// or the refusal of the composition.
NetworkOutcome compose_network_gas(const NetworkInputs &net, const Options &given, Options &o,
                                   std::unique_ptr<ComposedGas> &held) {
    o = given;
    if (given.composed || !(given.composition || takes_composition(given.z_method))) return NetworkOutcome();
    held.reset(new ComposedGas);
    Outcome checked = compose_case_gas(given, *held);
    if (checked.status != Status::ok)
        return refuse(checked.status, ElementKind::none, -1, explain_z_factor(net.gas, checked));
    o.composed = held.get();
    return NetworkOutcome();
}

// The network of a composed gas in the pipeline equation's units: its flows
// (std m3/h and std m3) count real standard cubic metres, the equations ideal
// ones (1 real = 1 / z_base ideal), so every given flow is divided by z_base
// and hhv (MJ per real standard m3) multiplied; sg, n2 and co2 are derived
// from the composition. `store` holds the scaled copies.
struct ScaledNetwork {
    NetworkInputs net;
    std::vector<double> demand, setting, warm[4];
};

void scale_to_ideal_volumes(const NetworkInputs &given, const ComposedGas &gas, ScaledNetwork &s) {
    s.net = given;
    Options o;
    o.composed = &gas;
    s.net.gas = with_composed_gas(given.gas, o);
    s.net.gas.value[kHhv] = given.gas[kHhv] * gas.z_base;
    auto scaled = [&](const double *values, std::size_t n, std::vector<double> &into) -> const double * {
        if (!values) return nullptr;
        into.assign(values, values + n);
        for (double &v : into) v /= gas.z_base;
        return into.data();
    };
    s.net.demand = scaled(given.demand, given.nodes, s.demand);
    s.net.setting = scaled(given.setting, given.compressors, s.setting);
    for (std::size_t k = 0; k < given.compressors; ++k)
        if (given.control[k] != static_cast<std::int8_t>(CompressorControl::flow)) s.setting[k] = given.setting[k];
    s.net.warm_compressor_flow = scaled(given.warm_compressor_flow, given.compressors, s.warm[0]);
    s.net.warm_regulator_flow = scaled(given.warm_regulator_flow, given.regulators, s.warm[1]);
    s.net.warm_valve_flow = scaled(given.warm_valve_flow, given.valves, s.warm[2]);
    s.net.warm_resistor_flow = scaled(given.warm_resistor_flow, given.resistors, s.warm[3]);
}

// The solution's flows back in real standard cubic metres.
void scale_to_real_volumes(const ComposedGas &gas, NetworkSolution &out) {
    for (std::vector<double> *flows : {&out.demand, &out.pipe_flow, &out.compressor_flow, &out.fuel,
                                       &out.regulator_flow, &out.valve_flow, &out.resistor_flow})
        for (double &v : *flows) v *= gas.z_base;
    out.supply *= gas.z_base;
    out.total_demand *= gas.z_base;
    out.total_fuel *= gas.z_base;
    out.linepack *= gas.z_base;
}

}  // namespace

NetworkOutcome check_network(const NetworkInputs &given, const Options &given_options) {
    Options o;
    std::unique_ptr<ComposedGas> composed;
    NetworkOutcome composing = compose_network_gas(given, given_options, o, composed);
    if (composing.status != Status::ok) return composing;
    // Scaled here when composed here; a caller that passes its composed gas
    // passes the network scaled already.
    ScaledNetwork scaled;
    if (composed) scale_to_ideal_volumes(given, *composed, scaled);
    const NetworkInputs &net = composed ? scaled.net : given;
    // The case: the gas, the accuracy and the pipes' default wall (sg, n2 and
    // co2 are the composition's when there is one, checked with it).
    static const int kCaseFields[] = {kTemp, kEta, kHhv, kAccuracy, kRough, kDragf, kSg, kN2, kCo2};
    Outcome gas = validate_fields(net.gas, kCaseFields, o.composed ? 6 : 9);
    if (gas.status != Status::ok)
        return refuse(gas.status, ElementKind::none, -1, explain(Quantity::flow, net.gas, gas));
    const double inf = HUGE_VAL;
    for (std::size_t i = 0; i < net.nodes; ++i) {
        std::string why = explain_range("elevation", net.elevation[i], -inf, false, inf, false, "m");
        if (why.empty()) why = explain_range("pressure", net.pressure[i], -PCONV, false, inf, false, "kPag", true);
        if (why.empty()) why = explain_range("demand", net.demand[i], -inf, false, inf, false, "std m3/h");
        if (why.empty()) why = explain_range("pmin", net.pmin[i], -PCONV, false, inf, false, "kPag", true);
        if (why.empty()) why = explain_range("pmax", net.pmax[i], -PCONV, false, inf, false, "kPag", true);
        if (!why.empty()) return element_error(ElementKind::node, i, why);
    }
    struct Ends { ElementKind kind; const std::int64_t *from, *to; std::size_t n; };
    const Ends ends[] = {{ElementKind::pipe, net.pipe_from, net.pipe_to, net.pipes},
                         {ElementKind::compressor, net.compressor_from, net.compressor_to, net.compressors},
                         {ElementKind::regulator, net.regulator_from, net.regulator_to, net.regulators},
                         {ElementKind::valve, net.valve_from, net.valve_to, net.valves},
                         {ElementKind::resistor, net.resistor_from, net.resistor_to, net.resistors}};
    auto n = static_cast<std::int64_t>(net.nodes);
    for (const Ends &e : ends)
        for (std::size_t k = 0; k < e.n; ++k) {
            if (e.from[k] < 0 || e.from[k] >= n || e.to[k] < 0 || e.to[k] >= n)
                return element_error(e.kind, k, explain(NetworkFault::node_index_out_of_range));
            if (e.from[k] == e.to[k]) return element_error(e.kind, k, explain(NetworkFault::runs_to_itself));
        }
    for (std::size_t k = 0; k < net.pipes; ++k) {
        std::string why = explain_range("leng", net.pipe_leng[k], 0, false, inf, false, "km");
        if (why.empty()) why = explain_range("diam", net.pipe_diam[k], 0, false, inf, false, "mm");
        if (why.empty()) why = explain_range("rough", net.pipe_rough[k], 0, true, inf, false, "um");
        if (why.empty()) why = explain_range("dragf", net.pipe_dragf[k], 0, false, 1, true, "");
        if (why.empty() && !(metres_from_um(net.pipe_rough[k]) < metres_from_mm(net.pipe_diam[k]) * 3.7))
            why = explain(NetworkFault::rough_above_diameter);
        if (!why.empty()) return element_error(ElementKind::pipe, k, why);
    }
    for (std::size_t k = 0; k < net.compressors; ++k) {
        std::string why;
        int control = net.control[k];
        if (control < 0 || control > 2) why = explain(NetworkFault::unknown_control);
        else if (control == 0) why = explain_range("ratio", net.setting[k], 1, true, inf, false, "");
        else if (control == 1) why = explain_range("discharge", net.setting[k], -PCONV, false, inf, false, "kPag");
        else why = explain_range("flow", net.setting[k], 0, true, inf, false, "std m3/h");
        if (why.empty()) why = explain_range("max_power", net.max_power[k], 0, false, inf, false, "kW", true);
        if (why.empty())
            why = explain_range("max_discharge", net.max_discharge[k], -PCONV, false, inf, false, "kPag", true);
        if (why.empty())
            why = explain_range("min_suction", net.min_suction[k], -PCONV, false, inf, false, "kPag", true);
        if (why.empty()) why = explain_range("max_ratio", net.max_ratio[k], 1, true, inf, false, "", true);
        if (why.empty()) why = explain_range("efficiency", net.efficiency[k], 0, false, 1, true, "");
        if (why.empty()) why = explain_range("fuel_rate", net.fuel_rate[k], 0, true, inf, false, "");
        if (why.empty() && net.kappa) why = explain_range("kappa", net.kappa[k], 1, false, inf, false, "", true);
        if (why.empty() && net.fuel_rate[k] > 0 && !(net.gas[kHhv] > 0))
            why = explain_fuel_without_hhv(net.gas[kHhv]);
        if (!why.empty()) return element_error(ElementKind::compressor, k, why);
    }
    for (std::size_t k = 0; k < net.regulators; ++k) {
        std::string why = explain_range("setpoint", net.setpoint[k], -PCONV, false, inf, false, "kPag");
        if (!why.empty()) return element_error(ElementKind::regulator, k, why);
    }
    for (std::size_t k = 0; k < net.resistors; ++k) {
        std::string why = explain_range("zeta", net.zeta[k], 0, true, inf, false, "");
        if (why.empty()) why = explain_range("diam", net.resistor_diam[k], 0, false, inf, false, "mm");
        if (!why.empty()) return element_error(ElementKind::resistor, k, why);
    }
    // The gas by the method: its composition and temperature, and Z at every
    // fixed pressure.
    Inputs state = net.gas;
    bool any_fixed = false;
    for (std::size_t i = 0; i < net.nodes; ++i) {
        if (std::isnan(net.pressure[i])) continue;
        any_fixed = true;
        state.value[kPu] = net.pressure[i];
        Outcome z = gas_z_factor(state, o);
        if (z.status != Status::ok)
            return refuse(z.status, z.cause == Cause::gas_pressure ? ElementKind::node : ElementKind::none,
                          z.cause == Cause::gas_pressure ? static_cast<long>(i) : -1, explain_z_factor(state, z));
    }
    if (!any_fixed) {
        state.value[kPu] = 0;
        Outcome z = gas_z_factor(state, o);
        if (z.status != Status::ok && z.cause != Cause::gas_pressure)
            return refuse(z.status, ElementKind::none, -1, explain_z_factor(state, z));
    }
    NetworkOutcome islands = check_islands(net);
    return islands.status != Status::ok ? islands : check_valves(net);
}

namespace {

// Open valves in a loop share a flow the equations leave free (Newton gave
// it all to the valves before the loop's last, which carried nothing):
// spread it as the least flows that keep every balance, the share valves
// of one small resistance would take (halves for two side by side). The
// flows are differences of a potential on the nodes the valves join:
// L phi = B q, q' = B^T phi, with L the valves' graph Laplacian, the
// fixed-pressure nodes one node at zero, and one node of a loop without
// them held at zero.
void spread_valve_loops(const Model &m, Point &x) {
    const NetworkInputs &net = *m.in;
    std::vector<std::size_t> valves;
    bool loops = false;
    for (std::size_t d = 0; d < m.devices.size(); ++d)
        if (m.devices[d].kind == DeviceKind::valve && net.valve_open[m.devices[d].index]) {
            valves.push_back(d);
            loops = loops || m.idle[d];
        }
    if (!loops) return;
    const std::size_t ground = m.n;
    auto at = [&](std::int64_t i) { return m.unknown[i] < 0 ? ground : static_cast<std::size_t>(i); };
    Groups joined(m.n + 1);
    for (std::size_t d : valves) joined.join(at(m.devices[d].from), at(m.devices[d].to));
    std::vector<char> in_loop(m.n + 1, 0), pinned(m.n + 1, 0);
    for (std::size_t d : valves)
        if (m.idle[d]) in_loop[joined.find(at(m.devices[d].from))] = 1;
    pinned[joined.find(ground)] = 1;
    std::vector<long> column(m.n + 1, -1);
    long size = 0;
    for (std::size_t i = 0; i < m.n; ++i) {
        std::size_t root = joined.find(i);
        if (m.unknown[i] < 0 || !in_loop[root]) continue;
        if (!pinned[root]) pinned[root] = 1;  // phi = 0 here
        else column[i] = size++;
    }
    std::vector<Eigen::Triplet<double>> entries;
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(size);
    for (std::size_t d : valves) {
        long a = column[at(m.devices[d].from)], b = column[at(m.devices[d].to)];
        if (!in_loop[joined.find(at(m.devices[d].from))] || at(m.devices[d].from) == at(m.devices[d].to)) continue;
        if (a >= 0) entries.emplace_back(a, a, 1.0), rhs[a] += x.q[d];
        if (b >= 0) entries.emplace_back(b, b, 1.0), rhs[b] -= x.q[d];
        if (a >= 0 && b >= 0) entries.emplace_back(a, b, -1.0), entries.emplace_back(b, a, -1.0);
    }
    Eigen::VectorXd phi = Eigen::VectorXd::Zero(size);
    if (size > 0) {
        Eigen::SparseMatrix<double> laplacian(size, size);
        laplacian.setFromTriplets(entries.begin(), entries.end());
        Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> ldlt(laplacian);
        if (ldlt.info() != Eigen::Success) return;
        phi = ldlt.solve(rhs);
        if (!phi.allFinite()) return;
    }
    for (std::size_t d : valves) {
        std::size_t a = at(m.devices[d].from), b = at(m.devices[d].to);
        if (!in_loop[joined.find(a)]) continue;
        x.q[d] = (column[a] >= 0 ? phi[column[a]] : 0.0) - (column[b] >= 0 ? phi[column[b]] : 0.0);
    }
}

// A device whose new state leaves some pressure or flow undetermined: it
// could not stay as it was either. `structure`: the structure check's
// refusal in the new states, where it found what is undetermined.
NetworkOutcome state_change_refusal(const Model &m, const States &s, const Point &x, long changed,
                                    const NetworkOutcome &structure = NetworkOutcome()) {
    const Device &dev = m.devices[changed];
    ElementKind kind = element_kind(dev.kind);
    int state = dev.kind == DeviceKind::compressor ? s.compressor[dev.index] : s.regulator[dev.index];
    ElementRef named;
    if (structure.kind != kind || structure.element != static_cast<long>(dev.index))
        named = {structure.kind, structure.element};
    return refuse(Status::no_solution, kind, static_cast<long>(dev.index),
                  explain_state_change(kind, state, x.q[changed] < 0, named, structure.cause));
}

// The work of Newton's method kept for a whole solve: the two factorizations
// of the Jacobian (the symmetric one of the pipes alone while it serves, and
// the general one), the evaluation at the present point and the line
// search's trial.
struct NewtonWork {
    Jacobian general, symmetric_part;
    bool symmetric = false;  // the steps may use the symmetric factorization
    Evaluation e;
    Trial trial;
};

// The options with one AGA8 GROSS characterization of the network's gas and
// one set of its virial coefficients at the network's temperature (held in
// `gross` and `virial`) for the whole solve; the given options for the other
// methods.
Options with_gross_characterization(const NetworkInputs &net, const Options &given, GrossGas &gross,
                                    GrossVirial &virial) {
    Options o = given;
    Case gas = to_case(net.gas);
    if (is_gross(o.z_method)) {
        gross = characterize_gross(gas, o.z_method);
        virial = gross_virial(gross, gas.tabs);
        o.gross = &gross;
        o.gross_virial = &virial;
    }
    return o;
}

// Why Newton found no answer in the present states (round `r` did not
// converge and no change of state is left to try), as the refusal that names
// the element: the device whose state just changed, a pipe beyond the range
// of the compressibility method, a node whose pressure falls towards zero,
// or the row furthest from its law.
NetworkOutcome explain_no_answer(const Model &m, const Options &o, const States &s, const Point &x,
                                 const Evaluation &e, const Round &r, long changed, int iterations) {
    const NetworkInputs &net = *m.in;
    // The state just changed leaves the network without an answer:
    // the device could not stay as it was either.
    if (r.singular && changed >= 0) return state_change_refusal(m, s, x, changed);
    if (!e.valid && e.invalid_pipe >= 0) {
        const Case &c = m.pipes[e.invalid_pipe];
        double pm = pipe_mean_pressure(x.p[net.pipe_from[e.invalid_pipe]], x.p[net.pipe_to[e.invalid_pipe]]);
        return refuse(Status::gas_out_of_range, ElementKind::pipe, e.invalid_pipe,
                      explain_pipe_beyond_z(kpag_from_abs(pm), kpag_from_abs(max_pressure(c, o))));
    }
    // The lowest pressure near zero: the demand cannot be met.
    std::size_t lowest = 0;
    for (std::size_t i = 1; i < m.n; ++i)
        if (x.p[i] < x.p[lowest]) lowest = i;
    if (m.unknown[lowest] >= 0 && x.p[lowest] < 0.05 * m.pressure_scale)
        return refuse(Status::no_solution, ElementKind::node, static_cast<long>(lowest),
                      explain_undeliverable(x.p[lowest], iterations));
    // Otherwise name the row furthest from its law.
    std::size_t worst = 0;
    double worst_share = -1;
    for (std::size_t i = 0; i < e.residual.size(); ++i) {
        double share = std::fabs(e.residual[i]) / tolerance(m, e, i);
        if (share > worst_share) worst_share = share, worst = i;
    }
    if (r.singular && e.residual.empty())
        return refuse(Status::no_solution, ElementKind::none, -1, explain(NetworkFault::singular));
    if (worst < m.free_nodes) {
        std::size_t node = 0;
        for (std::size_t i = 0; i < m.n; ++i)
            if (m.unknown[i] == static_cast<long>(worst)) node = i;
        return refuse(Status::no_solution, ElementKind::node, static_cast<long>(node),
                      explain_unmet_balance(e.residual[worst], iterations, r.singular));
    }
    const Device &dev = m.devices[worst - m.free_nodes];
    return refuse(Status::no_solution, element_kind(dev.kind), static_cast<long>(dev.index),
                  explain_unmet_law(e.residual[worst], iterations, r.singular));
}

// The state loop: Newton's method with the device states held, then each
// device's state checked against the answer and the one most out of its
// state changed, round after round until every state fits (ok: x, s and
// w.e hold the answer) or the network is refused. `iterations` counts the
// Newton iterations of every round; a refusal reports them in
// out.iterations, as the caller's results do for an answer (a set of
// states met before, which would cycle, does not).
NetworkOutcome newton_over_device_states(const Model &m, const Options &o, NewtonWork &w, States &s, Point &x,
                                         int &iterations, NetworkSolution &out) {
    Evaluation &e = w.e;
    std::set<States> seen;
    // A round that stops several backwards flows at once falls back, where
    // it finds no answer, on the single stop from the same point (the states
    // it tried count as unmet).
    struct {
        bool armed = false;
        States states;
        Point x;
    } fallback;
    auto fall_back = [&] {
        seen.erase(s);
        s = fallback.states;
        x = fallback.x;
        fallback.armed = false;
    };
    long changed = -1;
    for (int round = 0;; ++round) {
        seen.insert(s);
        NetworkOutcome structure = check_structure(m, s);
        if (structure.status != Status::ok && fallback.armed) {
            fall_back();
            continue;
        }
        if (structure.status != Status::ok) {
            out.iterations = iterations;
            return changed >= 0 ? state_change_refusal(m, s, x, changed, structure) : structure;
        }
        Round r = newton(m, s, x, e, w.trial, w.general, w.symmetric_part, w.symmetric,
                         fallback.armed ? kStopsTogetherCap : kNewtonCap);
        iterations += r.iterations;
        if (!r.converged && fallback.armed) {
            fall_back();
            continue;
        }
        if (!r.converged && !r.singular && e.valid) {
            // Newton found no answer in these states; where its last point
            // shows a device in the wrong state (a regulator whose inlet
            // fell below its set point), the next round tries the state
            // that point asks for.
            States next = s, stopped;
            long moved = -1;
            NetworkOutcome ignored;
            if (round + 1 < kStateRoundCap && settle_states(m, next, x, e, moved, ignored, stopped) && moved >= 0
                && !seen.count(next)) {
                s = next;
                changed = moved;
                continue;
            }
        }
        if (!r.converged) {
            out.iterations = iterations;
            return explain_no_answer(m, o, s, x, e, r, changed, iterations);
        }
        fallback.armed = false;
        NetworkOutcome refusal;
        States stopped;
        if (!settle_states(m, s, x, e, changed, refusal, stopped)) return NetworkOutcome();
        if (refusal.status != Status::ok) {
            out.iterations = iterations;
            return refusal;
        }
        if (seen.count(s) || round + 1 >= kStateRoundCap) {
            const Device &dev = m.devices[changed];
            return refuse(Status::no_solution, element_kind(dev.kind), static_cast<long>(dev.index),
                          explain(NetworkFault::state_does_not_settle));
        }
        // Gas flowing backwards through several devices: all stop in the
        // next round (where many compressors idle at a ratio of 1, a round
        // each would take as many rounds), the single stop kept should the
        // round find no answer.
        if ((stopped.compressor != s.compressor || stopped.regulator != s.regulator) && !seen.count(stopped)) {
            fallback.armed = true;
            fallback.states = s;
            fallback.x = x;
            s = stopped;
        }
    }
}

// The flow (std m3/h) leaving each node through its pipes and devices.
std::vector<double> flow_out_of_nodes(const Model &m, const Point &x, const Evaluation &e) {
    const NetworkInputs &net = *m.in;
    std::vector<double> net_out(m.n, 0.0);
    for (std::size_t k = 0; k < net.pipes; ++k) {
        net_out[net.pipe_from[k]] += e.pipes[k].flow;
        net_out[net.pipe_to[k]] -= e.pipes[k].flow;
    }
    for (std::size_t d = 0; d < m.devices.size(); ++d) {
        net_out[m.devices[d].from] += x.q[d];
        net_out[m.devices[d].to] -= x.q[d];
    }
    return net_out;
}

// Every device's flow, pressure difference, state and (compressors) ratio,
// power, exponent and fuel, the fuel added to the flow leaving its suction
// node in `net_out`.
void fill_device_results(const Model &m, const States &s, const Point &x, std::vector<double> &net_out,
                         NetworkSolution &out) {
    const NetworkInputs &net = *m.in;
    out.compressor_flow.resize(net.compressors);
    out.ratio.resize(net.compressors);
    out.power.resize(net.compressors);
    out.fuel.resize(net.compressors);
    out.kappa.resize(net.compressors);
    out.compressor_state = s.compressor;
    out.regulator_flow.resize(net.regulators);
    out.regulator_dp.resize(net.regulators);
    out.regulator_state = s.regulator;
    out.valve_flow.resize(net.valves);
    out.resistor_flow.resize(net.resistors);
    out.resistor_dp.resize(net.resistors);
    out.total_fuel = 0;
    for (std::size_t d = 0; d < m.devices.size(); ++d) {
        const Device &dev = m.devices[d];
        std::size_t k = dev.index;
        double q = x.q[d], pa = x.p[dev.from], pb = x.p[dev.to];
        switch (dev.kind) {
        case DeviceKind::compressor: {
            bool off = s.compressor[k] == static_cast<std::int8_t>(CompressorState::off);
            out.compressor_flow[k] = off ? 0.0 : q;
            out.ratio[k] = pb / pa;
            Power w = compressor_power(m, k, q, pa, pb);
            out.power[k] = off ? 0.0 : w.kw;
            out.kappa[k] = w.kappa;
            out.fuel[k] = out.power[k] * fuel_per_kw(m, k);
            out.total_fuel += out.fuel[k];
            net_out[dev.from] += out.fuel[k];
            break;
        }
        case DeviceKind::regulator:
            out.regulator_flow[k] = q;
            out.regulator_dp[k] = pa - pb;
            break;
        case DeviceKind::valve: out.valve_flow[k] = q; break;
        case DeviceKind::resistor:
            out.resistor_flow[k] = q;
            out.resistor_dp[k] = pa - pb;
            break;
        }
    }
}

// Every node's pressure, demand (a fixed-pressure node's: what its balance
// leaves of `net_out`), Z, density and limit violation, and the totals of
// supply and demand; refused where a pressure lies beyond the range of the
// compressibility method.
NetworkOutcome fill_node_results(const Model &m, const Options &o, const Point &x,
                                 const std::vector<double> &net_out, NetworkSolution &out) {
    const NetworkInputs &net = *m.in;
    out.supply = out.total_demand = 0;
    for (std::size_t i = 0; i < m.n; ++i) {
        double p = x.p[i];
        out.pressure[i] = kpag_from_abs(p);
        // A fixed-pressure node's demand is what its balance leaves.
        out.demand[i] = m.unknown[i] < 0 ? -net_out[i] : net.demand[i];
        if (out.demand[i] > 0) out.total_demand += out.demand[i];
        else out.supply -= out.demand[i];
        double z = compressibility(m.gas, o, p);
        if (!(z > 0))
            return refuse(Status::gas_out_of_range, ElementKind::node, static_cast<long>(i),
                          explain_node_beyond_z(kpag_from_abs(p), kpag_from_abs(max_pressure(m.gas, o))));
        out.z[i] = z;
        out.density[i] = gas_density(p, m.gas.tabs, m.gas.sg, z);
        double v = 0;
        if (!std::isnan(net.pmax[i]) && out.pressure[i] > net.pmax[i]) v = out.pressure[i] - net.pmax[i];
        if (!std::isnan(net.pmin[i]) && out.pressure[i] < net.pmin[i]) v = out.pressure[i] - net.pmin[i];
        out.violation[i] = v;
    }
    return NetworkOutcome();
}

// Every pipe's flow, end velocities (at the nodes' Z), Reynolds number,
// pressure drop and regime, and the linepack; refused where a pipe's gas
// would choke.
NetworkOutcome fill_pipe_results(const Model &m, const Options &o, const Point &x, const Evaluation &e,
                                 NetworkSolution &out) {
    const NetworkInputs &net = *m.in;
    out.pipe_flow.resize(net.pipes);
    out.velocity_from.resize(net.pipes);
    out.velocity_to.resize(net.pipes);
    out.reynolds.resize(net.pipes);
    out.pipe_dp.resize(net.pipes);
    out.regime.resize(net.pipes);
    out.linepack = 0;
    const double pi = 3.14159265358979323846;
    for (std::size_t k = 0; k < net.pipes; ++k) {
        const Case &c = m.pipes[k];
        const PipeFlow &f = e.pipes[k];
        double pa = x.p[net.pipe_from[k]], pb = x.p[net.pipe_to[k]];
        PipeChoke choke = pipe_choke(c, o, f.flow, pa, pb);
        if (choke.choked)
            return refuse(Status::choked, ElementKind::pipe, static_cast<long>(k),
                          explain_choke(choke.velocity, choke.press, choke.limit));
        out.pipe_flow[k] = f.flow;
        out.velocity_from[k] = gas_velocity(f.flow, c.diam, pa, c.tabs, out.z[net.pipe_from[k]]);
        out.velocity_to[k] = gas_velocity(f.flow, c.diam, pb, c.tabs, out.z[net.pipe_to[k]]);
        out.reynolds[k] = f.reynolds;
        out.pipe_dp[k] = pa - pb;
        out.regime[k] = static_cast<std::int8_t>(f.on_rule ? f.regime : Regime::step);
        // Gas held in the pipe at its mean pressure, in std m3.
        double volume = pi / 4 * c.diam * c.diam * c.leng;
        double pm = pipe_mean_pressure(pa, pb);
        out.linepack += volume * (pm / kStandardPressure) * (kStandardTemperature / c.tabs) / f.z;
    }
    return NetworkOutcome();
}

// The results of the answer (x, s, e) in engineering units, node by node,
// device by device and pipe by pipe, with the totals.
NetworkOutcome fill_results(const Model &m, const Options &o, const States &s, const Point &x,
                            const Evaluation &e, int iterations, NetworkSolution &out) {
    out.iterations = iterations;
    out.pressure.resize(m.n);
    out.demand.resize(m.n);
    out.z.resize(m.n);
    out.density.resize(m.n);
    out.violation.resize(m.n);
    std::vector<double> net_out = flow_out_of_nodes(m, x, e);
    fill_device_results(m, s, x, net_out, out);
    NetworkOutcome nodes = fill_node_results(m, o, x, net_out, out);
    if (nodes.status != Status::ok) return nodes;
    return fill_pipe_results(m, o, x, e, out);
}

// A network of a composed gas, solved in the pipeline equation's ideal
// standard volumes and its flows given back in real ones.
NetworkOutcome solve_in_ideal_volumes(const NetworkInputs &given_net, const Options &given_options,
                                      NetworkSolution &out) {
    Options composed_options;
    std::unique_ptr<ComposedGas> composed;
    compose_network_gas(given_net, given_options, composed_options, composed);
    ScaledNetwork scaled;
    scale_to_ideal_volumes(given_net, *composed, scaled);
    NetworkOutcome solved = solve_network(scaled.net, composed_options, out);
    if (solved.status == Status::ok) scale_to_real_volumes(*composed, out);
    return solved;
}

}  // namespace

NetworkOutcome solve_network(const NetworkInputs &net, const Options &given, NetworkSolution &out) {
    NetworkOutcome checked = check_network(net, given);
    if (checked.status != Status::ok) return checked;
    if (!given.composed && (given.composition || takes_composition(given.z_method)))
        return solve_in_ideal_volumes(net, given, out);
    GrossGas gross;
    GrossVirial virial;
    Options o = with_gross_characterization(net, given, gross, virial);
    Model m = build_model(net, o);
    m.idle = idle_devices(m);
    Point x = first_point(m);
    States s = first_states(m, x);
    NewtonWork w;
    w.symmetric = m.devices.empty();
    if (w.symmetric && !net.warm_pressure) linear_start(m, w.symmetric_part, x);
    int iterations = 0;
    NetworkOutcome settled = newton_over_device_states(m, o, w, s, x, iterations, out);
    if (settled.status != Status::ok) return settled;
    spread_valve_loops(m, x);
    return fill_results(m, o, s, x, w.e, iterations, out);
}

}  // namespace core
}  // namespace ductrix

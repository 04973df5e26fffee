// network_structure.cpp - the structure of the network's equations in the
// present device states: what would leave a pressure or a flow undetermined,
// found before Newton meets it as a singular Jacobian.
#include "network/network_solver.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "network/network_messages.h"

namespace ductrix {
namespace core {
namespace network_solver {

namespace {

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
    case DeviceKind::resistor:
    case DeviceKind::pipe: r.tie = true; break;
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

}  // namespace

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

}  // namespace network_solver
}  // namespace core
}  // namespace ductrix

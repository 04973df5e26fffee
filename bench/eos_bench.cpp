// eos_bench.cpp - nanoseconds per state of AGA8 DETAIL and GERG-2008 once the
// gas is characterized: Z alone (the density solve) and every property, on
// the 21-component test gas, a lean gas and a 30 % hydrogen blend, over a
// grid of pipeline states (250-330 K, 0.5-12 MPa). The best of five rounds.
//
//   cmake -S . -B build/bench -DDUCTRIX_BUILD_BENCH=ON -DDUCTRIX_BUILD_MODULE=OFF
//   cmake --build build/bench --target eos_bench && build/bench/eos_bench
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/gas/aga8_detail.h"
#include "core/gas/gerg2008.h"

using namespace ductrix::core;

namespace {

struct Gas {
    const char *name;
    Composition x;
};

const Gas kGases[] = {
    {"21 components", {{0.77824, 0.02, 0.06, 0.08, 0.03, 0.0015, 0.003, 0.0005, 0.00165, 0.00215,
                        0.00088, 0.00024, 0.00015, 0.00009, 0.004, 0.005, 0.002, 0.0001, 0.0025,
                        0.007, 0.001}}},
    {"lean (8 components)", {{0.96, 0.01, 0.005, 0.018, 0.0045, 0.001, 0.001, 0.0005}}},
    {"30 % hydrogen", {{0.63, 0.02, 0, 0.05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.3}}},
};

double sink = 0;  // keeps the results alive

// Inputs: a per-state function. Outputs: its best time per state (ns) over
// five rounds of the state grid.
template <class F>
double ns_per_state(F f) {
    std::vector<std::pair<double, double>> states;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 50; ++j) states.push_back({250 + 2.0 * i, 500 + 230.0 * j});
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int rep = 0; rep < 20; ++rep)
            for (const auto &s : states) sink += f(s.first, s.second);
        std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        double each = took.count() / (20.0 * states.size());
        if (each < best) best = each;
    }
    return best;
}

}  // namespace

int main() {
    std::printf("%-22s %-12s %12s %16s\n", "gas", "method", "Z ns/state", "all ns/state");
    for (const Gas &g : kGases) {
        DetailGas d = detail_gas(g.x);
        GergGas e = gerg_gas(g.x);
        double dz = ns_per_state([&](double t, double p) { return detail_state(d, t, p).z; });
        double dp = ns_per_state([&](double t, double p) { return detail_properties(d, t, p).cp; });
        double ez = ns_per_state([&](double t, double p) { return gerg_state(e, t, p).z; });
        double ep = ns_per_state([&](double t, double p) { return gerg_properties(e, t, p).cp; });
        std::printf("%-22s %-12s %12.0f %16.0f\n", g.name, "aga8-detail", dz, dp);
        std::printf("%-22s %-12s %12.0f %16.0f\n", g.name, "gerg-2008", ez, ep);
    }
    return sink == 42 ? 1 : 0;
}

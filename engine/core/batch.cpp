// batch.cpp - the batch driver: chunks of rows on a few threads.
#include "batch.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "gas.h"
#include "sound.h"
#include "trace.h"

namespace ductrix {
namespace core {

namespace {

// Rows per chunk: large enough that taking a chunk costs nothing beside its
// solves, small enough that threads finish together when rows differ in cost.
const std::size_t kChunkRows = 2048;

// The last AGA8 GROSS characterization of a thread, and the gas it is of.
struct GrossCache {
    bool valid = false;
    ZMethod method;
    double sg, n2, co2, hhv;
    GrossGas gas;

    const GrossGas *get(const Inputs &in, ZMethod m) {
        if (!(valid && method == m && same(sg, in[kSg]) && same(n2, in[kN2]) && same(co2, in[kCo2])
              && same(hhv, in[kHhv]))) {
            gas = characterize_gross(to_case(in), m);
            valid = true;
            method = m;
            sg = in[kSg];
            n2 = in[kN2];
            co2 = in[kCo2];
            hhv = in[kHhv];
        }
        return &gas;
    }
    // Bitwise equality (a NaN gas is the same NaN gas again).
    static bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
};

void solve_rows(const Batch &b, std::size_t begin, std::size_t end) {
    GrossCache cache;
    for (std::size_t i = begin; i < end; ++i) {
        Inputs in = row_inputs(b, i);
        Options o = row_options(b, i);
        if (is_gross(o.z_method)) o.gross = cache.get(in, o.z_method);
        Trace trace;
        Outcome out = solve(b.quantity, in, o, trace);
        b.values[i] = out.value;
        b.status[i] = static_cast<std::int8_t>(out.status);
    }
}

}  // namespace

Inputs row_inputs(const Batch &b, std::size_t i) {
    Inputs in;
    for (int f = 0; f < kFieldCount; ++f) {
        const Column &c = b.columns[f];
        in.value[f] = c.scalar ? c.data[0] : c.data[i];
    }
    return in;
}

Options row_options(const Batch &b, std::size_t i) {
    Options o;
    o.z_method = static_cast<ZMethod>(b.z_method.scalar ? b.z_method.data[0] : b.z_method.data[i]);
    o.friction = static_cast<Friction>(b.friction.scalar ? b.friction.data[0] : b.friction.data[i]);
    return o;
}

void solve_batch(const Batch &b, int threads) {
    std::size_t chunks = (b.rows + kChunkRows - 1) / kChunkRows;
    std::size_t workers = std::min<std::size_t>(threads < 1 ? 1 : threads, chunks);
    if (workers <= 1) {
        solve_rows(b, 0, b.rows);
        return;
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t chunk; (chunk = next.fetch_add(1)) < chunks;) {
            std::size_t begin = chunk * kChunkRows;
            solve_rows(b, begin, std::min(b.rows, begin + kChunkRows));
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work);
    work();
    for (std::thread &t : pool) t.join();
}

}  // namespace core
}  // namespace ductrix

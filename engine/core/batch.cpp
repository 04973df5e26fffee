// batch.cpp - the batch driver: chunks of rows on a few threads.
#include "batch.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "sound.h"
#include "trace.h"

namespace ductrix {
namespace core {

namespace {

// Rows per chunk: large enough that taking a chunk costs nothing beside its
// solves, small enough that threads finish together when rows differ in cost.
const std::size_t kChunkRows = 2048;

void solve_rows(const Batch &b, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        Trace trace;
        Outcome out = solve(b.quantity, row_inputs(b, i), b.options, trace);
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

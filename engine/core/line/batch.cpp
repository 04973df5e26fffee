// batch.cpp - the batch driver: chunks of rows on a few threads.
#include "line/batch.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "gas/composed_gas.h"
#include "gas/gas.h"
#include "line/sound.h"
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

// The last composition a thread characterized, for its method. A
// composition the core refuses is not cached: solve refuses it itself.
struct ComposedCache {
    bool valid = false;
    ZMethod method;
    double percent[kComponentCount];
    std::unique_ptr<ComposedGas> gas{new ComposedGas};

    const ComposedGas *get(const double *row, ZMethod m) {
        if (valid && method == m && std::memcmp(percent, row, sizeof percent) == 0) return gas.get();
        CompositionCheck check = check_composition(row);
        if (check.status != EosStatus::ok) return nullptr;
        *gas = compose_gas(check.fractions, m);
        valid = true;
        method = m;
        std::memcpy(percent, row, sizeof percent);
        return gas.get();
    }
};

// Runs work(begin, end) over chunks of kChunkRows rows on up to `threads`
// threads (this one among them); threads < 1 counts as 1.
template <class Work>
void for_chunks(std::size_t rows, int threads, Work work) {
    std::size_t chunks = (rows + kChunkRows - 1) / kChunkRows;
    std::size_t workers = std::min<std::size_t>(threads < 1 ? 1 : threads, chunks);
    if (workers <= 1) {
        work(0, rows);
        return;
    }
    std::atomic<std::size_t> next{0};
    auto take = [&] {
        for (std::size_t chunk; (chunk = next.fetch_add(1)) < chunks;) {
            std::size_t begin = chunk * kChunkRows;
            work(begin, std::min(rows, begin + kChunkRows));
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(take);
    take();
    for (std::thread &t : pool) t.join();
}

void solve_rows(const Batch &b, std::size_t begin, std::size_t end) {
    GrossCache cache;
    ComposedCache composed;
    double percent[kComponentCount];
    for (std::size_t i = begin; i < end; ++i) {
        Inputs in = row_inputs(b, i);
        Options o = row_options(b, i);
        if (is_gross(o.z_method)) o.gross = cache.get(in, o.z_method);
        if (row_composition(b, i, percent)) {
            o.composition = percent;
            if (takes_composition(o.z_method)) o.composed = composed.get(percent, o.z_method);
        }
        Trace trace;
        Outcome out = solve(b.quantity, in, o, trace);
        b.values[i] = out.value;
        b.status[i] = static_cast<std::int8_t>(out.status);
        if (b.range) b.range[i] = static_cast<std::int8_t>(out.range.range);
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

bool row_composition(const Batch &b, std::size_t i, double *percent) {
    if (!b.has_composition) return false;
    for (int k = 0; k < kComponentCount; ++k) {
        const Column &c = b.composition[k];
        percent[k] = c.scalar ? c.data[0] : c.data[i];
    }
    return true;
}

Options row_options(const Batch &b, std::size_t i) {
    Options o;
    o.z_method = static_cast<ZMethod>(b.z_method.scalar ? b.z_method.data[0] : b.z_method.data[i]);
    o.friction = static_cast<Friction>(b.friction.scalar ? b.friction.data[0] : b.friction.data[i]);
    o.constants = static_cast<Constants>(b.constants.scalar ? b.constants.data[0] : b.constants.data[i]);
    o.thermal = b.thermal;
    o.soil_temp = b.soil_temp;
    o.u = b.u;
    o.cp = b.cp;
    return o;
}

void solve_batch(const Batch &b, int threads) {
    for_chunks(b.rows, threads, [&](std::size_t begin, std::size_t end) { solve_rows(b, begin, end); });
}

Inputs state_inputs(const StateBatch &b, std::size_t i) {
    Inputs in = b.gas;
    in.value[kPu] = b.pressure.scalar ? b.pressure.data[0] : b.pressure.data[i];
    in.value[kTemp] = b.temp.scalar ? b.temp.data[0] : b.temp.data[i];
    return in;
}

std::size_t solve_states(const StateBatch &b, int threads, Outcome &refusal) {
    // The first row without an answer; rows after it are left as they are.
    std::atomic<std::size_t> first{b.rows};
    auto answer = [&](std::size_t i, Outcome &out) {
        Inputs in = state_inputs(b, i);
        if (!b.properties) return (out = gas_z_factor(in, b.options)).status == Status::ok;
        Properties p;
        out = gas_properties(in, b.options, p);
        if (out.status != Status::ok) return false;
        const double values[kStatePropertyCount] = {p.z, p.mass_density, p.density, p.molar_mass, p.cp,
                                                    p.cv, p.kappa, p.speed_of_sound, p.joule_thomson};
        for (int k = 0; k < kStatePropertyCount; ++k) b.properties[k][i] = values[k];
        return true;
    };
    for_chunks(b.rows, threads, [&](std::size_t begin, std::size_t end) {
        Outcome out;
        for (std::size_t i = begin; i < end && i < first.load(); ++i) {
            if (!answer(i, out)) {
                for (std::size_t seen = first.load(); i < seen && !first.compare_exchange_weak(seen, i);) {}
                return;
            }
            b.z[i] = out.value;
            b.range[i] = static_cast<std::int8_t>(out.range.range);
        }
    });
    std::size_t failed = first.load();
    if (failed < b.rows) answer(failed, refusal);
    return failed;
}

}  // namespace core
}  // namespace ductrix

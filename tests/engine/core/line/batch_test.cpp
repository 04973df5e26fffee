// Re-entrancy of the core: validated solves on several threads at once, and
// the batch driver at any number of threads, give exactly the results of one
// thread solving the same cases one after another.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/line/batch.h"
#include "core/line/sound.h"
#include "core_random_cases.h"
#include "engine_state.h"

namespace {

using namespace ductrix::core;
using core_tests::same_bits;

// One solve's answer together with its working values, so two runs can be compared on how they got
// there as well as on the result.
struct Solved {
    Outcome out;
    Trace trace;
};

::testing::AssertionResult same_outcome(const Outcome &a, const Outcome &b) {
    // Doubles are compared by their bits because a refused case can carry NaN, which == reports as
    // different from itself.
    if (same_bits(a.value, b.value) && a.status == b.status && a.cause == b.cause && a.field == b.field
        && same_bits(a.a, b.a) && same_bits(a.b, b.b) && same_bits(a.c, b.c))
        return ::testing::AssertionSuccess();
    // Hexadecimal floats print a double exactly, so values that differ only in the last bit still
    // look different in the message.
    return ::testing::AssertionFailure()
           << std::hexfloat << "value " << a.value << " vs " << b.value << ", status "
           << static_cast<int>(a.status) << " vs " << static_cast<int>(b.status) << ", cause "
           << static_cast<int>(a.cause) << " vs " << static_cast<int>(b.cause);
}

::testing::AssertionResult same_trace(const Trace &a, const Trace &b) {
    // The working values are listed by hand as member pointers: a double added to Trace is
    // compared only once it is added here too.
    const double Trace::*members[] = {
        &Trace::ftsplo, &Trace::ftspln, &Trace::ft, &Trace::ffc, &Trace::nre, &Trace::nrefvalue,
        &Trace::pav, &Trace::a6dke, &Trace::ftrpl, &Trace::nrecrit, &Trace::pfX, &Trace::pfX1,
        &Trace::pfY, &Trace::pfY1, &Trace::z, &Trace::flow};
    for (auto m : members)
        if (!same_bits(a.*m, b.*m)) return ::testing::AssertionFailure() << "a working value differs";
    if (a.written != b.written || a.ending != b.ending)
        return ::testing::AssertionFailure() << "written bits or ending differ";
    return ::testing::AssertionSuccess();
}

// Cycles through the quantities by row, so row 0 and row kQuantityCount solve for the same one.
// The reference run and the threads both derive the quantity from the case index, which keeps
// their results comparable.
Quantity quantity_of_row(std::size_t i) { return static_cast<Quantity>(i % kQuantityCount); }

std::vector<Inputs> sample(std::size_t n, std::uint64_t seed) {
    core_tests::CaseGenerator generator(seed, false);
    std::vector<Inputs> cases(n);
    for (Inputs &in : cases) in = generator.next();
    return cases;
}

Solved solve_one(Quantity q, const Inputs &in) {
    Solved s;
    s.out = solve(q, in, Options(), s.trace);
    return s;
}

// The legacy data set is process-wide; the core must neither read it nor
// care what it holds, so the concurrent run fills it with NaNs first.
class CoreThreads : public EngineTest {};

// The reference is solved on this thread before the others exist, and their results are compared
// with it only after all of them have been joined.
TEST_F(CoreThreads, ConcurrentSolvesGiveTheSingleThreadedResults) {
    const std::size_t kCases = 1500;
    const int kThreads = 4;
    const int kRounds = 3;
    std::vector<Inputs> cases = sample(kCases, 7);
    std::vector<Solved> reference(kCases);
    for (std::size_t i = 0; i < kCases; ++i) reference[i] = solve_one(quantity_of_row(i), cases[i]);

    // This has to come after the reference run and before the threads start: the reference sees
    // the data set as it was, the threads see NaN, and nothing writes to it while they run.
    for (const auto &entry : engine_doubles()) *entry.second = NAN;

    // Every thread solves every case, starting at a different place, so that
    // at any moment the threads work on different cases.
    std::vector<std::vector<Solved>> results(kThreads, std::vector<Solved>(kCases));
    std::atomic<int> ready{0};
    auto work = [&](int k) {
        // A starting gate: each thread counts itself in and spins until all have arrived. Without
        // it the first thread could be well through its cases before the last one is created, and
        // the solves would overlap less.
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round)
            for (std::size_t n = 0; n < kCases; ++n) {
                // With 1500 cases and 4 threads the starting points are 0, 375, 750 and 1125. The
                // remainder wraps the index, so thread 3 reaches case 0 at n = 375 and still
                // covers every case.
                std::size_t i = (n + k * kCases / kThreads) % kCases;
                // No lock is needed, since thread k writes only to results[k], which was sized
                // beforehand. Each round overwrites the one before, so the last round is what gets
                // compared.
                results[k][i] = solve_one(quantity_of_row(i), cases[i]);
            }
    };
    std::vector<std::thread> pool;
    for (int k = 0; k < kThreads; ++k) pool.emplace_back(work, k);
    for (std::thread &t : pool) t.join();

    // Reporting stops at ten failures in total, so a general breakage does not flood the log.
    int failures = 0;
    for (int k = 0; k < kThreads; ++k)
        for (std::size_t i = 0; i < kCases && failures < 10; ++i) {
            ::testing::AssertionResult same = same_outcome(results[k][i].out, reference[i].out);
            if (same) same = same_trace(results[k][i].trace, reference[i].trace);
            if (!same) {
                ADD_FAILURE() << "thread " << k << ", case " << i << ": " << same.message();
                ++failures;
            }
        }
}

// --- the batch driver --------------------------------------------------------

// Column storage for a batch: `rows` values per field, or one for a scalar
// (broadcast) field.
struct Columns {
    std::vector<double> data[kFieldCount];
    bool scalar[kFieldCount];
};

// Bit f of scalar_fields makes field f a broadcast column holding only the value of the first
// case, so cases must not be empty when any bit is set.
Columns columns_from(const std::vector<Inputs> &cases, unsigned scalar_fields) {
    Columns c;
    for (int f = 0; f < kFieldCount; ++f) {
        c.scalar[f] = (scalar_fields >> f) & 1u;
        std::size_t n = c.scalar[f] ? 1 : cases.size();
        for (std::size_t i = 0; i < n; ++i) c.data[f].push_back(cases[i][f]);
    }
    return c;
}

Batch batch_over(Quantity q, const Columns &c, std::size_t rows, double *values, std::int8_t *status) {
    Batch b;
    b.quantity = q;
    // Static because the batch keeps this address after the function returns. In the same way the
    // batch points into the columns and the output arrays, which must outlive it.
    static const std::int8_t kDefaultMethod = 0;  // NX-19 and the AGA law
    b.z_method = CodeColumn{&kDefaultMethod, true};
    b.friction = CodeColumn{&kDefaultMethod, true};
    for (int f = 0; f < kFieldCount; ++f) b.columns[f] = Column{c.data[f].data(), c.scalar[f]};
    b.rows = rows;
    b.values = values;
    b.status = status;
    return b;
}

const unsigned kGasScalar = 1u << kTemp | 1u << kEta | 1u << kSg | 1u << kN2 | 1u << kCo2 | 1u << kDragf
                            | 1u << kHhv | 1u << kAccuracy;
// One set bit per field; clearing a single bit, as the kFlow case below does, leaves that field as
// the only one with a value per row.
const unsigned kAllScalar = (1u << kFieldCount) - 1;

TEST(CoreBatch, ResultsDoNotDependOnTheThreadCount) {
    const struct {
        const char *what;
        std::size_t rows;
        Quantity quantity;
        unsigned scalar_fields;
    } cases[] = {
        {"no rows", 0, Quantity::flow, 0},
        {"one row", 1, Quantity::pd, 0},
        {"fewer rows than threads", 7, Quantity::flow, kGasScalar},
        {"every column scalar", 300, Quantity::leng, kAllScalar},
        {"one column per row, the rest broadcast", 4097, Quantity::pu, kAllScalar & ~(1u << kFlow)},
        {"several chunks, uneven end", 9001, Quantity::pd, kGasScalar},
        {"several chunks, no scalars", 6000, Quantity::diam, 0},
    };
    // Zero and a negative count are included: they too must give the single-threaded results.
    const int kThreadCounts[] = {1, 2, 3, 8, 0, -4};
    // The fill values for untouched output. The status 99 lies outside the 0 to 4 that a solved
    // row can have.
    const double kUnwritten = -7.25;
    const std::int8_t kUnwrittenStatus = 99;

    std::uint64_t seed = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The case without rows still draws one sample, so its columns have storage to point at
        // while the batch itself is told zero rows.
        std::vector<Inputs> rows = sample(c.rows == 0 ? 1 : c.rows, ++seed);
        Columns columns = columns_from(rows, c.scalar_fields);

        // Row by row, one thread, from the inputs the batch gives each row.
        std::vector<double> expected_values(c.rows);
        std::vector<std::int8_t> expected_status(c.rows);
        std::vector<double> dummy(1);
        std::vector<std::int8_t> dummy_status(1);
        // Used only to read row inputs and never solved, so one-element outputs are enough
        // whatever the row count.
        Batch probe = batch_over(c.quantity, columns, c.rows, dummy.data(), dummy_status.data());
        for (std::size_t i = 0; i < c.rows; ++i) {
            Inputs in = row_inputs(probe, i);
            // Confirms the broadcast first: a scalar field must give row 0's value in every row,
            // otherwise the expected results would rest on the wrong inputs.
            for (int f = 0; f < kFieldCount; ++f)
                ASSERT_TRUE(same_bits(in[f], rows[columns.scalar[f] ? 0 : i][f])) << "row " << i << " field " << f;
            Solved s = solve_one(c.quantity, in);
            expected_values[i] = s.out.value;
            expected_status[i] = static_cast<std::int8_t>(s.out.status);
        }

        for (int threads : kThreadCounts) {
            SCOPED_TRACE(::testing::Message() << threads << " threads");
            // One element beyond the rows, which must stay untouched.
            std::vector<double> values(c.rows + 1, kUnwritten);
            std::vector<std::int8_t> status(c.rows + 1, kUnwrittenStatus);
            solve_batch(batch_over(c.quantity, columns, c.rows, values.data(), status.data()), threads);
            // Mismatches are counted and only the first row is named, giving one message per
            // thread count instead of thousands.
            std::size_t wrong = 0, first_wrong = 0;
            for (std::size_t i = 0; i < c.rows; ++i)
                if (!same_bits(values[i], expected_values[i]) || status[i] != expected_status[i])
                    if (wrong++ == 0) first_wrong = i;
            EXPECT_EQ(wrong, 0u) << "first at row " << first_wrong;
            EXPECT_TRUE(same_bits(values[c.rows], kUnwritten));
            EXPECT_EQ(status[c.rows], kUnwrittenStatus);
        }
    }
}

// Refused rows are NaN with their status; answered rows are numbers.
TEST(CoreBatch, RefusedRowsAreNaNWithTheirStatus) {
    std::vector<Inputs> rows = sample(2000, 3);
    Columns columns = columns_from(rows, 0);
    std::vector<double> values(rows.size());
    std::vector<std::int8_t> status(rows.size());
    solve_batch(batch_over(Quantity::pd, columns, rows.size(), values.data(), status.data()), 3);
    int seen[5] = {};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // These bounds must be asserted before the status is used as an index into the five
        // counters.
        ASSERT_GE(status[i], 0);
        ASSERT_LE(status[i], 4);
        ++seen[status[i]];
        EXPECT_EQ(std::isnan(values[i]), status[i] != static_cast<std::int8_t>(Status::ok)) << "row " << i;
    }
    // Guards against an empty check: the sample must contain answered rows and these three kinds
    // of refusal for the NaN rule above to have been tried on them.
    EXPECT_GT(seen[static_cast<int>(Status::ok)], 0);
    EXPECT_GT(seen[static_cast<int>(Status::bad_input)], 0);
    EXPECT_GT(seen[static_cast<int>(Status::gas_out_of_range)], 0);
    EXPECT_GT(seen[static_cast<int>(Status::no_solution)], 0);
}

}  // namespace

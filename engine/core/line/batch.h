// batch.h - many cases at once: column arrays in, answers and statuses out.
//
// A driver that knows nothing of the physics: it splits the rows into chunks,
// solves each chunk with its own Trace on one of `threads` threads, and writes
// into the caller's preallocated arrays. No allocation per row. Rows in a row
// with the same gas share one AGA8 GROSS, DETAIL or GERG-2008 characterization.
#ifndef DUCTRIX_CORE_BATCH_H
#define DUCTRIX_CORE_BATCH_H

#include <cstddef>
#include <cstdint>

#include "case.h"
#include "gas/helmholtz.h"
#include "line/sound.h"

namespace ductrix {
namespace core {

// One input column: `rows` contiguous values, or one value for every row
// (scalar, read from data[0]).
struct Column {
    const double *data;
    bool scalar;
};

// A column of method codes (ZMethod or Friction values), or one code for
// every row.
// The first choice of a method (its code 0), the column a batch that does not
// set one takes.
inline constexpr std::int8_t kFirstChoice[1] = {0};

struct CodeColumn {
    const std::int8_t *data = kFirstChoice;
    bool scalar = true;
};

struct Batch {
    Quantity quantity;
    Column columns[kFieldCount];
    CodeColumn z_method;  // ZMethod of each row
    CodeColumn friction;  // Friction of each row
    CodeColumn constants;  // Constants of each row
    // The gas as a composition (mol % of each component, in the order of
    // helmholtz.h), for the rows whose method takes one; unused when
    // has_composition is false.
    bool has_composition = false;
    Column composition[kComponentCount];
    // The thermal line's options, one for every row (Options' fields:
    // soil_temp in K, NaN for each row's temperature).
    bool thermal = false;
    double soil_temp = NAN, u = kDefaultHeatTransfer, cp = NAN;
    std::size_t rows;
    double *values;       // rows answers in engineering units, NaN where refused
    std::int8_t *status;  // rows Status codes
    std::int8_t *range = nullptr;  // rows RangeClass codes of the answers (normal where the
                                   // method has no classes or the row is refused); null: none
};

// Inputs of row i in engineering units, its methods, and its composition
// (into percent, kComponentCount values; false when the batch has none).
Inputs row_inputs(const Batch &b, std::size_t i);
bool row_composition(const Batch &b, std::size_t i, double *percent);
Options row_options(const Batch &b, std::size_t i);

// Solves every row; threads < 1 counts as 1. The results do not depend on
// the number of threads.
void solve_batch(const Batch &b, int threads);

// One gas at many states: the case's gas (`gas`, pu and temp aside) and its
// methods (`options`, the gas characterized for them), and per row a
// pressure (kPag) and a temperature (degC).
const int kStatePropertyCount = 9;
struct StateBatch {
    Inputs gas;
    Options options;
    Column pressure, temp;
    std::size_t rows;
    double *z;            // rows Z
    std::int8_t *range;   // rows RangeClass codes
    // Null, or kStatePropertyCount arrays of rows (a gas given by its
    // composition): Z, mass density (kg/m3), molar density (mol/dm3), molar
    // mass (g/mol), cp, cv (J/(mol K)), isentropic exponent, speed of sound
    // (m/s), Joule-Thomson coefficient (K/kPa).
    double *const *properties = nullptr;
};

// The inputs of row i of a state batch.
Inputs state_inputs(const StateBatch &b, std::size_t i);

// Z (gas_z_factor), or every property (gas_properties), at every row, on
// threads as solve_batch. Outputs: rows, or the first row without an
// answer, with its refusal in `refusal` (the rows after it are not all
// written).
std::size_t solve_states(const StateBatch &b, int threads, Outcome &refusal);

}  // namespace core
}  // namespace ductrix

#endif

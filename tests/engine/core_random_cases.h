// core_random_cases.h - seeded random cases for the core tests.
//
// Most cases are ordinary pipelines inside the compressibility method's
// range; a share of them is built to drive the solvers down their failure
// paths: equal end pressures, inverted end pressures, flows below the
// pressure solvers' clamp, NaN inputs, temperatures and pressures outside
// NX-19, a zero roughness, flows too large for the downstream iteration, and
// tolerances of zero or below that are never met (the caps end those).
#ifndef DUCTRIX_TESTS_CORE_RANDOM_CASES_H
#define DUCTRIX_TESTS_CORE_RANDOM_CASES_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "core/case.h"
#include "core/fields.h"
#include "pipefns.h"

namespace core_tests {

using ductrix::core::Inputs;

// Bits of a double, so that NaNs compare and -0 differs from 0.
inline std::uint64_t bits(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

inline bool same_bits(double a, double b) { return bits(a) == bits(b); }

// Writes a case (engineering units) into the legacy data set through the
// accessors, as a program of the legacy module would.
inline void load_data_set(Pipefns &pipe, const Inputs &in) {
    using namespace ductrix::core;
    pipe.Flow(in[kFlow]);
    pipe.HHV(in[kHhv]);
    pipe.Pu(in[kPu]);
    pipe.Pd(in[kPd]);
    pipe.Diam(in[kDiam]);
    pipe.Leng(in[kLeng]);
    pipe.Deltah(in[kDeltah]);
    pipe.Rough(in[kRough]);
    pipe.TempC(in[kTemp]);
    pipe.Eta(in[kEta]);
    pipe.SG(in[kSg]);
    pipe.N2(in[kN2]);
    pipe.CO2(in[kCo2]);
    pipe.Dragf(in[kDragf]);
    pipe.accuracy(in[kAccuracy]);
}

class CaseGenerator {
public:
    // allow_unmet_tolerance: also draw tolerances of zero or below, which the
    // validated solve refuses and the legacy iterations run to their caps.
    explicit CaseGenerator(std::uint64_t seed, bool allow_unmet_tolerance = true)
        : rng_(seed), allow_unmet_tolerance_(allow_unmet_tolerance) {}

    // A case in engineering units (kPag, degC, mm, km, um, uPa.s).
    Inputs next() {
        using namespace ductrix::core;
        Inputs in = design_inputs();
        in.value[kFlow] = chance(0.06) ? uniform(-1, 0.1) : log_uniform(1, 3e6);
        in.value[kPu] = uniform(0, 9000);
        double pd = uniform(0, 9000);
        if (chance(0.12)) pd = in.value[kPu];                       // equal pressures
        else if (chance(0.4) && pd > in.value[kPu]) pd = uniform(0, in.value[kPu]);
        in.value[kPd] = pd;
        in.value[kDiam] = log_uniform(20, 1500);
        in.value[kLeng] = log_uniform(0.1, 2000);
        in.value[kDeltah] = chance(0.35) ? 0 : uniform(-1500, 1500);
        in.value[kRough] = chance(0.05) ? 0 : log_uniform(0.1, 500);
        in.value[kTemp] = uniform(-20, 60);
        in.value[kEta] = uniform(8, 15);
        in.value[kSg] = uniform(0.56, 0.9);
        in.value[kN2] = uniform(0, 10);
        in.value[kCo2] = uniform(0, 10);
        in.value[kDragf] = uniform(0.9, 1);
        in.value[kAccuracy] = log_uniform(1e-9, 1e-4);

        if (chance(0.04)) in.value[kTemp] = chance(0.5) ? uniform(-150, -60) : uniform(150, 300);
        if (chance(0.04)) in.value[kPu] = uniform(30000, 60000);    // above NX-19's pressures
        if (chance(0.03)) in.value[kPd] = uniform(-150, -101.325);  // below zero absolute
        if (chance(0.03)) in.value[kFlow] = uniform(1e7, 1e8);     // friction uses up pu
        if (chance(0.03)) in.value[static_cast<int>(rng_() % kHhv)] = NAN;
        if (allow_unmet_tolerance_ && chance(0.01)) in.value[kAccuracy] = chance(0.5) ? 0 : -1e-3;
        return in;
    }

private:
    double unit() { return static_cast<double>(rng_() >> 11) * 0x1p-53; }
    double uniform(double a, double b) { return a + (b - a) * unit(); }
    double log_uniform(double a, double b) { return a * std::pow(b / a, unit()); }
    bool chance(double p) { return unit() < p; }

    std::mt19937_64 rng_;
    bool allow_unmet_tolerance_;
};

}  // namespace core_tests

#endif

// test_gases.h - gases the core's tests share: a composition from named
// parts, and the 21-component test gas of the methods' reference routines.
#ifndef DUCTRIX_TESTS_TEST_GASES_H
#define DUCTRIX_TESTS_TEST_GASES_H

#include <initializer_list>
#include <utility>

#include "core/gas/helmholtz.h"

namespace core_tests {

// Mole fractions of the components named, 0 for the rest.
inline ductrix::core::Composition fractions(
    std::initializer_list<std::pair<ductrix::core::ComponentIndex, double>> parts) {
    ductrix::core::Composition x{};
    for (const auto &p : parts) x.x[p.first] = p.second;
    return x;
}

// The 21-component test gas of the methods' reference routines (mole
// fractions, in the component order of helmholtz.h).
const ductrix::core::Composition kAllComponents = {{0.77824, 0.02, 0.06, 0.08, 0.03, 0.0015, 0.003, 0.0005,
                                                    0.00165, 0.00215, 0.00088, 0.00024, 0.00015, 0.00009,
                                                    0.004, 0.005, 0.002, 0.0001, 0.0025, 0.007, 0.001}};

}  // namespace core_tests

#endif

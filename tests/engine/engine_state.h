// engine_state.h - shared helpers of the engine tests.
//
// The data set and the working values are process-wide, so every test that
// touches them derives from EngineTest, which puts back the values the
// library loaded with before and after each test.
#ifndef DUCTRIX_TESTS_ENGINE_STATE_H
#define DUCTRIX_TESTS_ENGINE_STATE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pipefns.h"

// Every process-wide double of the engine, by name: the data set members
// ("_Flow", ...), myglobal and the fifteen working values ("nre", ...).
const std::map<std::string, double *> &engine_doubles();

// The names of the fifteen working values.
const std::vector<std::string> &working_value_names();

// A copy of every process-wide value, to compare or to put back.
struct EngineState {
    std::map<std::string, double> doubles;
    int i, j, k;

    static EngineState capture();
    void restore() const;
};

// The state at load time, captured before any test runs.
const EngineState &load_time_state();

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { load_time_state().restore(); }
    void TearDown() override { load_time_state().restore(); }

    Pipefns pipe;
};

// Collects everything written to file descriptor 1 (printf and std::cout)
// between construction and text().
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    std::string text();  // stops capturing; call once

private:
    FILE *file_;
    int saved_fd_;
};

#endif

// solvers.cpp - the five solvers as operations of Pipefns: each gathers the
// data set into a core Case, runs the core's iteration, publishes the working
// values it leaves (and _Z, and the raised _Flow) and returns the answer,
// which it never stores. See core/line/solvers.h for what each computes and writes.
#include "adapter.h"
#include "core/line/solvers.h"
#include "pipefns.h"

using namespace ductrix;

namespace {

double run(double (*solver)(const core::Case &, const core::Options &, core::Trace &)) {
    core::Trace trace;
    double answer = solver(data_set_case(), legacy_options(), trace);
    publish(trace);
    return answer;
}

}  // namespace

double Pipefns::Flowfn() { return run(core::solve_flow); }
double Pipefns::Pupfn() { return run(core::solve_pu); }
double Pipefns::Pdownfn() { return run(core::solve_pd); }
double Pipefns::Diamfn() { return run(core::solve_diam); }
double Pipefns::Lengfn() { return run(core::solve_leng); }

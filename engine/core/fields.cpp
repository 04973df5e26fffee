// fields.cpp - the table of inputs: names, units, the design case, ranges.
#include "fields.h"

#include <cmath>

namespace ductrix {
namespace core {

namespace {
// Ties each input's keyword, unit, design value and permitted range together in one constant
// table. Its rows are found by Field number, so their order must follow that enum. design_inputs
// copies the design column into an Inputs, and the name arrays are indexed by the enum values of
// the methods.
const double kInf = HUGE_VAL;
const Range kPositive{0, false, kInf, false, ""};
const Range kAnyFinite{-kInf, false, kInf, false, ""};
// Gauge pressure, bound excluded: -101.325 kPag would convert to 0 kPa absolute.
const Range kAbsolutePressure{-PCONV, false, kInf, false, "zero absolute pressure"};
// Both ends count, so 0 and 100 pass; it bounds one component, not a sum.
const Range kPercent{0, true, 100, true, ""};
}  // namespace

// The design case: 393038 std m3/h through 847 mm x 1300 km from 6895 to
// 3700 kPa gauge, at 20 degrees C.
const FieldInfo kFields[kFieldCount] = {
    {"flow", "std m3/h", 393038.0, "gas flow", kPositive},
    {"pu", "kPag", 6895.0, "upstream pressure", kAbsolutePressure},
    {"pd", "kPag", 3700.0, "downstream pressure", kAbsolutePressure},
    {"diam", "mm", 847.0, "internal diameter", kPositive},
    {"leng", "km", 1300.0, "length", kPositive},
    {"deltah", "m", 0.0, "elevation change, downstream minus upstream", kAnyFinite},
    {"rough", "um", 15.0, "wall roughness", {0, true, kInf, false, ""}},
    {"temp", "degC", 20.0, "gas temperature", {-TCONV, false, kInf, false, "absolute zero"}},
    {"eta", "uPa.s", 11.0, "dynamic viscosity", kPositive},
    {"sg", "", 0.6, "specific gravity (air = 1)", kPositive},
    {"n2", "mol%", 1.0, "nitrogen content", kPercent},
    {"co2", "mol%", 2.0, "carbon dioxide content", kPercent},
    {"dragf", "", 0.97, "drag factor", {0, false, 1, true, ""}},
    {"hhv", "MJ/m3", 38.5, "higher heating value", kAnyFinite},
    {"accuracy", "", 1e-07, "absolute tolerance of the iterations", kPositive},
};

// Indexed by ZMethod value, so 3 gives "ideal"; a name left out would leave a null pointer at the
// end.
const char *const kZMethodNames[kZMethodCount] = {"nx19", "aga8-gross1", "aga8-gross2", "ideal",
                                                  "aga8-detail", "gerg-2008"};
const char *const kFrictionNames[kFrictionCount] = {"aga", "colebrook"};

Inputs design_inputs() {
    Inputs in;
    // Fills every element, which Inputs itself leaves uninitialized; index 3, kDiam, receives 847
    // mm.
    for (int f = 0; f < kFieldCount; ++f) in.value[f] = kFields[f].design;
    return in;
}

}  // namespace core
}  // namespace ductrix

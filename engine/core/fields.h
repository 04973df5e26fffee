// fields.h - the inputs of a case as the modern API names them: keyword,
// unit, design value and meaning, and the physical range each must lie in.
#ifndef DUCTRIX_CORE_FIELDS_H
#define DUCTRIX_CORE_FIELDS_H

#include "case.h"

namespace ductrix {
namespace core {

// The range of an input: above (or at least) `low`, below (or at most)
// `high`; an infinite bound is no bound. `why` says what the bound is, or "".
struct Range {
    double low;
    bool low_inclusive;
    double high;
    bool high_inclusive;
    const char *why;
};

struct FieldInfo {
    const char *name;     // keyword
    const char *unit;     // engineering unit, "" for a pure number
    double design;        // value in the design case
    const char *meaning;  // in words
    Range range;          // where the value is physical
};

// Indexed by Field.
extern const FieldInfo kFields[kFieldCount];

// The design case in engineering units.
Inputs design_inputs();

}  // namespace core
}  // namespace ductrix

#endif

// trace.h - every working value a solve leaves behind, and how it ended.
#ifndef DUCTRIX_CORE_TRACE_H
#define DUCTRIX_CORE_TRACE_H

namespace ductrix {
namespace core {

// One bit per value of the Trace; a solve sets the bit of each value it
// writes, so that the legacy adapter publishes exactly those.
enum TraceBit : unsigned {
    kTraceFtsplo = 1u << 0, kTraceFtspln = 1u << 1, kTraceFt = 1u << 2, kTraceFfc = 1u << 3,
    kTraceNre = 1u << 4, kTraceNrefvalue = 1u << 5, kTracePav = 1u << 6, kTraceA6dke = 1u << 7,
    kTraceFtrpl = 1u << 8, kTraceNrecrit = 1u << 9, kTracePfX = 1u << 10, kTracePfX1 = 1u << 11,
    kTracePfY = 1u << 12, kTracePfY1 = 1u << 13, kTraceZ = 1u << 14, kTraceFlow = 1u << 15,
};

// How the solver's iteration ended.
enum class Ending : int {
    settled,    // the iterate moved by at most the tolerance (or no iteration)
    capped,     // a pass or step cap stopped it; the result is the latest iterate
    gave_up,    // the downstream iteration met a negative square
};

struct Trace {
    double ftsplo = 0;     // previous smooth-pipe iterate
    double ftspln = 0;     // newest smooth-pipe iterate
    double ft = 0;         // transmission factor of the law in force
    double ffc = 0;        // 1 (rough-pipe law) or the drag factor (smooth-pipe law)
    double nre = 0;        // Reynolds number of the current flow
    double nrefvalue = 0;  // Reynolds number per std m3/h
    double pav = 0;        // mean pipeline pressure, kPa absolute
    double a6dke = 0;      // 3.7 * diameter / roughness
    double ftrpl = 0;      // rough-pipe transmission factor
    double nrecrit = 0;    // critical Reynolds number
    double pfX = 0;        // elevation term of the upstream solver, kPa^2
    double pfX1 = 0;       // elevation coefficient of the upstream solver
    double pfY = 0;        // friction term of the upstream solver, kPa^2
    double pfY1 = 0;       // friction coefficient of the upstream solver
    double z = 0;          // compressibility factor the solve fixed
    double flow = 0;       // flow after the pressure solvers' clamp, std m3/h
    unsigned written = 0;  // TraceBit of every value above that the solve wrote
    Ending ending = Ending::settled;
};

}  // namespace core
}  // namespace ductrix

#endif

// helmholtz.h - what the two equations of state of a gas given by its
// composition (AGA8 DETAIL, aga8_detail.h, and GERG-2008, gerg2008.h) share:
// the 21 components, the composition check, the ideal-gas part, the
// properties from the derivatives of the residual Helmholtz energy, the
// density solve on the gas branch and the range classes.
//
// Both equations write the molar Helmholtz energy as R T (alpha0 + alphar),
// alpha0 the ideal gas and alphar the residual part. A method supplies the
// residual derivatives at (T, rho); everything else is here, once.
//
// Pure functions of their arguments: no state, no I/O.
#ifndef DUCTRIX_CORE_HELMHOLTZ_H
#define DUCTRIX_CORE_HELMHOLTZ_H

#include <cmath>

namespace ductrix {
namespace core {

// The components, in the order of every table of both methods.
const int kComponentCount = 21;
enum ComponentIndex : int {
    kMethane, kNitrogen, kCarbonDioxide, kEthane, kPropane, kIsobutane, kNButane, kIsopentane,
    kNPentane, kNHexane, kNHeptane, kNOctane, kNNonane, kNDecane, kHydrogen, kOxygen,
    kCarbonMonoxide, kWater, kHydrogenSulfide, kHelium, kArgon
};
// Their ids as users write them: "methane", "nitrogen", "carbon_dioxide",
// "ethane", ..., "n_butane", ..., "helium", "argon".
extern const char *const kComponentIds[kComponentCount];

// Inputs: an id. Outputs: its component index, or -1 for an unknown id.
int component_index(const char *id);

// Mole fractions, summing to 1.
struct Composition {
    double x[kComponentCount];
};

// A composition in mole percent is accepted when every value is finite and
// not negative and the sum is within kCompositionSumTolerance of 100 as the
// values are written: 99.99 and 100.01 are both accepted, 99.989 and 100.011
// refused. The values and their sum reach the check rounded to binary (99.99
// arrives as 99.989999999999995, and 90 + 10.01 sums to 100.01000000000001),
// so the comparison allows kCompositionSumRounding beyond the tolerance: more
// than that rounding (under 1e-12 for 21 values of at most 100) and far less
// than any digit a composition is written with. The fractions are then the
// values over their sum. A larger difference is refused, not normalised.
const double kCompositionSumTolerance = 0.01;  // mole percent
const double kCompositionSumRounding = 1e-9;   // mole percent

// Outcome of a characterization, a density solve or a property evaluation.
enum class EosStatus : int {
    ok = 0,
    invalid_composition,  // a fraction negative or not finite, or the sum off 100 %
    invalid_state,        // T not a positive finite number, p negative or not finite
    no_gas_root,          // p(rho) stops rising before it reaches p: no root on the gas
                          // branch (two-phase or liquid-like)
    unstable_root,        // the root fails a stability check: dp/drho, cv, cp or w^2 not
                          // positive (possibly two-phase)
    no_convergence,       // the density solve did not converge
};

// Inputs: a status. Outputs: a short lower-case phrase naming the cause.
// Static text, never null.
const char *describe(EosStatus status);

// The composition as mole fractions, or the reason it is refused.
struct CompositionCheck {
    EosStatus status;     // ok or invalid_composition
    int component;        // the offending component, or -1 (the sum, or none)
    double sum;           // mole percent, the sum given
    Composition fractions;  // the normalised fractions; all 0 unless ok
};

// Inputs: percent[i], mole percent of component i (kComponentCount values).
// Outputs: the fractions percent[i] / sum when every value is finite and not
// negative and |sum - 100| <= kCompositionSumTolerance (with the rounding
// allowance above); otherwise the first
// offending component (or -1 for the sum) and status invalid_composition.
CompositionCheck check_composition(const double *percent);

// Inputs: mole fractions. Outputs: whether each is finite and not negative
// and they sum to 1 within 1e-10 (round-off: check_composition divides by
// the sum).
bool valid_fractions(const Composition &x);

// The residual Helmholtz energy alphar (dimensionless) and its derivatives at
// constant composition, as T^i rho^j d^(i+j) alphar / dT^i drho^j:
// a01 = rho dalphar/drho, a02 = rho^2 d2alphar/drho2, a10 = T dalphar/dT,
// a20 = T^2 d2alphar/dT2, a11 = T rho d2alphar/dT drho.
struct Residual {
    double a00, a01, a02, a10, a20, a11;
};

// The second virial coefficient of a mixture at one temperature.
struct Virial {
    double b;       // dm3/mol
    double t_dbdt;  // dm3/mol, T dB/dT
};

// Inputs: a composition, t (K), r_ratio (1, R* / R: the gas constant the
// heat capacities were fitted with over the method's R).
// Outputs: cv0 / R (1), the ideal-gas isochoric heat capacity over the
// method's R, of the mixture at t.
double ideal_gas_cv_over_r(const Composition &x, double t, double r_ratio);

// Every property at one state.
struct Properties {
    EosStatus status;
    double z;               // 1, p / (rho R T)
    double density;         // mol/dm3 (= kmol/m3)
    double mass_density;    // kg/m3
    double molar_mass;      // g/mol
    double cv, cp;          // J/(mol K)
    double kappa;           // 1, isentropic exponent -(v/p)(dp/dv)_s
    double speed_of_sound;  // m/s
    double joule_thomson;   // K/kPa
};

// Inputs: the method's gas constant r (J/(mol K)), t (K), rho (mol/dm3),
// molar mass (g/mol), the residual derivatives at (t, rho), cv0 / R, and the
// mixture's second virial coefficient at t (for the Joule-Thomson
// coefficient's limit at rho = 0).
// Outputs: the properties, status unstable_root when dp/drho, cv, cp or w^2
// is not positive.
Properties properties_from(double r, double t, double rho, double molar_mass,
                           const Residual &res, double cv0_over_r, const Virial &virial);

// Z and molar density at one state.
struct EosState {
    EosStatus status;
    double z;        // 1; NaN unless ok
    double density;  // mol/dm3; NaN unless ok
};

// Inputs: t (K), p (kPa absolute). Outputs: whether the state can be
// evaluated: t positive and finite, p finite and not negative.
inline bool valid_state(double t, double p) {
    return t > 0 && std::isfinite(t) && p >= 0 && std::isfinite(p);
}

// A density on the gas branch, or the reason there is none.
struct DensityRoot {
    EosStatus status;
    double rho;  // mol/dm3; NaN unless ok
    int evaluations;
};

// Pressure and its density derivative at one density.
struct PressurePoint {
    double p;       // kPa
    double dpdrho;  // kPa dm3/mol
};

// Stop test of the density solve: a Newton step in ln rho smaller than this.
// The solve converges quadratically, so the root is then exact to round-off.
const double kDensityStepTolerance = 1e-10;

// What a method's evaluation adds, when the solve asks, for the root check
// (check_root) at the same density, from the same loop over its terms as p
// and dp/drho: check_root's dp/drho and cv terms, and a bound on how far
// they can move between that density and a root a Newton step away (see
// root_proven_stable).
struct RootSums {
    double dpdrho_reduced;  // 1 + 2 a01 + a02, the same number check_root computes there
    double cv;              // a20 + 2 a10 summed term by term (w f, w the term's weight)
    double size;            // F, the sum of |f| over the pieces f of every term
    double growth;          // M, a bound on 1 + |q| + |q'| + |q''| of every piece f
                            // (q = rho df/drho / f, q' = rho dq/drho, q'' = rho dq'/drho)
    double weight;          // W, a bound on every temperature weight of a10, a20, a11 and cv
};

// What the solve knew of its root when it stopped: whether its last
// evaluation carried RootSums, those sums, and a bound on |ln(root / rho)|,
// rho that evaluation's density (0 when the root is rho, bit for bit: else
// the last step and the rounding of rho e^step).
struct RootEvidence {
    bool known;
    double log_offset;
    RootSums sums;
};

// The solve asks for RootSums at a density when its previous Newton step was
// below this (in ln rho): the next step is then, by quadratic convergence,
// almost always below kDensityStepTolerance, and that evaluation the last.
// (Over pipeline states the step before the last is below 2e-4 in all but a
// few states in a thousand, and a step below it is followed by another in
// about one state in ten.) A wrong guess costs only the sums; a root without
// them is checked by a full evaluation.
const double kExpectLastStep = 2e-4;

// solve_gas_density with an evaluation evaluate(rho, sums) giving p and
// dp/drho and, when sums is not null, filling it; the same iteration, the
// same root bit for bit. evidence (optional) receives what the last
// evaluation knew of the root.
template <class Evaluate>
DensityRoot solve_gas_density_noting(Evaluate evaluate, double p, double rho0, double lo, double hi,
                                     bool hi_is_root_side, RootEvidence *evidence) {
    const double nan = std::nan("");
    double rho = rho0;
    double last_step = INFINITY;  // the previous Newton step in ln rho (INFINITY: none)
    RootSums sums{0, 0, INFINITY, INFINITY, INFINITY};
    auto note = [&](bool known, double root, double step) {
        if (evidence) *evidence = {known, root == rho ? 0.0 : std::fabs(step) + 1e-15, sums};
        return root;
    };
    for (int n = 1; n <= 100; ++n) {
        bool expect_last = evidence && std::fabs(last_step) < kExpectLastStep;
        PressurePoint pt = evaluate(rho, expect_last ? &sums : nullptr);
        double next;
        last_step = INFINITY;
        if (!(pt.dpdrho > 0) || !(pt.p > 0) || !std::isfinite(pt.p)) {
            // Past the end of the rising branch: the gas root lies below.
            hi = rho;
            hi_is_root_side = false;
            next = 0.5 * (lo + hi);
        } else {
            if (pt.p == p) return {EosStatus::ok, note(expect_last, rho, 0.0), n};
            double step = (std::log(p) - std::log(pt.p)) * pt.p / (rho * pt.dpdrho);
            if (pt.p < p) {
                lo = rho;
            } else {
                hi = rho;
                hi_is_root_side = true;
            }
            if (std::fabs(step) < kDensityStepTolerance)
                return {EosStatus::ok, note(expect_last, rho * std::exp(step), step), n};
            last_step = step;
            if (step > 0.5) step = 0.5;
            if (step < -0.5) step = -0.5;
            next = rho * std::exp(step);
            if (!(next > lo && next < hi)) next = std::isinf(hi) ? rho * 1.5 : 0.5 * (lo + hi);
        }
        // The bracket has closed on the end of the branch below p: no gas root.
        if (!hi_is_root_side && std::isfinite(hi) && hi - lo <= 1e-12 * hi)
            return {EosStatus::no_gas_root, nan, n};
        rho = next;
    }
    return {EosStatus::no_convergence, nan, 100};
}

// Inputs: pressure_at(rho) giving p and dp/drho (kPa, kPa dm3/mol) at a
// density, the target p (kPa, > 0), a first guess rho0 (mol/dm3, > 0), and
// optionally a bracket known beforehand: lo a density on the rising branch
// with p(lo) < p (0: none), hi (INFINITY: none) with hi_is_root_side
// (p(hi) > p on the rising branch; else hi is past the end of the branch),
// rho0 inside it.
// Outputs: the root of pressure_at(rho).p = p on the branch that rises from
// rho = 0. Newton's method in ln rho, each step limited to a factor e^0.5,
// inside a bracket [lo, hi]: lo a density with p(lo) < p on the rising
// branch (0 at first), hi one with p(hi) > p or past the end of the rising
// branch (dp/drho <= 0 or p not a number). A step that leaves the bracket
// bisects it. When the bracket closes without a root (its top is the end of
// the branch, p never reached) the answer is no_gas_root; after 100
// evaluations, no_convergence. The points the iteration visits do not prove
// that the root lies on the branch that rises from rho = 0 (an equation of
// state may rise again past the end of that branch): see check_gas_branch.
template <class PressureAt>
DensityRoot solve_gas_density(PressureAt pressure_at, double p, double rho0, double lo = 0,
                              double hi = INFINITY, bool hi_is_root_side = false) {
    return solve_gas_density_noting([&](double rho, RootSums *) { return pressure_at(rho); }, p, rho0, lo,
                                    hi, hi_is_root_side, nullptr);
}

// Whether a root lies on the gas branch. The branch ends where p(rho) stops
// rising; past its end (inside the two-phase region, or on the liquid
// branch) an equation of state may rise through p again. Every such root
// met in scans of pure fluids and of random mixtures of the 21 components,
// by both methods, from 0.45 to 2.5 times the reducing temperature and up to
// 1000 MPa, is held up by repulsion (dp/drho above its ideal-gas value R T)
// and either dense (above half the reducing density: GERG-2008's rho_r,
// DETAIL's 1 / K^3) or past the end of the gas branch of the two-term
// virial equation (1 + 2 B rho <= 0, where DETAIL leaves its range far below
// the reducing temperature). Only such a root is checked by
// check_gas_branch; any other lies on the gas branch. (Within a few percent
// of the critical temperature the region between the branches narrows to
// nothing, and a root past it may be taken as a gas: there the two are
// alike.)
const double kDenseRootFraction = 0.5;  // of the reducing density

// check_gas_branch samples the densities rho k / kBranchSamples,
// k = 1 .. kBranchSamples - 1, below a root rho. Between the branches p falls
// or dp/drho is negative over a wide span of densities, which these samples
// meet.
const int kBranchSamples = 8;

// The outcome of check_gas_branch: the root is on the gas branch, or the
// lowest sample that is not, with the bracket it gives a new solve.
struct BranchCheck {
    bool on_branch;
    double lo;             // the highest sample below `hi` on the branch with p below the target (0: none)
    double hi;             // the lowest sample off the branch
    bool hi_is_root_side;  // p at hi is at or above the target on the rising branch: a root lies below hi
};

// Inputs: pressure_at(rho) as for solve_gas_density, the target p (kPa),
// a root rho (mol/dm3) of pressure_at(rho).p = p.
// Outputs: whether p rises from 0 to the target on the way to the root:
// at every sample p is positive, finite, above the previous sample's (0 at
// rho = 0) and below the target, with dp/drho positive. Otherwise the first
// sample that fails, which bounds the gas root from above.
template <class PressureAt>
BranchCheck check_gas_branch(PressureAt pressure_at, double p, double rho) {
    double lo = 0, below = 0;
    for (int k = 1; k < kBranchSamples; ++k) {
        double sample = rho * k / kBranchSamples;
        PressurePoint pt = pressure_at(sample);
        if (!(pt.dpdrho > 0) || !(pt.p > below) || !std::isfinite(pt.p)) return {false, lo, sample, false};
        if (pt.p >= p) return {false, lo, sample, true};
        lo = sample;
        below = pt.p;
    }
    return {true, lo, rho, true};
}

// A root whose gas branch fails check_gas_branch is solved again below the
// failing sample, at most this many times in all.
const int kBranchAttempts = 4;

// The lowest ideal-gas cv0 / R of any component at any temperature: each
// component's falls to its constant term as T goes to 0, the least of which
// is hydrogen's 1.47906. A unit test checks it from 0.1 K to 1e7 K.
const double kIdealGasCvFloor = 1.479;

// What the state solve needs to know of a root, from the full residual
// derivatives there.
struct RootCheck {
    EosStatus status;       // ok, or unstable_root: exactly the status properties_from gives
    double dpdrho_reduced;  // dp/drho over R T
};

// Inputs: the method's gas constant r (J/(mol K)), t (K), rho (mol/dm3),
// the molar mass (g/mol), the residual derivatives at (t, rho), cv0_over_r()
// giving cv0 / R at t.
// Outputs: the root's check. cv0 is computed only when the residual part
// could outweigh it: where dp/drho is clearly positive, every derivative
// finite and a20 + 2 a10 at most 1 (below kIdealGasCvFloor), cv, cp and w^2
// are positive whatever cv0 is.
template <class Cv0OverR>
RootCheck check_root(double r, double t, double rho, double molar_mass, const Residual &res,
                     Cv0OverR cv0_over_r) {
    double dpdrho_reduced = 1 + 2 * res.a01 + res.a02;
    double residual_cv = res.a20 + 2 * res.a10;  // minus the residual cv over R
    if (dpdrho_reduced >= 1e-6 && t >= 1 && std::isfinite(dpdrho_reduced) && std::isfinite(res.a01) &&
        std::isfinite(res.a11) && std::isfinite(residual_cv) && residual_cv <= 1)
        return {EosStatus::ok, dpdrho_reduced};
    return {properties_from(r, t, rho, molar_mass, res, cv0_over_r(), Virial{0, 0}).status, dpdrho_reduced};
}

// Inputs: a characterized gas's status, t (K), p (kPa absolute).
// Outputs: true, with the state in `out`, when it needs no density solve:
// the gas's own refusal, invalid_state, or rho = 0 and Z = 1 at p = 0.
inline bool state_without_solve(EosStatus gas, double t, double p, EosState &out) {
    const double nan = std::nan("");
    if (gas != EosStatus::ok) out = {gas, nan, nan};
    else if (!valid_state(t, p)) out = {EosStatus::invalid_state, nan, nan};
    else if (p == 0) out = {EosStatus::ok, 1.0, 0.0};
    else return false;
    return true;
}

// Inputs: what the solve knew of its root, t (K), whether the state solve
// needs to know if dp/drho at the root is above its ideal-gas value
// (need_repulsion).
// Outputs: true when that proves check_root's answer at the root without
// evaluating there: status ok through its first test (dp/drho at least
// 1e-6, every derivative finite, a20 + 2 a10 at most 1, t at least 1), and,
// with need_repulsion, whether its dp/drho is above 1 (in `repulsion`).
// Otherwise false, and the root is checked by a full evaluation.
//
// The bound: along ln rho a piece f of a term moves by f q, q by q' and q'
// by q''. dp/drho over R T, a sum of f (q^2 + q + q'), so moves at most
// 6 F M^3 per unit of ln rho, and cv, a sum of w f, at most W F M; over an
// offset of at most 1e-9 with offset M below 1e-3, |f| grows by a factor
// below 1.001, which the factor 10 (for 6 and 1) covers. Round-off in the
// sums, at either density and in either form (check_root's a20 + 2 a10 or
// the sum of w f), is below 1000 epsilon F M^2 (times W for cv): below
// 1e-11 F M^3 and 1e-11 W F M. When the root is the evaluated density
// itself, dp/drho is check_root's own number.
inline bool root_proven_stable(const RootEvidence &e, double t, bool need_repulsion, bool &repulsion) {
    if (!e.known || !(t >= 1)) return false;
    const RootSums &s = e.sums;
    double offset = e.log_offset;
    double mech = s.size * s.growth * s.growth * s.growth;  // F M^3
    double thermal = s.weight * s.size * s.growth;          // W F M
    if (!(mech < 1e200) || !(thermal < 1e200) || !std::isfinite(s.dpdrho_reduced) || !std::isfinite(s.cv))
        return false;
    if (!(offset < 1e-9) || !(offset * s.growth < 1e-3)) return false;
    double drift = offset == 0 ? 0 : 10 * offset * mech + 2e-11 * mech + 1e-12;
    if (!(s.dpdrho_reduced - drift >= 1e-6)) return false;
    if (!(s.cv + 10 * offset * thermal + 2e-11 * thermal + 1e-12 <= 1)) return false;
    if (need_repulsion) {
        if (s.dpdrho_reduced - drift > 1) repulsion = true;
        else if (s.dpdrho_reduced + drift <= 1) repulsion = false;
        else return false;
    }
    return true;
}

// Inputs: t (K), rt (the method's R times t), p (kPa, > 0), b (dm3/mol),
// the mixture's second virial coefficient at t, the method's reducing
// density (mol/dm3), residual_at(rho, sums) giving (at least) a01 and a02 at
// (t, rho) and, when sums is not null, the RootSums there, root_at(rho)
// giving check_root at a density.
// Outputs: Z (p / (rho R T)) and the molar density of the gas at (t, p),
// or why there is none. The root is solved by solve_gas_density from the
// two-term virial density when that is a plausible start (1 + B p / RT
// within 0.5-2), else from the ideal gas. A root that may lie past the end
// of the gas branch (see kDenseRootFraction) is checked by
// check_gas_branch; one off the branch is solved again below the first
// failing sample, and refused (no_gas_root) when none is on it. A root on
// the branch that is not a stable state is refused (unstable_root). The
// root is checked from the sums of the solve's last evaluation where
// root_proven_stable proves check_root's answer, else by root_at. Every
// surface reads a state here, so each refuses the same states.
template <class ResidualAt, class RootAt>
EosState state_on_gas_branch(double t, double rt, double p, double b, double reducing_density,
                             ResidualAt residual_at, RootAt root_at) {
    const double nan = std::nan("");
    double virial_factor = 1 + b * p / rt;
    double rho0 = p / rt / (virial_factor > 0.5 && virial_factor < 2 ? virial_factor : 1.0);
    auto evaluate = [&](double rho, RootSums *sums) {
        Residual r = residual_at(rho, sums);
        return PressurePoint{rho * rt * (1 + r.a01), rt * (1 + 2 * r.a01 + r.a02)};
    };
    auto pressure_at = [&](double rho) { return evaluate(rho, nullptr); };
    RootEvidence evidence;
    DensityRoot root = solve_gas_density_noting(evaluate, p, rho0, 0, INFINITY, false, &evidence);
    EosStatus status;
    for (int attempt = 1;; ++attempt) {
        if (root.status != EosStatus::ok) return {root.status, nan, nan};
        bool dense = root.rho > kDenseRootFraction * reducing_density;
        bool past_virial_branch = 1 + 2 * b * root.rho <= 0;  // the two-term virial p falls there
        bool need_repulsion = dense || past_virial_branch;
        bool repulsion = false;
        if (root_proven_stable(evidence, t, need_repulsion, repulsion)) {
            status = EosStatus::ok;
        } else {
            RootCheck check = root_at(root.rho);
            status = check.status;
            repulsion = check.dpdrho_reduced > 1;
        }
        if (!(repulsion && need_repulsion)) break;
        BranchCheck branch = check_gas_branch(pressure_at, p, root.rho);
        if (branch.on_branch) break;
        if (attempt == kBranchAttempts) return {EosStatus::no_gas_root, nan, nan};
        double start = rho0 > branch.lo && rho0 < branch.hi ? rho0 : 0.5 * (branch.lo + branch.hi);
        root = solve_gas_density_noting(evaluate, p, start, branch.lo, branch.hi, branch.hi_is_root_side,
                                        &evidence);
    }
    if (status != EosStatus::ok) return {status, nan, nan};
    return {EosStatus::ok, p / (root.rho * rt), root.rho};
}

// Inputs: a state solved for (t, p), the gas's molar mass (g/mol),
// at_density(rho) giving the properties at (t, rho).
// Outputs: the properties at the state, with Z as the state gives it (the
// same number as the state's); a refused state gives its status, the molar
// mass and NaN for every other property.
template <class AtDensity>
Properties properties_at_state(const EosState &s, double molar_mass, AtDensity at_density) {
    if (s.status != EosStatus::ok) {
        const double nan = std::nan("");
        Properties out;
        out.status = s.status;
        out.z = out.density = out.mass_density = out.cv = out.cp = out.kappa = nan;
        out.speed_of_sound = out.joule_thomson = nan;
        out.molar_mass = molar_mass;
        return out;
    }
    Properties out = at_density(s.density);
    out.z = s.z;
    return out;
}

// The range class of an answer: inside the method's normal range, inside its
// expanded range only, or outside both. An answer is given in all three.
enum class RangeClass : int { normal = 0, expanded = 1, outside = 2 };
const int kRangeClassCount = 3;
extern const char *const kRangeClassNames[kRangeClassCount];  // "normal", "expanded", "outside"

// The class, with the first item that sets it: the quantity's name
// ("methane", "butanes", "temperature", ...), its value and the bounds
// (inclusive) of the class it missed, in the unit given. item is "" when the
// class is normal.
struct RangeCheck {
    RangeClass range;
    const char *item;
    const char *unit;   // "mol %", "K", "kPa", ""
    double value, low, high;
};

// Inputs: a quantity's name, unit and value, its normal and expanded ranges
// (inclusive). Outputs: its class; a NaN is outside.
RangeCheck classify_range(const char *item, const char *unit, double value, double normal_low,
                          double normal_high, double expanded_low, double expanded_high);

// Inputs: two checks. Outputs: the one with the worse class (the first on a tie).
inline RangeCheck worse_range(const RangeCheck &a, const RangeCheck &b) {
    return static_cast<int>(b.range) > static_cast<int>(a.range) ? b : a;
}

// The ideal-gas part's temperature functions, for the energies (caloric.h).
// With phi_i(T) = r [n1 + (n2 + T0) / T - (n3 - 1) ln T + n4 ln|sinh y4|
// - n5 ln cosh y5 + n6 ln|sinh y6| - n7 ln cosh y7] - T0 / T (yk = theta_k / T,
// T0 = 298.15 K), the ideal-gas alpha0 is sum x_i [ln(x_i rho / d0) + phi_i],
// d0 = 101.325 kPa / (R T0): n1 and n2 put the ideal gas's h and s at 0 at
// T0 and 101.325 kPa.
struct IdealGasEnergy {
    double phi;     // 1, sum x_i phi_i(T): alpha0 less its density terms
    double t_dphi;  // 1, sum x_i T dphi_i/dT (= T dalpha0/dT at constant rho)
};

// The reference temperature and pressure of the energies: the ideal gas has
// h = 0 and s = 0 there.
const double kEnergyReferenceTemperature = 298.15;  // K
const double kEnergyReferencePressure = 101.325;    // kPa

// Inputs: a composition, t (K), r_ratio (1, R* / R as for
// ideal_gas_cv_over_r). Outputs: the two sums above at t.
IdealGasEnergy ideal_gas_energy(const Composition &x, double t, double r_ratio);

}  // namespace core
}  // namespace ductrix

#endif

// case.h - what a solve is given: the case in engineering units (Inputs), the
// same case in stored units (Case), and the choice of methods (Options).
//
// Stored units: kPa absolute, kelvin, metres, pascal-seconds, std m3/h.
// Engineering units: kPa gauge, degrees Celsius, millimetres, kilometres,
// micrometres, micropascal-seconds, std m3/h.
#ifndef DUCTRIX_CORE_CASE_H
#define DUCTRIX_CORE_CASE_H

#include <cmath>

#include "coefficients.h"
#include "physical_constants.h"

namespace ductrix {
namespace core {

// The unknowns, in the order the Python API numbers them.
enum class Quantity : int { flow = 0, pu, pd, diam, leng };
const int kQuantityCount = 5;

// The inputs of a case in engineering units, by field (the order of the
// Python keywords).
enum Field : int {
    kFlow, kPu, kPd, kDiam, kLeng, kDeltah, kRough, kTemp, kEta, kSg, kN2, kCo2, kDragf, kHhv,
    kAccuracy, kFieldCount
};

struct Inputs {
    double value[kFieldCount];
    double operator[](int field) const { return value[field]; }
};

// The field that a quantity's solve ignores because it is the unknown.
inline int unknown_field(Quantity q) {
    static const int fields[kQuantityCount] = {kFlow, kPu, kPd, kDiam, kLeng};
    return fields[static_cast<int>(q)];
}

// Unit conversions, one place each (the legacy accessors use them too).
inline double kpa_abs_from_gauge(double kpag) { return kpag + PCONV; }
inline double kpag_from_abs(double kpa) { return kpa - PCONV; }
inline double kelvin_from_celsius(double c) { return c + TCONV; }
inline double celsius_from_kelvin(double k) { return k - TCONV; }
inline double metres_from_mm(double mm) { return mm / 1000; }
inline double mm_from_metres(double m) { return m * 1000; }
inline double metres_from_km(double km) { return km * 1000; }
inline double km_from_metres(double m) { return m / 1000; }
inline double metres_from_um(double um) { return um / 1000000; }
inline double um_from_metres(double m) { return m * 1000000; }
inline double pas_from_upas(double upas) { return upas / 1000000; }
inline double upas_from_pas(double pas) { return pas * 1000000; }

// The case in stored units.
struct Case {
    double flow;      // std m3/h
    double hhv;       // MJ per std m3
    double pu;        // kPa absolute, upstream
    double pd;        // kPa absolute, downstream
    double diam;      // m, internal diameter
    double leng;      // m
    double deltah;    // m, downstream elevation minus upstream
    double rough;     // m, wall roughness
    double tabs;      // K
    double eta;       // Pa.s, dynamic viscosity
    double sg;        // specific gravity (air = 1)
    double n2;        // mole percent
    double co2;       // mole percent
    double dragf;     // drag factor
    double accuracy;  // absolute tolerance of every iteration
    // The pipeline equation's coefficients (exact unless the options or the
    // legacy engine ask for the legacy ones).
    PipelineCoefficients k = pipeline_coefficients(Constants::exact);
};

inline Case to_case(const Inputs &in) {
    Case c;
    c.flow = in[kFlow];
    c.hhv = in[kHhv];
    c.pu = kpa_abs_from_gauge(in[kPu]);
    c.pd = kpa_abs_from_gauge(in[kPd]);
    c.diam = metres_from_mm(in[kDiam]);
    c.leng = metres_from_km(in[kLeng]);
    c.deltah = in[kDeltah];
    c.rough = metres_from_um(in[kRough]);
    c.tabs = kelvin_from_celsius(in[kTemp]);
    c.eta = pas_from_upas(in[kEta]);
    c.sg = in[kSg];
    c.n2 = in[kN2];
    c.co2 = in[kCo2];
    c.dragf = in[kDragf];
    c.accuracy = in[kAccuracy];
    return c;
}

// A solver's answer (stored units) in the unit of its field.
inline double to_engineering(Quantity q, double stored) {
    switch (q) {
    case Quantity::pu:
    case Quantity::pd: return kpag_from_abs(stored);
    case Quantity::diam: return mm_from_metres(stored);
    case Quantity::leng: return km_from_metres(stored);
    default: return stored;
    }
}

// Compressibility method and friction law, and their names in the modern API.
// ideal: Z = 1 at every state (low-pressure distribution, and comparison
// with tools that assume an ideal gas). aga8-detail and gerg-2008 take the
// gas as a composition.
enum class ZMethod : int { nx19 = 0, gross1 = 1, gross2 = 2, ideal = 3, detail = 4, gerg = 5 };
enum class Friction : int { aga = 0, colebrook = 1 };
const int kZMethodCount = 6;
const int kFrictionCount = 2;
extern const char *const kZMethodNames[kZMethodCount];   // "nx19", "aga8-gross1", "aga8-gross2", "ideal",
                                                          // "aga8-detail", "gerg-2008"

// True for the methods that need the gas characterized for AGA8 GROSS.
inline bool is_gross(ZMethod m) { return m == ZMethod::gross1 || m == ZMethod::gross2; }
// True for the methods that take the gas as a composition.
inline bool takes_composition(ZMethod m) { return m == ZMethod::detail || m == ZMethod::gerg; }
// The method of a case that names none: GERG-2008 for a gas given as a
// composition (it reads every component, to 100 % hydrogen), NX-19 for one
// given by its relative density, nitrogen and carbon dioxide.
inline ZMethod default_z_method(bool has_composition) { return has_composition ? ZMethod::gerg : ZMethod::nx19; }
extern const char *const kFrictionNames[kFrictionCount];  // "aga", "colebrook"

// The overall heat transfer coefficient a thermal line takes when the case
// gives none, W/(m2 K) on the inner diameter's surface: a buried steel
// transmission pipe, its resistance the ground's. The conduction shape factor
// of a cylinder of diameter D buried with its axis at depth H in ground of
// conductivity k is 2 pi k / acosh(2 H / D) per metre; for D = 0.6 m, H =
// 1.2 m and k = 1.5 W/(m K) (moist soil) that is U = 2 k / (D acosh(2 H / D))
// = 2.4 W/(m2 K) on the inner surface (the steel's and the coating's
// resistances are far smaller). Rounded to 2.5.
const double kDefaultHeatTransfer = 2.5;

struct GrossGas;     // aga8_gross.h: a gas characterized for AGA8 GROSS
struct GrossVirial;  // aga8_gross.h: its virial coefficients at one temperature
struct ComposedGas;  // composed_gas.h: a gas from its composition, characterized

struct Options {
    ZMethod z_method = ZMethod::nx19;
    Friction friction = Friction::aga;
    // Equal end pressures: mean pressure = their value, not the 0/0 of the
    // quotient form. The legacy engine keeps the 0/0.
    bool equal_pressures_use_limit = true;
    // The case's gas characterized for AGA8 GROSS (z_method gross1 or
    // gross2); the solve characterizes the gas itself when it is null.
    const GrossGas *gross = nullptr;
    // Its virial coefficients at the case's temperature, computed once per
    // solve; null: computed at each evaluation.
    const GrossVirial *gross_virial = nullptr;
    // The gas as a composition, mole percent of each component in the order
    // of helmholtz.h (kComponentCount values): required by z_method detail
    // and gerg, refused with any other. With it, sg, n2 and co2 are derived
    // from the composition and the case's own values are not read.
    const double *composition = nullptr;
    // That composition characterized for the method; the solve characterizes
    // it itself when this is null.
    const ComposedGas *composed = nullptr;
    // The pipeline equation's coefficients: exact, or the legacy engine's.
    Constants constants = Constants::exact;
    // The thermal line (line/thermal_line.h): pressure and temperature
    // marched together along the pipe (flow/thermal_march.h), the case's
    // temperature the inlet's. Off: the isothermal pipeline equation.
    bool thermal = false;
    double soil_temp = NAN;                   // K, the ground; NaN: the case's temperature
    double u = kDefaultHeatTransfer;          // W/(m2 K), on the inner diameter's surface
    double cp = NAN;                          // J/(kg K), for NX-19, GROSS and the ideal gas
};

// The case in stored units with the coefficients the options choose.
inline Case to_case(const Inputs &in, const Options &o) {
    Case c = to_case(in);
    c.k = pipeline_coefficients(o.constants);
    return c;
}

}  // namespace core
}  // namespace ductrix

#endif

// pipefns.h - the pipeline calculation engine.
//
// class Pipefns: the process-wide pipeline and gas data set (static members,
// stored in SI-based units), inline accessor pairs that convert to and from
// engineering units, the gas properties, the transmission factor and the five
// solvers, and the console report and self test. The physics lives in the
// core (core/); each operation here gathers the data set into a core Case,
// calls the core and publishes what the call leaves behind.
//
// Stored units: kPa absolute, kelvin, metres, pascal-seconds, standard m3/h.
// Accessor units: kPa gauge, degrees Celsius, millimetres, kilometres,
// micrometres, micropascal-seconds, TJ per day.
//
// The engine reports no errors: out-of-range inputs show as 0.0 from zfn,
// 101.325 from Pdownfn, or IEEE infinities and NaNs in the results.
#ifndef DUCTRIX_PIPEFNS_H
#define DUCTRIX_PIPEFNS_H

// The coefficients of the pipeline equations (_a0 ... _a9), PCONV and TCONV.
#include "core/coefficients.h"
#ifndef SWIG
#include "core/case.h"
#endif

// Character attributes for textcolor (written unchanged into the sequence).
#define BRIGHT 1
#define DIM 2
#define UNDERLINE 3
#define BLINK 5
#define REVERSE 7
#define HIDDEN 8

// Colours for textcolor (foreground + 30, background + 40).
#define BLACK 0
#define RED 1
#define GREEN 2
#define YELLOW 3
#define BLUE 4
#define MAGENTA 5
#define CYAN 6
#define WHITE 7

// A spare value reachable from Python; no operation uses it.
extern double myglobal;

#ifndef SWIG
// The exact sum of two ints; callers check it against the int range before
// narrowing (asumitems wraps, the Python binding raises OverflowError).
inline long long ductrix_wide_sum(int a, int b) { return (long long)a + (long long)b; }
#endif

class Pipefns {
public:
    Pipefns() {}
    ~Pipefns() {}

    void testrun();
    void showmaindata();
    double density(double press, double tabs, double zf);
    double zfn(double press, double tabs, double sg, double n2, double co2);
    double ftspl(double fx, double nre);
    double pavf1(double pu, double pd);
    double pavf2(double pu, double pd);
    double Flowfn();
    double Pupfn();
    double Pdownfn();
    double Lengfn();
    double Diamfn();
    void textcolor(int fg = WHITE, int attr = BRIGHT, int bg = BLACK);
    int asumitems(int a, int b);

    // Accessor pairs: setter X(v) stores, getter X() reads, engineering units.
    void Flow(double v) { _Flow = v; }
    double Flow() { return _Flow; }
    void HHV(double v) { _HHV = v; }
    double HHV() { return _HHV; }
    void TJpd(double v) { _Flow = v / (_HHV * 24 / 1000000); }
    double TJpd() { return _Flow * _HHV * 24 / 1000000; }
    void Pu(double v) { _Pu = ductrix::core::kpa_abs_from_gauge(v); }
    double Pu() { return ductrix::core::kpag_from_abs(_Pu); }
    void Pd(double v) { _Pd = ductrix::core::kpa_abs_from_gauge(v); }
    double Pd() { return ductrix::core::kpag_from_abs(_Pd); }
    void Diam(double v) { _Diam = ductrix::core::metres_from_mm(v); }
    double Diam() { return ductrix::core::mm_from_metres(_Diam); }
    void Leng(double v) { _Leng = ductrix::core::metres_from_km(v); }
    double Leng() { return ductrix::core::km_from_metres(_Leng); }
    void Deltah(double v) { _Deltah = v; }
    double Deltah() { return _Deltah; }
    void Rough(double v) { _Rough = ductrix::core::metres_from_um(v); }
    double Rough() { return ductrix::core::um_from_metres(_Rough); }
    void TempC(double v) { _Tabs = ductrix::core::kelvin_from_celsius(v); }
    double TempC() { return ductrix::core::celsius_from_kelvin(_Tabs); }
    void Eta(double v) { _Eta = ductrix::core::pas_from_upas(v); }
    double Eta() { return ductrix::core::upas_from_pas(_Eta); }
    void SG(double v) { _SG = v; }
    double SG() { return _SG; }
    void N2(double v) { _N2 = v; }
    double N2() { return _N2; }
    void CO2(double v) { _CO2 = v; }
    double CO2() { return _CO2; }
    void Dragf(double v) { _Dragf = v; }
    double Dragf() { return _Dragf; }
    void Z(double v) { _Z = v; }
    double Z() { return _Z; }
    void accuracy(double v) { _accuracy = v; }
    double accuracy() { return _accuracy; }

    // The data set, one per process.
    static double _accuracy;  // absolute tolerance of every iteration
    static int i;             // three spare integers, unused by the engine
    static int j;
    static int k;
    static double _Flow;      // std m3/h
    static double _HHV;       // MJ per std m3
    static double _Pu;        // kPa absolute, upstream
    static double _Pd;        // kPa absolute, downstream
    static double _Diam;      // m, internal diameter
    static double _Leng;      // m
    static double _Deltah;    // m, downstream elevation minus upstream
    static double _Rough;     // m, wall roughness
    static double _Tabs;      // K
    static double _Eta;       // Pa.s, dynamic viscosity
    static double _SG;        // specific gravity (air = 1)
    static double _N2;        // mole percent
    static double _CO2;       // mole percent
    static double _Dragf;     // drag factor
    static double _Z;         // compressibility factor, last computed
};

#endif

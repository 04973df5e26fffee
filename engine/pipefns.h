// pipefns.h - the pipeline calculation engine.
//
// class Pipefns: the process-wide pipeline and gas data set (static members,
// stored in SI-based units), inline accessor pairs that convert to and from
// engineering units, the gas properties, the transmission factor and the five
// solvers, and the console report and self test.
//
// Stored units: kPa absolute, kelvin, metres, pascal-seconds, standard m3/h.
// Accessor units: kPa gauge, degrees Celsius, millimetres, kilometres,
// micrometres, micropascal-seconds, TJ per day.
//
// The engine reports no errors: out-of-range inputs show as 0.0 from zfn,
// 101.325 from Pdownfn, or IEEE infinities and NaNs in the results.
#ifndef DUCTRIX_PIPEFNS_H
#define DUCTRIX_PIPEFNS_H

// Coefficients of the pipeline equations, used exactly as written here.
#define _a0 1.737177928     // 4 log10 x written as _a0 * ln x
#define _a1 1.413           // smooth-pipe law and critical Reynolds number
#define _a2 0.0004336       // Reynolds number per (std m3/h) * (Pa.s) * m
#define _a4 68081.0         // flow equation coefficient
#define _a5 0.0683911       // elevation coefficient
#define _a6 3.7             // relative roughness constant
#define _a7 4635022561.0    // _a4 squared
#define _a8 2.5             // exponent of the diameter in the flow equation
#define _a9 0.2             // fifth root of the diameter solver
#define PCONV 101.325       // atmospheric pressure, kPa
#define TCONV 273.15        // 0 degrees Celsius in kelvin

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
    void Pu(double v) { _Pu = v + PCONV; }
    double Pu() { return _Pu - PCONV; }
    void Pd(double v) { _Pd = v + PCONV; }
    double Pd() { return _Pd - PCONV; }
    void Diam(double v) { _Diam = v / 1000; }
    double Diam() { return _Diam * 1000; }
    void Leng(double v) { _Leng = v * 1000; }
    double Leng() { return _Leng / 1000; }
    void Deltah(double v) { _Deltah = v; }
    double Deltah() { return _Deltah; }
    void Rough(double v) { _Rough = v / 1000000; }
    double Rough() { return _Rough * 1000000; }
    void TempC(double v) { _Tabs = v + TCONV; }
    double TempC() { return _Tabs - TCONV; }
    void Eta(double v) { _Eta = v / 1000000; }
    double Eta() { return _Eta * 1000000; }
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

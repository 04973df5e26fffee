// data_set.cpp - the process-wide data set, the working values and asumitems.
//
// Everything here is a constant-initialised global, so it holds its default
// as soon as the library is loaded, before any constructor of any other
// translation unit runs. Nothing ever resets it.
#include "pipefns.h"
#include "working_values.h"

// The design case: 393038 std m3/h through 847 mm x 1300 km from 6895 to
// 3700 kPa gauge, at 20 degrees C.
double Pipefns::_accuracy = 1e-07;
int Pipefns::i = 0;
int Pipefns::j = 0;
int Pipefns::k = 0;
double Pipefns::_Flow = 393038;
double Pipefns::_HHV = 38.5;
double Pipefns::_Pu = 6996.325;
double Pipefns::_Pd = 3801.325;
double Pipefns::_Diam = 0.847;
double Pipefns::_Leng = 1300000;
double Pipefns::_Deltah = 0;
double Pipefns::_Rough = 1.5e-05;
double Pipefns::_Tabs = 293.15;
double Pipefns::_Eta = 1.1e-05;
double Pipefns::_SG = 0.6;
double Pipefns::_N2 = 1;
double Pipefns::_CO2 = 2;
double Pipefns::_Dragf = 0.97;
double Pipefns::_Z = 0.8936;

double myglobal = 3.14159;

double ftsplo = 0;
double ftspln = 0;
double ft = 0;
double ffc = 0;
double nre = 0;
double nrefvalue = 0;
double pav = 0;
double a6dke = 0;
double ftrpl = 0;
double nrecrit = 0;
double pupu = 0;
double pfX = 0;
double pfX1 = 0;
double pfY = 0;
double pfY1 = 0;

// Inputs: a, b (any ints).
// Outputs: a + b. The sum is formed in long long, so it never overflows; a sum
// outside the int range wraps modulo 2^32 when narrowed. Callers that must
// refuse such a sum test ductrix_wide_sum(a, b) against the int range first.
int Pipefns::asumitems(int a, int b) {
    return static_cast<int>(ductrix_wide_sum(a, b));
}

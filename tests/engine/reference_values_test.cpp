// Results to the last bit on varied data, against reference values computed
// by an independent transcription of the arithmetic. A reordered product, a
// power formed another way or a changed constant shows up here even where
// the answer stays close.
#include "engine_state.h"

namespace {

// Runs the compressibility function and the five solvers on fixed rows of input and requires each
// result to equal its stored double exactly. zfn takes its inputs as arguments, so its rows need
// no preparation. The solvers take none and work on the static data set, so for each row the
// load-time state is put back, twelve members are overwritten and the solver named in the row is
// called through a member pointer. That order matters, because a restore after the writes would
// wipe out the row.
typedef Pipefns P;

TEST(ReferenceValues, Zfn) {
    // Hexadecimal literals name a double exactly, with no decimal rounding: 0x1.7a0dd1e2d9e87p-1
    // is about 1.4768 / 2 = 0.738. The region noted beside a row follows from its reduced pressure
    // pi and reduced temperature tau. The first row has pi of about 3.31 and tau of about 0.96,
    // which is above pi 1.3 and between tau 0.88 and 1.09, hence region 3. Changing a row's inputs
    // can move it across a border and so exercise another region's formula.
    const struct { double press, tabs, sg, n2, co2, z; } cases[] = {
        {23230.0, 247.2, 0.5738, 4.02, 4.095, 0x1.7a0dd1e2d9e87p-1},  // region 3
        {21170.0, 313.1, 0.5947, 4.808, 4.452, 0x1.bdb5afdd80c1fp-1},  // region 1
        {15880.0, 267.5, 0.6961, 6.145, 6.008, 0x1.4f72d46696b8ep-1},  // region 3
        {12200.0, 352.6, 0.6728, 0.8859, 6.534, 0x1.c8bbe21f054e9p-1},  // region 1
        {6866.0, 377.0, 0.687, 5.435, 1.682, 0x1.e4215eaf5fba5p-1},  // region 1
        {12410.0, 361.7, 0.6181, 4.46, 2.337, 0x1.dba488cc053e7p-1},  // region 1
        {19220.0, 285.8, 0.6908, 4.619, 0.1979, 0x1.6eb0bcba4c18ap-1},  // region 3
        {13510.0, 249.2, 0.6344, 3.19, 4.686, 0x1.35063a763709ap-1},  // region 3
        {13310.0, 367.7, 0.6513, 6.001, 4.801, 0x1.dc7042c395f13p-1},  // region 1
        {12990.0, 308.7, 0.6017, 3.36, 7.41, 0x1.ba48bfd8e3ac7p-1},  // region 1
        {12740.0, 303.4, 0.7274, 0.8206, 4.978, 0x1.75e30e37b7e48p-1},  // region 3
        {20210.0, 292.9, 0.6033, 3.987, 0.7733, 0x1.99fdae2c41e45p-1},  // region 3
        {4263.0, 278.4, 0.7413, 5.348, 5.083, 0x1.ba7434cc7230ap-1},  // region 2
        {23980.0, 239.6, 0.5893, 0.1131, 0.8491, 0x1.81d056cc375a5p-1},  // region 4
        {8864.0, 303.3, 0.706, 3.326, 3.742, 0x1.9fae78dcd1438p-1},  // region 2
        {5868.0, 275.6, 0.6932, 4.446, 4.544, 0x1.a7cd1d2d50ad3p-1},  // region 2
        {21620.0, 250.1, 0.6891, 2.316, 7.666, 0x1.5a99632f01a57p-1},  // region 4
        {6537.0, 294.3, 0.6656, 2.848, 3.073, 0x1.b62c3ae30d6a1p-1},  // region 2
        {16990.0, 254.8, 0.7077, 4.645, 1.503, 0x1.32822e7d97509p-1},  // region 4
        {593.7, 264.1, 0.5776, 5.916, 7.99, 0x1.faccfc32ca8a6p-1},  // region 2
        {4351.0, 307.3, 0.7426, 4.133, 5.152, 0x1.cd1ed109026b6p-1},  // region 2
        {20190.0, 233.4, 0.6214, 7.782, 1.51, 0x1.55313fdbd79efp-1},  // region 4
        {13990.0, 258.6, 0.7458, 7.974, 1.367, 0x1.1e1e50eb2e7a3p-1},  // region 4
        {21790.0, 264.6, 0.7215, 3.225, 1.414, 0x1.65e6f5dde7f2dp-1},  // region 4
    };
    // EXPECT_EQ on doubles allows no tolerance, so a difference in the last bit fails; the message
    // prints the inputs to identify the row.
    for (const auto &c : cases)
        EXPECT_EQ(Pipefns().zfn(c.press, c.tabs, c.sg, c.n2, c.co2), c.z)
            << c.press << " kPa, " << c.tabs << " K, sg " << c.sg << ", n2 " << c.n2 << ", co2 " << c.co2;
}

// Deriving from EngineTest puts the data set back after the last row, whose values would otherwise
// stay in the static members for later tests.
class ReferenceSolverValues : public EngineTest {};

// Data: _Flow, _Pu, _Pd, _Diam, _Leng, _Deltah, _Rough, _Tabs, _SG, _N2,
// _CO2, _Dragf; the rest default.
TEST_F(ReferenceSolverValues, Solvers) {
    // The order here must be that of the columns in data, since values are paired by position
    // alone. The members are written directly, not through the accessors, so the rows hold stored
    // units: absolute pressures in kPa, and diameter, length and roughness in metres.
    double *const members[] = {&P::_Flow, &P::_Pu, &P::_Pd, &P::_Diam, &P::_Leng, &P::_Deltah,
                               &P::_Rough, &P::_Tabs, &P::_SG, &P::_N2, &P::_CO2, &P::_Dragf};
    // Each row also fills the member its solver computes, and that figure is not the expected
    // result: the first row carries a flow of 467400, while 0x1.3f878b34b7e8dp+17 is about 163599.
    const struct { const char *solver; double data[12]; double result; } cases[] = {
        {"Flowfn", {467400.0, 6137.0, 4740.0, 0.6687, 882700.0, -71.02, 6.438e-07, 307.2, 0.652, 0.6379, 1.338, 0.9836}, 0x1.3f878b34b7e8dp+17},  // partially turbulent
        {"Flowfn", {322300.0, 10570.0, 5990.0, 0.4308, 425000.0, -159.4, 2.783e-05, 298.1, 0.5773, 1.467, 2.29, 0.9401}, 0x1.5452643c6f1d4p+17},
        {"Flowfn", {334900.0, 5974.0, 5100.0, 0.952, 33030.0, 35.35, 1.01e-06, 286.7, 0.6502, 2.073, 3.891, 0.9476}, 0x1.c87f73720f2f3p+20},  // partially turbulent
        {"Flowfn", {297700.0, 11530.0, 9488.0, 0.7685, 154600.0, -236.2, 5.233e-06, 280.7, 0.6249, 1.048, 2.54, 0.9527}, 0x1.2d7c48dcd03e6p+20},
        {"Pupfn", {398400.0, 10130.0, 4684.0, 1.086, 239600.0, 35.33, 1.518e-05, 286.3, 0.6996, 1.96, 3.076, 0.9539}, 0x1.3398d77315aa6p+12},  // partially turbulent
        {"Pupfn", {381600.0, 5900.0, 4944.0, 0.9214, 166000.0, 8.453, 1.574e-05, 290.9, 0.6285, 2.978, 2.193, 0.9769}, 0x1.468c8b25740f6p+12},
        {"Pupfn", {366200.0, 9617.0, 3037.0, 0.842, 272900.0, 271.9, 5.551e-07, 288.4, 0.5904, 0.3799, 0.8503, 0.9405}, 0x1.fd2541de54292p+11},  // partially turbulent
        {"Pupfn", {439300.0, 3392.0, 2900.0, 0.3642, 577100.0, 27.92, 3.935e-06, 295.8, 0.6356, 2.476, 0.2661, 0.9352}, 0x1.09d7085498cc0p+15},
        {"Pdownfn", {469100.0, 9180.0, 4530.0, 0.7455, 51010.0, -299.1, 1.816e-06, 318.3, 0.6297, 2.093, 2.834, 0.9512}, 0x1.1ecd60590f057p+13},
        {"Pdownfn", {336400.0, 9683.0, 6340.0, 0.8853, 84800.0, -73.66, 9.762e-07, 285.2, 0.6546, 3.401, 2.832, 0.9307}, 0x1.2eb1c360e6162p+13},
        {"Pdownfn", {405300.0, 11750.0, 5940.0, 0.9626, 610900.0, 53.94, 9.667e-07, 293.6, 0.6919, 3.037, 2.513, 0.9662}, 0x1.61778fdd74babp+13},
        {"Pdownfn", {241000.0, 4145.0, 2768.0, 0.58, 171300.0, -148.8, 2.447e-06, 284.8, 0.5811, 3.168, 0.02504, 0.9587}, 0x1.32f8b694f2e6ep+11},
        {"Diamfn", {261700.0, 3914.0, 2079.0, 0.8414, 457300.0, -63.24, 5.406e-06, 285.1, 0.636, 4.854, 3.468, 0.9348}, 0x1.8387dd182d4dap-1},  // partially turbulent
        {"Diamfn", {387400.0, 8350.0, 3129.0, 0.6118, 58740.0, -20.24, 1.62e-05, 275.0, 0.6997, 3.978, 2.118, 0.9947}, 0x1.a8f1aac5c1afap-2},
        {"Diamfn", {232400.0, 9172.0, 5080.0, 1.192, 197300.0, -263.2, 2.826e-06, 307.4, 0.6997, 2.038, 2.141, 0.9069}, 0x1.c0f456eda72d3p-2},  // partially turbulent
        {"Diamfn", {554000.0, 8357.0, 5632.0, 0.5583, 1847000.0, 20.61, 3.007e-05, 287.3, 0.691, 3.594, 2.369, 0.9922}, 0x1.0b89e7dd1a3bbp+0},
        {"Lengfn", {557000.0, 4367.0, 2500.0, 1.1, 1614000.0, 128.2, 8.235e-07, 276.2, 0.6955, 4.111, 0.3592, 0.9316}, 0x1.7ca4e9a7d0ad8p+19},  // partially turbulent
        {"Lengfn", {324500.0, 8194.0, 4020.0, 0.5033, 403200.0, -137.9, 7.229e-06, 315.5, 0.6392, 1.369, 2.405, 0.946}, 0x1.745785d8bed24p+17},
        {"Lengfn", {400000.0, 9461.0, 7049.0, 0.9901, 53940.0, 182.4, 1.974e-06, 279.0, 0.6948, 3.091, 2.019, 0.9559}, 0x1.828b969dc4ab9p+21},  // partially turbulent
        {"Lengfn", {469200.0, 9250.0, 3310.0, 0.6785, 601300.0, 212.1, 1.978e-05, 285.3, 0.5934, 0.4181, 0.02509, 0.9028}, 0x1.376d70e8a0374p+19},
    };
    // A row finds its solver by comparing strings, so its name must be spelled exactly as in this
    // table.
    const struct { const char *name; double (Pipefns::*solve)(); } solvers[] = {
        {"Flowfn", &Pipefns::Flowfn}, {"Pupfn", &Pipefns::Pupfn}, {"Pdownfn", &Pipefns::Pdownfn},
        {"Diamfn", &Pipefns::Diamfn}, {"Lengfn", &Pipefns::Lengfn},
    };
    int index = 0;
    for (const auto &c : cases) {
        // Members outside the twelve, such as _Eta and _accuracy, and the working values go back
        // to their defaults, so no row depends on what an earlier solver call left behind.
        load_time_state().restore();
        // The bound of 12 must match both the member list and the length of data.
        for (int m = 0; m < 12; ++m) *members[m] = c.data[m];
        for (const auto &s : solvers) {
            if (std::string(s.name) == c.solver) {
                EXPECT_EQ((pipe.*s.solve)(), c.result) << "case " << index << ": " << c.solver;
            }
        }
        ++index;
    }
}

}  // namespace

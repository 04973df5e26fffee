// showmaindata, textcolor and testrun.
#include <climits>
#include <cstdio>
#include <string>

#include "engine_state.h"

namespace {

// Runs the console operations with standard output captured and compares the text, whole or by
// fragments, with what the data set should give. Tests reach that process-wide data both through
// the fixture's pipe and through the static members. The default report is one shared constant,
// which the testrun case edits and embeds in its longer expected output.
typedef Pipefns P;

class Console : public EngineTest {};

// The format must consume exactly one double; snprintf cuts the result at 127 characters.
std::string format_double(const char *format, double value) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// TJpd is derived, not stored: 393038 * 38.5 * 24 / 1000000 = 363.167112. Pressures are gauge, so
// Pd 3700 stands for a stored 3801.325.
const char kDefaultReport[] =
    "Flow 393038 HHV 38.5 TJpd 363.167112 Pu 6895.000000\n"
    "Pd 3700.000000 Diam 847.000000 Leng 1300.000000 Deltah 0.000000\n"
    "Rough 15 Temp 20.0 Eta 11.0 SG 0.6000\n"
    "N2 1.0 CO2 2.0  Dragf 0.97 Z 0.8936\n";

TEST_F(Console, ShowmaindataPrintsTheFourLines) {
    StdoutCapture out;
    pipe.showmaindata();
    EXPECT_EQ(out.text(), kDefaultReport);
}

TEST_F(Console, ShowmaindataConvertsToEngineeringUnits) {
    pipe.Pu(1000.5);
    pipe.TempC(-10);
    pipe.Rough(45);
    // Stored and shown in the same unit, so these two bypass the setters without a conversion.
    P::_Deltah = -12.25;
    P::_Z = 0.91234;
    StdoutCapture out;
    pipe.showmaindata();
    std::string text = out.text();
    EXPECT_NE(text.find("Pu 1000.500000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Deltah -12.250000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Rough 45 Temp -10.0 "), std::string::npos) << text;
    EXPECT_NE(text.find("Z 0.9123\n"), std::string::npos) << text;
}

// ESC [ attr ; fg+30 ; bg+40 m, complete for any three ints.
TEST_F(Console, TextcolorWritesTheWholeSequence) {
    // The last rows need sums wider than int: INT_MAX + 30 is 2147483677.
    const struct { int fg, attr, bg; const char *sequence; } cases[] = {
        {WHITE, BRIGHT, BLACK, "\x1b[1;37;40m"},
        {GREEN, UNDERLINE, BLUE, "\x1b[3;32;44m"},
        {RED, BRIGHT, BLACK, "\x1b[1;31;40m"},
        {7, 100, 0, "\x1b[100;37;40m"},         // 12 characters
        {7, -10, 0, "\x1b[-10;37;40m"},
        {7, 1000, 0, "\x1b[1000;37;40m"},       // 13 and more
        {10000, 1, 0, "\x1b[1;10030;40m"},
        {-31, 0, -41, "\x1b[0;-1;-1m"},
        {INT_MAX, INT_MIN, INT_MAX, "\x1b[-2147483648;2147483677;2147483687m"},
        {INT_MIN, INT_MIN, INT_MIN, "\x1b[-2147483648;-2147483618;-2147483608m"},
    };
    for (const auto &c : cases) {
        StdoutCapture out;
        pipe.textcolor(c.fg, c.attr, c.bg);
        EXPECT_EQ(out.text(), c.sequence) << c.fg << ", " << c.attr << ", " << c.bg;
    }
    StdoutCapture out;
    pipe.textcolor();
    EXPECT_EQ(out.text(), "\x1b[1;37;40m");
}

// The self test's whole output, stream writes and printf writes interleaved
// in order, with the solver results of the same data set.
TEST_F(Console, TestrunPrintsItsStepsInOrder) {
    // 3802.325 - 101.325 gives 3701 kPa gauge, distinct from the default 3700.
    P::_Pd = 3802.325;  // the expected downstream pressure follows the data
    Pipefns solver;
    // Same order as the report lines. Each solver publishes _Z, so z, read last, is the one Lengfn
    // leaves.
    double pdown = solver.Pdownfn(), pup = solver.Pupfn(), flow = solver.Flowfn();
    double diam = solver.Diamfn(), leng = solver.Lengfn(), z = P::_Z;
    // The solvers change shared state, so testrun must start again from the same data they had.
    load_time_state().restore();
    P::_Pd = 3802.325;

    const std::string green = "\x1b[1;32;40m", red = "\x1b[1;31;40m";
    std::string report = kDefaultReport;
    // 14 is the length of the replaced text, "Pd 3700.000000".
    report.replace(report.find("Pd 3700.000000"), 14, "Pd 3701.000000");
    // Solvers answer in stored units, hence - 101.325 for gauge, * 1000 for millimetres and / 1000
    // for kilometres.
    const std::string expected =
        "\n" "\x1b[1;33;40m" "Main data used is \n" + red + report + "\n" +
        green + "running testrun Pdownfn() answer should be 3701.000000 kPag -> got " +
        red + format_double("%0.6f\n", pdown - 101.325) +
        green + format_double("running testrun Pupfn() answer should be 6895kPag -> got %0.6f\n", pup - 101.325) +
        format_double("running testrun Flowfn() answer should be 393038 std m3/hr -> got %0.6f", flow) +
        format_double(" or %0.6f TJpd\n", flow * 38.5 * 24 / 1000000) +
        format_double("running testrun Diamfn() answer should be 847mm -> got %0.6f\n", diam * 1000) +
        format_double("running testrun Lengfn() answer should be 1300 km -> got %0.6f\n", leng / 1000) +
        "\x1b[1;36;40m" + format_double("Z is %0.6f\n", z) +
        "\x1b[1;35;40m" "accuracy limit was set at : 0.00000010\n" "\x1b[1;37;40m";

    StdoutCapture out;
    pipe.testrun();
    EXPECT_EQ(out.text(), expected);
    EXPECT_EQ(P::_Z, z);
}

}  // namespace

// console.cpp - the data report, terminal colours and the built-in self test.
//
// Everything goes to standard output. printf writes and std::cout writes are
// mixed on purpose; with the default sync_with_stdio(true) std::cout writes
// straight through C stdio, so the two come out in program order.
#include <cstdio>
#include <iostream>

#include "pipefns.h"

// Inputs: the whole data set. Outputs: four lines on stdout, in engineering
// units (kPa gauge, mm, km, um, degrees C, uPa.s). Writes no data.
void Pipefns::showmaindata() {
    printf("Flow %.0f HHV %.1f TJpd %f Pu %f\n"
           "Pd %f Diam %f Leng %f Deltah %f\n"
           "Rough %.0f Temp %.1f Eta %.1f SG %.4f\n"
           "N2 %.1f CO2 %.1f  Dragf %.2f Z %.4f\n",
           _Flow, _HHV, TJpd(), Pu(),
           Pd(), Diam(), Leng(), _Deltah,
           Rough(), TempC(), Eta(), _SG,
           _N2, _CO2, _Dragf, _Z);
}

// Inputs: fg and bg colour codes, attr attribute code (any ints).
// Outputs: ESC[attr;fg+30;bg+40m on stdout, no line end, no flush. The sums
// are formed in long long so no int overflows, and the buffer holds the
// longest sequence (three 11-character numbers), so every one is complete.
void Pipefns::textcolor(int fg, int attr, int bg) {
    char command[sizeof "\x1b[-2147483648;-2147483618;-2147483608m"];
    snprintf(command, sizeof command, "%c[%d;%lld;%lldm", 27, attr,
             (long long)fg + 30, (long long)bg + 40);
    printf("%s", command);
}

// Inputs: the whole data set. Outputs: in colour, the data report, then each
// solver's result beside the default design case's answer.
// Writes: what the solvers write (_Z, _Flow's clamp, the working values), in
// the order Pdownfn, Pupfn, Flowfn, Flowfn, Diamfn, Lengfn.
void Pipefns::testrun() {
    std::cout << std::endl;
    textcolor(YELLOW, BRIGHT, BLACK);
    std::cout << "Main data used is \n";
    textcolor(RED, BRIGHT, BLACK);
    showmaindata();
    std::cout << std::endl;

    textcolor(GREEN, BRIGHT, BLACK);
    printf("running testrun Pdownfn() answer should be %0.6f kPag -> got ", _Pd - PCONV);
    textcolor(RED, BRIGHT, BLACK);
    printf("%0.6f\n", Pdownfn() - PCONV);
    textcolor(GREEN, BRIGHT, BLACK);
    printf("running testrun Pupfn() answer should be 6895kPag -> got %0.6f\n", Pupfn() - PCONV);
    printf("running testrun Flowfn() answer should be 393038 std m3/hr -> got %0.6f", Flowfn());
    printf(" or %0.6f TJpd\n", Flowfn() * _HHV * 24 / 1000000);
    printf("running testrun Diamfn() answer should be 847mm -> got %0.6f\n", Diamfn() * 1000);
    printf("running testrun Lengfn() answer should be 1300 km -> got %0.6f\n", Lengfn() / 1000);

    textcolor(CYAN, BRIGHT, BLACK);
    printf("Z is %0.6f\n", _Z);
    textcolor(MAGENTA, BRIGHT, BLACK);
    printf("accuracy limit was set at : %0.8f\n", _accuracy);
    textcolor(WHITE, BRIGHT, BLACK);
}

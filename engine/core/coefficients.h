// coefficients.h - the coefficients of the pipeline equations, used exactly as
// written here (results are compared to the last bit), and the two unit
// offsets. Preprocessor definitions, so that the legacy header re-exports
// them under these names.
#ifndef DUCTRIX_CORE_COEFFICIENTS_H
#define DUCTRIX_CORE_COEFFICIENTS_H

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

#endif

// working_values.h - the file-scope scratch values the solvers leave behind.
//
// They are process-wide like the data set and exported from the library, but
// they are not part of the Python surface; only the engine and its tests use
// this header.
#ifndef DUCTRIX_WORKING_VALUES_H
#define DUCTRIX_WORKING_VALUES_H

extern double ftsplo;     // previous smooth-pipe iterate
extern double ftspln;     // newest smooth-pipe iterate
extern double ft;         // transmission factor of the law in force
extern double ffc;        // 1 (rough-pipe law) or _Dragf (smooth-pipe law)
extern double nre;        // Reynolds number of the current flow
extern double nrefvalue;  // Reynolds number per std m3/h
extern double pav;        // mean pipeline pressure, kPa absolute
extern double a6dke;      // 3.7 * diameter / roughness
extern double ftrpl;      // rough-pipe transmission factor
extern double nrecrit;    // critical Reynolds number
extern double pupu;       // declared only; nothing reads or writes it
extern double pfX;        // elevation term of Pupfn, kPa^2
extern double pfX1;       // elevation coefficient of Pupfn
extern double pfY;        // friction term of Pupfn, kPa^2
extern double pfY1;       // friction coefficient of Pupfn

#endif

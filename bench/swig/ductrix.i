// ductrix.i - SWIG's own wrapping of the engine header, the comparison
// modules of the call benchmark (bench/swig_peers.sh). Built only for
// measuring; the project's module is binding/.
%module ductrix

%{
#include "pipefns.h"
%}

%include "carrays.i"
%array_class(int, intArray);

%include "core/coefficients.h"
%include "pipefns.h"

#!/usr/bin/env bash
# bench/swig_peers.sh OUT [PYTHON] - the SWIG-generated comparison modules of
# the call benchmark, built from the engine header with SWIG itself:
#   OUT/swig_default/_ductrix*.so   swig -c++ -python
#   OUT/swig_builtin/_ductrix*.so   swig -c++ -python -builtin
# Both link their own copy of the engine (engine/*.cpp, engine/core/**/*.cpp),
# compiled once with $OPT (default: the CMake Release flags) for $PYTHON
# (default python3). Exits 3 without building when swig is not installed.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${1:?usage: swig_peers.sh OUT [PYTHON]}
PYTHON=${2:-python3}
OPT=${OPT:--O3 -DNDEBUG}
CXX=${CXX:-c++}

command -v swig >/dev/null || { echo "swig_peers.sh: swig is not installed (apt-get install -y swig)" >&2; exit 3; }

read -r INCLUDE SUFFIX < <("$PYTHON" -c \
    'import sysconfig; print(sysconfig.get_paths()["include"], sysconfig.get_config_var("EXT_SUFFIX"))')
FLAGS=(-std=c++17 -fPIC $OPT -ffp-contract=off -fno-fast-math -w -I"$ROOT/engine" -I"$ROOT/engine/core")
mkdir -p "$OUT/objects" "$OUT/swig_default" "$OUT/swig_builtin"

# The engine, once for both modules, on every core.
SOURCES=("$ROOT"/engine/*.cpp "$ROOT"/engine/core/*.cpp "$ROOT"/engine/core/*/*.cpp)
printf '%s\n' "${SOURCES[@]}" | xargs -P "$(nproc)" -I{} sh -c \
    'src="$1"; shift; obj="$0/$(echo "$src" | tr / _).o"; exec "$@" -c "$src" -o "$obj"' \
    "$OUT/objects" {} "$CXX" "${FLAGS[@]}"

build() {  # build DIR [SWIG OPTIONS...]
    local dir=$1; shift
    swig -c++ -python "$@" -I"$ROOT/engine" -outdir "$OUT/$dir" -o "$OUT/$dir/ductrix_wrap.cxx" \
         "$ROOT/bench/swig/ductrix.i"
    "$CXX" "${FLAGS[@]}" -I"$INCLUDE" -c "$OUT/$dir/ductrix_wrap.cxx" -o "$OUT/$dir/ductrix_wrap.o"
    "$CXX" -shared "$OUT/$dir/ductrix_wrap.o" "$OUT"/objects/*.o -o "$OUT/$dir/_ductrix$SUFFIX" -lm
}
build swig_default &
build swig_builtin -builtin &
wait %1 && wait %2
echo "$OUT/swig_default/_ductrix$SUFFIX"
echo "$OUT/swig_builtin/_ductrix$SUFFIX"

#!/usr/bin/env bash
# bench/callbench.sh [CALLBENCH OPTIONS...] - per-call cost of _ductrix against
# the SWIG-generated modules and the bare METH_FASTCALL floor.
#
# Builds, for $PYTHON (default python3) and with the same -O2 -DNDEBUG flags:
#   build/bench/module   this project's _ductrix (CMake, Release)
#   build/bench/peers    swig_default, swig_builtin and floor (peer_swig.sh)
# then runs callbench.py over the four, with the ratios against the SWIG module.
# BENCH_DIR (default /work/shared/bench) holds callbench.py and peer_swig.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
PYTHON=${PYTHON:-python3}
BENCH_DIR=${BENCH_DIR:-/work/shared/bench}
OUT=$ROOT/build/bench
GEN=(); command -v ninja >/dev/null && GEN=(-G Ninja)

command -v swig >/dev/null || { echo "swig is needed: apt-get install -y swig" >&2; exit 1; }

cmake -S "$ROOT" -B "$OUT/module" "${GEN[@]}" -DPython_EXECUTABLE="$(command -v "$PYTHON")" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
cmake --build "$OUT/module" >/dev/null
OPT="-O2 -DNDEBUG" bash "$BENCH_DIR/peer_swig.sh" "$ROOT/engine" "$OUT/peers" "$PYTHON" >/dev/null

"$PYTHON" "$BENCH_DIR/callbench.py" --baseline swig "$@" \
    swig="$OUT/peers/swig_default" project="$OUT/module" \
    builtin="$OUT/peers/swig_builtin" floor="$OUT/peers/floor"

#!/usr/bin/env bash
# bench/callbench.sh [CALLBENCH OPTIONS...] - per-call cost of _ductrix beside
# the modules SWIG generates from the same engine header and the cheapest
# possible C calls.
#
# Builds, for $PYTHON (default python3), all with the CMake Release flags:
#   build/bench              this project's _ductrix and the floor module _floor
#                            (CMake, -DDUCTRIX_BUILD_BENCH=ON)
#   build/bench/peers        swig_default and swig_builtin (bench/swig_peers.sh),
#                            skipped with a note when swig is not installed
# then runs bench/callbench.py over them, the ratios against the SWIG module
# (against nothing when there is none). Options go to callbench.py, e.g.
# --rounds 3, --repeat 7, --target 0.2. DUCTRIX_BENCH_NO_SWIG=1 leaves the
# SWIG modules out; DUCTRIX_BENCH_BUILT=1 skips the CMake step (bench/run
# has done it).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
PYTHON=${PYTHON:-python3}
OUT=$ROOT/build/bench
GEN=(); command -v ninja >/dev/null && GEN=(-G Ninja)

if [ -z "${DUCTRIX_BENCH_BUILT:-}" ]; then
  cmake -S "$ROOT" -B "$OUT" "${GEN[@]}" -DPython_EXECUTABLE="$(command -v "$PYTHON")" \
        -DCMAKE_BUILD_TYPE=Release -DDUCTRIX_BUILD_BENCH=ON >/dev/null
  cmake --build "$OUT" >/dev/null
fi

MODULES=()
if [ -z "${DUCTRIX_BENCH_NO_SWIG:-}" ] && bash "$ROOT/bench/swig_peers.sh" "$OUT/peers" "$PYTHON" >/dev/null; then
  MODULES+=(swig="$OUT/peers/swig_default" project="$OUT" builtin="$OUT/peers/swig_builtin")
else
  echo "(no SWIG modules: install swig for the comparison columns)"
  MODULES+=(project="$OUT")
fi
MODULES+=(floor="$OUT/floor")

"$PYTHON" "$ROOT/bench/callbench.py" "$@" "${MODULES[@]}"

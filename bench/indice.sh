#!/usr/bin/env bash
# The sync index at 100,000 files, in one run:
#  1. loading a 100,000-entry index against python3's json.load of the same file (target: at most 0.5×);
#  2. what a record costs on the event loop while the journal is flushed every 25 records and folded
#     past a quarter of the index, and the final fold;
#  3. the long kill -9 drill: passes against zelvo-servicio killed at random moments (uploads recorded,
#     uploads done again after a kill; at most 24 plus those in flight per kill).
# Load figures are the best of RUNS runs of each, taking turns, with a warm cache.  Usage: bench/indice.sh [RUNS] [DRILL_ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${1:-5}
VUELTAS=${2:-30}
cmake -S . -B build/bench-indice -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVO_TESTS=OFF >/dev/null
cmake --build build/bench-indice --target zelvo_bench_indice -j2 >/dev/null
BENCH=build/bench-indice/bench/zelvo_bench_indice

TRABAJO=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-bench-indice.XXXXXX")
trap 'rm -rf "$TRABAJO"' EXIT
segundos() { sed -n 's/.*segundos=\([^ ]*\).*/\1/p' <<<"$1"; }
menor() { sort -g | head -1; }

"$BENCH" generar "$TRABAJO/c" 100000 >/dev/null
INDICE="$TRABAJO/c/.zelvo/indice.json"
echo "índice: $(stat -c %s "$INDICE") bytes"
python_carga() {
  python3 -c 'import json,sys,time; t=time.perf_counter(); json.load(open(sys.argv[1])); print(time.perf_counter()-t)' "$INDICE"
}
# The two sides take turns (A B, then B A), each after a sync, so that neither finds the other's dirty
# pages to write back nor a machine that is only busy during its own runs.
: >"$TRABAJO/py" && : >"$TRABAJO/cliente"
for k in $(seq "$RUNS"); do
  if [ $((k % 2)) -eq 1 ]; then
    sync; python_carga >>"$TRABAJO/py"
    sync; segundos "$("$BENCH" cargar "$TRABAJO/c")" >>"$TRABAJO/cliente"
  else
    sync; segundos "$("$BENCH" cargar "$TRABAJO/c")" >>"$TRABAJO/cliente"
    sync; python_carga >>"$TRABAJO/py"
  fi
done
PY=$(menor <"$TRABAJO/py")
CARGA=$(menor <"$TRABAJO/cliente")
printf 'carga: %.4f s, python json.load: %.4f s, razón %.2f (objetivo ≤ 0.5)\n' "$CARGA" "$PY" "$(echo "$CARGA / $PY" | bc -l)"

cp -r "$TRABAJO/c" "$TRABAJO/d"
echo "registros: $("$BENCH" anotar "$TRABAJO/d" 100000)"

if [ "$VUELTAS" -gt 0 ]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target tst_diario zelvo-servicio -- -j2 >/dev/null
  ZELVO_SIMULACRO_VUELTAS=$VUELTAS ZELVO_SIMULACRO_ARCHIVOS=${ZELVO_SIMULACRO_ARCHIVOS:-2000} \
    QT_QPA_PLATFORM=offscreen build/dev/tests/sync/tst_diario simulacroKill9 | grep -E '^simulacro|PASS|FAIL'
fi

#!/usr/bin/env bash
# The synchronizer against public tools on the same data, in one run:
#  1. the scan and the selection of a pass on 100,000 files in 5,000 folders, against
#     find DIR -type f -printf '%s %T@\n' (target: at most 1.5 times find's time);
#  2. a pass with nothing to do on that tree, everything in the index, timed as a whole process from its
#     start (index load, scan, selection) to "Al día" (target: at most 2 times find's);
#  3. a pass uploading 2,000 files of 4 KiB to zelvo-servicio, timed from the start of the pass, against
#     one curl process uploading the same files to the same service with 3 transfers at a time over
#     reused connections (target: at least 1.0 of curl's throughput).
# Each figure of 1 and 2 is the best of a few runs with a warm cache; figures are printed, never checked.
# Usage: bench/sincronizador.sh [RUNS] [CARPETAS] [ARCHIVOS_POR_CARPETA] [PLANOS]
#        (5 5000 20 2000 by default; the tests run a short form as bench_sincronizador_corta)
# Builds an optimized client in build/bench-sincronizador unless ZELVO_BENCH_COMPILACION names a build
# folder that has both programs.
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${1:-5}
CARPETAS=${2:-5000}
POR_CARPETA=${3:-20}
N_PLANOS=${4:-2000}
COMPILACION=${ZELVO_BENCH_COMPILACION:-}
if [ -z "$COMPILACION" ]; then
  COMPILACION=$PWD/build/bench-sincronizador
  cmake -S . -B "$COMPILACION" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVO_TESTS=OFF >/dev/null
  cmake --build "$COMPILACION" --target zelvo_bench_sincronizador zelvo-servicio -j2 >/dev/null
fi
BENCH=$COMPILACION/bench/zelvo_bench_sincronizador
SERVICIO=$COMPILACION/servicio/zelvo-servicio
for f in "$BENCH" "$SERVICIO"; do
  [ -x "$f" ] || { echo "falta $f: compile zelvo_bench_sincronizador y zelvo-servicio" >&2; exit 1; }
done
. bench/curl_paralelo.sh

TRABAJO=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-bench-sinc.XXXXXX")
terminar() {
  parar_servicios
  rm -rf "$TRABAJO"
}
trap terminar EXIT

segundos() { sed -n 's/.*segundos=\([^ ]*\).*/\1/p' <<<"$1"; }
menor() { sort -g | head -1; }
reloj() { local a b; a=$(date +%s.%N); "$@" >/dev/null; b=$(date +%s.%N); diferencia "$a" "$b"; }

ARBOL="$TRABAJO/arbol"
mkdir -p "$ARBOL"
"$BENCH" generar "$ARBOL" "$CARPETAS" "$POR_CARPETA" >/dev/null
find "$ARBOL" -type f -printf '%s %T@\n' >/dev/null # warm the cache

FIND=$(for _ in $(seq "$RUNS"); do reloj find "$ARBOL" -type f -printf '%s %T@\n'; done | menor)
RECORRIDO=$(for _ in $(seq "$RUNS"); do segundos "$("$BENCH" recorrido "$ARBOL")"; done | menor)
"$BENCH" indexar "$ARBOL" >/dev/null
SALIDA=$("$BENCH" pase "$ARBOL")
grep -q 'estado=Al_día' <<<"$SALIDA" || { echo "el pase no quedó al día: $SALIDA" >&2; exit 1; }
# The whole process: what a person waits for after starting the client on a quiet folder.
PASE=$(for _ in $(seq "$RUNS"); do reloj "$BENCH" pase "$ARBOL"; done | menor)
PASE_SOLO=$(for _ in $(seq "$RUNS"); do segundos "$("$BENCH" pase "$ARBOL")"; done | menor)

arrancar_servicio "$SERVICIO" "$TRABAJO/datos"
PLANOS="$TRABAJO/planos"
mkdir -p "$PLANOS"
"$BENCH" planos "$PLANOS" "$N_PLANOS" 4096 >/dev/null
cat "$PLANOS"/* >/dev/null
sync # neither side pays for writing back what the steps before it wrote
SALIDA=$("$BENCH" subida "$BASE" ana@zelvo.test ana-demo "$PLANOS")
grep -q "estado=${N_PLANOS}_archivo(s)_subido(s)" <<<"$SALIDA" || { echo "la subida falló: $SALIDA" >&2; exit 1; }
SUBIDA=$(segundos "$SALIDA")

# The same files, without the index the pass left beside them, to a service of their own.
sync
arrancar_servicio "$SERVICIO" "$TRABAJO/datos-curl"
TOKEN=$(token_de "$BASE" ana@zelvo.test ana-demo)
ANTES=$(archivos_en_raiz "$BASE" "$TOKEN")
CURL=$(subir_con_curl "$BASE" "$TOKEN" "$PLANOS" "$TRABAJO/curl.cfg")
comprobar_subidos "$BASE" "$TOKEN" "$ANTES" "$N_PLANOS"

awk -v f="$FIND" -v r="$RECORRIDO" -v p="$PASE" -v ps="$PASE_SOLO" -v s="$SUBIDA" -v c="$CURL" \
    -v n="$N_PLANOS" -v a="$(find "$ARBOL" -type f -not -path "*/.*" | wc -l)" 'BEGIN {
  printf "árbol de %d archivos; find -type f -printf:   %.3f s\n", a, f
  printf "recorrido y selección:                 %.3f s   recorrido / find = %.2f (objetivo <= 1.5)\n", r, r / f
  printf "pase sin nada que subir, proceso entero: %.3f s   pase / find      = %.2f (objetivo <= 2)\n", p, p / f
  printf "  (de ello, el pase tras cargar el índice: %.3f s)\n", ps
  printf "subida de %d x 4 KiB (pase):          %.3f s   %.0f archivos/s\n", n, s, n / s
  printf "subida con curl --parallel-max 3:      %.3f s   %.0f archivos/s\n", c, n / c
  printf "rendimiento pase / curl = %.2f (objetivo >= 1.0)\n", c / s
}'

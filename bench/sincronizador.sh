#!/usr/bin/env bash
# The synchronizer against public tools on the same data, in one run:
#  1. the scan and the selection of a pass on 100,000 files in 5,000 folders, against
#     find DIR -type f -printf '%s %T@\n' (target: at most 1.5 times find's time);
#  2. a pass with nothing to do on that tree, everything in the index (target: at most 2 times find's);
#  3. a pass uploading 2,000 files of 4 KiB to zelvo-servicio, against xargs -P3 curl -F uploading the
#     same files to the same service (target: at least 0.8 of curl's throughput).
# Each figure is the best of a few runs with a warm cache.  Usage: bench/sincronizador.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${1:-5}
cmake -S . -B build/bench-sincronizador -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVO_TESTS=OFF >/dev/null
cmake --build build/bench-sincronizador --target zelvo_bench_sincronizador zelvo-servicio -j2 >/dev/null
BENCH=build/bench-sincronizador/bench/zelvo_bench_sincronizador
SERVICIO=build/bench-sincronizador/servicio/zelvo-servicio

TRABAJO=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-bench-sinc.XXXXXX")
PID=""
terminar() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null || true
  rm -rf "$TRABAJO"
}
trap terminar EXIT

segundos() { sed -n 's/.*segundos=\([^ ]*\).*/\1/p' <<<"$1"; }
menor() { sort -g | head -1; }
reloj() { local a b; a=$(date +%s.%N); "$@" >/dev/null; b=$(date +%s.%N); echo "$b - $a" | bc -l; }

ARBOL="$TRABAJO/arbol"
mkdir -p "$ARBOL"
"$BENCH" generar "$ARBOL" 5000 20 >/dev/null
find "$ARBOL" -type f -printf '%s %T@\n' >/dev/null # warm the cache

FIND=$(for _ in $(seq "$RUNS"); do reloj find "$ARBOL" -type f -printf '%s %T@\n'; done | menor)
RECORRIDO=$(for _ in $(seq "$RUNS"); do segundos "$("$BENCH" recorrido "$ARBOL")"; done | menor)
"$BENCH" indexar "$ARBOL" >/dev/null
SALIDA=$("$BENCH" pase "$ARBOL")
grep -q 'estado=Al_día' <<<"$SALIDA" || { echo "el pase no quedó al día: $SALIDA" >&2; exit 1; }
PASE=$(for _ in $(seq "$RUNS"); do segundos "$("$BENCH" pase "$ARBOL")"; done | menor)

"$SERVICIO" --puerto 0 --datos "$TRABAJO/datos" --demo > "$TRABAJO/consola.txt" 2>&1 &
PID=$!
for _ in $(seq 100); do grep -q "escuchando en" "$TRABAJO/consola.txt" 2>/dev/null && break; sleep 0.1; done
BASE=$(grep -o 'http://[^ ]*' "$TRABAJO/consola.txt" | head -1)
[ -n "$BASE" ] || { cat "$TRABAJO/consola.txt"; echo "el servicio no arrancó" >&2; exit 1; }

PLANOS="$TRABAJO/planos"
mkdir -p "$PLANOS"
"$BENCH" planos "$PLANOS" 2000 4096 >/dev/null
SALIDA=$("$BENCH" subida "$BASE" ana@zelvo.test ana-demo "$PLANOS")
grep -q 'estado=2000_archivo(s)_subido(s)' <<<"$SALIDA" || { echo "la subida falló: $SALIDA" >&2; exit 1; }
SUBIDA=$(segundos "$SALIDA")

TOKEN=$(curl -sf -X POST "$BASE/api/auth/login" -H 'Content-Type: application/json' \
  -d '{"username":"ana@zelvo.test","password":"ana-demo"}' | sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
subirConCurl() {
  find "$PLANOS" -type f -print0 | xargs -0 -P3 -I{} curl -sf -o /dev/null \
    -H "Authorization: Bearer $TOKEN" -F "file=@{}" "$BASE/api/files/upload"
}
CURL=$(reloj subirConCurl)
SUBIDOS=$(curl -sf -H "Authorization: Bearer $TOKEN" "$BASE/api/files" | grep -o '"name":"plano ' | wc -l)
[ "$SUBIDOS" = 4000 ] || { echo "en el servicio hay $SUBIDOS archivos, no 4000" >&2; exit 1; }

awk -v f="$FIND" -v r="$RECORRIDO" -v p="$PASE" -v s="$SUBIDA" -v c="$CURL" 'BEGIN {
  printf "find -type f -printf:            %.3f s\n", f
  printf "recorrido y selección:          %.3f s   recorrido / find = %.2f (objetivo <= 1.5)\n", r, r / f
  printf "pase sin nada que subir:        %.3f s   pase / find      = %.2f (objetivo <= 2)\n", p, p / f
  printf "subida de 2000 x 4 KiB (pase):  %.3f s   %.0f archivos/s\n", s, 2000 / s
  printf "subida con xargs -P3 curl -F:   %.3f s   %.0f archivos/s\n", c, 2000 / c
  printf "rendimiento pase / curl = %.2f (objetivo >= 0.8)\n", c / s
}'

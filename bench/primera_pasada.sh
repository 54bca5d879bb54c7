#!/usr/bin/env bash
# The first pass of a large folder of small files (100,000 files of 100 B to 2 KB in 5,000 folders by
# default), end to end, against one curl process uploading the same files to the same kind of service
# with 3 transfers at a time over reused connections; each side gets a fresh zelvo-servicio of its own.
# The client is timed from switching on (index load, watch, scan, pass) to its result, as curl is timed
# with its token already in hand; the whole process, sign-in included, is printed beside it. It
# reports, from inside:
#  - a 10 ms timer that ran during the pass: ticks late by more than 50 ms (target: under 1 %), by more
#    than 500 ms (target: none), and the 99th percentile of lateness;
#  - how far its memory peak grew over its idle figure after signing in (target: at most 60 MB).
# Beside them, the CPU each side's service used: the client's also finds and makes the folders.
# Target for throughput: at least 0.8 of curl's. Figures are printed, never checked.
# Usage: bench/primera_pasada.sh [CARPETAS] [ARCHIVOS_POR_CARPETA]
#        (5000 20 by default; the tests run a short form as bench_primera_pasada_corta)
# Builds an optimized client in build/bench-sincronizador unless ZELVO_BENCH_COMPILACION names a build
# folder that has both programs.
set -euo pipefail
cd "$(dirname "$0")/.."

CARPETAS=${1:-5000}
POR_CARPETA=${2:-20}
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

TRABAJO=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-bench-primera.XXXXXX")
terminar() {
  parar_servicios
  rm -rf "$TRABAJO"
}
trap terminar EXIT

# cpu_de PID: the seconds of CPU (user and system) a live process has used.
cpu_de() { awk -v t="$(getconf CLK_TCK)" '{ printf "%.1f", ($14 + $15) / t }' "/proc/$1/stat"; }

ARBOL="$TRABAJO/arbol"
mkdir -p "$ARBOL"
"$BENCH" generar "$ARBOL" "$CARPETAS" "$POR_CARPETA" >/dev/null
N=$(find "$ARBOL" -type f | wc -l)
find "$ARBOL" -type f -print0 | xargs -0 cat >/dev/null # the page cache alike for both
# Before each side, what the step before it wrote goes to the disk, so that neither pays for the
# other's write-back (the new tree alone is some 400 MB of dirty pages at 100,000 files).
sync

arrancar_servicio "$SERVICIO" "$TRABAJO/datos"
A=$(date +%s.%N)
SALIDA=$("$BENCH" primera "$BASE" ana@zelvo.test ana-demo "$ARBOL")
B=$(date +%s.%N)
grep -q "estado=${N}_archivo(s)_subido(s)" <<<"$SALIDA" || { echo "la primera pasada no subió todo: $SALIDA" >&2; exit 1; }
CLIENTE=$(diferencia "$A" "$B")
CPU_SERVICIO_CLIENTE=$(cpu_de "${PIDS[0]}")
parar_servicios
sync

arrancar_servicio "$SERVICIO" "$TRABAJO/datos-curl"
TOKEN=$(token_de "$BASE" ana@zelvo.test ana-demo)
ANTES=$(archivos_en_raiz "$BASE" "$TOKEN")
CURL=$(subir_con_curl "$BASE" "$TOKEN" "$ARBOL" "$TRABAJO/curl.cfg")
comprobar_subidos "$BASE" "$TOKEN" "$ANTES" "$N"
CPU_SERVICIO_CURL=$(cpu_de "${PIDS[0]}")

campo() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$SALIDA"; }
awk -v n="$N" -v c="$CLIENTE" -v s="$(campo segundos)" -v r="$CURL" -v l="$(campo latidos)" \
    -v t50="$(campo tarde50)" -v t500="$(campo tarde500)" -v p99="$(campo p99_ms)" -v max="$(campo max_ms)" \
    -v reposo="$(campo reposo_kib)" -v pico="$(campo pico_kib)" \
    -v sc="$CPU_SERVICIO_CLIENTE" -v sr="$CPU_SERVICIO_CURL" -v ingreso="$(campo ingreso_s)" \
    -v parada="$(campo parada_s)" 'BEGIN {
  printf "primera pasada de %d archivos, desde encender: %.2f s (%.0f archivos/s; proceso entero con el ingreso: %.2f s)\n", n, s, n / s, c
  printf "  (ingreso %.3f s, apagar la sincronización %.3f s)\n", ingreso, parada
  printf "curl --parallel-max 3 con los mismos archivos:  %.2f s (%.0f archivos/s)\n", r, n / r
  printf "rendimiento cliente / curl = %.2f (objetivo >= 0.8)\n", r / s
  printf "CPU del servicio: %.1f s para el cliente, %.1f s para curl (el cliente además busca y crea las carpetas)\n", sc, sr
  printf "temporizador de 10 ms: %d latidos, %d (%.2f %%) tarde > 50 ms (objetivo < 1 %%), %d > 500 ms (objetivo 0), p99 %.1f ms, máximo %.1f ms\n", l, t50, (l ? 100 * t50 / l : 0), t500, p99, max
  printf "memoria: %.1f MiB en reposo, pico %.1f MiB (crece %.1f MiB; objetivo <= 60)\n", reposo / 1024, pico / 1024, (pico - reposo) / 1024
}'

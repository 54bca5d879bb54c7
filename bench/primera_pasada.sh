#!/usr/bin/env bash
# The first pass of a large folder of small files (100,000 files of 100 B to 2 KB in 5,000 folders by
# default), end to end, against curl uploading the same files into the same folders of the same kind of
# service: it makes the folders (one process per depth), then one process sends every file into its
# folder with 3 transfers at a time over reused connections. Each side of each pair gets a fresh
# zelvo-servicio of its own; the sides alternate (client, curl, client, curl…) over PARES pairs, with
# the disk flushed before every side.
# The client is timed from switching on (index load, watch, scan, pass) to its result, as curl is timed
# with its token already in hand; the whole process, sign-in included, is printed beside it. It
# reports, from inside:
#  - a 10 ms timer that ran during the pass: ticks late by more than 50 ms (target: under 1 %), by more
#    than 500 ms (target: none), and the 99th percentile of lateness;
#  - how far its memory peak grew over its idle figure after signing in (target: at most 60 MB).
# Beside them, the CPU each side's service used: both find or make the same folders.
# Target for throughput: at least that of curl. Figures are printed, never checked.
# Usage: bench/primera_pasada.sh [CARPETAS] [ARCHIVOS_POR_CARPETA] [PARES]
#        (5000 20 3 by default; the tests run a short form as bench_primera_pasada_corta)
# Builds an optimized client in build/bench-sincronizador unless ZELVO_BENCH_COMPILACION names a build
# folder that has both programs.
set -euo pipefail
cd "$(dirname "$0")/.."

CARPETAS=${1:-5000}
POR_CARPETA=${2:-20}
PARES=${3:-3}
COMPILACION=${ZELVO_BENCH_COMPILACION:-}
if [ -z "$COMPILACION" ]; then
  COMPILACION=$PWD/build/bench-sincronizador
  cmake -S . -B "$COMPILACION" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVO_TESTS=OFF >/dev/null
  cmake --build "$COMPILACION" --target zelvo_bench_sincronizador zelvo-servicio -j2 >/dev/null
fi
BENCH=$COMPILACION/bench/zelvo_bench_sincronizador
# ZELVO_BENCH_SERVICIO may name another service program, to set two versions of it side by side.
SERVICIO=${ZELVO_BENCH_SERVICIO:-$COMPILACION/servicio/zelvo-servicio}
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
cpu_de() { awk -v t="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / t }' "/proc/$1/stat"; }

ARBOL="$TRABAJO/arbol"
mkdir -p "$ARBOL"
"$BENCH" generar "$ARBOL" "$CARPETAS" "$POR_CARPETA" >/dev/null
N=$(find "$ARBOL" -type f | wc -l)
find "$ARBOL" -type f -print0 | xargs -0 cat >/dev/null # the page cache alike for both
# Before each side, what the step before it wrote goes to the disk, so that neither pays for the
# other's write-back (the new tree alone is some 400 MB of dirty pages at 100,000 files).
sync

campo() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$SALIDA"; }

# lado_cliente K / lado_curl K: one side of pair K on a fresh service; each appends its figures to
# $TRABAJO/figuras.
lado_cliente() {
  # The client keeps its index inside the folder: a first pass starts without one.
  find "$ARBOL" -mindepth 1 -maxdepth 1 -name '.*' -exec rm -rf {} +
  arrancar_servicio "$SERVICIO" "$TRABAJO/datos-cliente-$1"
  local a b
  a=$(date +%s.%N)
  SALIDA=$("$BENCH" primera "$BASE" ana@zelvo.test ana-demo "$ARBOL")
  b=$(date +%s.%N)
  grep -q "estado=${N}_archivo(s)_subido(s)" <<<"$SALIDA" || { echo "la primera pasada no subió todo: $SALIDA" >&2; exit 1; }
  local cpu
  cpu=$(cpu_de "${PIDS[0]}")
  parar_servicios
  rm -rf "$TRABAJO/datos-cliente-$1"
  echo "cliente $1 $(campo segundos) $(diferencia "$a" "$b") $cpu $(campo latidos) $(campo tarde50) $(campo tarde500)" \
    "$(campo p99_ms) $(campo max_ms) $(campo reposo_kib) $(campo pico_kib) $(campo ingreso_s) $(campo parada_s)" \
    >> "$TRABAJO/figuras"
}
lado_curl() {
  arrancar_servicio "$SERVICIO" "$TRABAJO/datos-curl-$1"
  local token antes segundos cpu
  token=$(token_de "$BASE" ana@zelvo.test ana-demo)
  antes=$(archivos_en_raiz "$BASE" "$token")
  rm -rf "$TRABAJO/curl"
  mkdir -p "$TRABAJO/curl"
  segundos=$(subir_con_curl_en_carpetas "$BASE" "$token" "$ARBOL" "$TRABAJO/curl")
  # The service's CPU before the check's listings.
  cpu=$(cpu_de "${PIDS[0]}")
  comprobar_en_carpetas "$BASE" "$token" "$TRABAJO/curl/carpetas.ids" "$antes" "$N"
  parar_servicios
  rm -rf "$TRABAJO/datos-curl-$1"
  echo "curl $1 $segundos $cpu" >> "$TRABAJO/figuras"
}

: > "$TRABAJO/figuras"
for k in $(seq "$PARES"); do
  lado_cliente "$k"
  sync
  lado_curl "$k"
  sync
done

echo "primera pasada de $N archivos en $(find "$ARBOL" -mindepth 1 -type d | wc -l) carpetas, $PARES pares alternados (cliente, curl, …); carga: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v n="$N" '
$1 == "cliente" { s[$2] = $3; proceso[$2] = $4; sc[$2] = $5; l = $6; t50 = $7; t500 = $8; p99 = $9; max = $10
                  reposo = $11; pico = $12; ingreso = $13; parada = $14 }
$1 == "curl" { r[$2] = $3; sr[$2] = $4 }
function mediana(v, m,   i, j, t, a) {
  for (i = 1; i <= m; i++) a[i] = v[i]
  for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
  return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
}
END {
  m = 0
  for (k = 1; k in s; k++) {
    m = k; razon[k] = r[k] / s[k]; cpu[k] = sc[k] / sr[k]
    printf "par %d: cliente %.2f s desde encender (%.0f archivos/s; proceso entero con el ingreso %.2f s), curl %.2f s (%.0f archivos/s); cliente / curl = %.2f; CPU del servicio %.1f s para el cliente, %.1f s para curl (%.2f)\n", \
      k, s[k], n / s[k], proceso[k], r[k], n / r[k], razon[k], sc[k], sr[k], cpu[k]
  }
  printf "rendimiento cliente / curl, mediana de los pares = %.2f (objetivo >= 1.0)\n", mediana(razon, m)
  printf "CPU del servicio cliente / curl, mediana de los pares = %.2f\n", mediana(cpu, m)
  printf "último par: ingreso %.3f s, apagar la sincronización %.3f s\n", ingreso, parada
  printf "temporizador de 10 ms: %d latidos, %d (%.2f %%) tarde > 50 ms (objetivo < 1 %%), %d > 500 ms (objetivo 0), p99 %.1f ms, máximo %.1f ms\n", l, t50, (l ? 100 * t50 / l : 0), t500, p99, max
  printf "memoria: %.1f MiB en reposo, pico %.1f MiB (crece %.1f MiB; objetivo <= 60)\n", reposo / 1024, pico / 1024, (pico - reposo) / 1024
}' "$TRABAJO/figuras"

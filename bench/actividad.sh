#!/usr/bin/env bash
# What the activity list costs the first pass of a large folder (100,000 files in 5,000 folders by
# default): the same pass with the list and without it (ZELVO_SIN_ACTIVIDAD), alternating A B A B, each
# on a fresh zelvo-servicio, with what was written going to the disk before each run. Prints, per side,
# the pass's time, how far the memory peak grew over idle and the event loop's lateness (the 10 ms
# timer of primera_pasada.sh), and the ratios of one run. Targets: time at most 1.05x, memory at most
# 5 MB more, lateness as without it. Figures are printed, never checked. Not run by the tests.
# Usage: bench/actividad.sh [CARPETAS] [ARCHIVOS_POR_CARPETA] [PARES]   (5000 20 3 by default)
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
SERVICIO=$COMPILACION/servicio/zelvo-servicio
. bench/curl_paralelo.sh

TRABAJO=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-bench-actividad.XXXXXX")
terminar() {
  parar_servicios
  rm -rf "$TRABAJO"
}
trap terminar EXIT

ARBOL="$TRABAJO/arbol"
mkdir -p "$ARBOL"
"$BENCH" generar "$ARBOL" "$CARPETAS" "$POR_CARPETA" >/dev/null
N=$(find "$ARBOL" -type f | wc -l)
find "$ARBOL" -type f -print0 | xargs -0 cat >/dev/null

# correr CON|SIN: one first pass; prints its figures.
correr() {
  rm -rf "$ARBOL/.zelvo"
  sync
  arrancar_servicio "$SERVICIO" "$TRABAJO/datos-$RANDOM$RANDOM"
  local salida
  if [ "$1" = SIN ]; then
    salida=$(ZELVO_SIN_ACTIVIDAD=1 "$BENCH" primera "$BASE" ana@zelvo.test ana-demo "$ARBOL")
  else
    salida=$("$BENCH" primera "$BASE" ana@zelvo.test ana-demo "$ARBOL")
  fi
  parar_servicios
  grep -q "estado=${N}_archivo(s)_subido(s)" <<<"$salida" || { echo "la pasada no subió todo: $salida" >&2; exit 1; }
  echo "$1 $salida"
}

: >"$TRABAJO/figuras"
for _ in $(seq "$PARES"); do
  correr CON >>"$TRABAJO/figuras"
  correr SIN >>"$TRABAJO/figuras"
done

awk -v n="$N" '
  function campo(linea, clave,   m) { if (match(linea, clave "=[^ ]*")) return substr(linea, RSTART + length(clave) + 1, RLENGTH - length(clave) - 1); return 0 }
  { lado = $1; k[lado]++
    s[lado] += campo($0, "segundos"); c[lado] += campo($0, "crece_kib")
    p[lado] += campo($0, "p99_ms"); t[lado] += campo($0, "tarde50"); l[lado] += campo($0, "latidos")
    printf "%s: %.2f s, memoria +%.1f MiB, p99 %.1f ms, tarde>50ms %d de %d\n", lado, campo($0, "segundos"), campo($0, "crece_kib") / 1024, campo($0, "p99_ms"), campo($0, "tarde50"), campo($0, "latidos") }
  END {
    printf "primera pasada de %d archivos, media de %d pares:\n", n, k["CON"]
    printf "  con la actividad %.2f s, sin ella %.2f s: tiempo con / sin = %.3f (objetivo <= 1.05)\n", s["CON"] / k["CON"], s["SIN"] / k["SIN"], s["CON"] / s["SIN"]
    printf "  memoria: crece %.1f MiB con ella, %.1f MiB sin ella: %+.1f MiB (objetivo <= 5)\n", c["CON"] / k["CON"] / 1024, c["SIN"] / k["SIN"] / 1024, (c["CON"] - c["SIN"]) / k["CON"] / 1024
    printf "  temporizador de 10 ms: p99 %.1f ms con ella, %.1f ms sin ella; tarde > 50 ms %.2f %% y %.2f %%\n", p["CON"] / k["CON"], p["SIN"] / k["SIN"], 100 * t["CON"] / l["CON"], 100 * t["SIN"] / l["SIN"]
  }' "$TRABAJO/figuras"

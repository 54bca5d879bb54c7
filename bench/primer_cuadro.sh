#!/usr/bin/env bash
# The client's time to its first frame against a plain Qt Quick Controls (Material) window of the same
# size (zelvo_bench_ventana_minima), in pairs that alternate, on the same display:
#   arranque:   a start with the window shown, signed in with the sync folder on, from the program's exec;
#   oculta:     a client started hidden (--oculta, its 3 s over) shown by a second start, from that exec;
#   tras_uso:   the same client, hidden again after its window was used, shown by a second start.
# The reference is always a whole start of the plain window, from its exec. For each case one line
#   primer_cuadro caso=… cliente_ms=… minima_ms=… razon=…   (medians of the pairs; razon: the median of
#   each pair's ratio; target: at most 1.3)
# The frame is the first one the render loop reports drawn (qt.scenegraph.time.renderloop), timed on the
# monotonic clock against the moment just before exec. Under Xvfb with Mesa's software OpenGL, in a
# throwaway desktop session against zelvo-servicio --demo in a network namespace of its own. Figures only.
# Usage: bench/primer_cuadro.sh [PARES]   (7 by default; the tests run 2 as bench_primer_cuadro_corto).
# Builds the release preset (build/release) unless ZELVO_BENCH_COMPILACION names a build folder;
# ZELVO_BENCH_ZELVO may name other client programs, separated by ':', each measured in every pair.
set -euo pipefail
cd "$(dirname "$0")/.."
RAIZ=$PWD

if [ "${1:-}" = --dentro ]; then
  PARES=$2 MINIMA=$3 SESION=$4 BASE=$5 TRABAJO=$6 CLIENTES=$7
  export LIBGL_ALWAYS_SOFTWARE=1 QT_LOGGING_RULES='qt.scenegraph.time.renderloop.debug=true'
  export QT_MESSAGE_PATTERN='%{time boot} %{message}'
  unset QT_QUICK_BACKEND QT_QPA_PLATFORM QT_QUICK_CONTROLS_MATERIAL_THEME
  IFS=: read -r -a clientes <<<"$CLIENTES"

  mkdir -p "$HOME/Zelvo"
  "$SESION" "$BASE" ana@zelvo.test ana-demo "$HOME/Zelvo"

  # lanzar T0 LOG PROGRAMA ARGS…: starts the program in the background with the monotonic time just
  # before its exec written to T0.
  lanzar() {
    local t0=$1 log=$2
    shift 2
    rm -f "$t0"
    python3 -c 'import os, sys, time
open(sys.argv[1], "w").write("%.6f" % time.monotonic())
os.execv(sys.argv[2], sys.argv[2:])' "$t0" "$@" >"$log" 2>&1 &
    PID=$!
    local n=0
    until [ -s "$t0" ]; do
      n=$((n + 1)); [ "$n" -lt 600 ] || { echo "no arrancó $1" >&2; exit 1; }
      sleep 0.01
    done
  }
  # Milliseconds from T0 to the first frame logged after it: cuadro T0 LOG (empty when none came).
  cuadro() {
    local t0
    t0=$(cat "$1")
    # A pass of the threaded loop that drew nothing (all zero) is not a frame.
    awk -v t0="$t0" '/frame rendered/ && !/in 0ms, sync=0, render=0, swap=0/ && $1 + 0 >= t0 {
      printf "%.0f", 1000 * ($1 - t0); exit }' "$2"
  }
  esperar_cuadro() {
    local n=0 ms=""
    while [ -z "$ms" ]; do
      ms=$(cuadro "$1" "$2")
      n=$((n + 1))
      [ "$n" -lt 600 ] || { echo "no llegó el primer cuadro ($2)" >&2; exit 1; }
      [ -n "$ms" ] || sleep 0.1
    done
    echo "$ms"
  }
  terminar() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }
  minima() {
    lanzar "$TRABAJO/t0" "$TRABAJO/minima.log" "$MINIMA"
    local p=$PID ms
    ms=$(esperar_cuadro "$TRABAJO/t0" "$TRABAJO/minima.log")
    terminar "$p"
    echo "$ms"
  }
  oculto() { # a hidden client, its hidden start over: prints its pid
    lanzar "$TRABAJO/t0c" "$TRABAJO/cliente.log" "$1" --oculta
    sleep 4
    echo "$PID"
  }
  segunda() { # shows the running client by a second start: ms to its next frame
    lanzar "$TRABAJO/t0" "$TRABAJO/segunda.log" "$1"
    local p=$PID ms
    ms=$(esperar_cuadro "$TRABAJO/t0" "$TRABAJO/cliente.log")
    wait "$p" 2>/dev/null || true
    echo "$ms"
  }
  ocultar() {
    local w
    w=$("$RAIZ/tests/host/ventana_x.sh" '^Zelvo$' 60) || { echo "no se vio la ventana" >&2; exit 1; }
    sleep 2
    python3 "$RAIZ/bench/cerrar_ventana.py" "$w"
    local n=0
    while "$RAIZ/tests/host/ventana_x.sh" '^Zelvo$' 0 >/dev/null; do
      n=$((n + 1)); [ "$n" -lt 100 ] || { echo "la ventana no se ocultó" >&2; exit 1; }
      sleep 0.2
    done
    sleep 3 # what is released on hiding
  }

  for c in "${!clientes[@]}"; do : >"$TRABAJO/r$c"; done
  for k in $(seq "$PARES"); do
    for c in "${!clientes[@]}"; do
      z=${clientes[$c]}
      # arranque: the plain window and the client's start, in turns.
      if [ $((k % 2)) -eq 1 ]; then m=$(minima); fi
      lanzar "$TRABAJO/t0" "$TRABAJO/cliente.log" "$z"
      p=$PID
      a=$(esperar_cuadro "$TRABAJO/t0" "$TRABAJO/cliente.log")
      terminar "$p"
      if [ $((k % 2)) -eq 0 ]; then m=$(minima); fi
      echo "arranque $a $m" >>"$TRABAJO/r$c"

      p=$(oculto "$z")
      if [ $((k % 2)) -eq 1 ]; then m=$(minima); fi
      o=$(segunda "$z")
      if [ $((k % 2)) -eq 0 ]; then m=$(minima); fi
      echo "oculta $o $m" >>"$TRABAJO/r$c"

      ocultar
      if [ $((k % 2)) -eq 1 ]; then m=$(minima); fi
      u=$(segunda "$z")
      if [ $((k % 2)) -eq 0 ]; then m=$(minima); fi
      echo "tras_uso $u $m" >>"$TRABAJO/r$c"
      terminar "$p"
    done
  done
  for c in "${!clientes[@]}"; do
    for caso in arranque oculta tras_uso; do
      awk -v caso="$caso" -v cliente="${clientes[$c]}" '$1 == caso { a[n] = $2; m[n] = $3; r[n] = $2 / $3; n++ }
        function mediana(v, n,   i, j, t) {
          for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
          return n % 2 ? v[int(n / 2)] : (v[n / 2 - 1] + v[n / 2]) / 2
        }
        END { printf "primer_cuadro caso=%s cliente_ms=%.0f minima_ms=%.0f razon=%.2f pares=%d cliente=%s\n",
              caso, mediana(a, n), mediana(m, n), mediana(r, n), n, cliente }' "$TRABAJO/r$c"
    done
  done
  exit 0
fi

PARES=${1:-7}
if [ -n "${ZELVO_BENCH_COMPILACION:-}" ]; then
  COMPILACION=$(realpath "$ZELVO_BENCH_COMPILACION")
else
  COMPILACION=$PWD/build/release
  cmake --preset release >/dev/null
  cmake --build "$COMPILACION" --target zelvo zelvo-servicio zelvo_bench_sesion zelvo_bench_ventana_minima -j2 >/dev/null
fi
CLIENTES=${ZELVO_BENCH_ZELVO:-$COMPILACION/host/zelvo}
IFS=: read -r -a lista <<<"$CLIENTES"
for f in "${lista[@]}" "$COMPILACION/servicio/zelvo-servicio" "$COMPILACION/bench/zelvo_bench_sesion" \
  "$COMPILACION/bench/zelvo_bench_ventana_minima"; do
  [ -x "$f" ] || { echo "falta $f" >&2; exit 1; }
done
for p in xdotool xvfb-run dbus-run-session gnome-keyring-daemon python3; do
  command -v "$p" >/dev/null || { echo "falta $p (scripts/instalar_paquetes.sh)" >&2; exit 1; }
done
BASE=$(sed -n 's/^ZELVO_BASE_URL:STRING=//p' "$COMPILACION/CMakeCache.txt")
PUERTO=$(echo "$BASE" | sed -n 's|^http://127\.0\.0\.1:\([0-9]*\)/*$|\1|p')
[ -n "$PUERTO" ] || { echo "la dirección del servicio de $COMPILACION no es http://127.0.0.1:PUERTO" >&2; exit 1; }

TRABAJO=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-bench-cuadro.XXXXXX")
trap '[ -n "${ZELVO_BENCH_GUARDAR:-}" ] || rm -rf "$TRABAJO"' EXIT
export RAIZ COMPILACION PUERTO BASE TRABAJO PARES CLIENTES
adentro() {
  set -euo pipefail
  ip link set lo up 2>/dev/null || true
  "$COMPILACION/servicio/zelvo-servicio" --puerto "$PUERTO" --datos "$TRABAJO/datos" --demo \
    >"$TRABAJO/servicio.log" 2>&1 &
  SERVICIO=$!
  trap 'kill $SERVICIO 2>/dev/null; wait $SERVICIO 2>/dev/null || true' EXIT
  for _ in $(seq 100); do grep -q "escuchando en" "$TRABAJO/servicio.log" 2>/dev/null && break; sleep 0.1; done
  grep -q "escuchando en" "$TRABAJO/servicio.log" || { cat "$TRABAJO/servicio.log" >&2; exit 1; }
  "$RAIZ/tests/host/con_llavero.sh" xvfb-run -a -s '-screen 0 1280x800x24' \
    "$RAIZ/bench/primer_cuadro.sh" --dentro "$PARES" "$COMPILACION/bench/zelvo_bench_ventana_minima" \
    "$COMPILACION/bench/zelvo_bench_sesion" "$BASE" "$TRABAJO" "$CLIENTES"
}
export -f adentro
if unshare -rn true 2>/dev/null; then
  unshare -rn bash -c adentro
else
  bash -c adentro
fi

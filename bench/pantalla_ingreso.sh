#!/usr/bin/env bash
# The client's CPU use while it only shows a screen, under Xvfb with Mesa's software OpenGL (llvmpipe),
# as in virtual machines and remote desktops. In percent of one core, from utime + stime of
# /proc/PID/stat (every thread, llvmpipe's included) over the wall time, for the window at 1100×720:
#  1. the sign-in screen with its moving lights (target: at most 15 % of one core);
#  2. the same client started hidden (--oculta), where nothing should move at all;
#  3. the home screen after a password sign-in against zelvo-servicio --demo;
#  4. the client started hidden again, signed in by that sign-in.
# Beside each figure, the frames drawn per second and the CPU time per frame. Measured and printed, never
# asserted. Needs xdotool (installed here when missing); builds an optimized client in build/bench-pantalla
# whose service is zelvo-servicio on port ZELVO_BENCH_PUERTO (8476).
# Usage: bench/pantalla_ingreso.sh [SECONDS]   (20 s per figure by default; 5 gives a quick look; the
# tests run it for 2 s on their own build as bench_pantalla_corta)
# ZELVO_BENCH_CAPTURAS=DIR keeps a screenshot of each shown screen there; ZELVO_BENCH_GUARDAR=1 keeps the
# work folder with the client's logs.
set -euo pipefail
cd "$(dirname "$0")/.."
RAIZ=$PWD

# Inside the throwaway desktop session (Secret Service + Xvfb) started below.
if [ "${1:-}" = --dentro ]; then
  SEGUNDOS=$2 ZELVO=$3 TRABAJO=$4
  HZ=$(getconf CLK_TCK)
  # QSG_INFO names the renderer; the render loop's timing lines count the frames drawn.
  export LIBGL_ALWAYS_SOFTWARE=1 QSG_INFO=1 QT_LOGGING_RULES='qt.scenegraph.time.renderloop.debug=true'
  unset QT_QUICK_BACKEND QT_QPA_PLATFORM QT_QUICK_CONTROLS_MATERIAL_THEME

  # Ticks of user and system time of the whole process; the name in parentheses may hold spaces.
  ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
  cuadros() { grep -c 'frame rendered' "$1" || true; }
  # Percent of one core and frames drawn per second over SEGUNDOS: medir PID LOG.
  medir() {
    local c0 c1 t0 t1 f0 f1
    c0=$(ticks "$1"); f0=$(cuadros "$2"); t0=$(date +%s.%N)
    sleep "$SEGUNDOS"
    c1=$(ticks "$1"); f1=$(cuadros "$2"); t1=$(date +%s.%N)
    awk -v c="$((c1 - c0))" -v f="$((f1 - f0))" -v hz="$HZ" -v t0="$t0" -v t1="$t1" 'BEGIN {
      printf "%5.1f %% de un núcleo, %4.1f cuadros/s", 100 * c / hz / (t1 - t0), f / (t1 - t0)
      if (f > 0) printf ", %.1f ms de CPU por cuadro", 1000 * c / hz / f
    }'
  }
  ventana() { "$RAIZ/tests/host/ventana_x.sh" '^Zelvo$' 60 || true; }
  captura() { [ -z "${ZELVO_BENCH_CAPTURAS:-}" ] || import -window root "$ZELVO_BENCH_CAPTURAS/$1.png"; }
  z=""
  cerrar() { [ -z "$z" ] || { kill "$z" 2>/dev/null; wait "$z" 2>/dev/null || true; z=""; }; }
  trap cerrar EXIT

  "$ZELVO" 2>"$TRABAJO/ingreso.log" & z=$!
  w=$(ventana)
  [ -n "$w" ] || { echo "la ventana no apareció" >&2; exit 1; }
  sleep 3 # the card's entrance and the first frames
  INGRESO=$(medir "$z" "$TRABAJO/ingreso.log")
  captura ingreso
  TAMANO=$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')
  RENDER=$(grep -m1 -o 'RENDERER: [^)]*)' "$TRABAJO/ingreso.log" || echo "RENDERER: ?")
  LAZO=$(grep -m1 -o '[a-z]* render loop' "$TRABAJO/ingreso.log" || true)
  cerrar

  "$ZELVO" --oculta 2>"$TRABAJO/oculta.log" & z=$!
  sleep 5 # the hidden start lasts 3 s after the window loads
  if "$RAIZ/tests/host/ventana_x.sh" '^Zelvo$' 0 >/dev/null; then
    echo "la ventana de --oculta se mostró" >&2
    exit 1
  fi
  OCULTA=$(medir "$z" "$TRABAJO/oculta.log")
  cerrar

  "$ZELVO" 2>"$TRABAJO/inicio.log" & z=$!
  w=$(ventana)
  sleep 2
  xdotool mousemove --window "$w" 550 404 click 1
  xdotool type --delay 20 "ana@zelvo.test"
  xdotool key Return
  xdotool type --delay 20 "ana-demo"
  xdotool key Return
  sleep 5 # the sign-in, the first listing and the screen's entrance
  INICIO=$(medir "$z" "$TRABAJO/inicio.log")
  captura inicio
  cerrar

  # The session the sign-in above stored: the same client started hidden, signed in.
  "$ZELVO" --oculta 2>"$TRABAJO/oculta_sesion.log" & z=$!
  sleep 5
  if "$RAIZ/tests/host/ventana_x.sh" '^Zelvo$' 0 >/dev/null; then
    echo "la ventana de --oculta se mostró" >&2
    exit 1
  fi
  OCULTA_SESION=$(medir "$z" "$TRABAJO/oculta_sesion.log")
  cerrar

  echo "$RENDER${LAZO:+ · $LAZO} · ventana $TAMANO · $SEGUNDOS s por medida"
  echo "pantalla de ingreso: $INGRESO   (objetivo <= 15 %)"
  echo "ventana oculta:      $OCULTA"
  echo "pantalla de inicio:  $INICIO"
  echo "oculta con sesión:   $OCULTA_SESION"
  exit 0
fi

SEGUNDOS=${1:-20}
PUERTO=${ZELVO_BENCH_PUERTO:-8476}
dpkg-query -W -f='${Status}' xdotool 2>/dev/null | grep -q 'install ok installed' ||
  DEBIAN_FRONTEND=noninteractive ${SUDO:-$([ "$(id -u)" -eq 0 ] || echo sudo)} apt-get install -y -q --no-install-recommends xdotool
[ -z "${ZELVO_BENCH_CAPTURAS:-}" ] || command -v import >/dev/null ||
  DEBIAN_FRONTEND=noninteractive ${SUDO:-$([ "$(id -u)" -eq 0 ] || echo sudo)} apt-get install -y -q --no-install-recommends imagemagick

# An optimized build apart from the dev tree, whose service address is the port this run uses. The short
# form in the tests passes its own tree instead (ZELVO_BENCH_COMPILACION), with the port of its address.
if [ -n "${ZELVO_BENCH_COMPILACION:-}" ]; then
  COMPILACION=$(realpath "$ZELVO_BENCH_COMPILACION")
else
  COMPILACION=$PWD/build/bench-pantalla
  cmake -S . -B "$COMPILACION" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVO_TESTS=OFF \
    -DZELVO_BASE_URL="http://127.0.0.1:$PUERTO" >/dev/null
  cmake --build "$COMPILACION" --target zelvo zelvo-servicio -j2 >/dev/null
fi

TRABAJO=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-bench-pantalla.XXXXXX")
PID=""
terminar() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null || true
  [ -n "${ZELVO_BENCH_GUARDAR:-}" ] || rm -rf "$TRABAJO"
}
trap terminar EXIT

"$COMPILACION/servicio/zelvo-servicio" --puerto "$PUERTO" --datos "$TRABAJO/datos" --demo >"$TRABAJO/consola.txt" 2>&1 &
PID=$!
for _ in $(seq 100); do grep -q "escuchando en" "$TRABAJO/consola.txt" 2>/dev/null && break; sleep 0.1; done
grep -q "escuchando en" "$TRABAJO/consola.txt" ||
  { cat "$TRABAJO/consola.txt"; echo "el servicio no arrancó en el puerto $PUERTO" >&2; exit 1; }

[ -z "${ZELVO_BENCH_CAPTURAS:-}" ] || { mkdir -p "$ZELVO_BENCH_CAPTURAS"; ZELVO_BENCH_CAPTURAS=$(realpath "$ZELVO_BENCH_CAPTURAS"); export ZELVO_BENCH_CAPTURAS; }
tests/host/con_llavero.sh xvfb-run -a -s '-screen 0 1280x800x24' \
  "$PWD/bench/pantalla_ingreso.sh" --dentro "$SEGUNDOS" "$COMPILACION/host/zelvo" "$TRABAJO"

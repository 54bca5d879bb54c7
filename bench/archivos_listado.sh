#!/usr/bin/env bash
# The files screen with a folder of 10,000 items beside one of 100, in one run, against a zelvo-servicio
# of its own (--demo, on a free port, throwaway data): from the listing's answer to the first frame that
# shows it (median of VUELTAS openings of each), their ratio (target: at most 3x, as rows and cards are
# built only as they come into view), and how much the client's memory grows with the large listing
# (target: at most 60 MB); the same frames timed from the click too, request and answer included, as the
# person waits for them. Under Xvfb with Mesa's software OpenGL. Measured and printed, never asserted.
# Usage: bench/archivos_listado.sh [VUELTAS]   (5 by default; the tests run 1 as bench_archivos_corta)
# Builds an optimized client in build/bench-pantalla (shared with the screen benchmark) unless
# ZELVO_BENCH_COMPILACION names a build folder that has both programs.
set -euo pipefail
cd "$(dirname "$0")/.."
vueltas=${1:-5}
compilacion=${ZELVO_BENCH_COMPILACION:-}
if [ -z "$compilacion" ]; then
  compilacion=$PWD/build/bench-pantalla
  cmake -S . -B "$compilacion" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVO_TESTS=OFF >/dev/null
  cmake --build "$compilacion" --target zelvo_bench_archivos zelvo-servicio -j2 >/dev/null
fi
for f in servicio/zelvo-servicio bench/zelvo_bench_archivos; do
  [ -x "$compilacion/$f" ] || { echo "falta $compilacion/$f: compile zelvo-servicio y zelvo_bench_archivos" >&2; exit 1; }
done

datos=$(mktemp -d)
trap 'kill ${SERVICIO_PID:-} 2>/dev/null || true; wait ${SERVICIO_PID:-} 2>/dev/null || true; rm -rf "$datos"' EXIT
. scripts/servicio_local.sh
iniciar_servicio "$compilacion/servicio/zelvo-servicio" 127.0.0.1 0 --datos "$datos" --demo \
  >"$datos/servicio.log" || exit 1

LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb QT_QUICK_CONTROLS_STYLE=Material \
  tests/comun/con_pantalla.sh 1100x720 -- \
  ${ZELVO_BENCH_ENVOLTURA:-} "$compilacion/bench/zelvo_bench_archivos" "http://127.0.0.1:$SERVICIO_PUERTO" "$vueltas"

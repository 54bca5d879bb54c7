#!/usr/bin/env bash
# What the client costs at rest: started hidden (--oculta), signed in, with its sync folder on and nothing
# to do, and again hidden after rounds of use across every screen. For each, over SEGUNDOS:
#   reposo cpu_pct=… despertares_por_s=… pss_anon_mb=… rss_mb=… tras=…
# cpu_pct: utime + stime of /proc/PID/stat (every thread) over the wall time, in percent of one core
#   (target: at most 0.05); despertares_por_s: context switches of every thread per second (target: at
#   most 1); pss_anon_mb: the process's private memory (Pss_Anon of smaps_rollup; target: at most 40 after
#   the hidden start, 50 after use, no growth from the first round to the second); rss_mb: VmRSS.
# A round of use opens the window through a second start, goes through the four sections, into the pictures
# folder and back, into another folder, opens and closes a file's sheet, goes back, and closes the window (which hides it); the rounds go on for MINUTOS (at least one round).
# Under Xvfb with Mesa's software OpenGL, against zelvo-servicio --demo in a network namespace of its own
# (so the build's service port is free), in a throwaway desktop session. Figures only, never asserted.
# Usage: bench/reposo.sh [SEGUNDOS] [MINUTOS]   (60 s and 30 minutes by default; the tests run
# "15 0" as bench_reposo_corta). Builds the release preset (build/release) unless ZELVO_BENCH_COMPILACION
# names a build folder; ZELVO_BENCH_ZELVO names another client program to measure (same service port);
# ZELVO_BENCH_CAPTURAS=DIR keeps a screenshot after each step of the first round; ZELVO_BENCH_GUARDAR=1
# keeps the work folder (logs, the service's data).
set -euo pipefail
cd "$(dirname "$0")/.."
RAIZ=$PWD

# Inside the namespace, the desktop session and Xvfb.
if [ "${1:-}" = --dentro ]; then
  SEGUNDOS=$2 MINUTOS=$3 ZELVO=$4 SESION=$5 BASE=$6 TRABAJO=$7
  HZ=$(getconf CLK_TCK)
  export LIBGL_ALWAYS_SOFTWARE=1
  unset QT_QUICK_BACKEND QT_QPA_PLATFORM QT_QUICK_CONTROLS_MATERIAL_THEME

  ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
  # Context switches of each thread, one "tid count" a line.
  cambios() {
    local t
    for t in /proc/"$1"/task/*; do
      awk -v t="${t##*/}" '/_ctxt_switches:/ { n += $2 } END { print t, n + 0 }' "$t/status" 2>/dev/null || true
    done
  }
  # Switches between two snapshots: each thread's growth, a thread born meanwhile whole (one that ended
  # meanwhile takes its own along: a floor, never a negative).
  entre() { awk 'NR == FNR { a[$1] = $2; next } { n += $2 - ($1 in a ? a[$1] : 0) } END { print n + 0 }' "$1" "$2"; }
  kib() { awk -v c="$2" '$1 == c { print $2; exit }' "$1"; }
  # Waits until the process has used at most one tick in two seconds (its start or its pass is over),
  # for at most 90 s.
  quieto() {
    local a b n=0
    a=$(ticks "$1")
    while [ "$n" -lt 45 ]; do
      sleep 2
      b=$(ticks "$1")
      [ $((b - a)) -le 1 ] && return 0
      a=$b n=$((n + 1))
    done
  }
  medir() {
    local c0 c1 t0 t1
    c0=$(ticks "$1"); cambios "$1" >"$TRABAJO/s0"; t0=$(date +%s.%N)
    sleep "$SEGUNDOS"
    c1=$(ticks "$1"); cambios "$1" >"$TRABAJO/s1"; t1=$(date +%s.%N)
    awk -v c="$((c1 - c0))" -v s="$(entre "$TRABAJO/s0" "$TRABAJO/s1")" -v hz="$HZ" -v t0="$t0" -v t1="$t1" \
      -v pss="$(kib "/proc/$1/smaps_rollup" Pss_Anon:)" -v rss="$(kib "/proc/$1/status" VmRSS:)" -v tras="$2" 'BEGIN {
      printf "reposo cpu_pct=%.3f despertares_por_s=%.2f pss_anon_mb=%.1f rss_mb=%.1f tras=%s\n",
        100 * c / hz / (t1 - t0), s / (t1 - t0), pss / 1024, rss / 1024, tras
    }'
  }
  ventana() { "$RAIZ/tests/host/ventana_x.sh" '^Zelvo$' "${1:-60}"; }
  clic() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep "${4:-1.5}"; captura "$2-$3"; }
  captura() { [ -z "${ZELVO_BENCH_CAPTURAS:-}" ] || import -window root "$ZELVO_BENCH_CAPTURAS/$1.png"; }
  # One round: shown by a second start, each section, a folder and back, then closed (hidden).
  ronda() {
    "$ZELVO" >>"$TRABAJO/segunda.log" 2>&1 || true
    local w
    w=$(ventana) || { echo "la ventana no se mostró" >&2; exit 1; }
    sleep 2
    clic "$w" 44 180   # Asistente
    clic "$w" 44 255   # Áreas
    clic "$w" 44 330   # Perfil
    clic "$w" 44 110   # Archivos
    clic "$w" 196 320  # into the folder "Fotos", its pictures
    clic "$w" 127 35
    clic "$w" 400 260  # into the folder "notas"
    clic "$w" 400 330  # a file's sheet of actions
    clic "$w" 1000 300 # outside it: closed
    clic "$w" 127 35   # back to the root
    python3 "$RAIZ/bench/cerrar_ventana.py" "$w"
    local n=0
    while "$RAIZ/tests/host/ventana_x.sh" '^Zelvo$' 0 >/dev/null; do
      n=$((n + 1)); [ "$n" -lt 100 ] || { echo "la ventana no se ocultó" >&2; exit 1; }
      sleep 0.2
    done
  }

  mkdir -p "$HOME/Zelvo/notas"
  for k in 1 2 3; do head -c 20000 /dev/urandom >"$HOME/Zelvo/notas/nota$k.bin"; done
  "$SESION" "$BASE" ana@zelvo.test ana-demo "$HOME/Zelvo"

  z=""
  cerrar() { [ -z "$z" ] || { kill "$z" 2>/dev/null; wait "$z" 2>/dev/null || true; z=""; }; }
  trap cerrar EXIT
  "$ZELVO" --oculta >"$TRABAJO/cliente.log" 2>&1 & z=$!
  sleep 4 # the hidden start lasts 3 s
  if ventana 0 >/dev/null; then echo "la ventana de --oculta se mostró" >&2; exit 1; fi
  quieto "$z"
  # A client that does not sync while hidden would rest for the wrong reason.
  python3 -c 'import sqlite3, sys
n = sqlite3.connect(sys.argv[1]).execute("SELECT COUNT(*) FROM items WHERE nombre LIKE ?", ("nota_.bin",)).fetchone()[0]
sys.exit(0 if n == 3 else "la carpeta no se sincronizó con la ventana oculta")' "$TRABAJO/datos/zelvo.db"
  medir "$z" inicio_oculto

  FIN=$((SECONDS + MINUTOS * 60)) n=0
  for vuelta in 1 2; do
    # The second figure comes after as much use again as the first.
    FIN=$((SECONDS + MINUTOS * 60))
    ronda; n=$((n + 1)); unset ZELVO_BENCH_CAPTURAS
    while [ "$SECONDS" -lt "$FIN" ]; do ronda; n=$((n + 1)); done
    quieto "$z"
    medir "$z" "uso_$vuelta"
  done
  kill -0 "$z" || { echo "el cliente terminó" >&2; exit 1; }
  exit 0
fi

SEGUNDOS=${1:-60}
MINUTOS=${2:-30}
if [ -n "${ZELVO_BENCH_COMPILACION:-}" ]; then
  COMPILACION=$(realpath "$ZELVO_BENCH_COMPILACION")
else
  COMPILACION=$PWD/build/release
  cmake --preset release >/dev/null
  cmake --build "$COMPILACION" --target zelvo zelvo-servicio zelvo_bench_sesion -j2 >/dev/null
fi
ZELVO=${ZELVO_BENCH_ZELVO:-$COMPILACION/host/zelvo}
for f in "$ZELVO" "$COMPILACION/servicio/zelvo-servicio" "$COMPILACION/bench/zelvo_bench_sesion"; do
  [ -x "$f" ] || { echo "falta $f" >&2; exit 1; }
done
for p in xdotool xvfb-run dbus-run-session gnome-keyring-daemon; do
  command -v "$p" >/dev/null || { echo "falta $p (scripts/instalar_paquetes.sh)" >&2; exit 1; }
done
BASE=$(sed -n 's/^ZELVO_BASE_URL:STRING=//p' "$COMPILACION/CMakeCache.txt")
PUERTO=$(echo "$BASE" | sed -n 's|^http://127\.0\.0\.1:\([0-9]*\)/*$|\1|p')
[ -n "$PUERTO" ] || { echo "la dirección del servicio de $COMPILACION no es http://127.0.0.1:PUERTO" >&2; exit 1; }

TRABAJO=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-bench-reposo.XXXXXX")
trap '[ -n "${ZELVO_BENCH_GUARDAR:-}" ] || rm -rf "$TRABAJO"' EXIT
export RAIZ COMPILACION ZELVO PUERTO BASE TRABAJO SEGUNDOS MINUTOS
# The service, the session and the client in a loopback of their own where unprivileged namespaces are
# allowed; otherwise on the machine's, where the port must be free.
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
    "$RAIZ/bench/reposo.sh" --dentro "$SEGUNDOS" "$MINUTOS" "$ZELVO" "$COMPILACION/bench/zelvo_bench_sesion" \
    "$BASE" "$TRABAJO"
}
export -f adentro
if unshare -rn true 2>/dev/null; then
  unshare -rn bash -c adentro
else
  bash -c adentro
fi

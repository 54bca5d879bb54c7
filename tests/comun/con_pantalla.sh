#!/bin/sh
# Runs a command on a throwaway X display. Xvfb picks a free display number itself (-displayfd), so
# tests that run at the same time never race for one, as `xvfb-run -a` does.
# Usage: con_pantalla.sh [WIDTHxHEIGHT] -- COMMAND...
set -eu
tamano=1280x800
if [ "${1:-}" != -- ]; then
  tamano=$1
  shift
fi
[ "${1:-}" = -- ] && shift
tmp=$(mktemp -d)
xvfb=""
terminar() {
  [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; }
  rm -rf "$tmp"
}
trap terminar EXIT
trap 'exit 129' HUP INT TERM
mkfifo "$tmp/numero"
Xvfb -displayfd 3 -screen 0 "${tamano}x24" -nolisten tcp 3>"$tmp/numero" >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
# Xvfb writes its display number once it accepts clients; nothing if it could not start.
numero=""
read -r numero <"$tmp/numero" || true
if [ -z "$numero" ]; then
  cat "$tmp/xvfb.log" >&2
  echo "Xvfb no arrancó" >&2
  exit 1
fi
export DISPLAY=":$numero"
estado=0
"$@" || estado=$?
exit $estado

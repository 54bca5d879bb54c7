#!/bin/sh
# Runs a command on a throwaway X display (Xvfb) and session bus, with throwaway home folders.
# With --bandeja a tray host (trayer) runs on that display too; ZELVO_PRUEBA_BANDEJA tells the
# command which of the two it got.
set -eu
bandeja=0
if [ "${1:-}" = --bandeja ]; then
  bandeja=1
  shift
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
export XDG_CACHE_HOME="$tmp/cache" ZELVO_PRUEBA_BANDEJA="$bandeja" QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
estado=0
"$(dirname "$0")/../comun/con_pantalla.sh" -- dbus-run-session -- sh -c '
  if [ "$ZELVO_PRUEBA_BANDEJA" = 1 ]; then
    trayer --edge top --align right --widthtype request --expand false >/dev/null 2>&1 &
    anfitrion=$!
  fi
  estado=0
  "$@" || estado=$?
  [ -z "${anfitrion:-}" ] || kill "$anfitrion" 2>/dev/null || true
  exit $estado' sh "$@" || estado=$?
exit $estado

#!/usr/bin/env bash
# Prints the id of the first visible X window whose name matches the pattern, waiting for it to appear.
# `xdotool search --sync` walks the window tree, and a window that a starting program creates and destroys
# meanwhile (Qt does so while it sets up) makes it stop with BadWindow; each try here may fail that way,
# so it searches again until the window is there or the wait is over.
# Usage: tests/host/ventana_x.sh PATTERN [SECONDS]   (60 s by default; exits 1 with nothing printed when
# no such window came)
set -uo pipefail
PATRON=$1
FIN=$((SECONDS + ${2:-60}))
while :; do
  w=$(xdotool search --onlyvisible --name "$PATRON" 2>/dev/null | head -n 1)
  if [ -n "$w" ]; then echo "$w"; exit 0; fi
  [ "$SECONDS" -lt "$FIN" ] || exit 1
  sleep 0.2
done

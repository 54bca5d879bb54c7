#!/bin/sh
# Runs a command in a throwaway desktop session with an unlocked Secret Service (gnome-keyring),
# so that the real secure store can be exercised headless.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Not exec: the trap above removes the throwaway home once the session ends.
estado=0
dbus-run-session -- sh -c 'printf prueba | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' sh "$@" ||
  estado=$?
exit $estado

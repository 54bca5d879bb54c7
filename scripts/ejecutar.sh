#!/usr/bin/env bash
# Builds everything and starts the client. When the local service is built, it is started first on
# the client's default address with demo data (kept in build/demo), and stopped when the client ends;
# when that port is already in use, it says by which process and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
# The package check and the configure take half a minute: they run again only when what they read
# changed (the package list, a CMakeLists.txt, the presets) or the build folder is new. The build runs
# every time; it is quick when nothing changed.
huella=$(find . -path ./build -prune -o \( -name CMakeLists.txt -o -name CMakePresets.json \) -print | LC_ALL=C sort |
  xargs cat scripts/instalar_paquetes.sh | sha256sum | cut -d' ' -f1)
sello=build/dev/.sello_ejecutar
if [ ! -f build/dev/build.ninja ] || [ "$(cat "$sello" 2>/dev/null)" != "$huella" ]; then
  scripts/instalar_paquetes.sh
  cmake --preset dev >/dev/null
  printf '%s\n' "$huella" >"$sello"
fi
cmake --build --preset dev

servicio=build/dev/servicio/zelvo-servicio
if [ -x "$servicio" ]; then
  # Whatever else holds the port would answer the client in the service's place: stop instead.
  . scripts/servicio_local.sh
  mkdir -p build/demo
  iniciar_servicio "$servicio" 127.0.0.1 8470 --datos build/demo --demo || exit 1
  trap 'kill "$SERVICIO_PID" 2>/dev/null || true' EXIT
fi
build/dev/host/zelvo "$@"

#!/usr/bin/env bash
# Builds everything and starts the client. When the local service is built, it is started first on
# the client's default address with demo data (kept in build/demo), and stopped when the client ends.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/instalar_paquetes.sh
cmake --preset dev >/dev/null
cmake --build --preset dev

servicio=build/dev/servicio/zelvo-servicio
if [ -x "$servicio" ]; then
  mkdir -p build/demo
  "$servicio" --puerto 8470 --datos build/demo --demo &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT
  sleep 1
fi
build/dev/host/zelvo "$@"

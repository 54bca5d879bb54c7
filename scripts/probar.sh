#!/usr/bin/env bash
# Builds the development preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/instalar_paquetes.sh
cmake --preset dev >/dev/null
cmake --build --preset dev
ctest --preset dev --parallel "$(nproc)" "$@"

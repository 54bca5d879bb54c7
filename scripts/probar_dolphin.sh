#!/usr/bin/env bash
# Builds and tests the Dolphin plugins (Qt 5 and Frameworks 5), a project of their own beside the
# client's Qt 6 build. Kept out of CI's package line to keep CI within its time; needs
#   apt-get install --no-install-recommends libkf5kio-dev extra-cmake-modules qtbase5-dev dbus
# Usage: scripts/probar_dolphin.sh [build folder, default build/dolphin]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build/dolphin}"
cmake -S "$raiz/finder/dolphin" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -- -j2
ctest --test-dir "$build" --output-on-failure

#!/usr/bin/env bash
# Builds the fuzzer of the listing reader (clang, ASan, UBSan) and runs it over its seed corpus.
# Arguments go to libFuzzer, e.g. -max_total_time=30 or -runs=10000000.
# Usage: tests/fuzz/fuzz_listado.sh [libFuzzer arguments]
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/../.." && pwd)
SALIDA=${ZELVO_FUZZ_DIR:-$RAIZ/build/fuzz}/listado
mkdir -p "$SALIDA/corpus"
# shellcheck disable=SC2046
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fPIC \
  -I"$RAIZ/app" $(pkg-config --cflags Qt6Core Qt6Network) \
  -I/usr/include/qcoro6 -I/usr/include/qcoro6/qcoro -I/usr/include/qcoro6/QCoro \
  "$RAIZ/tests/fuzz/fuzz_listado.cpp" "$RAIZ/app/service/zelvo_item.cpp" \
  $(pkg-config --libs Qt6Core) -o "$SALIDA/fuzz_listado"
# New inputs go to the build folder; the committed seeds are only read.
exec "$SALIDA/fuzz_listado" -artifact_prefix="$SALIDA/" "$@" "$SALIDA/corpus" "$RAIZ/tests/fuzz/semillas_listado"

#!/usr/bin/env bash
# Builds the fuzzer of the update manifest reader (clang, ASan, UBSan) and runs it over its seed corpus.
# Arguments go to libFuzzer, e.g. -max_total_time=30 or -runs=10000000.
# Usage: tests/fuzz/fuzz_novedad.sh [libFuzzer arguments]
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/../.." && pwd)
SALIDA=${ZELVO_FUZZ_DIR:-$RAIZ/build/fuzz}/novedad
mkdir -p "$SALIDA/corpus"
# shellcheck disable=SC2046
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fPIC \
  -I"$RAIZ/app" $(pkg-config --cflags Qt6Core libsodium) \
  "$RAIZ/tests/fuzz/fuzz_novedad.cpp" "$RAIZ/app/update/novedad.cpp" \
  $(pkg-config --libs Qt6Core libsodium) -o "$SALIDA/fuzz_novedad"
# New inputs go to the build folder; the committed seeds are only read.
exec "$SALIDA/fuzz_novedad" -artifact_prefix="$SALIDA/" "$@" "$SALIDA/corpus" "$RAIZ/tests/fuzz/semillas_novedad"

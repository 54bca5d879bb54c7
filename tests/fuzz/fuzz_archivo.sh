#!/usr/bin/env bash
# Builds the fuzzer of the update archive's entry checks (clang, ASan, UBSan) and runs it over its seed
# corpus. Arguments go to libFuzzer, e.g. -max_total_time=30 or -runs=10000000.
# Usage: tests/fuzz/fuzz_archivo.sh [libFuzzer arguments]
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/../.." && pwd)
SALIDA=${ZELVO_FUZZ_DIR:-$RAIZ/build/fuzz}/archivo
mkdir -p "$SALIDA/corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$RAIZ/app" "$RAIZ/tests/fuzz/fuzz_archivo.cpp" "$RAIZ/app/update/archivo_tar.cpp" \
  -o "$SALIDA/fuzz_archivo"
# New inputs go to the build folder; the committed seeds are only read.
exec "$SALIDA/fuzz_archivo" -artifact_prefix="$SALIDA/" "$@" "$SALIDA/corpus" "$RAIZ/tests/fuzz/semillas_archivo"

#!/usr/bin/env bash
# Builds the fuzzer of the sync index and journal reader (clang, ASan, UBSan) and runs it over its seed
# corpus. Arguments go to libFuzzer, e.g. -max_total_time=30 or -runs=10000000.
# Usage: tests/fuzz/fuzz_indice.sh [libFuzzer arguments]
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/../.." && pwd)
SALIDA=${ZELVO_FUZZ_DIR:-$RAIZ/build/fuzz}/indice
mkdir -p "$SALIDA/corpus"
# shellcheck disable=SC2046
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fPIC \
  -I"$RAIZ/app" -I"$RAIZ/tests/sync" -I"$RAIZ/tests" $(pkg-config --cflags Qt6Core Qt6Network) \
  -I/usr/include/qcoro6 -I/usr/include/qcoro6/qcoro -I/usr/include/qcoro6/QCoro \
  "$RAIZ/tests/fuzz/fuzz_indice.cpp" "$RAIZ/app/sync/indice_archivo.cpp" "$RAIZ/app/sync/archivo_durable.cpp" \
  $(pkg-config --libs Qt6Core) -o "$SALIDA/fuzz_indice"
# Speed, measured on this reader: inputs up to 1 KiB reach every rule (nesting, repeated keys, torn
# lines) while longer ones only slow each run; ASan's quarantine of 256 MB and its 4 KiB fill of every
# allocation cost half the time and 400 MB of memory here. Use-after-free within the last 16 MB is still
# caught; a report shows no allocation stack: replay the kept input with a full build for it. Later
# arguments and the caller's ASAN_OPTIONS win.
export ASAN_OPTIONS="quarantine_size_mb=16:max_malloc_fill_size=0:malloc_context_size=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# New inputs go to the build folder; the committed seeds are only read.
exec "$SALIDA/fuzz_indice" -artifact_prefix="$SALIDA/" -max_len=1024 "$@" "$SALIDA/corpus" \
  "$RAIZ/tests/fuzz/semillas_indice"

#!/usr/bin/env bash
# Builds the fuzzer of the upload channel's answer reader (clang, ASan, UBSan) and runs it over its seed
# corpus. Arguments go to libFuzzer, e.g. -max_total_time=30 or -runs=10000000.
# Usage: tests/fuzz/fuzz_canal.sh [libFuzzer arguments]
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/../.." && pwd)
SALIDA=${ZELVO_FUZZ_DIR:-$RAIZ/build/fuzz}/canal
mkdir -p "$SALIDA/corpus"
# shellcheck disable=SC2046
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fPIC \
  -I"$RAIZ/app" $(pkg-config --cflags Qt6Core) \
  "$RAIZ/tests/fuzz/fuzz_canal.cpp" "$RAIZ/app/service/canal_subidas_respuesta.cpp" \
  $(pkg-config --libs Qt6Core) -o "$SALIDA/fuzz_canal"
# Inputs up to 1 KiB reach every rule (the head limit is 300 bytes here) while longer ones only slow each
# run, as do ASan's large quarantine and fill of every allocation; a report then shows no allocation
# stack: replay the kept input with a full build for it. Later arguments and the caller's ASAN_OPTIONS win.
export ASAN_OPTIONS="quarantine_size_mb=16:max_malloc_fill_size=0:malloc_context_size=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# New inputs go to the build folder; the committed seeds are only read.
exec "$SALIDA/fuzz_canal" -artifact_prefix="$SALIDA/" -max_len=1024 "$@" "$SALIDA/corpus" \
  "$RAIZ/tests/fuzz/semillas_canal"

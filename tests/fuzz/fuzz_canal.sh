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
# Inputs of a few KiB reach every rule (the head limit is short here); longer ones only slow each run.
# New inputs go to the build folder; the committed seeds are only read.
exec "$SALIDA/fuzz_canal" -artifact_prefix="$SALIDA/" -max_len=4096 "$@" "$SALIDA/corpus" \
  "$RAIZ/tests/fuzz/semillas_canal"

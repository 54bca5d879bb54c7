#!/usr/bin/env bash
# Builds the file-manager status reader's fuzzer and runs it over the seed corpus.
# Usage: tests/fuzz/fuzz_finder.sh [libFuzzer arguments, e.g. -max_total_time=30 or -runs=10000000]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
salida="${ZELVO_FUZZ_DIR:-$raiz/build/fuzz}/finder"
mkdir -p "$salida/corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$raiz/finder/nucleo" \
    "$raiz/tests/fuzz/fuzz_finder.cpp" "$raiz/finder/nucleo/estado_finder.cpp" "$raiz/finder/nucleo/menu_finder.cpp" \
    -o "$salida/fuzz_finder"
# New inputs go to a working corpus in the build folder; the committed seeds are only read.
cd "$salida"
exec ./fuzz_finder -artifact_prefix="$salida/" "$@" corpus "$raiz/tests/fuzz/semillas_finder"

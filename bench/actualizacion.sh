#!/usr/bin/env bash
# An update image published on zelvo-servicio (random bytes, the largest size a manifest may state by
# default), downloaded and verified through the updater's own `descargar`: prints the client's peak
# memory growth (the image is streamed to disk, so it must not follow the image's size) and the speed of
# its SHA-256 as a ratio to `openssl dgst -sha256` on the same file, best of VECES runs of each.
# Usage: bench/actualizacion.sh [MiB [VECES]]   (300 MiB − 1 byte by default; 5 turns)
#        ZELVO_BENCH_COMPILACION=<build folder> uses that build instead of an optimized one of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

MIB=${1:-300}
VECES=${2:-5}
if [ -n "${ZELVO_BENCH_COMPILACION:-}" ]; then
  COMPILACION=$ZELVO_BENCH_COMPILACION
else
  COMPILACION=build/bench-actualizacion
  cmake -S . -B "$COMPILACION" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVO_TESTS=OFF >/dev/null
fi
cmake --build "$COMPILACION" --target zelvo_bench_actualizacion zelvo-servicio -j2 >/dev/null
BENCH=$COMPILACION/bench/zelvo_bench_actualizacion
SERVICIO=$COMPILACION/servicio/zelvo-servicio

TRABAJO=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-bench-actualizacion.XXXXXX")
PID=""
terminar() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null || true
  rm -rf "$TRABAJO"
}
trap terminar EXIT

# 300 MiB itself is refused by the manifest's rules: one byte less is the largest image offered.
BYTES=$((MIB * 1024 * 1024))
[ "$MIB" -lt 300 ] || BYTES=$((300 * 1024 * 1024 - 1))
head -c "$BYTES" /dev/urandom >"$TRABAJO/Zelvo-2.tar"

"$SERVICIO" --puerto 0 --datos "$TRABAJO/datos" >"$TRABAJO/consola.txt" 2>&1 &
PID=$!
for _ in $(seq 100); do grep -q "escuchando en" "$TRABAJO/consola.txt" 2>/dev/null && break; sleep 0.1; done
BASE=$(grep -o 'http://[^ ]*' "$TRABAJO/consola.txt" | head -1)
[ -n "$BASE" ] || { cat "$TRABAJO/consola.txt"; echo "el servicio no arrancó" >&2; exit 1; }
"$SERVICIO" --datos "$TRABAJO/datos" --publicar "$TRABAJO/Zelvo-2.tar" --compilacion 2 --version 2 \
  --plataforma bench --base-publica "$BASE" >/dev/null
rm "$TRABAJO/Zelvo-2.tar"
SHA=$(sha256sum "$TRABAJO/datos/descargas/Zelvo-2.tar" | cut -d' ' -f1)

CLIENTE=$("$BENCH" "$BASE/descargas/Zelvo-2.tar" "$BYTES" "$SHA" "$TRABAJO/descargado.tar" "$VECES")
echo "cliente: $CLIENTE"
campo() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$CLIENTE"; }

awk -v b="$BYTES" -v s="$(campo segundos)" -v h="$(campo hash)" -v r="$(campo openssl)" -v a="$(campo rss_antes_kib)" \
  -v p="$(campo pico_kib)" 'BEGIN {
  mib = b / 1048576
  printf "descarga y verificación de %.1f MiB: %.2f s, %.0f MiB/s\n", mib, s, mib / s
  printf "SHA-256 del cliente: %.3f s (%.0f MiB/s); openssl dgst: %.3f s (%.0f MiB/s)\n", h, mib / h, r, mib / r
  printf "SHA-256 del cliente / openssl dgst = %.2f (objetivo >= 0.90)\n", r / h
  printf "memoria del cliente: %.1f MiB antes, pico %.1f MiB (crece %.1f MB; objetivo <= 32 MB)\n", a / 1024, p / 1024, (p - a) * 1024 / 1e6
}'

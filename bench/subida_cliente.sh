#!/usr/bin/env bash
# Uploads one large file to zelvo-servicio through the client's `subirRuta`, then the same file with
# `curl -F` to the same service, and prints the client's peak memory growth and its throughput as a
# ratio to curl's. The client streams the file from disk: its memory must not follow the file's size.
# Usage: bench/subida_cliente.sh [MiB]   (2048 MiB by default; random bytes, so nothing is sparse)
set -euo pipefail
cd "$(dirname "$0")/.."

MIB=${1:-2048}
# An optimized build of the client library, the bench program and the service, apart from the dev tree.
cmake -S . -B build/bench-cliente -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVO_TESTS=OFF >/dev/null
cmake --build build/bench-cliente --target zelvo_bench_subida zelvo-servicio -j2 >/dev/null
BENCH=build/bench-cliente/bench/zelvo_bench_subida
SERVICIO=build/bench-cliente/servicio/zelvo-servicio

TRABAJO=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-bench-cliente.XXXXXX")
PID=""
terminar() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null || true
  rm -rf "$TRABAJO"
}
trap terminar EXIT

ARCHIVO="$TRABAJO/grande.bin"
head -c "$((MIB * 1024 * 1024))" /dev/urandom > "$ARCHIVO"

"$SERVICIO" --puerto 0 --datos "$TRABAJO/datos" --demo > "$TRABAJO/consola.txt" 2>&1 &
PID=$!
for _ in $(seq 100); do grep -q "escuchando en" "$TRABAJO/consola.txt" 2>/dev/null && break; sleep 0.1; done
BASE=$(grep -o 'http://[^ ]*' "$TRABAJO/consola.txt" | head -1)
[ -n "$BASE" ] || { cat "$TRABAJO/consola.txt"; echo "el servicio no arrancó" >&2; exit 1; }

# Both uploads read the file from the page cache alike: warm it once.
cat "$ARCHIVO" > /dev/null

CLIENTE=$("$BENCH" "$BASE" ana@zelvo.test ana-demo "$ARCHIVO" cliente.bin)
echo "cliente: $CLIENTE"
campo() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$CLIENTE"; }

TOKEN=$(curl -sf -X POST "$BASE/api/auth/login" -H 'Content-Type: application/json' \
  -d '{"username":"ana@zelvo.test","password":"ana-demo"}' | sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
read -r CURL ESTADO < <(curl -s -o "$TRABAJO/respuesta.json" -w '%{time_total} %{http_code}\n' \
  -H "Authorization: Bearer $TOKEN" -F "file=@$ARCHIVO;filename=curl.bin" "$BASE/api/files/upload")
[ "$ESTADO" = 200 ] || { cat "$TRABAJO/respuesta.json"; echo "la subida con curl falló ($ESTADO)" >&2; exit 1; }

# Both copies must have arrived whole.
LISTA=$(curl -sf -H "Authorization: Bearer $TOKEN" "$BASE/api/files")
for n in cliente.bin curl.bin; do
  grep -q "\"name\":\"$n\",\"type\":\"file\",\"size\":$((MIB * 1024 * 1024))" <<<"$LISTA" ||
    { echo "$n no llegó entero" >&2; exit 1; }
done

awk -v mib="$MIB" -v s="$(campo segundos)" -v c="$CURL" -v a="$(campo rss_antes_kib)" -v p="$(campo pico_kib)" 'BEGIN {
  printf "subida de %d MiB con subirRuta: %.2f s, %.0f MiB/s\n", mib, s, mib / s
  printf "subida de %d MiB con curl -F:   %.2f s, %.0f MiB/s\n", mib, c, mib / c
  printf "rendimiento del cliente / curl = %.2f\n", c / s
  printf "memoria del cliente: %.1f MiB antes, pico %.1f MiB (crece %.1f MiB)\n", a / 1024, p / 1024, (p - a) / 1024
}'

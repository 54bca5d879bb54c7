#!/usr/bin/env bash
# Uploads one large file to zelvo-servicio through the client's `subirRuta`, and the same file with
# `curl -F` to the same service, and prints the client's peak memory growth and its throughput as a
# ratio to curl's. The client streams the file from disk: its memory must not follow the file's size.
# The two take turns, VECES times each; the figures are medians, the peak the largest.
# Usage: bench/subida_cliente.sh [MiB [VECES]]   (2048 MiB and 3 by default; random bytes, so nothing is
# sparse)
set -euo pipefail
cd "$(dirname "$0")/.."

MIB=${1:-2048}
VECES=${2:-3}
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

TOKEN=$(curl -sf -X POST "$BASE/api/auth/login" -H 'Content-Type: application/json' \
  -d '{"username":"ana@zelvo.test","password":"ana-demo"}' | sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
# Each copy must have arrived whole; then it goes, so that the next side starts on the same service data.
llego_y_borrar() {
  local lista id
  lista=$(curl -sf -H "Authorization: Bearer $TOKEN" "$BASE/api/files")
  grep -q "\"name\":\"$1\",\"type\":\"file\",\"size\":$((MIB * 1024 * 1024))" <<<"$lista" ||
    { echo "$1 no llegó entero" >&2; exit 1; }
  id=$(grep -o "\"id\":\"[^\"]*\",\"name\":\"$1\"" <<<"$lista" | sed 's/"id":"\([^"]*\)".*/\1/')
  curl -sf -X DELETE -H "Authorization: Bearer $TOKEN" "$BASE/api/files?id=$id" >/dev/null
}
cliente() {
  local r
  r=$("$BENCH" "$BASE" ana@zelvo.test ana-demo "$ARCHIVO" "cliente$1.bin")
  echo "cliente: $r" >&2
  llego_y_borrar "cliente$1.bin"
  echo "$r" >>"$TRABAJO/cliente"
}
con_curl() {
  local t estado
  read -r t estado < <(curl -s -o "$TRABAJO/respuesta.json" -w '%{time_total} %{http_code}\n' \
    -H "Authorization: Bearer $TOKEN" -F "file=@$ARCHIVO;filename=curl$1.bin" "$BASE/api/files/upload")
  [ "$estado" = 200 ] || { cat "$TRABAJO/respuesta.json"; echo "la subida con curl falló ($estado)" >&2; exit 1; }
  llego_y_borrar "curl$1.bin"
  echo "$t" >>"$TRABAJO/curl"
}
# The two sides take turns (A B, then B A), each after a sync, so that neither writes back the other's
# dirty pages.
: >"$TRABAJO/cliente" && : >"$TRABAJO/curl"
for k in $(seq "$VECES"); do
  if [ $((k % 2)) -eq 1 ]; then
    sync; cliente "$k"; sync; con_curl "$k"
  else
    sync; con_curl "$k"; sync; cliente "$k"
  fi
done
mediana() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
campo() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" "$TRABAJO/cliente"; }
SEGUNDOS=$(campo segundos | mediana)
CURL=$(mediana <"$TRABAJO/curl")
ANTES=$(campo rss_antes_kib | mediana)
PICO=$(campo pico_kib | sort -g | tail -1)

awk -v mib="$MIB" -v s="$SEGUNDOS" -v c="$CURL" -v a="$ANTES" -v p="$PICO" -v n="$VECES" 'BEGIN {
  printf "subida de %d MiB con subirRuta: %.2f s, %.0f MiB/s (mediana de %d)\n", mib, s, mib / s, n
  printf "subida de %d MiB con curl -F:   %.2f s, %.0f MiB/s (mediana de %d)\n", mib, c, mib / c, n
  printf "rendimiento del cliente / curl = %.2f\n", c / s
  printf "memoria del cliente: %.1f MiB antes, pico %.1f MiB (crece %.1f MiB)\n", a / 1024, p / 1024, (p - a) / 1024
}'

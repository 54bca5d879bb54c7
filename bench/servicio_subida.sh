#!/usr/bin/env bash
# Upload throughput and peak memory of zelvo-servicio for one large file sent with `curl -F`.
# The memory must stay flat: the service streams uploads to disk and never holds a whole file.
# Usage: bench/servicio_subida.sh [MiB] [--disperso]   (1024 MiB of random data by default; --disperso
# uses a sparse file, which the disk and the page cache handle far more cheaply than real data)
set -euo pipefail
cd "$(dirname "$0")/.."

MIB=${1:-1024}
DISPERSO=${2:-}
SERVICIO=${ZELVO_SERVICIO:-}
if [ -z "$SERVICIO" ]; then
  # An optimized build of the service alone, kept apart from the development tree.
  cmake -S . -B build/bench-servicio -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVO_CLIENTE=OFF -DZELVO_TESTS=OFF >/dev/null
  cmake --build build/bench-servicio --target zelvo-servicio -j2 >/dev/null
  SERVICIO=build/bench-servicio/servicio/zelvo-servicio
fi

TRABAJO=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-bench.XXXXXX")
PID=""
terminar() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null || true
  rm -rf "$TRABAJO"
}
trap terminar EXIT

ARCHIVO="$TRABAJO/grande.bin"
if [ "$DISPERSO" = "--disperso" ]; then
  truncate -s "${MIB}M" "$ARCHIVO"
else
  head -c "$((MIB * 1024 * 1024))" /dev/urandom > "$ARCHIVO"
fi

"$SERVICIO" --puerto 0 --datos "$TRABAJO/datos" --demo > "$TRABAJO/consola.txt" 2>&1 &
PID=$!
for _ in $(seq 100); do grep -q "escuchando en" "$TRABAJO/consola.txt" 2>/dev/null && break; sleep 0.1; done
BASE=$(grep -o 'http://[^ ]*' "$TRABAJO/consola.txt" | head -1)
[ -n "$BASE" ] || { cat "$TRABAJO/consola.txt"; echo "el servicio no arrancó" >&2; exit 1; }

pico() { awk '/VmHWM/ {print int($2 / 1024)}' "/proc/$PID/status"; }
TOKEN=$(curl -sf -X POST "$BASE/api/auth/login" -H 'Content-Type: application/json' \
  -d '{"username":"ana@zelvo.test","password":"ana-demo"}' | sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
# The sign-in's password check (64 MiB) is start-up, not upload: the peak counter starts over here.
echo 5 > "/proc/$PID/clear_refs"
ANTES=$(pico)

read -r SEGUNDOS ESTADO < <(curl -s -o "$TRABAJO/respuesta.json" -w '%{time_total} %{http_code}\n' \
  -H "Authorization: Bearer $TOKEN" -F "file=@$ARCHIVO;filename=grande.bin" "$BASE/api/files/upload")
DESPUES=$(pico)
[ "$ESTADO" = 200 ] || { cat "$TRABAJO/respuesta.json"; echo "la subida falló ($ESTADO)" >&2; exit 1; }
grep -q "\"size\":$((MIB * 1024 * 1024))" "$TRABAJO/respuesta.json" || { echo "tamaño guardado incorrecto" >&2; exit 1; }

# Reference: the same bytes written onto the same disk by cat (which, unlike cp, does not keep holes).
INICIO=$(date +%s%N)
cat "$ARCHIVO" > "$TRABAJO/copia.bin" && sync "$TRABAJO/copia.bin"
CP=$(awk -v a="$INICIO" -v b="$(date +%s%N)" 'BEGIN { print (b - a) / 1e9 }')
rm -f "$TRABAJO/copia.bin"

awk -v mib="$MIB" -v s="$SEGUNDOS" -v cp="$CP" -v a="$ANTES" -v d="$DESPUES" 'BEGIN {
  printf "subida de %d MiB con curl -F: %.2f s, %.0f MiB/s\n", mib, s, mib / s
  printf "cat del mismo archivo al mismo disco: %.2f s, %.0f MiB/s (subida/cat = %.2f)\n", cp, mib / cp, cp / s
  printf "memoria pico del servicio (VmHWM): %d MiB antes de subir, %d MiB después (crece %d MiB)\n", a, d, d - a
}'

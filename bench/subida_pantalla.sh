#!/usr/bin/env bash
# The files screen's uploads against curl, on one zelvo-servicio in one run:
#  1. N files of 1 MiB dropped on the screen (`_subirRutas`) against one curl process sending the same
#     files one after another over one reused connection (a config file with `next` between entries);
#     prints the throughput ratio (aim: at least 0.8).
#  2. one large file through the picker path (`_subir`); prints the client's peak memory growth (aim: at
#     most 64 MB): the file is streamed from disk.
# Usage: bench/subida_pantalla.sh [N] [MiB]   (200 files and 2048 MiB by default; random bytes)
# Figures are printed, never checked.
set -euo pipefail
cd "$(dirname "$0")/.."

N=${1:-200}
MIB=${2:-2048}
COMPILACION=${ZELVO_BENCH_COMPILACION:-}
if [ -z "$COMPILACION" ]; then
  # An optimized build apart from the dev tree.
  COMPILACION=build/bench-pantalla
  cmake -S . -B "$COMPILACION" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVO_TESTS=OFF >/dev/null
  cmake --build "$COMPILACION" --target zelvo_bench_subida_pantalla zelvo-servicio -j2 >/dev/null
fi
BENCH=$COMPILACION/bench/zelvo_bench_subida_pantalla
SERVICIO=$COMPILACION/servicio/zelvo-servicio

TRABAJO=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-bench-pantalla.XXXXXX")
PID=""
terminar() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null || true
  rm -rf "$TRABAJO"
}
trap terminar EXIT

mkdir -p "$TRABAJO/archivos"
RUTAS=()
for k in $(seq "$N"); do
  head -c $((1024 * 1024)) /dev/urandom > "$TRABAJO/archivos/f$k.bin"
  RUTAS+=("$TRABAJO/archivos/f$k.bin")
done
GRANDE="$TRABAJO/grande.bin"
head -c "$((MIB * 1024 * 1024))" /dev/urandom > "$GRANDE"

"$SERVICIO" --puerto 0 --datos "$TRABAJO/datos" --demo > "$TRABAJO/consola.txt" 2>&1 &
PID=$!
for _ in $(seq 100); do grep -q "escuchando en" "$TRABAJO/consola.txt" 2>/dev/null && break; sleep 0.1; done
BASE=$(grep -o 'http://[^ ]*' "$TRABAJO/consola.txt" | head -1)
[ -n "$BASE" ] || { cat "$TRABAJO/consola.txt"; echo "el servicio no arrancó" >&2; exit 1; }

# Both sides read the files from the page cache alike: warm it once.
cat "${RUTAS[@]}" > /dev/null

CLIENTE=$("$BENCH" "$BASE" ana@zelvo.test ana-demo rutas "${RUTAS[@]}")
echo "cliente, $N archivos: $CLIENTE"
campo() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }

TOKEN=$(curl -sf -X POST "$BASE/api/auth/login" -H 'Content-Type: application/json' \
  -d '{"username":"ana@zelvo.test","password":"ana-demo"}' | sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
# One curl process, one connection, the files one after another. The token goes in the config file, not
# on a command line.
CONFIG="$TRABAJO/curl.conf"
: > "$CONFIG"
chmod 600 "$CONFIG"
for k in $(seq "$N"); do
  {
    [ "$k" -gt 1 ] && echo "next"
    echo "url = \"$BASE/api/files/upload\""
    echo "header = \"Authorization: Bearer $TOKEN\""
    echo "form = \"file=@$TRABAJO/archivos/f$k.bin;filename=curl$k.bin\""
    echo "output = \"/dev/null\""
    echo "write-out = \"%{http_code}\\n\""
  } >> "$CONFIG"
done
INICIO=$(date +%s.%N)
CODIGOS=$(curl -s -K "$CONFIG")
FIN=$(date +%s.%N)
[ "$(grep -c '^200$' <<<"$CODIGOS")" = "$N" ] || { echo "curl no subió todo: $CODIGOS" >&2; exit 1; }

# The picker path with one large file.
cat "$GRANDE" > /dev/null
SELECTOR=$("$BENCH" "$BASE" ana@zelvo.test ana-demo selector "$GRANDE")
echo "cliente, un archivo de $MIB MiB: $SELECTOR"

# Everything arrived whole.
LISTA=$(curl -sf -H "Authorization: Bearer $TOKEN" "$BASE/api/files")
for n in f1.bin "f$N.bin" curl1.bin "curl$N.bin"; do
  grep -q "\"name\":\"$n\",\"type\":\"file\",\"size\":1048576" <<<"$LISTA" || { echo "$n no llegó entero" >&2; exit 1; }
done
grep -q "\"name\":\"grande.bin\",\"type\":\"file\",\"size\":$((MIB * 1024 * 1024))" <<<"$LISTA" ||
  { echo "grande.bin no llegó entero" >&2; exit 1; }

awk -v n="$N" -v s="$(campo segundos "$CLIENTE")" -v i="$INICIO" -v f="$FIN" \
    -v mib="$MIB" -v a="$(campo rss_antes_kib "$SELECTOR")" -v p="$(campo pico_kib "$SELECTOR")" 'BEGIN {
  c = f - i
  printf "%d archivos de 1 MiB con _subirRutas: %.2f s, %.1f MiB/s\n", n, s, n / s
  printf "%d archivos de 1 MiB con un curl:     %.2f s, %.1f MiB/s\n", n, c, n / c
  printf "rendimiento de la pantalla / curl = %.2f (objetivo >= 0.8)\n", c / s
  printf "archivo de %d MiB por el selector: memoria %.1f MiB antes, pico %.1f MiB (crece %.1f MiB; objetivo <= 64 MB)\n", mib, a / 1024, p / 1024, (p - a) / 1024
}'

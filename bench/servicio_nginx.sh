#!/usr/bin/env bash
# One large upload to zelvo-servicio straight and through nginx with servicio/nginx/zelvo.conf, in
# alternating pairs: time of each, the ratio, and how much of the body nginx kept on its own disk (none:
# uploads stream through).
# Usage: bench/servicio_nginx.sh [MiB] [pairs]   (2048 MiB of random data, 3 pairs by default)
#        bench/servicio_nginx.sh --pares [--corta]   the many-peers probe (bench/servicio_pares.sh) run
#                                                    against nginx in front of the service instead
set -euo pipefail
cd "$(dirname "$0")/.."

SONDA=""
if [ "${1:-}" = "--pares" ]; then
  SONDA=bench/servicio_pares.sh
  shift
  SONDA_ARGS=("$@")
  set --
fi
MIB=${1:-2048}
PARES=${2:-3}
SERVICIO=${ZELVO_SERVICIO:-}
if [ -z "$SERVICIO" ]; then
  cmake -S . -B build/bench-servicio -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVO_CLIENTE=OFF -DZELVO_TESTS=OFF >/dev/null
  cmake --build build/bench-servicio --target zelvo-servicio -j2 >/dev/null
  SERVICIO=build/bench-servicio/servicio/zelvo-servicio
fi
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$NGINX" ] || { echo "nginx no está instalado (scripts/instalar_paquetes.sh)" >&2; exit 1; }

TRABAJO=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-bench.XXXXXX")
chmod 755 "$TRABAJO"
PID=""
PIDN=""
terminar() {
  [ -n "$PIDN" ] && kill "$PIDN" 2>/dev/null && wait "$PIDN" 2>/dev/null || true
  [ -n "$PID" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null || true
  rm -rf "$TRABAJO"
}
trap terminar EXIT

ARCHIVO="$TRABAJO/grande.bin"
[ -n "$SONDA" ] || head -c "$((MIB * 1024 * 1024))" /dev/urandom > "$ARCHIVO"
PUERTO_NGINX=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

"$SERVICIO" --puerto 0 --datos "$TRABAJO/datos" --demo --proxy 127.0.0.1 \
  --base-publica "http://127.0.0.1:$PUERTO_NGINX" > "$TRABAJO/consola.txt" 2>&1 &
PID=$!
for _ in $(seq 300); do grep -q "escuchando en" "$TRABAJO/consola.txt" 2>/dev/null && break; sleep 0.1; done
DIRECTA=$(grep -o 'http://[^ ]*' "$TRABAJO/consola.txt" | head -1)
[ -n "$DIRECTA" ] || { cat "$TRABAJO/consola.txt"; echo "el servicio no arrancó" >&2; exit 1; }

PREFIJO="$TRABAJO/nginx"
mkdir -p "$PREFIJO"
cp servicio/nginx/zelvo.conf "$PREFIJO/"
sed "s/server 127.0.0.1:8470;/server 127.0.0.1:${DIRECTA##*:};/" servicio/nginx/zelvo-servicio.conf > "$PREFIJO/zelvo-servicio.conf"
echo "listen 127.0.0.1:$PUERTO_NGINX;" > "$PREFIJO/zelvo-escucha.conf"
"$NGINX" -p "$PREFIJO/" -c "$PREFIJO/zelvo.conf" -e stderr -g 'daemon off;' &
PIDN=$!
FRENTE="http://127.0.0.1:$PUERTO_NGINX"
for _ in $(seq 100); do curl -s -o /dev/null "$FRENTE/" && break; sleep 0.1; done

if [ -n "$SONDA" ]; then
  echo "por nginx ($FRENTE, configuración de servicio/nginx; límites de nginx: $(awk '/Max open files/ {print $4 "/" $5}' "/proc/$PIDN/limits") archivos abiertos el maestro, servicio $(awk '/Max open files/ {print $4 "/" $5}' "/proc/$PID/limits"))"
  "$SONDA" "${SONDA_ARGS[@]}" "$FRENTE"
  exit 0
fi

TOKEN=$(curl -sf -X POST "$FRENTE/api/auth/login" -H 'Content-Type: application/json' \
  -d '{"username":"ana@zelvo.test","password":"ana-demo"}' | sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
[ -n "$TOKEN" ] || { echo "no se pudo ingresar" >&2; exit 1; }

# Largest body nginx held on disk while an upload ran, in KiB, sampled every 50 ms.
vigilar() {
  local mayor=0 t
  while kill -0 "$1" 2>/dev/null; do
    t=$(find "$PREFIJO/tmp-cuerpos" -type f -printf '%s\n' 2>/dev/null | awk '{ s += $1 } END { print int(s / 1024) }')
    [ "${t:-0}" -gt "$mayor" ] && mayor=$t
    sleep 0.05
  done
  echo "$mayor"
}

subir() {
  local base=$1 salida="$TRABAJO/respuesta.json"
  sync
  curl -s -o "$salida" -w '%{time_total} %{http_code}\n' -H "Authorization: Bearer $TOKEN" \
    -F "file=@$ARCHIVO;filename=grande.bin" "$base/api/files/upload" > "$TRABAJO/curl.txt" &
  local c=$!
  local disco
  disco=$(vigilar "$c")
  wait "$c"
  read -r segundos estado < "$TRABAJO/curl.txt"
  [ "$estado" = 200 ] || { cat "$salida"; echo "la subida falló ($estado)" >&2; exit 1; }
  grep -q "\"size\":$((MIB * 1024 * 1024))" "$salida" || { echo "tamaño guardado incorrecto" >&2; exit 1; }
  local id
  id=$(sed -n 's/.*"id":"\([0-9a-f]*\)".*/\1/p' "$salida")
  curl -sf -X DELETE -H "Authorization: Bearer $TOKEN" --data "id=$id" "$DIRECTA/api/files" > /dev/null
  echo "$segundos $disco"
}

: > "$TRABAJO/tiempos.txt"
for _ in $(seq "$PARES"); do
  read -r d _ < <(subir "$DIRECTA")
  read -r n disco < <(subir "$FRENTE")
  echo "$d $n $disco" >> "$TRABAJO/tiempos.txt"
done
awk -v mib="$MIB" '
  { d[NR] = $1; n[NR] = $2; if ($3 > disco) disco = $3 }
  END {
    for (i = 1; i <= NR; ++i) { sd += d[i]; sn += n[i] }
    printf "subida de %d MiB, %d pares alternados (directa, por nginx)\n", mib, NR
    for (i = 1; i <= NR; ++i) printf "  par %d: directa %.2f s, por nginx %.2f s (nginx/directa = %.2f)\n", i, d[i], n[i], n[i] / d[i]
    printf "media: directa %.2f s (%.0f MiB/s), por nginx %.2f s (%.0f MiB/s), nginx/directa = %.2f\n", sd / NR, mib * NR / sd, sn / NR, mib * NR / sn, sn / sd
    printf "cuerpo guardado por nginx en su disco durante la subida: %d KiB como máximo\n", disco
  }' "$TRABAJO/tiempos.txt"

#!/usr/bin/env bash
# The scripts' start of zelvo-servicio (scripts/servicio_local.sh): the port check names the process
# that holds the port, the start returns once the service listens, and a service that ends or stays
# silent fails the start with the reason.
# Usage: servicio_local_prueba.sh SCRIPTS/SERVICIO_LOCAL.SH ZELVO-SERVICIO
set -uo pipefail
. "$1"
programa=$2
tmp=$(mktemp -d)
trap 'kill ${primero:-} 2>/dev/null; rm -rf "$tmp"' EXIT
fallos=0
falla() {
  echo "FALLÓ: $*" >&2
  fallos=$((fallos + 1))
}
contiene() { grep -qF -- "$2" "$1" || falla "$3: falta «$2» en: $(cat "$1")"; }

# Free port: the start returns with the service already answering.
if iniciar_servicio "$programa" 127.0.0.1 0 --datos "$tmp/a" >"$tmp/consola_a"; then
  primero=$SERVICIO_PID
  puerto=$SERVICIO_PUERTO
else
  echo "FALLÓ: el servicio no arrancó en un puerto libre" >&2
  exit 1
fi
estado=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$puerto/api/user")
[ "$estado" = 401 ] || falla "el servicio no respondía al volver del arranque ($estado)"
contiene "$tmp/consola_a" "zelvo-servicio escuchando en http://127.0.0.1:$puerto" "consola del servicio"

# The port check names the holder.
if puerto_libre 127.0.0.1 "$puerto" 2>"$tmp/ocupado"; then falla "puerto $puerto libre con un servicio en él"; fi
contiene "$tmp/ocupado" "El puerto $puerto de 127.0.0.1 ya está en uso por zelvo-servicio (pid $primero)" \
  "aviso de puerto ocupado"

# A second start on it stops before starting anything, and the first service keeps the port.
if iniciar_servicio "$programa" 127.0.0.1 "$puerto" --datos "$tmp/b" >/dev/null 2>"$tmp/segundo"; then
  falla "un segundo servicio arrancó en el puerto $puerto"
  kill "$SERVICIO_PID"
fi
contiene "$tmp/segundo" "ya está en uso por zelvo-servicio (pid $primero)" "segundo arranque"
[ ! -e "$tmp/b" ] || falla "el segundo servicio llegó a iniciarse"

# A holder on every address is named too, and one on another port is not.
if iniciar_servicio "$programa" 0.0.0.0 0 --datos "$tmp/c" >/dev/null; then
  todas=$SERVICIO_PID
  if puerto_libre 127.0.0.1 "$SERVICIO_PUERTO" 2>"$tmp/todas"; then falla "puerto de 0.0.0.0 libre"; fi
  contiene "$tmp/todas" "ya está en uso por zelvo-servicio (pid $todas)." "servicio en todas las direcciones"
  kill "$todas"
  wait "$todas"
else
  falla "el servicio no arrancó en 0.0.0.0"
fi

# A service that ends before it listens: its own message and its exit status, without waiting out the limit.
SERVICIO_LIMITE=600
if iniciar_servicio "$programa" 127.0.0.1 0 --opcion-desconocida >/dev/null 2>"$tmp/termino"; then
  falla "arranque dado por bueno con una opción desconocida"
fi
contiene "$tmp/termino" "opción desconocida: --opcion-desconocida" "servicio que termina"
contiene "$tmp/termino" "zelvo-servicio terminó sin llegar a escuchar (estado 2)." "servicio que termina"

# A program that never says it listens is stopped at the limit.
printf '#!/bin/sh\nexec sleep 600\n' >"$tmp/mudo"
chmod +x "$tmp/mudo"
SERVICIO_LIMITE=2
if iniciar_servicio "$tmp/mudo" 127.0.0.1 0 >/dev/null 2>"$tmp/mudo.txt"; then falla "arranque de un programa mudo"; fi
contiene "$tmp/mudo.txt" "zelvo-servicio no empezó a escuchar en 2 s; se detuvo." "programa mudo"
kill -0 "$SERVICIO_PID" 2>/dev/null && falla "el programa mudo sigue en marcha"

# Once the first service stops, the port is free again.
kill "$primero"
wait "$primero"
puerto_libre 127.0.0.1 "$puerto" 2>"$tmp/libre" || falla "puerto $puerto ocupado tras detener el servicio: $(cat "$tmp/libre")"

[ "$fallos" -eq 0 ] && echo "ok     servicio_local" || exit 1

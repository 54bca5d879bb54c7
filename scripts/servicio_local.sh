# Starting zelvo-servicio in the background, for the run command and the screenshots. Sourced by both;
# needs only bash, coreutils, findutils and /proc.

# puerto_libre DIRECCION PUERTO: succeeds when nothing listens on DIRECCION:PUERTO. Otherwise it says
# on stderr that the port is in use and by which process, and fails.
puerto_libre() {
  local direccion=$1 puerto=$2 estado=0
  # Refused: nobody listens. Accepted, or left hanging by a full queue: someone does.
  timeout 5 bash -c ': <>"/dev/tcp/$0/$1"' "$direccion" "$puerto" 2>/dev/null || estado=$?
  [ "$estado" -eq 1 ] && return 0

  local quienes=() pid
  for pid in $(_procesos_que_escuchan "$direccion" "$puerto"); do
    quienes+=("$(cat "/proc/$pid/comm" 2>/dev/null || echo '?') (pid $pid)")
  done
  local por
  if [ ${#quienes[@]} -gt 0 ]; then
    por=$(printf '%s, ' "${quienes[@]}")
    por=${por%, }
  else
    por="un proceso que no se puede identificar (quizá de otro usuario)"
  fi
  echo "El puerto $puerto de $direccion ya está en uso por $por. Detenga ese proceso o libere el puerto e intente de nuevo." >&2
  return 1
}

# The pids that hold a listening socket on PUERTO at DIRECCION (or at every address), from the
# kernel's socket tables and the processes' open files. Processes of other people stay unseen.
_procesos_que_escuchan() {
  local direccion=$1 puerto=$2 buscadas=""
  if [[ $direccion =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)\.([0-9]+)$ ]]; then
    local b=("${BASH_REMATCH[@]:1}") v4
    # The tables print each 32-bit word of an address in the machine's own byte order.
    if (($(printf '\001\000' | od -An -tu2) == 1)); then
      v4=$(printf '%02X%02X%02X%02X' "${b[3]}" "${b[2]}" "${b[1]}" "${b[0]}")
      buscadas="00000000 $v4 00000000000000000000000000000000 0000000000000000FFFF0000$v4"
    else
      v4=$(printf '%02X%02X%02X%02X' "${b[0]}" "${b[1]}" "${b[2]}" "${b[3]}")
      buscadas="00000000 $v4 00000000000000000000000000000000 00000000000000000000FFFF$v4"
    fi
  fi
  local tablas=() tabla inodos
  for tabla in /proc/net/tcp /proc/net/tcp6; do
    if [ -r "$tabla" ]; then tablas+=("$tabla"); fi
  done
  inodos=$(awk -v puerto="$(printf '%04X' "$puerto")" -v buscadas="$buscadas" '
    BEGIN { n = split(buscadas, l, " "); for (i = 1; i <= n; i++) vale[l[i]] = 1 }
    FNR > 1 && $4 == "0A" {
      split($2, propia, ":")
      if (propia[2] == puerto && (buscadas == "" || propia[1] in vale)) print $10
    }' "${tablas[@]}")
  local inodo
  for inodo in $inodos; do
    find /proc/[0-9]*/fd -maxdepth 1 -lname "socket:\[$inodo\]" 2>/dev/null
  done | cut -d/ -f3 | sort -un
}

# iniciar_servicio PROGRAMA DIRECCION PUERTO [OPCIONES...]: starts zelvo-servicio in the background and
# returns once it listens, with its pid in SERVICIO_PID and its port in SERVICIO_PUERTO; its console
# goes on to this function's standard output. Fails with the reason on stderr when the port is in use,
# when the service ends before it listens, or when it stays silent for SERVICIO_LIMITE seconds (60).
iniciar_servicio() {
  local programa=$1 direccion=$2 puerto=$3
  shift 3
  if [ "$puerto" != 0 ]; then puerto_libre "$direccion" "$puerto" || return 1; fi

  local carpeta consola
  carpeta=$(mktemp -d) || return 1
  mkfifo "$carpeta/consola" || { rm -rf "$carpeta"; return 1; }
  "$programa" --direccion "$direccion" --puerto "$puerto" "$@" >"$carpeta/consola" 2>&1 &
  SERVICIO_PID=$!
  exec {consola}<"$carpeta/consola"
  rm -rf "$carpeta"

  # Its first line says where it listens; anything before it is an error of its start.
  local linea="" listo="" leido=0 falta fin=$((SECONDS + ${SERVICIO_LIMITE:-60}))
  while :; do
    falta=$((fin - SECONDS))
    [ "$falta" -gt 0 ] || { leido=142; break; }
    IFS= read -r -t "$falta" linea <&"$consola" || { leido=$?; break; }
    if [[ $linea == "zelvo-servicio escuchando en http://"* ]]; then
      listo=1
      break
    fi
    printf '%s\n' "$linea" >&2
  done
  if [ -z "$listo" ]; then
    exec {consola}<&-
    local estado=0
    if [ "$leido" -gt 128 ]; then
      kill "$SERVICIO_PID" 2>/dev/null || true
      wait "$SERVICIO_PID" 2>/dev/null || true
      echo "zelvo-servicio no empezó a escuchar en ${SERVICIO_LIMITE:-60} s; se detuvo." >&2
    else
      [ -z "$linea" ] || printf '%s\n' "$linea" >&2
      wait "$SERVICIO_PID" || estado=$?
      echo "zelvo-servicio terminó sin llegar a escuchar (estado $estado)." >&2
    fi
    return 1
  fi
  printf '%s\n' "$linea"
  SERVICIO_PUERTO=${linea##*:}
  cat <&"$consola" &
  exec {consola}<&-
}

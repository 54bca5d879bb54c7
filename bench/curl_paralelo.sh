# The upload reference of the synchronizer's benchmarks, sourced by them: one curl process sending the
# files of a folder to zelvo-servicio with 3 transfers at a time over connections it reuses, as a skilled
# person would, and a check that every file arrived.
PIDS=()

# arrancar_servicio PROGRAMA DATOS: a fresh zelvo-servicio (--demo) on a free port with its data in the
# new folder DATOS; sets BASE and adds its pid to PIDS. Each side of a comparison gets its own, so that
# neither pays for what the other stored.
arrancar_servicio() {
  "$1" --puerto 0 --datos "$2" --demo > "$2.consola" 2>&1 &
  PIDS+=("$!")
  local _
  for _ in $(seq 100); do grep -q "escuchando en" "$2.consola" 2>/dev/null && break; sleep 0.1; done
  BASE=$(grep -o 'http://[^ ]*' "$2.consola" | head -1)
  [ -n "$BASE" ] || { cat "$2.consola"; echo "el servicio no arrancó" >&2; return 1; }
}

# parar_servicios: stops every service that arrancar_servicio started.
parar_servicios() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  PIDS=()
}

# token_de BASE CORREO CLAVE: a session token.
token_de() {
  curl -sf -X POST "$1/api/auth/login" -H 'Content-Type: application/json' \
    -d "{\"username\":\"$2\",\"password\":\"$3\"}" | sed -n 's/.*"token":"\([^"]*\)".*/\1/p'
}

# archivos_en_raiz BASE TOKEN: how many files the person has at the root of their own files.
archivos_en_raiz() {
  curl -sf -H "Authorization: Bearer $2" "$1/api/files" | grep -o '"type":"file"' | wc -l
}

# subir_con_curl BASE TOKEN CARPETA CONFIG: uploads every file under CARPETA that the synchronizer
# would (hidden entries, such as the index folder, are left out) into the root, and prints the seconds
# the curl process took. The list of transfers goes to the config file CONFIG beforehand.
subir_con_curl() {
  local base=$1 token=$2 carpeta=$3 config=$4
  local primero=1 ruta r
  find "$carpeta" -type f -not -path '*/.*' -print0 |
    while IFS= read -r -d '' ruta; do
      # One block per transfer; "next" only between them, or curl takes one more without a URL.
      [ -n "$primero" ] || printf 'next\n'
      primero=
      r=${ruta//\\/\\\\}
      r=${r//\"/\\\"}
      printf 'url = "%s/api/files/upload"\nheader = "Authorization: Bearer %s"\nform = "file=@\\"%s\\""\n' \
        "$base" "$token" "$r"
      printf 'output = "/dev/null"\nfail\n'
    done > "$config"
  local a b
  a=$(date +%s.%N)
  curl --parallel --parallel-max 3 --no-progress-meter --config "$config"
  b=$(date +%s.%N)
  diferencia "$a" "$b"
}

# cadena_cfg TEXTO: TEXTO as a quoted string of a curl config file.
cadena_cfg() {
  local t=${1//\\/\\\\}
  printf '"%s"' "${t//\"/\\\"}"
}

# subir_con_curl_en_carpetas BASE TOKEN CARPETA TRABAJO: the same files as subir_con_curl, each into a
# remote folder of the same path, as the synchronizer stores them. The folders are made first, one
# curl process per depth (a folder's id is only known once its parent's answer has arrived), then one
# process uploads every file with the id of its folder. Prints the seconds of all those curl processes
# together; the lists of transfers are written beforehand and the answers read in between, untimed.
# Leaves in TRABAJO/carpetas.ids the id of every folder made, one a line.
subir_con_curl_en_carpetas() {
  local base=$1 token=$2 carpeta=$3 trabajo=$4
  local -A ids=()
  local total=0 nivel=1 a b k rel padre primero ruta
  local -a dirs
  mkdir -p "$trabajo/respuestas"
  while :; do
    mapfile -d '' dirs < <(find "$carpeta" -mindepth "$nivel" -maxdepth "$nivel" -type d -not -path '*/.*' -print0)
    [ "${#dirs[@]}" -gt 0 ] || break
    rm -f "$trabajo/respuestas"/*
    primero=1
    for k in "${!dirs[@]}"; do
      rel=${dirs[$k]#"$carpeta"/}
      [ -n "$primero" ] || printf 'next\n'
      primero=
      printf 'url = "%s/api/files/folder"\nheader = "Authorization: Bearer %s"\n' "$base" "$token"
      printf 'data-urlencode = %s\n' "$(cadena_cfg "name=${rel##*/}")"
      padre=${rel%/*}
      [ "$padre" = "$rel" ] || printf 'data-urlencode = %s\n' "$(cadena_cfg "carpeta_id=${ids[$padre]}")"
      printf 'output = "%s/respuestas/%d"\nfail\n' "$trabajo" "$k"
    done > "$trabajo/carpetas.cfg"
    a=$(date +%s.%N)
    curl --parallel --parallel-max 3 --no-progress-meter --config "$trabajo/carpetas.cfg"
    b=$(date +%s.%N)
    total=$(awk -v t="$total" -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", t + b - a }')
    while IFS=' ' read -r k rel; do
      ids[${dirs[$k]#"$carpeta"/}]=$rel
    done < <(cd "$trabajo/respuestas" && find . -type f -printf '%f\0' |
               xargs -0 awk '{ if (match($0, /"id":"[^"]*"/)) print FILENAME, substr($0, RSTART + 6, RLENGTH - 7) }')
    nivel=$((nivel + 1))
  done
  for rel in "${ids[@]}"; do printf '%s\n' "$rel"; done > "$trabajo/carpetas.ids"
  primero=1
  find "$carpeta" -type f -not -path '*/.*' -print0 |
    while IFS= read -r -d '' ruta; do
      [ -n "$primero" ] || printf 'next\n'
      primero=
      rel=${ruta#"$carpeta"/}
      padre=${rel%/*}
      printf 'url = "%s/api/files/upload"\nheader = "Authorization: Bearer %s"\n' "$base" "$token"
      [ "$padre" = "$rel" ] || printf 'form = "carpeta_id=%s"\n' "${ids[$padre]}"
      printf 'form = %s\noutput = "/dev/null"\nfail\n' "$(cadena_cfg "file=@\"$ruta\"")"
    done > "$trabajo/archivos.cfg"
  a=$(date +%s.%N)
  curl --parallel --parallel-max 3 --no-progress-meter --config "$trabajo/archivos.cfg"
  b=$(date +%s.%N)
  awk -v t="$total" -v a="$a" -v b="$b" 'BEGIN { printf "%.4f\n", t + b - a }'
}

# comprobar_en_carpetas BASE TOKEN IDS ANTES N: the folders whose ids the file IDS lists, and the root,
# hold N files more than the ANTES there were at the root, and no index. One curl process lists them all.
comprobar_en_carpetas() {
  local lista n
  lista=$({ printf 'url = "%s/api/files"\nheader = "Authorization: Bearer %s"\nfail\n' "$1" "$2"
            while IFS= read -r id; do
              printf 'next\nurl = "%s/api/files?carpeta_id=%s"\nheader = "Authorization: Bearer %s"\nfail\n' \
                "$1" "$id" "$2"
            done < "$3"; } | curl --parallel --parallel-max 3 --no-progress-meter --config -)
  n=$(($(grep -o '"type":"file"' <<<"$lista" | wc -l) - $4))
  [ "$n" = "$5" ] || { echo "curl subió $n archivos, no $5" >&2; return 1; }
  ! grep -q '"name":"indice.json"' <<<"$lista" || { echo "curl subió el índice" >&2; return 1; }
}

# diferencia A B: B - A, in seconds with decimals.
diferencia() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f\n", b - a }'; }

# comprobar_subidos BASE TOKEN ANTES N: the root holds exactly N files more than ANTES, and no index.
comprobar_subidos() {
  local lista despues
  lista=$(curl -sf -H "Authorization: Bearer $2" "$1/api/files")
  despues=$(grep -o '"type":"file"' <<<"$lista" | wc -l)
  [ "$((despues - $3))" = "$4" ] || { echo "curl subió $((despues - $3)) archivos, no $4" >&2; return 1; }
  ! grep -q '"name":"indice.json"' <<<"$lista" || { echo "curl subió el índice" >&2; return 1; }
}

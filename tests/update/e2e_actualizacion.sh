#!/bin/sh
# The update from end to end, with the real programs: build 100 installed by scripts/instalar.sh into a
# throwaway home, build 101 published on zelvo-servicio under a throwaway key, the installed client
# started hidden with shortened timers (a test build of the client, see ajustes_prueba.cpp).
#   instala   the tree is replaced and build 101 starts with --oculta
#   vuelta    a build 101 that ends at once: the old tree is put back, build 100 starts again, and the
#             same build is not tried again on its own
#   attacks   a bad signature, an address outside /descargas/, a size of 300 MiB, a digest mismatch, a
#             truncated image, a wrong identity, an image changed on disk before the installation, the
#             chosen sync folder inside the install tree: nothing is installed and the old client keeps
#             running (and, for the sync folder, the client says why and a reinstall refuses too)
# Usage: e2e_actualizacion.sh CLIENTE_100 CLIENTE_101 ZELVO_SERVICIO CARPETA
# The updater refuses an install tree inside the temporary folder: the test works in CARPETA (inside the
# build folder), with the home and the temporary folder side by side in it, and removes it when it
# passes.
set -eu

if [ "${1:-}" = fase ]; then
  # One phase inside its own desktop session (see the end of this file).
  shift
  fase=$1
else
  fase=""
fi

RAIZ=$(cd "$(dirname "$0")/../.." && pwd)

if [ -z "$fase" ]; then
  [ $# -eq 4 ] || { echo "uso: $0 CLIENTE_100 CLIENTE_101 ZELVO_SERVICIO CARPETA" >&2; exit 2; }
  C100=$1 C101=$2 SERVICIO=$3 T=$4
  rm -rf "$T"
  mkdir -p "$T/home" "$T/tmp"
  export C100 C101 SERVICIO T
fi

export HOME="$T/home" TMPDIR="$T/tmp" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
ARBOL=$HOME/.local/opt/zelvo/Zelvo
D=$T/datos
REG=$T/registro

fallo() {
  echo "FALLO ($*)" >&2
  echo "--- registro" >&2
  cat "$REG" >&2 2>/dev/null || true
  exit 1
}

# Waits until the log holds at least $2 lines matching $1 (a grep pattern), for up to $3 seconds.
esperar_lineas() {
  k=0
  while n=$(grep -c -e "$1" "$REG" 2>/dev/null || true) && [ "${n:-0}" -lt "$2" ]; do
    k=$((k + 1))
    [ $k -le $(($3 * 10)) ] || fallo "$fase: sin «$1» ×$2 en $3 s"
    sleep 0.1
  done
}

vivo() { kill -0 "$1" 2>/dev/null; }

# The pid of the nth client start in the log.
pid_inicio() { grep '^inicio ' "$REG" | sed -n "${1}p" | cut -d' ' -f3; }

terminar_clientes() {
  for p in $(grep '^inicio ' "$REG" 2>/dev/null | cut -d' ' -f3); do
    kill "$p" 2>/dev/null || true
  done
  for p in $(grep '^inicio ' "$REG" 2>/dev/null | cut -d' ' -f3); do
    k=0
    while vivo "$p" && [ $k -lt 300 ]; do sleep 0.1; k=$((k + 1)); done
  done
}

arrancar_cliente() {
  : >"$REG"
  "$ARBOL/bin/zelvo" --oculta </dev/null >>"$T/cliente.log" 2>&1 &
}

# The installed tree is build 100, untouched, and nothing of an installation is left beside it.
sigue_100() {
  cmp -s "$ARBOL/bin/zelvo" "$C100" || fallo "$fase: el árbol ya no es la compilación 100"
  [ ! -e "$ARBOL.nueva" ] || fallo "$fase: quedó $ARBOL.nueva"
  [ ! -e "$ARBOL.vieja" ] || fallo "$fase: quedó $ARBOL.vieja"
}

sin_restos() {
  k=0
  while ls -d "$TMPDIR"/zelvo_act* >/dev/null 2>&1; do
    k=$((k + 1))
    [ $k -le 100 ] || fallo "$fase: quedó $(ls -d "$TMPDIR"/zelvo_act*)"
    sleep 0.1
  done
}

publicar() { # IMAGEN [more zelvo-servicio options]
  img=$1
  shift
  "$SERVICIO" --datos "$D" --puerto "$PUERTO" --publicar "$img" --compilacion 101 --version 1.0.101 \
    --plataforma "$PLATAFORMA" "$@" >/dev/null
}

fase_instala() {
  arrancar_cliente
  esperar_lineas '^inicio 100 [0-9]* --oculta$' 1 60
  viejo=$(pid_inicio 1)
  esperar_lineas '^novedad 101$' 1 60
  esperar_lineas '^inicio 101 [0-9]* --oculta$' 1 90
  nuevo=$(pid_inicio 2)
  # The new client's first screen removes the old tree; the script's watch ends then.
  k=0
  while [ -e "$ARBOL.vieja" ] || [ -e "$ARBOL.vieja.borrar" ]; do
    k=$((k + 1))
    [ $k -le 600 ] || fallo "$fase: el árbol viejo sigue ahí"
    sleep 0.1
  done
  cmp -s "$ARBOL/bin/zelvo" "$C101" || fallo "$fase: el árbol no es la compilación 101"
  [ "$(cat "$ARBOL/share/zelvo/identidad")" = app.qn.zelvo.zelvo ] || fallo "$fase: identidad"
  [ ! -e "$ARBOL.nueva" ] || fallo "$fase: quedó $ARBOL.nueva"
  ! vivo "$viejo" || fallo "$fase: el cliente viejo sigue en marcha"
  vivo "$nuevo" || fallo "$fase: la compilación 101 no siguió en marcha"
  sin_restos
  [ "$(grep -c '^inicio ' "$REG")" -eq 2 ] || fallo "$fase: arranques de más"
}

fase_vuelta() {
  export ZELVO_PRUEBA_SALIR=101
  arrancar_cliente
  esperar_lineas '^inicio 100 [0-9]* --oculta$' 1 60
  viejo=$(pid_inicio 1)
  # Build 101 ends at once; the script puts the old tree back and starts build 100 again, hidden.
  esperar_lineas '^salida 101$' 1 90
  esperar_lineas '^inicio 100 [0-9]* --oculta$' 2 90
  otra=$(pid_inicio 2)
  ! vivo "$viejo" || fallo "$fase: el primer cliente sigue en marcha"
  sigue_100
  # It finds the same offer again and leaves it to the person: the attempt was made once.
  esperar_lineas '^novedad 101$' 2 60
  sleep 3
  vivo "$otra" || fallo "$fase: la compilación 100 no siguió en marcha"
  sigue_100
  [ "$(grep -c '^inicio ' "$REG")" -eq 2 ] || fallo "$fase: se intentó otra vez"
}

fase_ataque() {
  caso=$1
  fase="ataque $caso"
  rm -rf "$D/descargas"
  rm -f "$T/retener"
  case "$caso" in
  firma)
    # Signed with another key: the manifest and signature of another service's publication.
    rm -rf "$T/otra"
    "$SERVICIO" --datos "$T/otra" --puerto "$PUERTO" --publicar "$T/Zelvo-101.tar" --compilacion 101 \
      --version 1.0.101 --plataforma "$PLATAFORMA" >/dev/null
    publicar "$T/Zelvo-101.tar"
    cp "$T/otra/descargas/version.json" "$T/otra/descargas/version.json.sig" "$D/descargas/"
    ;;
  fuera) publicar "$T/Zelvo-101.tar" --base-publica "http://127.0.0.1:$PUERTO/otra" ;;
  tam)
    mkdir -p "$T/grande"
    truncate -s 300M "$T/grande/Zelvo-101.tar"
    publicar "$T/grande/Zelvo-101.tar"
    rm -rf "$T/grande"
    ;;
  digesto)
    publicar "$T/Zelvo-101.tar"
    printf X | dd of="$D/descargas/Zelvo-101.tar" bs=1 seek=700 conv=notrunc status=none
    ;;
  truncada)
    publicar "$T/Zelvo-101.tar"
    truncate -s -1000 "$D/descargas/Zelvo-101.tar"
    ;;
  identidad) publicar "$T/ajena/Zelvo-101.tar" ;;
  cambiada)
    publicar "$T/Zelvo-101.tar"
    : >"$T/retener"
    # No second check while this row watches: it would fetch the good image again and hold it.
    export ZELVO_PRUEBA_TIEMPOS="$ZELVO_PRUEBA_TIEMPOS,periodoRevision=600000"
    ;;
  anidada)
    publicar "$T/Zelvo-101.tar"
    mkdir -p "$ARBOL/Documentos"
    printf 'de la persona\n' >"$ARBOL/Documentos/nota.txt"
    export ZELVO_PRUEBA_PREF="sync_ruta=$ARBOL/Documentos"
    ;;
  esac

  arrancar_cliente
  esperar_lineas '^inicio 100 ' 1 60
  cliente=$(pid_inicio 1)
  if [ "$caso" = cambiada ]; then
    # Offered, held back by the lever, changed on disk, then let go.
    esperar_lineas '^novedad 101$' 1 60
    img=$(ls "$TMPDIR"/zelvo_act*/Zelvo-101.tar)
    printf X | dd of="$img" bs=1 seek=700 conv=notrunc status=none
    rm -f "$T/retener"
    esperar_lineas '^novedad -$' 1 60
  elif [ "$caso" = anidada ]; then
    # Offered, but held back with its reason.
    esperar_lineas '^novedad 101$' 1 60
    esperar_lineas '^aviso Hay una versión nueva de Zelvo (1.0.101), pero no se instalará' 1 60
  else
    esperar_lineas '^revisado$' 1 60
    ! grep -q '^novedad 101$' "$REG" || fallo "$fase: ofrecida"
  fi
  # A few attempts of automatic installation go by.
  sleep 2
  vivo "$cliente" || fallo "$fase: el cliente no siguió en marcha"
  [ "$(grep -c '^inicio ' "$REG")" -eq 1 ] || fallo "$fase: otro arranque"
  sigue_100
  [ "$caso" != anidada ] || {
    grep -qx 'de la persona' "$ARBOL/Documentos/nota.txt" || fallo "$fase: se perdió la carpeta"
    ! ZELVO_INSTALAR_FINDER=0 "$RAIZ/scripts/instalar.sh" "$C100" 100 >/dev/null 2>"$T/instalar.err" ||
      fallo "$fase: reinstalado sobre la carpeta"
    grep -q 'Documentos' "$T/instalar.err" || fallo "$fase: la reinstalación no dijo por qué"
    grep -qx 'de la persona' "$ARBOL/Documentos/nota.txt" || fallo "$fase: la reinstalación borró la carpeta"
    rm -rf "$ARBOL/Documentos"
  }
  # A held offer keeps its image until the client ends.
  [ "$caso" = anidada ] || sin_restos
}

if [ -n "$fase" ]; then
  export ZELVO_PRUEBA_BASE="http://127.0.0.1:$PUERTO" ZELVO_PRUEBA_CLAVE="$CLAVE"
  export ZELVO_PRUEBA_REGISTRO="$REG" ZELVO_PRUEBA_RETENER="$T/retener"
  export ZELVO_PRUEBA_TIEMPOS=primeraRevision=300,periodoAplicar=300,periodoRevision=1500
  estado=0
  ( "fase_$@" ) || estado=$?
  terminar_clientes
  exit $estado
fi

# ---- set-up ----
SERVICIO_PID=""
limpiar() {
  [ -z "$SERVICIO_PID" ] || kill "$SERVICIO_PID" 2>/dev/null || true
}
trap limpiar EXIT
trap 'exit 129' HUP INT TERM

case "$(uname -m)" in aarch64) PLATAFORMA=linux-arm64 ;; *) PLATAFORMA=linux-$(uname -m) ;; esac
"$SERVICIO" --datos "$D" --puerto 0 >"$T/servicio.log" 2>&1 &
SERVICIO_PID=$!
k=0
until grep -q 'escuchando en' "$T/servicio.log"; do
  k=$((k + 1))
  [ $k -le 300 ] || { cat "$T/servicio.log" >&2; echo "el servicio no arrancó" >&2; exit 1; }
  sleep 0.1
done
PUERTO=$(sed -n 's/.*escuchando en http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$T/servicio.log")
CLAVE=$(sed -n 's/^Clave pública de actualizaciones (hex): //p' "$T/servicio.log" | head -n 1)
export PUERTO CLAVE PLATAFORMA

inicio=$(date +%s)
ZELVO_INSTALAR_FINDER=0 "$RAIZ/scripts/instalar.sh" "$C100" 100 >/dev/null
"$RAIZ/scripts/empaquetar.sh" 101 "$T/Zelvo-101.tar" "$C101"
# The same tree with another program's identity.
mkdir -p "$T/ajena"
tar -C "$T/ajena" -xf "$T/Zelvo-101.tar"
printf 'org.ejemplo.otro\n' >"$T/ajena/Zelvo/share/zelvo/identidad"
tar -C "$T/ajena" --format=ustar -cf "$T/ajena/Zelvo-101.tar" Zelvo
echo "instalación y paquete: $(($(date +%s) - inicio)) s"

# Each phase runs in a desktop session of its own, with a fresh unlocked keyring: what one phase stored
# ("act_intento") does not reach the next.
sesion() {
  nombre=$1
  shift
  mkdir -p "$T/sesion_$nombre/run" "$T/sesion_$nombre/datos"
  chmod 700 "$T/sesion_$nombre/run"
  XDG_RUNTIME_DIR="$T/sesion_$nombre/run" XDG_DATA_HOME="$T/sesion_$nombre/datos" \
    dbus-run-session -- sh -c 'printf prueba | gnome-keyring-daemon --unlock --components=secrets >/dev/null &&
      exec "$@"' sh "$0" fase "$@"
  echo "$nombre: bien"
}

publicar "$T/Zelvo-101.tar"
sesion instala instala

ZELVO_INSTALAR_FINDER=0 "$RAIZ/scripts/instalar.sh" "$C100" 100 >/dev/null
rm -rf "$D/descargas"
publicar "$T/Zelvo-101.tar"
sesion vuelta vuelta

for caso in firma fuera tam digesto truncada identidad cambiada anidada; do
  sesion "$caso" ataque "$caso"
done
rm -rf "$T"

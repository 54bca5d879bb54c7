#!/bin/sh
# Pictures of the home screen's update banner with "Actualizar ahora" enabled, light and dark: a test
# build of the client (build 100) installed into a throwaway home, build 101 published on
# zelvo-servicio with the demo people, ana signed in with the window shown (which holds the offer).
# Usage: tests/update/captura_banner.sh [BUILD_FOLDER [OUTPUT_FOLDER]]   (build/dev, build/capturas)
set -eu
RAIZ=$(cd "$(dirname "$0")/../.." && pwd)
export ZELVO_RAIZ=$RAIZ
B=$(realpath "${1:-$RAIZ/build/dev}")
SALIDA=$(realpath -m "${2:-$RAIZ/build/capturas}")
mkdir -p "$SALIDA"
T=$B/tests/update/captura_banner
rm -rf "$T"
mkdir -p "$T/home" "$T/tmp"
export HOME="$T/home" TMPDIR="$T/tmp" T B SALIDA
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME

SERVICIO=$B/servicio/zelvo-servicio
"$SERVICIO" --datos "$T/datos" --puerto 0 --demo >"$T/servicio.log" 2>&1 &
SP=$!
trap 'kill $SP 2>/dev/null || true' EXIT
until grep -q 'escuchando en' "$T/servicio.log"; do sleep 0.1; done
PUERTO=$(sed -n 's/.*escuchando en http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$T/servicio.log")
case "$(uname -m)" in aarch64) PLATAFORMA=linux-arm64 ;; *) PLATAFORMA=linux-$(uname -m) ;; esac

ZELVO_INSTALAR_FINDER=0 "$RAIZ/scripts/instalar.sh" "$B/tests/update/zelvo_prueba_100" 100 >/dev/null
"$RAIZ/scripts/empaquetar.sh" 101 "$T/Zelvo-101.tar" "$B/tests/update/zelvo_prueba_101"
"$SERVICIO" --datos "$T/datos" --puerto "$PUERTO" --publicar "$T/Zelvo-101.tar" --compilacion 101 \
  --version 1.0.101 --plataforma "$PLATAFORMA" >/dev/null

export ZELVO_PRUEBA_BASE="http://127.0.0.1:$PUERTO" ZELVO_PRUEBA_REGISTRO="$T/registro"
export ZELVO_PRUEBA_CLAVE="$(sed -n 's/^Clave pública de actualizaciones (hex): //p' "$T/servicio.log" | head -n 1)"
export ZELVO_PRUEBA_TIEMPOS=primeraRevision=500
export ZELVO_ZELVO="$HOME/.local/opt/zelvo/Zelvo/bin/zelvo"
mkdir -p "$T/run" && chmod 700 "$T/run"
XDG_RUNTIME_DIR="$T/run" XDG_DATA_HOME="$T/datos_escritorio" dbus-run-session -- sh -c '
  printf prueba | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec xvfb-run -a -s "-screen 0 1280x800x24" sh -c "
    set -e
    ventana() { \"\$ZELVO_RAIZ/tests/host/ventana_x.sh\" \"^Zelvo\$\" 120; }
    oferta() { until grep -q \"^novedad 101\$\" \"\$T/registro\" 2>/dev/null; do sleep 0.2; done; }
    \"\$ZELVO_ZELVO\" & z=\$!
    w=\$(ventana); sleep 3
    xdotool mousemove --window \"\$w\" 550 404 click 1
    xdotool type --delay 20 ana@zelvo.test; xdotool key Return
    xdotool type --delay 20 ana-demo; xdotool key Return
    oferta; sleep 3
    import -window root \"\$SALIDA/inicio_actualizacion_claro.png\"
    kill \$z; wait \$z || true
    : > \"\$T/registro\"
    QT_QUICK_CONTROLS_MATERIAL_THEME=Dark \"\$ZELVO_ZELVO\" & z=\$!
    ventana >/dev/null; oferta; sleep 3
    import -window root \"\$SALIDA/inicio_actualizacion_oscuro.png\"
    kill \$z; wait \$z || true
  "'
echo "capturas en $SALIDA"

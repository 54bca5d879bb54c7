#!/bin/sh
# The real program as a native Wayland client (run through con_wayland.sh: sway, no X server): it
# shows its window with the desktop entry's app_id, signs in with a password and shows the home
# screen, closing only hides it (announced once, with no tray host), a second start shows it again, a
# second start with a token the compositor issued raises it from another workspace, and Ctrl+Q quits.
# Then with a tray's watcher on the bus: the tray takes the client's item, closing announces nothing,
# and activating the item brings the window back.
# Usage: tst_programa_wayland.sh ZELVO ZELVO_SERVICIO TESTIGO_AVISOS FICHA_WAYLAND
set -eu
zelvo=$1 servicio=$2 testigo=$3 ficha=$4
T=$HOME
id=app.qn.zelvo.zelvo
pids=""
salir() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
}
trap salir EXIT
fallar() {
  echo "FALLO: $*"
  echo "--- cliente"
  cat "$T/salida" 2>/dev/null || true
  echo "--- registro"
  cat "$T/registro" 2>/dev/null || true
  echo "--- avisos"
  cat "$T/avisos" 2>/dev/null || true
  [ -z "${ZELVO_CAPTURA_FALLO:-}" ] || grim "$ZELVO_CAPTURA_FALLO" 2>/dev/null || true
  echo "--- árbol"
  swaymsg -t get_tree 2>/dev/null | jq -c '.. | objects | select(.type? == "con" or .type? == "workspace")
    | {type, name, app_id, shell, focused, visible}' 2>/dev/null || true
  exit 1
}
# Waits up to $2 seconds (60 by default) for the command $1 to succeed.
esperar() {
  n=0
  until eval "$1"; do
    n=$((n + 1))
    [ "$n" -lt $((${2:-60} * 10)) ] || return 1
    sleep 0.1
  done
}
arbol() { swaymsg -t get_tree; }
# The client's windows as the compositor has them, one JSON object a line.
ventanas() { arbol | jq -c --arg id "$id" '.. | objects | select(.type? == "con" and .app_id? == $id)'; }
hay_ventana() { [ -n "$(ventanas)" ]; }
sin_ventana() { [ -z "$(ventanas)" ]; }
enfocada() { [ "$(arbol | jq -r '.. | objects | select(.focused? == true) | .app_id // .type')" = "$id" ]; }
vivo() { kill -0 "$1" 2>/dev/null; }
lineas() { grep -c -e "$1" "$2" 2>/dev/null || true; }

"$servicio" --datos "$T/datos" --puerto 0 --demo >"$T/servicio.log" 2>&1 &
pids="$pids $!"
esperar 'grep -q "escuchando en" "$T/servicio.log"' || fallar "el servicio no arrancó"
puerto=$(sed -n 's/.*escuchando en http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$T/servicio.log")
"$testigo" "$T/avisos" &
pids="$pids $!"
esperar 'dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null | grep -q true' ||
  fallar "el servidor de avisos no tomó su nombre"

# A keyboard on the seat from the start, as on a real desktop: a keyboard that wtype adds only when it
# types loses its first keys while the client binds it.
wtype -s 3600000 &
pids="$pids $!"
esperar 'swaymsg -t get_inputs | jq -e "any(.[]; .type == \"keyboard\")" >/dev/null' ||
  fallar "el compositor no tiene teclado"

export ZELVO_PRUEBA_BASE="http://127.0.0.1:$puerto" ZELVO_PRUEBA_REGISTRO="$T/registro"
"$zelvo" >"$T/salida" 2>&1 &
pid=$!
pids="$pids $pid"

# A native window (xdg-shell, not X11) whose app_id is the desktop entry's id, focused.
esperar hay_ventana || fallar "no apareció la ventana"
[ "$(ventanas | jq -r .shell)" = xdg_shell ] || fallar "la ventana no es de xdg-shell"
[ "$(ventanas | jq -r .name)" = Zelvo ] || fallar "el título no es Zelvo"
esperar enfocada || fallar "la ventana no tiene el foco"

# Sign-in with the keyboard: the second stop of Tab is the user field (the first, the browser button);
# Return moves on to the password and then signs in.
esperar '[ "$(ventanas | jq -r .visible)" = true ]' || fallar "la ventana no se ve"
wtype -k Tab -s 200 -k Tab -s 200 'ana@zelvo.test' -k Return -s 200 'ana-demo' -k Return
esperar 'grep -qx "pantalla InicioPage" "$T/registro"' 90 || fallar "no llegó a la pantalla de inicio"

# Closing hides the window; the process stays; without a tray host the first close is announced, once.
swaymsg "[app_id=\"$id\"] kill" >/dev/null
esperar sin_ventana || fallar "cerrar no ocultó la ventana"
vivo "$pid" || fallar "cerrar terminó el programa"
esperar '[ "$(lineas "segundo plano" "$T/avisos")" = 1 ]' 30 || fallar "sin el aviso de segundo plano"
grep -q "^Zelvo|$id|.*|$id\$" "$T/avisos" || fallar "el aviso no nombra la aplicación"

# A second start shows it again and ends.
timeout 60 "$zelvo" >>"$T/salida" 2>&1 || fallar "la segunda instancia no terminó con 0"
esperar hay_ventana || fallar "la segunda instancia no volvió a mostrar la ventana"
esperar enfocada || fallar "la ventana mostrada otra vez no tiene el foco"
swaymsg "[app_id=\"$id\"] kill" >/dev/null
esperar sin_ventana || fallar "el segundo cierre no ocultó la ventana"
timeout 60 "$zelvo" >>"$T/salida" 2>&1 || fallar "la tercera instancia no terminó con 0"
esperar hay_ventana || fallar "la tercera instancia no volvió a mostrar la ventana"
[ "$(lineas "segundo plano" "$T/avisos")" = 1 ] || fallar "el aviso de segundo plano se repitió"

# The window left on a workspace that is not shown: a start with the launcher's token (issued by the
# compositor) raises it; one without a token leaves the focus where the person put it.
swaymsg workspace 2 >/dev/null
esperar '! enfocada' || fallar "la ventana sigue enfocada en otro escritorio"
timeout 60 "$zelvo" >>"$T/salida" 2>&1 || fallar "el inicio sin ficha no terminó con 0"
# Nothing to wait for here: watched for two seconds, the focus stays away.
n=0
while [ "$n" -lt 20 ]; do
  enfocada && fallar "sin ficha el compositor no debía darle el foco"
  n=$((n + 1))
  sleep 0.1
done
t=$("$ficha" "$id") || fallar "el compositor no dio una ficha de activación"
XDG_ACTIVATION_TOKEN=$t timeout 60 "$zelvo" >>"$T/salida" 2>&1 || fallar "el inicio con ficha no terminó con 0"
esperar enfocada || fallar "la ficha no trajo la ventana al frente"

# Ctrl+Q in the focused window quits.
wtype -M ctrl -k q -m ctrl
esperar '! vivo "$pid"' 30 || fallar "Ctrl+Q no terminó el programa"
wait "$pid" || fallar "Ctrl+Q terminó con estado $?"
esperar sin_ventana || fallar "la ventana quedó tras salir"

"$testigo" --vigia "$T/vigia" &
pids="$pids $!"
esperar 'dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true' ||
  fallar "el vigía de la bandeja no tomó su nombre"
"$zelvo" >>"$T/salida" 2>&1 &
pid=$!
pids="$pids $pid"
esperar hay_ventana || fallar "con bandeja no apareció la ventana"
esperar 'grep -q "^item|org.kde.StatusNotifierItem-$pid-" "$T/vigia"' 30 || fallar "el elemento no se registró en la bandeja"
item=$(sed -n 's/^item|//p' "$T/vigia" | tail -n 1)
swaymsg "[app_id=\"$id\"] kill" >/dev/null
esperar sin_ventana || fallar "con bandeja cerrar no ocultó la ventana"
dbus-send --session --print-reply --dest="$item" /StatusNotifierItem org.kde.StatusNotifierItem.Activate \
  int32:0 int32:0 >/dev/null || fallar "el elemento no respondió a Activate"
esperar hay_ventana || fallar "activar el elemento no mostró la ventana"
esperar enfocada || fallar "la ventana traída desde la bandeja no tiene el foco"
wtype -M ctrl -k q -m ctrl
esperar '! vivo "$pid"' 30 || fallar "Ctrl+Q no terminó el programa con bandeja"
# Checked last, long after the close: a notice sent then has long arrived.
[ "$(lineas "segundo plano" "$T/avisos")" = 1 ] || fallar "con bandeja el cierre se anunció"
echo correcto

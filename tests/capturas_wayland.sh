#!/usr/bin/env bash
# Pictures of the client as a native Wayland client under a headless sway (no X server): the sign-in
# screen and the home screen, light and dark, and the home screen narrow, after a password sign-in
# against the local service with demo data. Images go to $1 (default build/capturas).
set -euo pipefail
cd "$(dirname "$0")/.."
salida=$(realpath -m "${1:-build/capturas}")
compilacion=${ZELVO_BUILD_DIR:-build/dev}
mkdir -p "$salida"
for t in tests/update/zelvo_prueba_100 servicio/zelvo-servicio; do
  [ -x "$compilacion/$t" ] || { cmake --preset dev >/dev/null && cmake --build --preset dev; }
done
export ZELVO_SALIDA="$salida" ZELVO_CLIENTE="$PWD/$compilacion/tests/update/zelvo_prueba_100"
export ZELVO_SERVICIO="$PWD/$compilacion/servicio/zelvo-servicio"
tests/host/con_wayland.sh bash -c '
  set -euo pipefail
  id=app.qn.zelvo.zelvo
  "$ZELVO_SERVICIO" --datos "$HOME/datos" --puerto 0 --demo >"$HOME/servicio.log" 2>&1 & s=$!
  wtype -s 3600000 & teclado=$!
  trap "kill $s $teclado 2>/dev/null || true" EXIT
  esperar() { local n=0; until eval "$1"; do n=$((n + 1)); [ $n -lt 600 ] || { echo "sin: $1" >&2; exit 1; }; sleep 0.1; done; }
  esperar "grep -q \"escuchando en\" \"\$HOME/servicio.log\""
  export ZELVO_PRUEBA_BASE=http://127.0.0.1:$(sed -n "s/.*escuchando en http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p" "$HOME/servicio.log")
  export ZELVO_PRUEBA_REGISTRO="$HOME/registro"
  ventana() { swaymsg -t get_tree | jq -e --arg id $id "any(.. | objects; .app_id? == \$id and .visible? == true)" >/dev/null; }
  # The window, then a moment for the card and the lights to settle.
  foto() { esperar ventana; sleep 3; grim "$ZELVO_SALIDA/$1"; }
  salir() { wtype -M ctrl -k q -m ctrl; wait $z || true; }

  QT_QUICK_CONTROLS_MATERIAL_THEME=Dark "$ZELVO_CLIENTE" & z=$!
  foto wayland_ingreso_oscuro.png; salir

  : >"$ZELVO_PRUEBA_REGISTRO"
  QT_QUICK_CONTROLS_MATERIAL_THEME=Light "$ZELVO_CLIENTE" & z=$!
  foto wayland_ingreso_claro.png
  wtype -k Tab -s 200 -k Tab -s 200 "ana@zelvo.test" -k Return -s 200 "ana-demo" -k Return
  esperar "grep -qx \"pantalla InicioPage\" \"\$ZELVO_PRUEBA_REGISTRO\""
  foto wayland_inicio_claro.png
  swaymsg "[app_id=\"$id\"] floating enable, resize set 600 720, move position 0 0" >/dev/null
  foto wayland_inicio_estrecho.png
  salir

  # The session is kept: the home screen shows at once.
  QT_QUICK_CONTROLS_MATERIAL_THEME=Dark "$ZELVO_CLIENTE" & z=$!
  foto wayland_inicio_oscuro.png; salir
'
ls -1 "$salida"/wayland_*.png

#!/bin/sh
# The real program on a throwaway display (run through con_escritorio.sh): its window carries the
# brand icon (_NET_WM_ICON), its desktop entry names an icon installed at every size launchers ask
# for, and a second start is handed to the running one through the single-instance socket.
set -eu
zelvo=$1
salida="$HOME/salida"
"$zelvo" >"$salida" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
fallar() {
  echo "FALLO: $*"
  cat "$salida"
  exit 1
}

# The main window: WM_CLASS ("zelvo" "Zelvo"), up to 60 s on a busy machine.
ventana=""
n=0
while [ -z "$ventana" ]; do
  kill -0 "$pid" 2>/dev/null || fallar "zelvo terminó antes de mostrar su ventana"
  ventana=$(xwininfo -root -tree | awk '/\("zelvo" "Zelvo"\)/ { print $1; exit }')
  n=$((n + 1))
  [ "$n" -lt 600 ] || fallar "no apareció la ventana"
  [ -n "$ventana" ] || sleep 0.1
done

# -len: by default xprop cuts the property short, before the larger images.
icono=$(xprop -id "$ventana" -len 100000000 _NET_WM_ICON | grep "Icon (" || true)
for lado in 16 22 24 32 48 64 128 256; do
  echo "$icono" | grep -q "Icon ($lado x $lado)" || fallar "_NET_WM_ICON sin el icono de $lado px"
done

entrada="$XDG_DATA_HOME/applications/app.qn.zelvo.zelvo.desktop"
[ "$(grep -c '^Exec=' "$entrada")" = 1 ] || fallar "Exec= no aparece una sola vez"
grep -qx 'Icon=app.qn.zelvo.zelvo' "$entrada" || fallar "la entrada no nombra el icono instalado"
for lado in 16 22 24 32 48 64 128 256; do
  png="$XDG_DATA_HOME/icons/hicolor/${lado}x${lado}/apps/app.qn.zelvo.zelvo.png"
  [ -s "$png" ] || fallar "falta $png"
done

# The socket lives in the private runtime folder, and a second start hands over and ends.
[ -S "$XDG_RUNTIME_DIR/app.qn.zelvo.zelvo-$(id -u).sock" ] || fallar "no hay socket en la carpeta privada"
timeout 60 "$zelvo" >>"$salida" 2>&1 || fallar "la segunda instancia no terminó con 0"
kill -0 "$pid" 2>/dev/null || fallar "la primera instancia terminó"
echo "correcto"

#!/usr/bin/env bash
# Screenshots of the file-manager integration: Nautilus and Dolphin showing a sync folder with both
# emblems (one file uploading, the others uploaded) and the "Zelvo" submenu open. Each runs under
# Xvfb with a session bus of its own. Nautilus loads modules only from its system folder, so its
# picture is taken only when scripts/instalar_finder.sh could install the module (as root).
# Usage: tests/capturas_finder.sh [output folder, default build/capturas]
set -euo pipefail
cd "$(dirname "$0")/.."
salida=$(realpath -m "${1:-build/capturas}")
compilacion=${ZELVO_BUILD_DIR:-build/dev}
mkdir -p "$salida"
raiz_repo=$PWD

escena=$(mktemp -d)
trap 'rm -rf "$escena"' EXIT
hogar="$escena/hogar"
mkdir -p "$hogar/Zelvo/Fotos" "$hogar/.local/share/app.qn.zelvo" "$hogar/.config"
for f in informe.pdf notas.txt presupuesto.ods video.mp4 Fotos/playa.jpg; do echo x >"$hogar/Zelvo/$f"; done
printf '{"raiz":"%s","subidos":["informe.pdf","notas.txt","presupuesto.ods","Fotos/playa.jpg"],"subiendo":["video.mp4"]}' \
  "$hogar/Zelvo" >"$hogar/.local/share/app.qn.zelvo/finder.json"
export HOME="$hogar" XDG_DATA_HOME="$hogar/.local/share" XDG_CONFIG_HOME="$hogar/.config" LANG=C.UTF-8
export ZELVO_SALIDA="$salida" ZELVO_CARPETA="$hogar/Zelvo"

espera_ventana='for i in $(seq 90); do w=$(xdotool search --onlyvisible --class "$1" 2>/dev/null | head -1); [ -n "$w" ] && break; sleep 1; done; echo "$w"'

if [ "$(id -u)" -eq 0 ] && [ -f "$compilacion/finder/libzelvo-nautilus.so" ]; then
  "$raiz_repo/scripts/instalar_finder.sh" "$compilacion" /nonexistent >/dev/null
  GSK_RENDERER=cairo GIO_USE_VFS=local dbus-run-session -- xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
    ventana() { '"$espera_ventana"'; }
    nautilus --new-window "$ZELVO_CARPETA" >/dev/null 2>&1 &
    w=$(ventana nautilus); sleep 6
    xdotool windowsize "$w" 1000 650; xdotool windowmove "$w" 0 0; sleep 3
    import -window root "$ZELVO_SALIDA/finder_nautilus.png"
    # The context menu of the file that uploads, then its "Zelvo" submenu.
    xdotool mousemove 350 268 click 3; sleep 3
    xdotool mousemove 387 617 click 1; sleep 3
    import -window root "$ZELVO_SALIDA/finder_nautilus_menu.png"
    nautilus -q || true' >/dev/null 2>&1
else
  echo "Sin captura de Nautilus: el módulo se instala como administrador (scripts/instalar_finder.sh)." >&2
fi

dolphin_build=${ZELVO_DOLPHIN_BUILD:-build/dolphin}
if command -v dolphin >/dev/null && [ -f "$dolphin_build/zelvo_dolphin_insignias.so" ]; then
  # Dolphin finds the plugins through QT_PLUGIN_PATH, per user, without installing them.
  mkdir -p "$escena/plugins/kf5/overlayicon" "$escena/plugins/kf5/kfileitemaction"
  cp "$dolphin_build/zelvo_dolphin_insignias.so" "$escena/plugins/kf5/overlayicon/"
  cp "$dolphin_build/zelvo_dolphin_menu.so" "$escena/plugins/kf5/kfileitemaction/"
  mkdir -p "$hogar/.local/share/icons/hicolor/scalable/emblems"
  cp finder/emblemas/*.svg "$hogar/.local/share/icons/hicolor/scalable/emblems/"
  QT_PLUGIN_PATH="$escena/plugins" QT_QPA_PLATFORM=xcb dbus-run-session -- xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
    ventana() { '"$espera_ventana"'; }
    dolphin --new-window "$ZELVO_CARPETA" >/dev/null 2>&1 &
    w=$(ventana dolphin); sleep 8
    xdotool windowsize "$w" 1000 650; xdotool windowmove "$w" 0 0; sleep 4
    import -window root "$ZELVO_SALIDA/finder_dolphin.png"
    # The context menu of notas.txt, then its "Zelvo" submenu.
    xdotool mousemove 560 150 click 3; sleep 3
    xdotool mousemove 600 393; sleep 1; xdotool mousemove 606 393 click 1; sleep 3
    import -window root "$ZELVO_SALIDA/finder_dolphin_menu.png"' >/dev/null 2>&1
else
  echo "Sin captura de Dolphin: falta dolphin o scripts/probar_dolphin.sh no se ha ejecutado." >&2
fi

#!/usr/bin/env bash
# Screenshots of the file-manager integration: Nautilus and Dolphin showing a sync folder with both
# emblems (one file uploading, the others uploaded) and the "Zelvo" submenu open. Each runs under
# Xvfb with a session bus of its own. Nautilus loads modules only from its system folder: this run lays a
# folder of its own over that one in a private mount namespace, so nothing is installed anywhere.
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

nautilus_destino=$(pkg-config --variable=extensiondir libnautilus-extension-4 2>/dev/null ||
  echo /usr/lib/x86_64-linux-gnu/nautilus/extensions-4)
if ! command -v nautilus >/dev/null; then
  echo "Sin captura de Nautilus: falta nautilus." >&2
elif [ ! -f "$compilacion/finder/libzelvo-nautilus.so" ] || [ ! -d "$nautilus_destino" ]; then
  echo "Sin captura de Nautilus: falta el módulo compilado o la carpeta de extensiones de Nautilus." >&2
else
  # Nothing goes into the system's folders: the emblems go into the scene's home, and the module into a
  # folder of the scene that a mount namespace of this run alone lays over Nautilus's own (the one place
  # it loads modules from).
  mkdir -p "$escena/extensiones" "$hogar/.local/share/icons/hicolor/scalable/emblems"
  cp "$compilacion/finder/libzelvo-nautilus.so" "$escena/extensiones/"
  cp finder/emblemas/*.svg "$hogar/.local/share/icons/hicolor/scalable/emblems/"
  aislar=(unshare -m)
  [ "$(id -u)" -eq 0 ] || aislar=(unshare -rm)
  ZELVO_EXTENSIONES="$escena/extensiones" ZELVO_DESTINO="$nautilus_destino" GSK_RENDERER=cairo GIO_USE_VFS=local \
  "${aislar[@]}" bash -c 'mount --make-rprivate / && mount --bind "$ZELVO_EXTENSIONES" "$ZELVO_DESTINO" &&
    exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" bash -c "$0"' '

    ventana() { '"$espera_ventana"'; }
    nautilus --new-window "$ZELVO_CARPETA" >/dev/null 2>&1 &
    w=$(ventana nautilus); sleep 6
    xdotool windowsize "$w" 1000 650; xdotool windowmove "$w" 0 0; sleep 3
    import -window root "$ZELVO_SALIDA/finder_nautilus.png"
    # The context menu of the file that uploads, then its "Zelvo" submenu.
    xdotool mousemove 350 268 click 3; sleep 3
    xdotool mousemove 387 617 click 1; sleep 3
    import -window root "$ZELVO_SALIDA/finder_nautilus_menu.png"
    nautilus -q || true' >/dev/null 2>&1 || echo "Sin captura de Nautilus: no se pudo aislar su carpeta de módulos (unshare)." >&2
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

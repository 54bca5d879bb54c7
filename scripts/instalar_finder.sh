#!/usr/bin/env bash
# Installs the file-manager integration from a build: the two emblems into the icon theme (per user, or
# for everyone as root), the Dolphin plugins and service menu where they were built, and the Nautilus
# module, which Nautilus loads only from its system folder and therefore needs root.
# Usage: scripts/instalar_finder.sh [build folder, default build/dev] [Dolphin build folder, default build/dolphin]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build/dev}"
build_dolphin="${2:-$raiz/build/dolphin}"

if [ "$(id -u)" -eq 0 ]; then
  datos=/usr/share
else
  datos="${XDG_DATA_HOME:-$HOME/.local/share}"
fi

# Emblems: every file manager that shows emblems finds them by name in the icon theme.
emblemas="$datos/icons/hicolor/scalable/emblems"
install -d "$emblemas"
install -m 644 "$raiz/finder/emblemas/emblem-zelvo-ok.svg" "$raiz/finder/emblemas/emblem-zelvo-sync.svg" "$emblemas/"
if [ -f "$datos/icons/hicolor/index.theme" ] && command -v gtk-update-icon-cache >/dev/null; then
  gtk-update-icon-cache -q -f -t "$datos/icons/hicolor" || true
fi
echo "Emblemas instalados en $emblemas"

# Nautilus module.
modulo="$build/finder/libzelvo-nautilus.so"
if [ -f "$modulo" ]; then
  destino="$(pkg-config --variable=extensiondir libnautilus-extension-4 2>/dev/null ||
             echo /usr/lib/x86_64-linux-gnu/nautilus/extensions-4)"
  if [ "$(id -u)" -eq 0 ]; then
    install -d "$destino"
    install -m 644 "$modulo" "$destino/"
    echo "Módulo de Nautilus instalado en $destino (se carga al reiniciar Nautilus: nautilus -q)"
  else
    echo "El módulo de Nautilus se instala como administrador:"
    echo "  sudo install -m 644 '$modulo' '$destino/' && nautilus -q"
  fi
fi

# Dolphin: the overlay and menu plugins load from Qt 5's plugin folders; per user that needs
# QT_PLUGIN_PATH to name the folder (set in the session, e.g. ~/.config/plasma-workspace/env/).
if [ -d "$build_dolphin" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    plugins="$(qtpaths --plugin-dir 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt5/plugins)"
  else
    plugins="$HOME/.local/lib/qt5/plugins"
  fi
  for p in overlayicon/zelvo_dolphin_insignias.so kfileitemaction/zelvo_dolphin_menu.so; do
    if [ -f "$build_dolphin/$(basename "$p")" ]; then
      install -d "$plugins/kf5/$(dirname "$p")"
      install -m 644 "$build_dolphin/$(basename "$p")" "$plugins/kf5/$p"
    fi
  done
  echo "Complementos de Dolphin instalados en $plugins/kf5"
  [ "$(id -u)" -eq 0 ] || echo "  Dolphin los carga con QT_PLUGIN_PATH=$plugins en la sesión."
fi

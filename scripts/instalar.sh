#!/usr/bin/env bash
# Installs the client for this person, without root: the tree ~/.local/opt/zelvo/Zelvo (from which the
# client updates itself), the desktop entry with the zelvo:// handler, and the icon (the same entry the
# client writes again at each start). It uses the
# system's Qt and libraries that scripts/instalar_paquetes.sh installs.
# Usage: scripts/instalar.sh [CARPETA_DE_COMPILACION | EJECUTABLE [NUMERO]]
#        Without a build folder the release preset is built; CI passes its own build folder, where only
#        the build-number source is compiled again, or an executable already built.
#        ZELVO_INSTALAR_FINDER=0 leaves the file-manager integration out (the update tests install into
#        a throwaway home and must not touch the system's icon theme when run as root).
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
COMPILACION=${1:-}
NUMERO=${2:-$(sed -n 's/^set(ZELVO_BUILD_NUMBER "\([0-9]*\)".*/\1/p' "$RAIZ/CMakeLists.txt")}
DESTINO=${XDG_DATA_HOME:-$HOME/.local/share}
ARBOL=$HOME/.local/opt/zelvo/Zelvo

TRABAJO=$(mktemp -d)
trap 'rm -rf "$TRABAJO"' EXIT
"$RAIZ/scripts/empaquetar.sh" "$NUMERO" "$TRABAJO/Zelvo.tar" $COMPILACION
mkdir -p "$(dirname "$ARBOL")"
tar -C "$TRABAJO" -xf "$TRABAJO/Zelvo.tar"
# The old tree is removed whole: it may hold only what an install puts there. Anything else, such as a
# sync folder chosen inside it, stops the installation before a thing is touched.
if [ -d "$ARBOL" ] && [ ! -L "$ARBOL" ]; then
  AJENO=$(cd "$ARBOL" && find . -mindepth 1 ! -path ./bin ! -path ./bin/zelvo ! -path ./share \
    ! -path ./share/zelvo ! \( -path './share/zelvo/*' ! -path './share/zelvo/*/*' -type f \) -print -quit)
  if [ -n "$AJENO" ]; then
    echo "No se instala: $ARBOL guarda algo que no es de Zelvo (${AJENO#./}). Si es su carpeta Zelvo," \
      "cámbiela de lugar desde Zelvo y vuelva a instalar." >&2
    exit 1
  fi
fi
# Swapped whole, so a running client never sees half a tree.
rm -rf "$ARBOL.nueva"
cp -a "$TRABAJO/Zelvo" "$ARBOL.nueva"
if [ -e "$ARBOL" ]; then mv "$ARBOL" "$ARBOL.vieja"; fi
mv "$ARBOL.nueva" "$ARBOL"
rm -rf "$ARBOL.vieja"

install -D -m 0644 "$RAIZ/app/assets/marca.png" "$DESTINO/icons/hicolor/256x256/apps/app.qn.zelvo.zelvo.png"
# The file-manager emblems go into the same icon theme in the same step; the Nautilus module is built
# here and installed when run as root (otherwise the script prints the one root command it needs).
if [ "${ZELVO_INSTALAR_FINDER:-1}" != 0 ]; then
  COMPILACION_FINDER=${COMPILACION:-$RAIZ/build/release}
  [ -d "$COMPILACION_FINDER" ] || COMPILACION_FINDER=$RAIZ/build/release
  cmake --build "$COMPILACION_FINDER" --target zelvo-nautilus >/dev/null 2>&1 || true
  "$RAIZ/scripts/instalar_finder.sh" "$COMPILACION_FINDER"
fi
mkdir -p "$DESTINO/applications"
cat > "$DESTINO/applications/app.qn.zelvo.zelvo.desktop" <<FIN
[Desktop Entry]
Type=Application
Name=Zelvo
Comment=Sus archivos en la nube de Zelvo
Exec="$ARBOL/bin/zelvo" %u
Icon=app.qn.zelvo.zelvo
Terminal=false
Categories=Network;FileTransfer;
MimeType=x-scheme-handler/zelvo;
StartupWMClass=zelvo
FIN
command -v update-desktop-database >/dev/null && update-desktop-database "$DESTINO/applications" || true
command -v xdg-mime >/dev/null && xdg-mime default app.qn.zelvo.zelvo.desktop x-scheme-handler/zelvo || true
echo "Zelvo instalado en $ARBOL"

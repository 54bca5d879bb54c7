#!/bin/sh
# The desktop tests once more as an ordinary user (through como_usuario.sh): closing, the notice and
# Ctrl+Q on X11, the program's icons and single instance, the tray's item, the real Secret Service, and
# the program as a Wayland client. Usage: escritorio_usuario.sh BUILD_FOLDER
set -eu
d=$(cd "$(dirname "$0")" && pwd)
b=$1
estado=0
probar() {
  echo "== $*"
  "$d/como_usuario.sh" "$@" || { estado=1; echo "FALLO como usuario: $*"; }
}
probar sh -c '[ "$(id -u)" != 0 ] && ! test -w /etc/passwd' # not root, with no root powers
probar "$d/con_escritorio.sh" "$b/tests/host/tst_escritorio_linux"
probar "$d/con_escritorio.sh" "$d/tst_programa_linux.sh" "$b/host/zelvo"
probar "$d/con_escritorio.sh" "$b/tests/host/tst_bandeja_sni"
probar "$d/con_llavero.sh" env QT_QPA_PLATFORM=offscreen "$b/tests/host/tst_almacen_keychain"
probar "$d/con_wayland.sh" "$d/tst_programa_wayland.sh" "$b/tests/update/zelvo_prueba_100" \
  "$b/servicio/zelvo-servicio" "$b/tests/host/testigo_avisos" "$b/tests/host/ficha_wayland"
exit $estado

#!/bin/sh
# The tests where being root changes what happens, once more as an ordinary user (through
# como_usuario.sh): the desktop tests (closing, the notice and Ctrl+Q on X11, the program's icons and
# single instance, the tray's item, the real Secret Service, the program as a Wayland client), the
# synchronizer's end-to-end tests and its scan of unreadable folders, and the update from end to end
# (installed into the user's ~/.local/opt, updated, and the way back).
# Usage: pruebas_usuario.sh SOURCE_FOLDER BUILD_FOLDER
set -eu
r=$(cd "$1" && pwd) b=$(cd "$2" && pwd)
d=$r/tests/host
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
# The real browser keeps its sandbox for an ordinary user.
if command -v chromium >/dev/null; then
  probar "$d/con_escritorio.sh" sh -c 'printf prueba | gnome-keyring-daemon --unlock --components=secrets >/dev/null &&
    exec "$@"' sh python3 "$d/tst_navegador_chromium.py" "$b/tests/update/zelvo_prueba_100" "$b/servicio/zelvo-servicio"
fi
for t in tst_pase tst_diario tst_recorrido; do
  probar "$d/con_llavero.sh" env QT_QPA_PLATFORM=offscreen "$b/tests/sync/$t"
done
# Its working folder is the user's own, removed by the user when the test ends.
probar sh -c 'w=$(mktemp -d) && trap "rm -rf \"\$w\"" EXIT && QT_QPA_PLATFORM=offscreen "$0/tests/update/e2e_actualizacion.sh" \
  "$1/tests/update/zelvo_prueba_100" "$1/tests/update/zelvo_prueba_101" "$1/servicio/zelvo-servicio" "$w/e2e"' "$r" "$b"
exit $estado

#!/bin/sh
# Runs a command as an ordinary user, the way a person runs the client. Run by root, it creates a user
# of its own for this run (no home, no login), hands the command over to it and removes it afterwards;
# run by anyone else, it runs the command as that user. The command makes its own throwaway home and
# session bus (con_escritorio.sh, con_wayland.sh, con_llavero.sh).
# Usage: como_usuario.sh COMMAND...
set -eu
if [ "$(id -u)" != 0 ]; then
  exec "$@"
fi
usuario="zelvo-prueba-$$"
creado=0
acl=$(mktemp -d)
quitar() {
  # Each folder opened gets back the access list it had.
  for f in "$acl"/*; do [ ! -f "$f" ] || setfacl --restore="$f" 2>/dev/null || true; done
  rm -rf "$acl"
  [ "$creado" = 0 ] && return 0
  # What a test that failed half-way left in the shared temporary folders goes with the user.
  for t in "${TMPDIR:-/tmp}" /tmp /var/tmp; do
    find "$t" -mindepth 1 -maxdepth 1 -user "$usuario" -exec rm -rf {} + 2>/dev/null || true
  done
  userdel "$usuario" 2>/dev/null || true
}
trap quitar EXIT
trap 'exit 129' HUP INT TERM
# Another run may hold the user database's lock for a moment.
n=0
until id "$usuario" >/dev/null 2>&1 ||
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$usuario" 2>/dev/null; do
  n=$((n + 1))
  [ "$n" -lt 100 ] || { echo "no se pudo crear el usuario $usuario" >&2; exit 1; }
  sleep 0.1
done
creado=1
como="setpriv --reuid=$usuario --regid=$usuario --init-groups"
for a in "$@"; do
  case "$a" in
  /*)
    [ -e "$a" ] || continue
    if [ -d "$a" ]; then c=$a; else c=$(dirname "$a"); fi
    while [ "$c" != / ]; do
      if ! $como test -x "$c" 2>/dev/null; then
        n=$(ls "$acl" | wc -l)
        getfacl --absolute-names "$c" >"$acl/$n" 2>/dev/null &&
          setfacl -m "u:$usuario:x" "$c" || { echo "no se pudo abrir $c a $usuario" >&2; exit 1; }
      fi
      c=$(dirname "$c")
    done
    [ -d "$a" ] || $como test -r "$a" || { echo "$usuario no puede leer $a" >&2; exit 1; }
    ;;
  esac
done
estado=0
# shellcheck disable=SC2086
$como env -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS HOME=/nonexistent "$@" || estado=$?
exit $estado

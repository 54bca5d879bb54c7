#!/usr/bin/env bash
# Makes the update image of the Linux client: a tar archive of the install tree "Zelvo/" (bin/zelvo and
# share/zelvo/identidad) for a given build number. The build number lives alone in one generated
# source, so building another number in an existing build folder is one small compile and a relink.
# Usage: scripts/empaquetar.sh NUMERO SALIDA.tar [CARPETA_DE_COMPILACION | EJECUTABLE]
#        (without a build folder the release preset is configured and built in build/release; an
#        executable is packed as it is, with the build number it was linked with)
# Publish it with: zelvo-servicio --datos D --publicar SALIDA.tar --compilacion NUMERO --version V \
#                  --plataforma linux-$(uname -m | sed 's/aarch64/arm64/')
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "uso: $0 NUMERO SALIDA.tar [CARPETA_DE_COMPILACION]" >&2; exit 2; }
NUMERO=$1
SALIDA=$2
COMPILACION=${3:-}
case "$NUMERO" in '' | *[!0-9]*) echo "el número de compilación debe ser un entero" >&2; exit 2 ;; esac

if [ -f "$COMPILACION" ]; then
  EJECUTABLE=$COMPILACION
else
  if [ -z "$COMPILACION" ]; then
    (cd "$RAIZ" && cmake --preset release -DZELVO_BUILD_NUMBER="$NUMERO" >/dev/null)
    COMPILACION=$RAIZ/build/release
  else
    cmake -S "$RAIZ" -B "$COMPILACION" -DZELVO_BUILD_NUMBER="$NUMERO" >/dev/null
  fi
  cmake --build "$COMPILACION" --target zelvo >/dev/null
  EJECUTABLE=$COMPILACION/host/zelvo
fi

TRABAJO=$(mktemp -d)
trap 'rm -rf "$TRABAJO"' EXIT
install -D -m 0755 "$EJECUTABLE" "$TRABAJO/Zelvo/bin/zelvo"
install -d -m 0755 "$TRABAJO/Zelvo/share/zelvo"
printf 'app.qn.zelvo.zelvo\n' > "$TRABAJO/Zelvo/share/zelvo/identidad"
chmod 0644 "$TRABAJO/Zelvo/share/zelvo/identidad"
install -D -m 0644 "$RAIZ/app/assets/marca.png" "$TRABAJO/Zelvo/share/zelvo/marca.png"
# Plain names, no owners: the client checks every entry before the install script extracts it.
tar -C "$TRABAJO" --format=ustar --owner=0 --group=0 --numeric-owner -cf "$SALIDA.tmp" Zelvo
mv "$SALIDA.tmp" "$SALIDA"

#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Zelvo needs.
# Non-interactive and idempotent: when everything is present it only checks and returns.
set -euo pipefail

PAQUETES=(
  qt6-base-dev qt6-declarative-dev qt6-svg-dev qt6-image-formats-plugins
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-dialogs
  qml6-module-qt-labs-folderlistmodel qml6-module-qt-labs-platform qml6-module-qttest
  qcoro-qt6-dev qtkeychain-qt6-dev libsodium-dev libssl-dev libcpp-httplib-dev nlohmann-json3-dev
  libsqlite3-dev libgl1-mesa-dri xvfb xauth dbus gnome-keyring cmake ninja-build g++ pkg-config
  curl xdg-utils
  # A tray host, xprop and xdotool for the desktop tests and the screen benchmark under Xvfb.
  trayer x11-utils xdotool
  # File-manager integration: the Nautilus module's headers; clang's libFuzzer with ASan and UBSan for
  # the fuzzing harnesses.
  libnautilus-extension-dev clang libclang-rt-14-dev
  # The client as a native Wayland client under a headless compositor: Qt's Wayland platform, sway, its
  # pictures (grim) and keyboard (wtype), jq for the compositor's tree, and what the token helper builds
  # with.
  qt6-wayland sway grim wtype jq libwayland-dev libwayland-bin wayland-protocols
  # The tests as an ordinary user open a checkout in a private folder to that user alone (setfacl).
  acl
  # The updater's redirect test makes a throwaway TLS certificate for a loopback server.
  openssl
  # The service's reverse-proxy test runs nginx on a port and prefix of its own (never the system's
  # nginx); installed below so that its packaged service never starts.
  nginx-light
  # A notification server under Xvfb, for the pictures of the synchronizer's notices.
  dunst
  # The browser sign-in end to end in a real browser, headless, driven over its DevTools pipe.
  chromium
  # The resting and first-frame benchmarks: the window's close request (ctypes) and the service's data.
  python3
)

faltan=()
for p in "${PAQUETES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    faltan+=("$p")
  fi
done
[ ${#faltan[@]} -eq 0 ] && exit 0

echo "Instalando: ${faltan[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q

resto=()
conNginx=0
for p in "${faltan[@]}"; do
  if [ "$p" = nginx-light ]; then conNginx=1; else resto+=("$p"); fi
done
[ ${#resto[@]} -eq 0 ] || $SUDO apt-get install -y -q --no-install-recommends "${resto[@]}"

if [ "$conNginx" -eq 1 ]; then
  # The package starts nginx on port 80 and enables it at boot. invoke-rc.d asks policy-rc.d first, with
  # systemd or without it, so one that refuses everything stands for this install alone; any policy the
  # machine had is put back afterwards.
  politica=/usr/sbin/policy-rc.d
  apartada=""
  nginxAntes=0
  dpkg-query -W -f='${Status}' nginx 2>/dev/null | grep -q 'install ok installed' && nginxAntes=1
  if [ -e "$politica" ]; then
    apartada="$(mktemp)"
    $SUDO cp -p "$politica" "$apartada"
  fi
  devolver() {
    if [ -n "$apartada" ]; then $SUDO mv -f "$apartada" "$politica"; else $SUDO rm -f "$politica"; fi
  }
  trap devolver EXIT
  printf '#!/bin/sh\n# Set by instalar_paquetes.sh while nginx-light installs: no service starts.\nexit 101\n' |
    $SUDO tee "$politica" >/dev/null
  $SUDO chmod 755 "$politica"
  $SUDO apt-get install -y -q --no-install-recommends nginx-light
  devolver
  trap - EXIT
  # A machine that had no nginx before does not start one at boot either.
  if [ "$nginxAntes" -eq 0 ]; then
    if command -v systemctl >/dev/null; then $SUDO systemctl disable --quiet nginx.service 2>/dev/null || true; fi
    $SUDO update-rc.d nginx disable >/dev/null 2>&1 || true
  fi
fi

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
  # The updater's redirect test makes a throwaway TLS certificate for a loopback server.
  openssl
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
$SUDO apt-get install -y -q --no-install-recommends "${faltan[@]}"

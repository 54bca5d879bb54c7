#!/bin/sh
# Runs a command under a throwaway headless Wayland compositor (sway, with no X server anywhere) and a
# throwaway session bus with an unlocked Secret Service and throwaway home folders. The command sees a
# Wayland session: WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland, SWAYSOCK for swaymsg, and no DISPLAY.
# sway refuses to start as root: run by root, the compositor runs as nobody in a runtime folder of its
# own, which the command reaches by the socket's full path.
set -eu
tmp=$(mktemp -d)
sway=""
terminar() {
  [ -z "$sway" ] || { kill "$sway" 2>/dev/null; wait "$sway" 2>/dev/null || true; }
  rm -rf "$tmp"
}
trap terminar EXIT
trap 'exit 129' HUP INT TERM
chmod 755 "$tmp"
comp="$tmp/compositor"
mkdir -m 700 "$comp"
cat >"$tmp/sway.conf" <<'FIN'
xwayland disable
output HEADLESS-1 resolution 1280x800
# A window that asks with a valid token gets the focus, as on a stock desktop.
focus_on_window_activation focus
FIN
chmod 644 "$tmp/sway.conf"
como=""
if [ "$(id -u)" = 0 ]; then
  chown nobody:nogroup "$comp"
  como="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi
# shellcheck disable=SC2086
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$comp" XDG_RUNTIME_DIR="$comp" WLR_BACKENDS=headless \
  WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 $como sway -c "$tmp/sway.conf" >"$tmp/sway.log" 2>&1 &
sway=$!
# Both sockets, up to 60 s on a busy machine.
n=0
while [ ! -S "$comp/wayland-1" ] || [ -z "$(ls "$comp" | grep '^sway-ipc\..*\.sock$' || true)" ]; do
  if ! kill -0 "$sway" 2>/dev/null; then
    cat "$tmp/sway.log" >&2
    echo "sway no arrancó" >&2
    exit 1
  fi
  n=$((n + 1))
  [ "$n" -lt 600 ] || { echo "sway no abrió sus sockets" >&2; exit 1; }
  sleep 0.1
done
export WAYLAND_DISPLAY="$comp/wayland-1" SWAYSOCK="$comp/$(ls "$comp" | grep '^sway-ipc\..*\.sock$' | head -n 1)"
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway
unset DISPLAY QT_QPA_PLATFORM
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/home/.local/share"
export XDG_CONFIG_HOME="$tmp/home/.config" XDG_CACHE_HOME="$tmp/home/.cache"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
estado=0
dbus-run-session -- sh -c 'printf prueba | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "$@"' \
  sh "$@" || estado=$?
exit $estado

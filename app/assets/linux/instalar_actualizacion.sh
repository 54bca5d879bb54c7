# Replaces the install tree with the one in a downloaded archive once the client has ended, and starts
# the client again. $1 client pid, $2 archive, $3 install tree, $4 folder of the archive, $5 "--oculta"
# or "", $6 seconds the new client has to show its first screen (60 when absent).
while kill -0 "$1" 2>/dev/null; do sleep 0.3; done
M="$4/m"; N="$3.nueva"; V="$3.vieja"
# An earlier run that failed after moving the tree aside left it only as ".vieja": put it back first.
[ -e "$3" ] || [ ! -d "$V" ] || mv "$V" "$3"
rm -rf "$N" "$V" "$V.borrar"
(
  set -e
  rm -rf "$M"
  mkdir -p "$M"
  # The image must be a file of its own: tar would wait for ever on a pipe put in its place.
  [ -f "$2" ]
  [ ! -L "$2" ]
  # Names exactly as stored: tar itself would strip a leading "/" and go on.
  if tar -t -P -f "$2" | grep -q -e '^/' -e '^\.\.$' -e '^\.\./' -e '/\.\./' -e '/\.\.$'; then false; fi
  tar -x -f "$2" -C "$M" --no-same-owner
  R=$(realpath "$M")
  # Checked before the download was offered; checked again on what really landed. Only files, folders
  # and links may stay: a pipe or a device would be copied into the tree and block whoever opens it.
  find "$M" ! -type f ! -type d ! -type l -exec false {} +
  find "$M" -type l | while IFS= read -r l; do
    case "$(realpath -m "$l")" in "$R"/Zelvo | "$R"/Zelvo/*) ;; *) exit 1 ;; esac
  done
  # One test per line: "set -e" does not stop inside an "&&" list.
  [ ! -L "$M/Zelvo" ]
  [ -d "$M/Zelvo" ]
  [ "$(cat "$M/Zelvo/share/zelvo/identidad")" = app.qn.zelvo.zelvo ]
  [ -f "$M/Zelvo/bin/zelvo" ]
  [ -x "$M/Zelvo/bin/zelvo" ]
  cp -a "$M/Zelvo" "$N"
  # The old tree goes aside and is removed whole: it may hold only what an install puts there. Anything
  # else (a sync folder chosen inside it) stops the swap.
  if [ -n "$(cd "$3" && find . -mindepth 1 ! -path ./bin ! -path ./bin/zelvo ! -path ./share \
    ! -path ./share/zelvo ! \( -path './share/zelvo/*' ! -path './share/zelvo/*/*' -type f \) -print -quit)" ]
  then false; fi
  mv "$3" "$V"
  mv "$N" "$3" || { mv "$V" "$3"; false; }
)
[ -d "$3" ] || mv "$V" "$3"
# Without a tree at its place ".vieja" is the only copy left: keep it for the next attempt.
if [ -d "$3" ]; then rm -rf "$N"; fi
rm -rf "$4"
arrancar() {
  if [ -n "$5" ]; then setsid "$3/bin/zelvo" --oculta </dev/null >/dev/null 2>&1 &
  else setsid "$3/bin/zelvo" </dev/null >/dev/null 2>&1 & fi
  P=$!
}
arrancar "$@"
[ -d "$V" ] || exit 0
# A way back: the new client renames ".vieja" away once it shows its first screen. If it ends first, or
# gives no sign in time, the old tree goes back in place and the old client starts.
T=$(( ${6:-60} * 10 ))
while [ -d "$V" ] && [ "$T" -gt 0 ] && kill -0 "$P" 2>/dev/null; do sleep 0.1; T=$((T - 1)); done
[ -d "$V" ] || exit 0
kill "$P" 2>/dev/null || true
while kill -0 "$P" 2>/dev/null; do sleep 0.1; done
[ -d "$V" ] || { arrancar "$@"; exit 0; }
rm -rf "$N"
mv "$3" "$N" && mv "$V" "$3" && rm -rf "$N"
arrancar "$@"

# Replaces the application bundle with the one on a downloaded disk image once the client has ended,
# and starts the client again. $1 client pid, $2 disk image, $3 bundle, $4 folder of the image,
# $5 "--oculta" or "". The tools' paths are filled in by the client (@HDIUTIL@, ...).
while kill -0 "$1" 2>/dev/null; do sleep 0.3; done
M="$4/m"; N="$3.nueva"; V="$3.vieja"
# An earlier run that failed after moving the bundle aside left it only as ".vieja": put it back first.
[ -e "$3" ] || [ ! -d "$V" ] || mv "$V" "$3"
rm -rf "$N" "$V"
(
  set -e
  '@HDIUTIL@' attach -quiet -nobrowse -readonly -mountpoint "$M" "$2"
  '@CODESIGN@' --verify --deep --strict "$M/Zelvo.app"
  [ "$('@PLISTBUDDY@' -c 'Print CFBundleIdentifier' "$M/Zelvo.app/Contents/Info.plist")" = app.qn.zelvo.zelvo ]
  '@DITTO@' "$M/Zelvo.app" "$N"
  mv "$3" "$V"
  mv "$N" "$3" || { mv "$V" "$3"; false; }
)
'@HDIUTIL@' detach -quiet "$M" 2>/dev/null
[ -d "$3" ] || mv "$V" "$3"
# Without a bundle at its place ".vieja" is the only copy left: keep it for the next attempt.
if [ -d "$3" ]; then rm -rf "$N" "$V"; fi
rm -rf "$4"
if [ -n "$5" ]; then '@OPEN@' -g -j "$3" --args --oculta; else '@OPEN@' "$3"; fi

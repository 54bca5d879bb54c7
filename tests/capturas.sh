#!/usr/bin/env bash
# Screenshots of the client as a person sees it: the sign-in screen in light and dark, the home
# screen wide and narrow after a password sign-in against the local service with demo data, and the
# files screen: grid and list, light and dark, wide and narrow, inside a folder, the NAS, no results and
# a listing that failed; an item's actions sheet and dialogs; the sync chip and panel.
# Needs xdotool and imagemagick (installed here when missing). Images go to $1 (default build/capturas).
set -euo pipefail
cd "$(dirname "$0")/.."
export ZELVO_RAIZ=$PWD
salida=$(realpath -m "${1:-build/capturas}")
compilacion=${ZELVO_BUILD_DIR:-build/dev}
mkdir -p "$salida"
for p in xdotool imagemagick; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive ${SUDO:-$( [ "$(id -u)" -eq 0 ] || echo sudo)} apt-get install -y -q --no-install-recommends "$p"
done
[ -x "$compilacion/host/zelvo" ] || { cmake --preset dev >/dev/null && cmake --build --preset dev; }

datos=$(mktemp -d)
# A runtime folder of their own for the programs below, as a desktop session gives one.
export XDG_RUNTIME_DIR="$datos/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The service's fault control, for the picture of a failed listing.
ZELVO_SECRETO=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
export ZELVO_SECRETO
trap 'kill ${SERVICIO_PID:-} 2>/dev/null || true; rm -rf "$datos"' EXIT
. scripts/servicio_local.sh
iniciar_servicio "$compilacion/servicio/zelvo-servicio" 127.0.0.1 8470 --datos "$datos" --demo \
  --control-secreto "$ZELVO_SECRETO" \
  >"$datos/servicio.log" || exit 1

# An empty folder of ana's, for the picture of the empty state.
token=$(curl -s -H 'Content-Type: application/json' -d '{"username": "ana@zelvo.test", "password": "ana-demo"}' \
  http://127.0.0.1:8470/api/auth/login | sed -n 's/.*"token" *: *"\([^"]*\)".*/\1/p')
curl -s -o /dev/null -H "Authorization: Bearer $token" --data-urlencode "name=Sin archivos" \
  http://127.0.0.1:8470/api/files/folder

export ZELVO_ZELVO="$PWD/$compilacion/host/zelvo" ZELVO_SALIDA="$salida"
tests/host/con_llavero.sh xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
  set -e
  ventana() { "$ZELVO_RAIZ/tests/host/ventana_x.sh" "^Zelvo$" 120; }
  # A busy machine may take a while to show the window: wait for it, then for the card to settle.
  QT_QUICK_CONTROLS_MATERIAL_THEME=Dark "$ZELVO_ZELVO" & z=$!
  ventana >/dev/null; sleep 3; import -window root "$ZELVO_SALIDA/ingreso_oscuro.png"; kill $z; wait $z || true

  "$ZELVO_ZELVO" & z=$!
  w=$(ventana); sleep 3; import -window root "$ZELVO_SALIDA/ingreso_claro.png"
  xdotool mousemove --window "$w" 550 404 click 1
  xdotool type --delay 20 "ana@zelvo.test"; xdotool key Return
  xdotool type --delay 20 "ana-demo"; xdotool key Return
  sleep 3; import -window root "$ZELVO_SALIDA/inicio_ancho.png"
  # Files screen, light, wide (window 1100x720, rail on the left).
  xdotool mousemove --window "$w" 395 320 click 1; sleep 2
  import -window root "$ZELVO_SALIDA/archivos_carpeta_claro.png"
  xdotool key BackSpace; sleep 2
  xdotool mousemove --window "$w" 963 36 click 1; xdotool mousemove --window "$w" 1000 700; sleep 2
  import -window root "$ZELVO_SALIDA/archivos_lista_claro.png"
  xdotool mousemove --window "$w" 445 144 click 1; sleep 2
  import -window root "$ZELVO_SALIDA/archivos_nas_claro.png"
  xdotool key ctrl+f; xdotool type --delay 20 "zzz"; sleep 1
  import -window root "$ZELVO_SALIDA/archivos_sin_resultados_claro.png"
  xdotool key ctrl+a BackSpace; sleep 1
  curl -s -o /dev/null -H "X-Control-Secreto: $ZELVO_SECRETO" -H "Content-Type: application/json" \
    -d "{\"ruta\": \"/api/files\", \"estado\": 503, \"cuerpo\": \"{\\\"error\\\": \\\"El servicio está en mantenimiento.\\\"}\"}" \
    http://127.0.0.1:8470/_control/fallos
  xdotool mousemove --window "$w" 600 262 click 1; sleep 2
  import -window root "$ZELVO_SALIDA/archivos_error_claro.png"
  curl -s -o /dev/null -X DELETE -H "X-Control-Secreto: $ZELVO_SECRETO" http://127.0.0.1:8470/_control/fallos
  xdotool mousemove --window "$w" 150 144 click 1; sleep 2
  xdotool mousemove --window "$w" 600 414 click 1; xdotool mousemove --window "$w" 1000 700; sleep 2
  import -window root "$ZELVO_SALIDA/archivos_vacia_claro.png"
  xdotool mousemove --window "$w" 128 36 click 1; sleep 2
  xdotool windowsize "$w" 600 720; sleep 2
  import -window root "$ZELVO_SALIDA/inicio_estrecho.png"
  kill $z; wait $z || true

  # Dark: the session is kept, so the files screen shows at once, in grid view.
  QT_QUICK_CONTROLS_MATERIAL_THEME=Dark "$ZELVO_ZELVO" & z=$!
  w=$(ventana); sleep 3
  import -window root "$ZELVO_SALIDA/archivos_cuadricula_oscuro.png"
  xdotool mousemove --window "$w" 196 320 click 1; sleep 2
  import -window root "$ZELVO_SALIDA/archivos_carpeta_oscuro.png"
  xdotool key BackSpace; sleep 1
  xdotool windowsize "$w" 600 720; sleep 2
  import -window root "$ZELVO_SALIDA/archivos_cuadricula_oscuro_estrecho.png"
  xdotool mousemove --window "$w" 463 36 click 1; xdotool mousemove --window "$w" 500 600; sleep 2
  import -window root "$ZELVO_SALIDA/archivos_lista_oscuro_estrecho.png"
  kill $z; wait $z || true
'
# The capture programs title their window "Zelvo" once its picture is ready, "Zelvo (preparando)" before.
# Waits (up to two minutes) for that title from program $1 and takes the whole screen into picture $2;
# the program ends either way. Once the window shows, the pointer goes off it (a hover would show a
# tooltip or a highlight; the program waits for that too): Xvfb moves it only while a client has a window.
fotografiar() {
  local listo=0 apartado=0
  for _ in $(seq 480); do
    if [ "$apartado" = 0 ] && xdotool search --onlyvisible --name "^Zelvo" >/dev/null 2>&1; then
      xdotool mousemove 1279 799; apartado=1
    fi
    if xdotool search --onlyvisible --name "^Zelvo$" >/dev/null 2>&1; then listo=1; break; fi
    kill -0 "$1" 2>/dev/null || break
    sleep 0.25
  done
  [ "$listo" = 1 ] && import -window root "$2"
  kill "$1" 2>/dev/null || true
  wait "$1" || true
  [ "$listo" = 1 ] || { echo "sin captura: $2" >&2; return 1; }
}
# Through xvfb-run, a sh script, exported functions do not arrive: each bash below defines it again.
FOTOGRAFIAR=$(declare -f fotografiar)
export FOTOGRAFIAR

# The file viewer: a text of the demo data in light and dark, and a picture, each in a window of the
# viewer alone (it fetches from the same local service as the client).
capturas_visor() {
  cmake --build "$compilacion" --target zelvo_visor_captura >/dev/null
  ZELVO_VISOR="$PWD/$compilacion/tests/screens/zelvo_visor_captura" xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
    set -e
    eval "$FOTOGRAFIAR"
    ver() { # file name, picture name, theme
      QT_QUICK_CONTROLS_MATERIAL_THEME=$3 "$ZELVO_VISOR" http://127.0.0.1:8470 ana@zelvo.test ana-demo "$1" &
      fotografiar $! "$ZELVO_SALIDA/$2.png"
    }
    ver "Notas de la reunión.txt" visor_texto_claro Light
    ver "Notas de la reunión.txt" visor_texto_oscuro Dark
    ver "fachada.png" visor_imagen_claro Light
  '
}
capturas_visor

# An item's actions over the files screen: the sheet of an own file, of a shared file and of a NAS item
# of another person, the rename dialog with the name selected, and the area dialog; light and dark.
capturas_acciones() {
  cmake --build "$compilacion" --target zelvo_acciones_captura >/dev/null
  ZELVO_ACCIONES="$PWD/$compilacion/tests/screens/zelvo_acciones_captura" xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
    set -e
    eval "$FOTOGRAFIAR"
    mostrar() { # picture name, theme, then scope, folders, item name and what to show
      local nombre=$1 tema=$2; shift 2
      QT_QUICK_CONTROLS_MATERIAL_THEME=$tema "$ZELVO_ACCIONES" http://127.0.0.1:8470 ana@zelvo.test ana-demo "$@" &
      fotografiar $! "$ZELVO_SALIDA/$nombre.png"
      # The window alone, as before: 1100 × 720 from the corner of the screen.
      mogrify -crop 1100x720+0+0 +repage "$ZELVO_SALIDA/$nombre.png"
    }
    for tema in Light Dark; do
      sufijo=$([ "$tema" = Light ] && echo claro || echo oscuro)
      mostrar "acciones_propio_$sufijo" $tema "" "" "Notas de la reunión.txt" hoja
      mostrar "acciones_compartido_$sufijo" $tema compartido "Informes del equipo" "Informe semanal.txt" hoja
      mostrar "acciones_nas_$sufijo" $tema nas Manuales logo.png hoja
      mostrar "renombrar_$sufijo" $tema "" "" "Notas de la reunión.txt" renombrar
      mostrar "area_$sufijo" $tema nas Manuales "Manual de seguridad.txt" area
    done
  '
}
capturas_acciones
# The sync chip in its three colours and the sync panel on and off, light and dark, in a window of the
# files screen alone at the local service's address. The service stalls uploads for the blue chip and
# refuses them for the red one.
capturas_sync() {
  cmake --build "$compilacion" --target zelvo_sync_captura >/dev/null
  local sync_datos
  sync_datos=$(mktemp -d)
  mkdir -p "$sync_datos/Zelvo" "$sync_datos/Pendiente"
  printf 'Informe anual\n' >"$sync_datos/Zelvo/Informe anual.txt"
  printf 'Presupuesto\n' >"$sync_datos/Pendiente/Presupuesto 2027.txt"
  touch -d '1 hour ago' "$sync_datos/Zelvo/Informe anual.txt" "$sync_datos/Pendiente/Presupuesto 2027.txt"
  fallo() { # rule for uploads, as JSON fields
    curl -s -o /dev/null -H "X-Control-Secreto: $ZELVO_SECRETO" -H "Content-Type: application/json" \
      -d "{\"ruta\": \"/api/files/upload\", $1}" http://127.0.0.1:8470/_control/fallos
  }
  sin_fallos() {
    curl -s -o /dev/null -X DELETE -H "X-Control-Secreto: $ZELVO_SECRETO" http://127.0.0.1:8470/_control/fallos
  }
  captura_sync() { # folder, mode, panel, picture
    for tema in Light Dark; do
      local nombre="$4_claro"; [ "$tema" = Dark ] && nombre="$4_oscuro"
      # Each run its own home: nothing one leaves behind (the file manager's bookmarks) reaches the next.
      HOME=$(mktemp -d -p "$sync_datos") ZELVO_SYNC="$PWD/$compilacion/tests/screens/zelvo_sync_captura" \
      QT_QUICK_CONTROLS_MATERIAL_THEME=$tema xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
        set -e
        eval "$FOTOGRAFIAR"
          "$ZELVO_SYNC" ana@zelvo.test ana-demo "$1" "$2" "$3" &
        fotografiar $! "$ZELVO_SALIDA/$4.png"
      ' _ "$1" "$2" "$3" "$nombre"
    done
  }
  captura_sync "$sync_datos/Zelvo" verde 0 sync_chip_verde
  captura_sync "$sync_datos/Zelvo" verde 1 sync_panel_encendido
  captura_sync "$sync_datos/Zelvo" apagado 1 sync_panel_apagado
  fallo '"retraso_ms": 30000'
  captura_sync "$sync_datos/Pendiente" azul 0 sync_chip_azul
  sin_fallos
  fallo '"estado": 503, "cuerpo": "{\"error\": \"El servicio está en mantenimiento.\"}"'
  captura_sync "$sync_datos/Pendiente" rojo 0 sync_chip_rojo
  sin_fallos
  # The panel with the folder's activity (a name the service refuses among files that go up) and
  # paused for an hour, in the client's window size and the narrowest.
  mkdir -p "$sync_datos/Actividad/Fotos"
  printf 'Informe anual\n' >"$sync_datos/Actividad/Informe anual.txt"
  head -c 180000 /dev/urandom >"$sync_datos/Actividad/Fotos/playa.jpg"
  printf 'Presupuesto\n' >"$sync_datos/Actividad/Presupuesto 2027.txt"
  printf 'Borrador\n' >"$sync_datos/Actividad/Borrador\\final.txt"
  touch -d '1 hour ago' "$sync_datos/Actividad"/* "$sync_datos/Actividad/Fotos"/*
  ZELVO_SIN_MOVIMIENTO=1 ZELVO_VENTANA=1100x720 captura_sync "$sync_datos/Actividad" actividad 1 sync_panel_actividad
  ZELVO_SIN_MOVIMIENTO=1 ZELVO_VENTANA=360x720 captura_sync "$sync_datos/Actividad" actividad 1 sync_panel_actividad_estrecha
  ZELVO_SIN_MOVIMIENTO=1 ZELVO_VENTANA=1100x720 captura_sync "$sync_datos/Zelvo" pausa 1 sync_panel_pausa
  rm -rf "$sync_datos"
}
capturas_sync
# The tray menu of a paused synchronizer and of a running one with the pause's submenu open, each beside
# a notice of failed uploads, on a desktop with a notification server; light and dark.
capturas_bandeja() {
  command -v dunst >/dev/null || { echo "sin dunst: sin capturas de la bandeja" >&2; return 0; }
  cmake --build "$compilacion" --target zelvo_bandeja_captura >/dev/null
  local tema menu
  for tema in claro oscuro; do
    for menu in pausa pausar; do
      ZELVO_TEMA=$tema ZELVO_MENU=$menu ZELVO_BANDEJA="$PWD/$compilacion/tests/host/zelvo_bandeja_captura" \
      dbus-run-session -- xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
        conf=$(mktemp)
        fondo="#FFFFFF" texto="#1B1B1F" borde="#C4C6D0"
        [ "$ZELVO_TEMA" = oscuro ] && fondo="#2B2B2F" texto="#EEEEF0" borde="#55555C"
        printf "[global]\n font = Sans 11\n width = 400\n origin = top-right\n offset = 16x16\n frame_width = 1\n padding = 12\n horizontal_padding = 14\n show_indicators = no\n format = \"<b>%%s</b>\\n%%b\"\n[urgency_normal]\n background = \"%s\"\n foreground = \"%s\"\n frame_color = \"%s\"\n timeout = 0\n" \
          "$fondo" "$texto" "$borde" >"$conf"
        dunst -conf "$conf" & d=$!
        "$ZELVO_BANDEJA" & z=$!
        # The notice and the menu come up within a second or two of the start; no window to wait for.
        sleep 4
        import -window root "$ZELVO_SALIDA/bandeja_${ZELVO_MENU}_${ZELVO_TEMA}.png"
        kill $z $d; rm -f "$conf"
      ' >/dev/null 2>&1
    done
  done
}
capturas_bandeja
# The files screen's header and its sync panel with synchronizing on, light and dark, at 1100, 700, 420 and
# 360 wide (the window's narrowest) by 720: the chip after a pass, and the panel with its status and actions.
capturas_tamanos() {
  cmake --build "$compilacion" --target zelvo_sync_captura >/dev/null
  local raiz n=0
  raiz=$(mktemp -d)
  for ancho in 1100 700 420 360; do
    for tema in Light Dark; do
      local sufijo; sufijo=$([ "$tema" = Light ] && echo claro || echo oscuro)
      for panel in 0 1; do
        # A folder with a file new to the service each time, so that the pass uploads it.
        n=$((n + 1))
        mkdir -p "$raiz/$n/Zelvo"
        printf 'Acta %s\n' "$n" >"$raiz/$n/Zelvo/Acta de la reunión $n.txt"
        touch -d '1 hour ago' "$raiz/$n/Zelvo/Acta de la reunión $n.txt"
        local nombre; nombre=$([ "$panel" = 1 ] && echo sync_panel || echo cabecera)_${ancho}_$sufijo
        HOME="$raiz/$n" ZELVO_SYNC="$PWD/$compilacion/tests/screens/zelvo_sync_captura" \
        QT_QUICK_CONTROLS_MATERIAL_THEME=$tema xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
          set -e
          eval "$FOTOGRAFIAR"
          "$ZELVO_SYNC" ana@zelvo.test ana-demo "$1" subido "$2" "$3" 720 &
          fotografiar $! "$ZELVO_SALIDA/$4.png"
          mogrify -crop "$3"x720+0+0 +repage "$ZELVO_SALIDA/$4.png"
        ' _ "$raiz/$n/Zelvo" "$panel" "$ancho" "$nombre"
      done
    done
  done
  rm -rf "$raiz"
}
capturas_tamanos
# Uploads of the files screen, light and dark: files dragged over it, a large file going up (the service
# holds its body, so the banner stays), and the question before a large dropped folder.
capturas_subidas() {
  cmake --build "$compilacion" --target zelvo_subidas_captura >/dev/null
  ZELVO_SUBIDAS="$PWD/$compilacion/tests/screens/zelvo_subidas_captura" xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
    set -e
    eval "$FOTOGRAFIAR"
    foto() { # scene, picture name, theme
      QT_QUICK_CONTROLS_MATERIAL_THEME=$3 "$ZELVO_SUBIDAS" http://127.0.0.1:8470 ana@zelvo.test ana-demo "$1" &
      fotografiar $! "$ZELVO_SALIDA/$2.png"
    }
    retener() {
      curl -s -o /dev/null -H "X-Control-Secreto: $ZELVO_SECRETO" -H "Content-Type: application/json" \
        -d "{\"ruta\": \"/api/files/upload\", \"retraso_ms\": 20000, \"veces\": 1}" \
        http://127.0.0.1:8470/_control/fallos
    }
    for tema in Light Dark; do
      nombre=$([ $tema = Light ] && echo claro || echo oscuro)
      foto soltar "subidas_soltar_$nombre" $tema
      retener
      foto subida "subidas_banner_$nombre" $tema
      curl -s -o /dev/null -X DELETE -H "X-Control-Secreto: $ZELVO_SECRETO" http://127.0.0.1:8470/_control/fallos
      foto carpeta "subidas_carpeta_grande_$nombre" $tema
    done
  '
}
capturas_subidas

# The assistant, light and dark, wide and narrow: the empty state, a starter in the field, the consent
# dialog, an answer with a created document and its consulted file.
capturas_asistente() {
  tests/host/con_llavero.sh xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
    set -e
    ventana() { "$ZELVO_RAIZ/tests/host/ventana_x.sh" "^Zelvo$" 120; }
    "$ZELVO_ZELVO" & z=$!
    w=$(ventana); sleep 4
    xdotool mousemove --window "$w" 550 404 click 1
    xdotool type --delay 20 "ana@zelvo.test"; xdotool key Return
    xdotool type --delay 20 "ana-demo"; xdotool key Return
    sleep 8
    xdotool mousemove --window "$w" 44 175 click 1; sleep 4
    import -window root "$ZELVO_SALIDA/asistente_vacio_claro.png"
    xdotool mousemove --window "$w" 686 456 click 1; sleep 1
    xdotool type --delay 30 "vacaciones"; sleep 1
    import -window root "$ZELVO_SALIDA/asistente_sugerencia_claro.png"
    xdotool key Return; sleep 5
    import -window root "$ZELVO_SALIDA/asistente_consentimiento_claro.png"
    xdotool mousemove --window "$w" 754 445 click 1; sleep 6
    import -window root "$ZELVO_SALIDA/asistente_documento_claro.png"
    xdotool windowsize "$w" 600 720; sleep 3
    import -window root "$ZELVO_SALIDA/asistente_documento_estrecho_claro.png"
    kill $z; wait $z || true
    # Dark: the session and the consent are kept.
    QT_QUICK_CONTROLS_MATERIAL_THEME=Dark "$ZELVO_ZELVO" & z=$!
    w=$(ventana); sleep 5
    xdotool mousemove --window "$w" 44 175 click 1; sleep 4
    import -window root "$ZELVO_SALIDA/asistente_vacio_oscuro.png"
    xdotool mousemove --window "$w" 498 456 click 1; sleep 1
    xdotool type --delay 30 "vacaciones"; xdotool key Return; sleep 6
    import -window root "$ZELVO_SALIDA/asistente_fuentes_oscuro.png"
    xdotool windowsize "$w" 600 720; sleep 3
    import -window root "$ZELVO_SALIDA/asistente_fuentes_estrecho_oscuro.png"
    kill $z; wait $z || true
  '
}
capturas_asistente

# Areas, assistant and profile, light and dark, wide (1100x720) and narrow (420 wide): the areas and the
# area name dialog, the profile and the name dialog, the blocked people with someone in the list, the
# assistant's send button off and on, the consent dialog, an answer, and the report and history sheets.
# Each theme runs in a keyring of its own, so the consent is asked in both.
capturas_pantallas() {
  # Ana blocks the person who shared a folder with her, so the blocked list has someone in it.
  local t id
  t=$(curl -s -H 'Content-Type: application/json' -d '{"username": "ana@zelvo.test", "password": "ana-demo"}' \
    http://127.0.0.1:8470/api/auth/login | sed -n 's/.*"token" *: *"\([^"]*\)".*/\1/p')
  id=$(curl -s -H "Authorization: Bearer $t" "http://127.0.0.1:8470/api/files?ambito=compartido" |
    sed -n 's/^\[{"id":"\([^"]*\)".*/\1/p')
  [ -z "$id" ] || curl -s -o /dev/null -H "Authorization: Bearer $t" -H 'Content-Type: application/json' \
    -d "{\"id\": \"$id\"}" http://127.0.0.1:8470/api/bloqueos
  local tema
  for tema in claro oscuro; do
    ZELVO_TEMA=$tema tests/host/con_llavero.sh xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
      set -e
      t=$ZELVO_TEMA
      foto() { import -window root -crop 1100x720+0+0 "$ZELVO_SALIDA/$1_$t.png"; }
      estrecha() { xdotool windowsize "$w" 420 720; sleep 3
        import -window root -crop 420x720+0+0 "$ZELVO_SALIDA/$1_estrecho_$t.png"
        xdotool windowsize "$w" 1100 720; sleep 3; }
      clic() { xdotool mousemove --window "$w" "$1" "$2" click 1; xdotool mousemove --window "$w" 1090 120; }
      [ "$t" = claro ] || export QT_QUICK_CONTROLS_MATERIAL_THEME=Dark
      "$ZELVO_ZELVO" & z=$!
      w=$("$ZELVO_RAIZ/tests/host/ventana_x.sh" "^Zelvo$" 120); sleep 4
      clic 550 404; xdotool type --delay 20 "ana@zelvo.test"; xdotool key Return
      xdotool type --delay 20 "ana-demo"; xdotool key Return; sleep 10
      # Areas (rail), the name dialog with a name typed.
      clic 44 260; sleep 4; foto areas; estrecha areas
      clic 1023 23; sleep 2; xdotool type --delay 20 "Contabilidad"; sleep 1; foto areas_nombre
      xdotool key Escape; sleep 1
      # Profile, its name dialog, the blocked people.
      clic 44 335; sleep 4; foto perfil; estrecha perfil
      clic 600 280; sleep 2; foto perfil_nombre; xdotool key Escape; sleep 1
      clic 600 542; sleep 4; foto bloqueados; clic 23 23; sleep 2
      # Assistant: send off, a starter typed (send on), the consent, the answer, both sheets.
      clic 44 185; sleep 4; foto asistente_enviar_apagado
      clic 498 456; sleep 1; xdotool type --delay 30 "vacaciones"; sleep 1; foto asistente_enviar_encendido
      xdotool key Return; sleep 5; foto asistente_consentimiento
      clic 754 445; sleep 7; foto asistente_respuesta; estrecha asistente_respuesta
      clic 702 398; sleep 3; foto asistente_hoja_reporte; xdotool key Escape; sleep 2
      clic 1015 31; sleep 4; foto asistente_hoja_historial; xdotool key Escape; sleep 1
      kill $z; wait $z || true
    '
  done
}
capturas_pantallas

ls "$salida"

# File-manager integration: Nautilus and Dolphin with the emblems and the "Zelvo" submenu.
tests/capturas_finder.sh "$salida"

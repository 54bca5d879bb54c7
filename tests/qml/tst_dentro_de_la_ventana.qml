import QtQuick
import QtQuick.Controls
import QtTest
import Zelvo

// Every screen in the narrowest windows: each control, text and picture shown lies inside the window
// (or inside what clips it), the sign-in screen, the four sections and the pages pushed over them.
Item {
    id: raiz

    Component {
        id: aplicacion

        ZelvoApp {
            visible: true
            height: 720
        }
    }

    TestCase {
        name: "DentroDeLaVentana"
        when: windowShown

        // What a person sees as a piece of the screen: controls, texts and pictures.
        function esElemento(item) {
            return item.hasOwnProperty("focusPolicy") || (item.hasOwnProperty("text") && item.hasOwnProperty("font"))
                    || (item.hasOwnProperty("source") && item.hasOwnProperty("fillMode"))
        }

        function interseccion(a, b) {
            const x = Math.max(a.x, b.x)
            const y = Math.max(a.y, b.y)
            const w = Math.min(a.x + a.width, b.x + b.width) - x
            const h = Math.min(a.y + a.height, b.y + b.height) - y
            return w > 0 && h > 0 ? Qt.rect(x, y, w, h) : null
        }

        // The elements of `item` that reach outside `ventana`, as "name (x, y, w, h)". Inside what scrolls
        // (`desplazado`) only the part in sight counts, `recorte` being what the clipping items above leave;
        // anywhere else an element cut away by a clip is as lost as one past the window's edge.
        function fuera(item, ventana, recorte, desplazado, hallados) {
            if (!item.visible || item.opacity <= 0)
                return hallados
            const caja = item.mapToItem(null, 0, 0, item.width, item.height)
            const vista = interseccion(caja, recorte)
            const medida = desplazado ? vista : caja
            if (medida !== null && item.width > 0 && item.height > 0 && esElemento(item)) {
                if (medida.x < -0.5 || medida.y < -0.5 || medida.x + medida.width > ventana.width + 0.5
                        || medida.y + medida.height > ventana.height + 0.5)
                    hallados.push((item.objectName || item.toString()) + " (" + Math.round(caja.x) + ", "
                                  + Math.round(caja.y) + ", " + Math.round(caja.width) + ", "
                                  + Math.round(caja.height) + ")")
            }
            const dentro = item.clip ? (vista || Qt.rect(0, 0, 0, 0)) : recorte
            const desplaza = desplazado || item.hasOwnProperty("contentY")
            if (desplaza && (dentro.width <= 0 || dentro.height <= 0))
                return hallados
            for (let i = 0; i < item.children.length; ++i)
                fuera(item.children[i], ventana, dentro, desplaza, hallados)
            return hallados
        }

        function revisar(ventana, que) {
            const nav = findChild(ventana.contentItem, "nav")
            tryCompare(nav, "busy", false)
            wait(20)
            const hallados = fuera(ventana.contentItem.parent, ventana, Qt.rect(-1e6, -1e6, 2e6, 2e6), false, [])
            compare(hallados, [], que + " a " + ventana.width + ": " + hallados.join("; "))
        }

        function test_cadaPantalla_data() {
            return [{ tag: "360", ancho: 360 }, { tag: "420", ancho: 420 }]
        }

        function test_cadaPantalla(dato) {
            const ingreso = createTemporaryObject(aplicacion, raiz, { haySesion: false, width: dato.ancho })
            revisar(ingreso, "ingreso")
            ingreso.close()

            const ventana = createTemporaryObject(aplicacion, raiz, { haySesion: true, width: dato.ancho })
            const inicio = findChild(ventana.contentItem, "InicioPage")
            const archivos = findChild(inicio, "ArchivosPage")
            tryCompare(archivos.estado, "cargando", false, 15000)
            // The chip with a long status, as after a pass.
            findChild(archivos, "chipSync").texto = "1 archivo(s) subido(s) · 10:42"
            revisar(ventana, "archivos")
            const chip = findChild(archivos, "chipSync")
            verify(chip.width >= chip.anchoMinimo)
            if (dato.ancho >= 420)
                verify(findChild(chip, "textoChip").visible)
            // The sync panel over it.
            archivos.estado.abrirPanelSync()
            const panel = findChild(archivos, "panelSync")
            tryCompare(panel, "opened", true)
            revisar(ventana, "panel")
            panel.close()
            tryCompare(panel, "visible", false)
            for (const s of [1, 2, 3]) {
                inicio.ir(s)
                revisar(ventana, "sección " + s)
            }
            inicio.ir(0)
            const empujadas = [
                ["VisorPage", { "estado": fabricaVisor.imagen(40, 30) }],
                ["VisorPage", { "estado": fabricaVisor.texto("Una línea de texto bastante larga ".repeat(20), true) }],
                ["AreaPage", { "area": { "id": 1, "nombre": "Contabilidad general de la empresa y sus filiales" } }],
                ["BloqueadosPage", {}],
                ["EliminarCuentaPage", { "perfil": { "correo": "ana.maria.de.los.angeles@zelvo.test" } }]
            ]
            for (const [nombre, propiedades] of empujadas) {
                ventana.empujar(993, nombre, propiedades)
                revisar(ventana, nombre)
                findChild(ventana.contentItem, "nav").pop(null, StackView.Immediate)
            }
        }
    }
}

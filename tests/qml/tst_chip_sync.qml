import QtQuick
import QtQuick.Controls
import QtTest
import Zelvo

Item {
    id: raiz

    width: 1000
    height: 700

    Component {
        id: chip

        ChipSync {}
    }

    Component {
        id: pagina

        ArchivosPage {
            width: raiz.width
            height: raiz.height
            activa: true
        }
    }

    TestCase {
        name: "ChipSync"
        when: windowShown

        function test_aspecto_data() {
            return [
                { tag: "corto", texto: "Al día · 10:00", tono: "#16A34A", cortado: false },
                { tag: "largo", texto: "Subiendo 1 de 9 · un nombre de archivo bastante largo.pdf", tono: "#3B6CF6",
                  cortado: true }
            ]
        }

        function test_aspecto(dato) {
            const c = createTemporaryObject(chip, raiz, { texto: dato.texto, icono: "nube_visto", tono: dato.tono })
            const etiqueta = findChild(c, "textoChip")
            const fondo = findChild(c, "fondoChip")
            const icono = findChild(c, "iconoChip")
            verify(etiqueta.width <= 150)
            compare(etiqueta.truncated, dato.cortado)
            compare(etiqueta.lineCount, 1)
            compare(icono.width, 18)
            compare(icono.color, Qt.color(dato.tono))
            // Stadium: fully rounded ends; the border and fill are the colour, faint.
            compare(fondo.radius, c.height / 2)
            const t = Qt.color(dato.tono)
            fuzzyCompare(fondo.border.color.a, 0.35, 0.01)
            fuzzyCompare(fondo.color.a, 0.08, 0.01)
            fuzzyCompare(fondo.border.color.r, t.r, 0.01)
            fuzzyCompare(fondo.color.b, t.b, 0.01)
        }

        // Synchronizing is off in this process: the header's chip offers the sync folder, and opens the panel.
        function test_enLaCabecera() {
            const p = createTemporaryObject(pagina, raiz)
            const c = findChild(p, "chipSync")
            verify(c)
            compare(c.texto, "Carpeta Zelvo")
            compare(c.icono, "nube_tachada")
            compare(c.tono, Estilo.enSuperficieVariante)
            verify(c.width > 0)
            c.clicked()
            verify(p.estado.panelSync)
            const panel = findChild(p, "panelSync") || findChild(Overlay.overlay, "panelSync")
            tryVerify(() => panel && panel.opened)
            compare(findChild(panel.contentItem, "textoPanel").text, p.estado.textoPanel)
            verify(!findChild(panel.contentItem, "filaEstado").visible)
            verify(!findChild(panel.contentItem, "botonesPanel").visible)
            panel.close()
            tryVerify(() => !p.estado.panelSync)
        }
    }
}

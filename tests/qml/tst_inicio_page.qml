import QtQuick
import QtQuick.Controls
import QtTest
import Zelvo

Item {
    id: raiz

    width: 1000
    height: 700

    Component {
        id: pagina

        InicioPage {
            width: raiz.width
            height: raiz.height
        }
    }

    Component {
        id: campo

        TextField {}
    }

    TestCase {
        name: "InicioPage"
        when: windowShown

        function test_rielOBarraSegunElAncho() {
            const p = createTemporaryObject(pagina, raiz)
            const riel = findChild(p, "riel")
            const barra = findChild(p, "barraInferior")
            const casos = [[1000, true], [720, true], [719, false], [400, false], [721, true]]
            mouseClick(findChild(riel, "seccion3"))
            compare(p.indice, 3)
            const perfil = findChild(p, "pagina3").item
            verify(perfil !== null)
            for (const [ancho, conRiel] of casos) {
                p.width = ancho
                compare(riel.visible, conRiel, "riel a " + ancho)
                compare(barra.visible, !conRiel, "barra a " + ancho)
                compare(p.indice, 3)
                compare(findChild(p, "pagina3").item, perfil)
            }
        }

        function test_seccionesSeCreanAlVisitarlasYSeConservan() {
            const p = createTemporaryObject(pagina, raiz)
            compare(findChild(p, "pagina0").item !== null, true)
            compare(findChild(p, "pagina3").item, null)
            p.ir(3)
            const perfil = findChild(p, "pagina3").item
            verify(perfil !== null)
            compare(findChild(p, "pagina1").item, null)
            p.ir(0)
            verify(!perfil.visible)
            p.ir(3)
            compare(findChild(p, "pagina3").item, perfil)
        }

        // Hiding the window lets go of the sections not on screen, except the files screen and an
        // assistant that holds something; the one on screen stays as it was.
        function test_ocultarSueltaLasSeccionesNoMostradas() {
            const p = createTemporaryObject(pagina, raiz)
            const ventana = raiz.Window.window
            const archivos = findChild(p, "pagina0").item
            p.ir(3)
            p.ir(1)
            const asistente = findChild(p, "pagina1").item
            asistente.estado.entrada = "Un resumen del contrato"
            p.ir(2)
            const areas = findChild(p, "pagina2").item
            ventana.hide()
            tryCompare(findChild(p, "pagina3"), "item", null)
            compare(findChild(p, "pagina0").item, archivos)
            compare(findChild(p, "pagina1").item, asistente)
            compare(findChild(p, "pagina2").item, areas)
            ventana.show()
            tryVerify(() => ventana.visible)

            asistente.estado.entrada = ""
            ventana.hide()
            tryCompare(findChild(p, "pagina1"), "item", null)
            compare(findChild(p, "pagina2").item, areas)
            ventana.show()
            tryVerify(() => ventana.visible)
            p.ir(3) // built again when chosen
            verify(findChild(p, "pagina3").item !== null)
        }

        function test_cambiarQuitaElFoco() {
            const p = createTemporaryObject(pagina, raiz)
            const c = createTemporaryObject(campo, findChild(p, "pagina0").item)
            raiz.Window.window.requestActivate()
            c.forceActiveFocus()
            tryVerify(() => c.activeFocus)
            p.ir(1)
            verify(!c.activeFocus)
        }

        function test_atrasVuelveAArchivos() {
            const p = createTemporaryObject(pagina, raiz)
            p.ir(2)
            compare(p.atras(), false)
            compare(p.indice, 0)
            compare(p.atras(), true)
        }

        function test_bannerSoloConNovedad() {
            const p = createTemporaryObject(pagina, raiz)
            verify(!findChild(p, "bannerNovedad").visible)
        }
    }
}

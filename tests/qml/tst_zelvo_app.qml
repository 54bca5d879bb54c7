import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtTest
import Zelvo

// The application root as the person gets it: texts of every control show exactly as written.
Item {
    id: raiz

    Component {
        id: aplicacion

        ZelvoApp {
            haySesion: true
            visible: true
        }
    }

    Component {
        id: aplicacionOscura

        ZelvoApp {
            haySesion: true
            visible: true
            Material.theme: Material.Dark
        }
    }

    Component {
        id: dialogo

        Dialog {
            title: "Título"
            standardButtons: Dialog.Ok | Dialog.Cancel
        }
    }

    TestCase {
        name: "ZelvoApp"
        when: windowShown

        // Every button in the tree of `item`, shown or not.
        function botones(item, hallados) {
            if (item.hasOwnProperty("autoExclusive") && item.hasOwnProperty("font"))
                hallados.push(item)
            for (let i = 0; i < item.children.length; ++i)
                botones(item.children[i], hallados)
            return hallados
        }

        // A page pushed over the home screen takes the keys: the files screen's stay quiet under it, and a
        // dialog opened there has the focus and goes with Escape, the page staying.
        function test_teclasDeLaPaginaMostrada() {
            const ventana = createTemporaryObject(aplicacion, raiz)
            const inicio = findChild(ventana.contentItem, "InicioPage")
            const archivos = findChild(inicio, "ArchivosPage")
            const capa = findChild(ventana.contentItem, "capaDialogos")
            const nav = findChild(ventana.contentItem, "nav")
            verify(archivos && capa && nav)
            tryCompare(archivos.estado, "cargando", false, 15000)
            verify(archivos.teclasActivas)
            ventana.empujar(991, "VisorPage", { "estado": fabricaVisor.imagen(40, 30) })
            tryCompare(nav, "busy", false)
            compare(nav.depth, 2)
            verify(!inicio.alFrente)
            verify(!archivos.teclasActivas)
            keyClick(Qt.Key_N, Qt.ControlModifier | Qt.ShiftModifier)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Left, Qt.AltModifier)
            wait(50)
            compare(Object.keys(capa.abiertos).length, 0)
            compare(inicio.indice, 0)

            for (const tipo of ["texto", "confirmar"]) {
                const d = capa.mostrar(992, tipo, { "titulo": "Nueva carpeta", "inicial": "" })
                tryCompare(d, "opened", true)
                verify(d.activeFocus || (d.contentItem && findChild(d.contentItem, "campo") &&
                                         findChild(d.contentItem, "campo").activeFocus), tipo)
                keyClick(Qt.Key_Escape)
                tryVerify(() => capa.abiertos[992] === undefined)
                compare(nav.depth, 2)
            }
            keyClick(Qt.Key_Escape)
            tryCompare(nav, "depth", 1)
            tryVerify(() => archivos.teclasActivas)
        }

        // `arriba` laid over `abajo` (opaque).
        function sobre(arriba, abajo) {
            const a = arriba.a
            return Qt.rgba(arriba.r * a + abajo.r * (1 - a), arriba.g * a + abajo.g * (1 - a),
                           arriba.b * a + abajo.b * (1 - a), 1)
        }

        function contraste(a, b) {
            const l = c => {
                const f = v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
                return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b)
            }
            const x = l(a), y = l(b)
            return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05)
        }

        // Hints of the fields and tooltips are readable (4.5:1) in both themes.
        function test_contraste_data() {
            return [{ tag: "claro", c: aplicacion }, { tag: "oscuro", c: aplicacionOscura }]
        }

        function test_contraste(dato) {
            const ventana = createTemporaryObject(dato.c, raiz)
            const archivos = findChild(ventana.contentItem, "ArchivosPage")
            const busqueda = findChild(archivos, "busqueda")
            const fondo = sobre(busqueda.background.color, Estilo.fondo)
            verify(contraste(busqueda.placeholderTextColor, fondo) >= 4.5,
                   "pista " + contraste(busqueda.placeholderTextColor, fondo))
            verify(contraste(busqueda.color, fondo) >= 4.5)

            const boton = findChild(archivos, "actualizar")
            boton.ToolTip.show("Actualizar")
            const ayuda = boton.ToolTip.toolTip
            tryCompare(ayuda, "opened", true)
            const bajo = sobre(ayuda.background.color, Estilo.fondo)
            verify(contraste(ayuda.contentItem.color, bajo) >= 4.5, "ayuda " + contraste(ayuda.contentItem.color, bajo))
            ayuda.hide()
        }

        // Tab walks the home screen's controls; each one it reaches shows the focus ring (fields show
        // their own focused border).
        function test_anilloDeFoco() {
            const ventana = createTemporaryObject(aplicacion, raiz)
            const archivos = findChild(ventana.contentItem, "ArchivosPage")
            tryCompare(archivos.estado, "cargando", false, 15000)
            ventana.requestActivate()
            tryVerify(() => ventana.active)
            const vistos = []
            const sinAnillo = []
            for (let i = 0; i < 30; ++i) {
                keyClick(Qt.Key_Tab)
                const f = ventana.activeFocusItem
                if (!f || vistos.indexOf(f) >= 0)
                    continue
                vistos.push(f)
                if (f.hasOwnProperty("cursorPosition") || !f.hasOwnProperty("visualFocus"))
                    continue
                const anillo = findChild(f, "anilloFoco")
                if (!anillo || !anillo.visible)
                    sinAnillo.push(f.objectName || f.text || f.toString())
            }
            verify(vistos.length >= 8, vistos.length)
            compare(sinAnillo, [], sinAnillo.join(", "))
        }

        function test_textosSinMayusculasForzadas() {
            const ventana = createTemporaryObject(aplicacion, raiz)
            const inicio = findChild(ventana.contentItem, "InicioPage")
            verify(inicio !== null)
            // Visit every section so that their pages are built.
            for (let s = 3; s >= 0; --s)
                inicio.ir(s)
            const d = createTemporaryObject(dialogo, ventana.contentItem)
            d.open()
            tryCompare(d, "opened", true)

            const lista = botones(ventana.contentItem, []).concat(botones(d.contentItem.parent, []),
                                                                  botones(d.footer, []))
            const textos = lista.map(b => b.text)
            verify(textos.indexOf("Volver a Archivos") >= 0, textos)
            verify(textos.indexOf("Cerrar sesión") >= 0, textos)
            verify(textos.indexOf("OK") >= 0, textos)
            for (const b of lista)
                compare(b.font.capitalization, Font.MixedCase, b.text)
            d.close()
        }
    
        // A sync notice clicked over pushed pages: they go from the top as going back takes them, but
        // one holding a typed code stays (with what is under it); the section is the files' either way.
        function test_avisoSyncVuelveAArchivos() {
            const ventana = createTemporaryObject(aplicacion, raiz)
            const inicio = findChild(ventana.contentItem, "InicioPage")
            const nav = findChild(ventana.contentItem, "nav")
            inicio.ir(3)
            navegacionPrueba.empujar("BloqueadosPage", {})
            navegacionPrueba.empujar("EliminarCuentaPage", { "perfil": { "correo": "ana@zelvo.test" } })
            tryCompare(nav, "depth", 3)
            tryCompare(nav, "busy", false)
            const eliminar = nav.currentItem
            compare(eliminar.objectName, "EliminarCuentaPage")
            findChild(eliminar, "codigo").text = "12"

            navegacionPrueba.pulsarAvisoSync()
            compare(inicio.indice, 0)
            compare(nav.depth, 3)
            compare(nav.currentItem, eliminar)

            inicio.ir(2)
            findChild(eliminar, "codigo").text = ""
            navegacionPrueba.pulsarAvisoSync()
            compare(inicio.indice, 0)
            compare(nav.depth, 1)
            compare(nav.currentItem, inicio)
            compare(ventana.empujadas.length, 0)
        }
    }
}

import QtQuick
import QtQuick.Controls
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

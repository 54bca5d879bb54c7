import QtQuick
import QtQuick.Controls
import QtTest
import Zelvo

// The dialogs, sheet and messages of the application root, driven as a person would.
Item {
    id: raiz

    width: 800
    height: 600

    Component {
        id: componenteCapa

        CapaDialogos {
            duracionAviso: 300
        }
    }

    SignalSpy {
        id: respuestas

        signalName: "respondido"
    }

    TestCase {
        name: "Dialogos"
        when: windowShown

        property var capa

        function init() {
            capa = createTemporaryObject(componenteCapa, raiz)
            respuestas.clear()
            respuestas.target = capa
        }

        // Colours of the theme carry fractions that a plain comparison would tell apart.
        function mismoColor(a, b) {
            return a.toString() === b.toString()
        }

        function abrir(tipo, datos) {
            const d = capa.mostrar(7, tipo, datos)
            verify(d !== null)
            tryCompare(d, "opened", true)
            return d
        }

        function respuesta() {
            tryCompare(respuestas, "count", 1)
            compare(respuestas.signalArguments[0][0], 7)
            return respuestas.signalArguments[0][1]
        }

        function test_textoSeleccionaElNombreYEnterAceptaRecortado() {
            const d = abrir("texto", { "titulo": "Renombrar", "inicial": "informe final.pdf" })
            const campo = findChild(d.contentItem, "campo")
            verify(campo.activeFocus)
            compare(campo.selectedText, "informe final")
            // Typing replaces the name and keeps the extension.
            keyClick(Qt.Key_B)
            keyClick(Qt.Key_O)
            compare(campo.text, "bo.pdf")
            campo.text = "  " + campo.text + "   "
            keyClick(Qt.Key_Return)
            compare(respuesta(), "bo.pdf")
        }

        function test_textoEscapeCancela() {
            const d = abrir("texto", { "titulo": "Nueva carpeta", "inicial": "", "boton": "Crear" })
            compare(findChild(d.footer, "aceptar").text, "Crear")
            keyClick(Qt.Key_Escape)
            compare(respuesta(), undefined)
        }

        function test_textoConMaximoCuenta() {
            const d = abrir("texto", { "titulo": "Nombre", "inicial": "abc", "maximo": 5 })
            const campo = findChild(d.contentItem, "campo")
            const contador = findChild(d.contentItem, "contador")
            verify(contador.visible)
            compare(contador.text, "3/5")
            campo.cursorPosition = campo.length
            for (const tecla of [Qt.Key_D, Qt.Key_E, Qt.Key_F])
                keyClick(tecla)
            compare(campo.text, "abcde")
            compare(contador.text, "5/5")
        }

        function test_confirmar_data() {
            return [
                { "tag": "destructiva aceptada", "destructiva": true, "boton": "aceptar", "valor": true },
                { "tag": "normal aceptada", "destructiva": false, "boton": "aceptar", "valor": true },
                { "tag": "cancelada", "destructiva": true, "boton": "cancelar", "valor": undefined }
            ]
        }

        function test_confirmar(fila) {
            const d = abrir("confirmar", { "titulo": "¿Eliminar?", "texto": "¿Eliminar «a.txt»?",
                                "aceptar": "Eliminar", "cancelar": "Cancelar",
                                "destructiva": fila.destructiva })
            const aceptar = findChild(d.footer, "aceptar")
            compare(aceptar.text, "Eliminar")
            compare(findChild(d.footer, "cancelar").text, "Cancelar")
            compare(mismoColor(aceptar.background.color, Estilo.error), fila.destructiva)
            mouseClick(findChild(d.footer, fila.boton))
            compare(respuesta(), fila.valor)
        }

        function test_informe_data() {
            return [
                { "tag": "no descartable", "descartable": false },
                { "tag": "descartable", "descartable": true }
            ]
        }

        function test_informe(fila) {
            const d = abrir("informar", { "titulo": "Sesión", "texto": "Vuelva a entrar.", "boton": "Entendido",
                                 "descartable": fila.descartable })
            keyClick(Qt.Key_Escape)
            mouseClick(raiz, 4, 4)
            if (fila.descartable) {
                compare(respuesta(), undefined)
                return
            }
            wait(50)
            verify(d.opened)
            compare(respuestas.count, 0)
            mouseClick(findChild(d.footer, "aceptar"))
            compare(respuesta(), true)
        }

        function test_eleccionMarcaLaActual() {
            const d = abrir("elegir", { "titulo": "Área del archivo", "texto": "El área clasifica.",
                                "opciones": [{ "valor": "", "etiqueta": "Sin área" },
                                             { "valor": "a1", "etiqueta": "Ventas" },
                                             { "valor": "a2", "etiqueta": "Legal" }],
                                "actual": "a1" })
            for (const valor of ["", "a1", "a2"]) {
                const marca = findChild(findChild(d.contentItem, "opcion_" + valor), "marca")
                compare(marca.visible, valor === "a1", valor)
                if (marca.visible)
                    verify(mismoColor(marca.color, Estilo.acento))
            }
            mouseClick(findChild(d.contentItem, "opcion_a2"))
            compare(respuesta(), "a2")
        }

        function test_eleccionSinActualNoMarcaNada() {
            const d = abrir("elegir", { "titulo": "Área", "opciones": [{ "valor": "", "etiqueta": "Sin área" }] })
            verify(!findChild(findChild(d.contentItem, "opcion_"), "marca").visible)
        }

        function test_hojaDevuelveElValorDeLaEntrada() {
            const d = abrir("hoja", { "titulo": "informe.pdf", "subtitulo": "",
                             "opciones": [{ "valor": "ver", "etiqueta": "Ver", "icono": "ojo" },
                                          { "valor": "eliminar", "etiqueta": "Eliminar", "peligro": true }] })
            // The title line does nothing.
            mouseClick(findChild(d.contentItem, "tituloHoja"))
            wait(50)
            verify(d.opened)
            compare(respuestas.count, 0)
            const eliminar = findChild(d.contentItem, "opcion_eliminar")
            verify(mismoColor(eliminar.contentItem.color, Estilo.error))
            verify(!mismoColor(findChild(d.contentItem, "opcion_ver").contentItem.color, Estilo.error))
            mouseClick(eliminar)
            compare(respuesta(), "eliminar")
        }

        function test_hojaCerradaSinElegirNoDaNada() {
            abrir("hoja", { "titulo": "Reportar", "subtitulo": "Lo revisaremos.",
                     "opciones": [{ "valor": "spam", "etiqueta": "Spam" }] })
            mouseClick(raiz, 4, 4)
            compare(respuesta(), undefined)
        }

        function test_avisosEnColaYErrorEnRojo() {
            const aviso = capa.aviso
            capa.avisar("No se pudo enviar.", true)
            capa.avisar("Hecho")
            tryCompare(aviso, "opened", true)
            compare(findChild(aviso.contentItem.parent, "textoAviso").text, "No se pudo enviar.")
            verify(mismoColor(aviso.background.color, Estilo.error))
            // The second waits for the first, then shows in the plain style, and both go by themselves.
            tryCompare(findChild(aviso.contentItem.parent, "textoAviso"), "text", "Hecho", 5000)
            verify(!mismoColor(aviso.background.color, Estilo.error))
            tryCompare(aviso, "visible", false, 5000)
        }
    }
}

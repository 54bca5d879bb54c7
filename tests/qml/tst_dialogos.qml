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

    // Where a test puts text on the clipboard, to paste it as a person would.
    TextInput {
        id: portapapeles

        visible: false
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

        // At the limit the field keeps whole characters, typed one at a time or pasted at once, the
        // counter counts what the limit counts, and the answer carries no half character.
        function test_textoLimiteEnCaracteres_data() {
            const cara = "\u{1F600}"
            const bandera = "\u{1F1EA}\u{1F1F8}"
            const filas = [
                { "tag": "emoji", "entra": [cara, cara, cara], "tecleado": "abc" + cara + cara,
                  "pegado": "abc" + cara + cara },
                // Typed, the letter goes in before its accent, which then has no room; pasted, the
                // letter and its accent go in together or not at all.
                { "tag": "acento NFD", "entra": ["d", "e", "\u0301", "f"], "tecleado": "abcde",
                  "pegado": "abcd" },
                { "tag": "marcas bidi", "entra": ["\u200F", "x", "\u200E", "y"], "tecleado": "abc\u200Fx",
                  "pegado": "abc\u200Fx" },
                { "tag": "bandera", "entra": [bandera, bandera], "tecleado": "abc" + bandera,
                  "pegado": "abc" + bandera }
            ]
            const casos = []
            for (const f of filas) {
                casos.push({ "tag": f.tag + ", tecleado", "entra": f.entra, "pegar": false, "texto": f.tecleado })
                casos.push({ "tag": f.tag + ", pegado", "entra": f.entra, "pegar": true, "texto": f.pegado })
            }
            return casos
        }

        function test_textoLimiteEnCaracteres(caso) {
            const d = abrir("texto", { "titulo": "Nueva área", "inicial": "abc", "maximo": 5 })
            const campo = findChild(d.contentItem, "campo")
            const contador = findChild(d.contentItem, "contador")
            campo.cursorPosition = campo.length
            if (caso.pegar) {
                portapapeles.text = caso.entra.join("")
                portapapeles.selectAll()
                portapapeles.copy()
                campo.paste()
            } else {
                // What a key press does with the text it carries.
                for (const c of caso.entra)
                    campo.insert(campo.cursorPosition, c)
            }
            compare(campo.text, caso.texto)
            compare(campo.cursorPosition, caso.texto.length)
            // Code points: every UTF-16 unit but the second half of a pair.
            const caracteres = caso.texto.split("").filter(c => c < "\uDC00" || c > "\uDFFF").length
            compare(contador.text, caracteres + "/5")
            keyClick(Qt.Key_Return)
            compare(respuesta(), caso.texto)
        }

        // A name longer than the limit arrives cut between whole characters.
        function test_textoInicialLargoSeCortaEntero() {
            const cara = "\u{1F600}"
            const d = abrir("texto", { "titulo": "Su nombre", "inicial": "ab" + cara + cara, "maximo": 3,
                                       "contador": false })
            compare(findChild(d.contentItem, "campo").text, "ab" + cara)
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

        // Enter presses the filled button of every kind of dialog; with the keys on "Cancelar", Enter
        // leaves it alone.
        function test_enterPulsaElBotonPrincipal_data() {
            return [
                { tag: "informe", tipo: "informar", datos: { "titulo": "Listo", "texto": "Hecho.", "boton": "Entendido",
                                                            "descartable": false } },
                { tag: "confirmar", tipo: "confirmar", datos: { "titulo": "¿Seguro?", "texto": "x", "aceptar": "Sí",
                                                               "cancelar": "Cancelar" } }
            ]
        }

        function test_enterPulsaElBotonPrincipal(dato) {
            let d = abrir(dato.tipo, dato.datos)
            keyClick(Qt.Key_Return)
            compare(respuesta(), true)
            if (dato.tipo !== "confirmar")
                return
            respuestas.clear()
            d = abrir(dato.tipo, dato.datos)
            findChild(d.footer, "cancelar").forceActiveFocus()
            keyClick(Qt.Key_Enter)
            wait(50)
            verify(d.opened)
            compare(respuestas.count, 0)
            d.close()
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

        // Opened over and over, short and taller than the window: whole, on the window's bottom edge, and
        // never above the strip left at the top; a long one scrolls inside.
        function test_hojaEnteraCadaVez_data() {
            return [{ tag: "corta", n: 3 }, { tag: "larga", n: 40 }]
        }

        function test_hojaEnteraCadaVez(dato) {
            const opciones = []
            for (let i = 0; i < dato.n; ++i)
                opciones.push({ "valor": "v" + i, "etiqueta": "Entrada " + i })
            let medida
            for (let vez = 0; vez < 5; ++vez) {
                const d = abrir("hoja", { "titulo": "Varias", "subtitulo": "", "opciones": opciones })
                const caja = d.contentItem.parent.mapToItem(raiz, 0, 0, d.width, d.height)
                compare(caja.y + caja.height, raiz.height)
                verify(caja.y >= 48)
                if (dato.n < 10)
                    compare(d.height, d.implicitHeight)
                else
                    verify(d.contentItem.contentHeight > d.contentItem.height)
                if (medida === undefined)
                    medida = caja
                compare(caja.height, medida.height)
                d.close()
                compare(respuesta(), undefined)
                respuestas.clear()
            }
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

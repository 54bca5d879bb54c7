import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtTest
import Zelvo

Item {
    id: raiz

    width: 1000
    height: 700

    Component {
        id: pagina

        AsistentePage {
            height: raiz.height
            activa: true
        }
    }

    // Where a test puts text on the clipboard, to paste it as a person would.
    TextInput {
        id: portapapeles

        visible: false
    }

    TestCase {
        name: "AsistentePage"
        when: windowShown

        readonly property string largo: "Esto es lo que encontré en los archivos que puedo leer: una respuesta larga que ocupa más de una línea en cualquier ventana, para ver hasta dónde crece la burbuja de una respuesta del asistente."

        function crear(estado, ancho) {
            const p = createTemporaryObject(pagina, raiz, { "width": ancho || raiz.width })
            p.estado.ponerParaPruebas(estado)
            waitForRendering(p)
            return p
        }

        function caja(p, i) {
            const b = findChild(p, "burbuja" + i)
            verify(b, "burbuja" + i)
            return { "burbuja": b, "caja": findChild(b, "caja") }
        }

        function test_ladosYAnchos_data() {
            return [
                { tag: "ancha", ancho: 1000 },
                { tag: "estrecha", ancho: 400 }
            ]
        }

        function test_ladosYAnchos(data) {
            const p = crear({ "mensajes": [
                { "rol": "usuario", "texto": "Hola" },
                { "rol": "asistente", "texto": largo },
                { "rol": "error", "texto": "Sin conexión con zelvo. Revise su internet." },
                { "rol": "usuario", "texto": largo }
            ] }, data.ancho)
            const corta = caja(p, 0), respuesta = caja(p, 1), error = caja(p, 2), propia = caja(p, 3)
            const ancho = corta.burbuja.width
            // The person's bubbles on the right, as wide as their text.
            compare(corta.caja.x + corta.caja.width, ancho)
            verify(corta.caja.width < 120, corta.caja.width)
            compare(propia.caja.x + propia.caja.width, ancho)
            compare(propia.caja.width, Math.min(640, ancho - 48))
            // Answers and failures on the left, never wider than 640.
            compare(respuesta.caja.x, 0)
            compare(respuesta.caja.width, Math.min(640, ancho))
            compare(error.caja.x, 0)
            verify(error.caja.width <= Math.min(640, ancho))
            verify(error.caja.color !== respuesta.caja.color)
        }

        function test_botonesDeLaRespuesta_data() {
            return [
                { tag: "con conversación", conversacion: "12", reportar: true },
                { tag: "sin conversación", conversacion: null, reportar: false }
            ]
        }

        function test_botonesDeLaRespuesta(data) {
            const p = crear({
                "conversacionId": data.conversacion,
                "mensajes": [
                    { "rol": "usuario", "texto": "Cree un documento de obra" },
                    { "rol": "asistente", "texto": "Listo.",
                      "creados": [{ "id": 4, "nombre": "obra.txt" }],
                      "fuentes": [{ "id": "a", "nombre": "Plan de obra.txt" }, { "id": "b", "nombre": "Notas.txt" }] }
                ]
            })
            const propia = caja(p, 0).burbuja, respuesta = caja(p, 1).burbuja
            compare(findChild(respuesta, "reportar").visible, data.reportar)
            compare(findChild(respuesta, "copiar").visible, true)
            // Nothing to copy or report on the person's own question.
            compare(findChild(propia, "copiar").visible, false)
            compare(findChild(propia, "reportar").visible, false)
            const creado = findChild(respuesta, "creado0")
            compare(creado.text, "Descargar obra.txt")
            const consultados = findChild(respuesta, "consultados")
            verify(consultados.visible)
            verify(creado.mapToItem(respuesta, 0, 0).y < consultados.mapToItem(respuesta, 0, 0).y)
            compare(findChild(respuesta, "fuente1").text, "Notas.txt")
            compare(findChild(propia, "consultados").visible, false)
        }

        function test_enviarHabilitado_data() {
            return [
                { tag: "vacío", texto: "", ia: true, enviando: false, habilitado: false },
                { tag: "solo espacios", texto: "  \n ", ia: true, enviando: false, habilitado: false },
                { tag: "con texto", texto: " Hola ", ia: true, enviando: false, habilitado: true },
                { tag: "sin asistente", texto: "Hola", ia: false, enviando: false, habilitado: false },
                { tag: "enviando", texto: "Hola", ia: true, enviando: true, habilitado: false }
            ]
        }

        function test_enviarHabilitado(data) {
            const p = crear({ "ia": data.ia, "enviando": data.enviando, "mensajes": [] })
            p.campo.text = data.texto
            compare(findChild(p, "enviar").enabled, data.habilitado)
            compare(findChild(p, "sinIa").visible, !data.ia)
            compare(p.campo.enabled, data.ia)
            compare(findChild(p, "conversaciones").enabled, !data.enviando)
            compare(findChild(p, "nueva").enabled, !data.enviando)
        }

        // Relative luminance and contrast ratio of opaque colours; `sobre` lays a translucent colour on
        // an opaque one, as the screen shows it.
        function luz(c) {
            const canal = v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
            return 0.2126 * canal(c.r) + 0.7152 * canal(c.g) + 0.0722 * canal(c.b)
        }
        function contraste(a, b) {
            const x = luz(a), y = luz(b)
            return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05)
        }
        function sobre(c, fondo) {
            return Qt.rgba(c.r * c.a + fondo.r * (1 - c.a), c.g * c.a + fondo.g * (1 - c.a),
                           c.b * c.a + fondo.b * (1 - c.a), 1)
        }

        function test_enviarDeshabilitadoSeDistingue_data() {
            return [
                { tag: "claro", oscuro: false, fondo: "#f5f8ff" },
                { tag: "oscuro", oscuro: true, fondo: "#0b1020" }
            ]
        }

        // Disabled, the send button must not look like the enabled one: its arrow fades into its fill,
        // and the fill is not the accent.
        function test_enviarDeshabilitadoSeDistingue(data) {
            Estilo.oscuro = data.oscuro
            // The theme's colours move over a short animation.
            tryVerify(() => Qt.colorEqual(Estilo.fondo, data.fondo), 2000)
            const p = crear({ "mensajes": [] })
            p.Material.theme = data.oscuro ? Material.Dark : Material.Light
            const boton = findChild(p, "enviar")
            const vista = () => {
                const relleno = sobre(boton.background.color, Estilo.fondo)
                return { "relleno": relleno, "flecha": contraste(sobre(boton.icon.color, relleno), relleno) }
            }
            verify(!boton.enabled)
            const apagado = vista()
            p.campo.text = "Hola"
            verify(boton.enabled)
            const encendido = vista()
            verify(encendido.flecha >= 3, "flecha habilitada: " + encendido.flecha)
            verify(apagado.flecha < 0.8 * encendido.flecha,
                   "flechas: " + apagado.flecha + " y " + encendido.flecha)
            verify(contraste(apagado.relleno, encendido.relleno) >= 1.5,
                   "rellenos: " + contraste(apagado.relleno, encendido.relleno))
            Estilo.oscuro = false
            tryVerify(() => Qt.colorEqual(Estilo.fondo, "#f5f8ff"), 2000)
        }

        function test_enterEnviaYMayusculasEnterEsLinea() {
            const p = crear({ "mensajes": [] })
            p.campo.forceActiveFocus()
            p.campo.text = "Hola"
            p.campo.cursorPosition = 4
            keyClick(Qt.Key_Return, Qt.ShiftModifier)
            compare(p.campo.text, "Hola\n")
            compare(p.estado.entrada, "Hola\n")
            compare(p.estado.mensajes.length, 0)
            keyClick("x")
            keyClick(Qt.Key_Return)
            // Sent (no service answers here, so the failure shows), and no line was added.
            tryCompare(p.estado, "enviando", false, 15000)
            compare(p.estado.mensajes.length, 1)
            compare(p.estado.mensajes[0].texto, "Sin conexión con zelvo. Revise su internet.")
            compare(p.campo.text, "Hola\nx")
        }

        // A paste inside a question near its 4,000 characters keeps what fits of it, in whole
        // characters, keeps the text after it, and leaves the cursor right after what went in.
        function test_pegarEnMedioAlLimite() {
            const p = crear({ "mensajes": [] })
            const cara = "\u{1F600}"
            p.campo.forceActiveFocus()
            p.campo.text = "x".repeat(3999)
            p.campo.cursorPosition = 1
            portapapeles.text = cara + cara
            portapapeles.selectAll()
            portapapeles.copy()
            p.campo.paste()
            const esperado = "x" + cara + "x".repeat(3998)
            verify(p.campo.text === esperado)
            verify(p.estado.entrada === esperado)
            compare(p.campo.cursorPosition, 3)
        }

        function test_sugerencias_data() {
            return [
                { tag: "buscar", boton: "sugerirBuscar", texto: "Busque " },
                { tag: "documento", boton: "sugerirDocumento", texto: "Cree un documento de " }
            ]
        }

        function test_sugerencias(data) {
            const p = crear({ "mensajes": [] })
            p.campo.text = "algo escrito"
            verify(findChild(p, "vacio").visible)
            mouseClick(findChild(p, data.boton))
            compare(p.campo.text, data.texto)
            compare(p.campo.cursorPosition, data.texto.length)
            verify(p.campo.activeFocus)
        }

        function test_nombresAccesibles() {
            const p = crear({ "conversacionId": "1", "mensajes": [{ "rol": "asistente", "texto": "Hola" }] })
            const botones = { "volver": "Volver a Archivos", "conversaciones": "Conversaciones",
                              "nueva": "Nueva conversación", "enviar": "Enviar" }
            for (const nombre in botones)
                compare(findChild(p, nombre).Accessible.name, botones[nombre], nombre)
            const respuesta = caja(p, 0).burbuja
            compare(findChild(respuesta, "copiar").Accessible.name, "Copiar respuesta")
            compare(findChild(respuesta, "reportar").Accessible.name, "Reportar respuesta")
        }

        function test_consentimiento_data() {
            return [
                { tag: "Permitir", boton: "permitir", valor: true },
                { tag: "No permitir", boton: "noPermitir", valor: undefined },
                { tag: "Escape", boton: "", valor: undefined }
            ]
        }

        function test_consentimiento(data) {
            const p = crear({ "mensajes": [] })
            p.estado.consentimientoPedido("¿Permite usar la inteligencia artificial?", "Para responderle…")
            let dialogo = null
            tryVerify(() => (dialogo = p.dialogoConsentimiento) !== null && dialogo.opened, 10000)
            compare(findChild(dialogo, "titulo").text, "¿Permite usar la inteligencia artificial?")
            compare(findChild(dialogo, "texto").text, "Para responderle…")
            const respuestas = []
            dialogo.respuesta.connect(v => respuestas.push(v))
            // The privacy page leaves the dialog open.
            mouseClick(findChild(dialogo, "privacidad"))
            verify(dialogo.opened)
            if (data.boton !== "")
                mouseClick(findChild(dialogo, data.boton))
            else
                keyClick(Qt.Key_Escape)
            tryCompare(respuestas, "length", 1, 10000)
            compare(respuestas[0], data.valor)
        }

        function test_chipsDeAreas() {
            const p = crear({ "areas": [{ "id": "3", "nombre": "Legal" }, { "id": "1", "nombre": "Obras" }],
                              "areaId": "1", "mensajes": [] })
            verify(findChild(p, "chipsAreas").visible)
            compare(findChild(p, "areaTodas").elegido, false)
            compare(findChild(p, "area1").elegido, true)
            mouseClick(findChild(p, "areaTodas"))
            compare(p.estado.areaId, null)
            compare(findChild(p, "areaTodas").elegido, true)
            const sinAreas = crear({ "mensajes": [] })
            compare(findChild(sinAreas, "chipsAreas").visible, false)
        }
    }
}

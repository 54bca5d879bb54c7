import QtQuick
import QtTest
import Zelvo

Item {
    id: raiz

    width: 900
    height: 800

    Component {
        id: pagina

        LoginPage {
            anchors.fill: parent
        }
    }

    // Where a test puts text on the clipboard, to paste it as a person would.
    TextInput {
        id: portapapeles

        visible: false
        maximumLength: 1000000
    }

    TestCase {
        name: "LoginPage"
        when: windowShown

        function test_camposVaciosMuestranElAviso() {
            const p = createTemporaryObject(pagina, raiz)
            const caja = findChild(p, "cajaError")
            compare(caja.height, 0)
            mouseClick(findChild(p, "iniciarSesion"))
            compare(findChild(p, "textoError").text, "Escriba su correo o documento y su contraseña.")
            tryVerify(() => caja.height > 20, 1000)
        }

        function test_todoDesactivadoMientrasEspera() {
            const p = createTemporaryObject(pagina, raiz)
            const usuario = findChild(p, "usuario")
            const clave = findChild(p, "clave")
            const boton = findChild(p, "iniciarSesion")
            const navegador = findChild(p, "botonNavegador")
            verify(usuario.enabled && clave.enabled && boton.enabled && navegador.activo)

            mouseClick(navegador)
            tryVerify(() => p.estado.cargando)
            verify(!usuario.enabled)
            verify(!clave.enabled)
            verify(!boton.enabled)
            verify(!navegador.activo)
            verify(findChild(navegador, "progreso").visible)

            // Cancelling from the client ends the wait with nothing to say.
            const cancelar = findChild(p, "cancelarNavegador")
            tryVerify(() => cancelar.visible)
            // Disabled fields look disabled too.
            tryVerify(() => usuario.opacity < 0.7 && clave.opacity < 0.7)
            mouseClick(cancelar)
            tryVerify(() => !p.estado.cargando)
            compare(p.estado.error, "")
            verify(usuario.enabled && clave.enabled && boton.enabled && navegador.activo)
            tryVerify(() => !cancelar.visible)
            tryCompare(usuario, "opacity", 1)
        }

        // Bottom of `a` to top of `b`, in the card's coordinates.
        function hueco(tarjeta, a, b) {
            return b.mapToItem(tarjeta, 0, 0).y - a.mapToItem(tarjeta, 0, a.height).y
        }

        function test_medidas() {
            const p = createTemporaryObject(pagina, raiz)
            const tarjeta = findChild(p, "tarjeta")
            const clave = findChild(p, "clave")
            const boton = findChild(p, "iniciarSesion")
            const caja = findChild(p, "cajaError")
            // The button is drawn 52 high, and nothing but the spacing lies above it.
            compare(boton.background.height, 52)
            compare(boton.background.y, 0)
            compare(hueco(tarjeta, clave, boton), 14)

            mouseClick(boton)
            tryCompare(caja, "fraccion", 1)
            const contenido = findChild(caja, "textoError").parent.parent
            compare(hueco(tarjeta, clave, contenido), 14)
            compare(hueco(tarjeta, contenido, boton), 14)
        }

        // The card stays centred, and moves with the opening of what appears in it, never in one
        // jump (the test runs with a fixed animation step, so each frame advances 16 ms).
        function test_tarjetaSeMueveSinSaltar_data() {
            return [{ tag: "error", boton: "iniciarSesion" }, { tag: "cancelar", boton: "botonNavegador" }]
        }

        function test_tarjetaSeMueveSinSaltar(caso) {
            const p = createTemporaryObject(pagina, raiz)
            const tarjeta = findChild(p, "tarjeta")
            tryCompare(tarjeta, "desplazamiento", 0)
            waitForItemPolished(tarjeta)
            const inicio = tarjeta.y
            let anterior = inicio
            let mayorPaso = 0
            tarjeta.yChanged.connect(() => {
                mayorPaso = Math.max(mayorPaso, Math.abs(tarjeta.y - anterior))
                anterior = tarjeta.y
            })
            mouseClick(findChild(p, caso.boton))
            wait(600)
            const total = Math.abs(tarjeta.y - inicio)
            verify(total > 10, "total " + total)
            verify(mayorPaso < total * 0.5, "paso " + mayorPaso + " de " + total)
            compare(tarjeta.y, (p.height - tarjeta.height) / 2)
        }

        function test_verClave() {
            const p = createTemporaryObject(pagina, raiz)
            const clave = findChild(p, "clave")
            const ojo = findChild(p, "verClave")
            compare(clave.echoMode, TextInput.Password)
            compare(ojo.ayuda, "Mostrar contraseña")
            mouseClick(ojo)
            compare(clave.echoMode, TextInput.Normal)
            compare(ojo.ayuda, "Ocultar contraseña")
        }

        // A field's own limit holds whole characters: a paste at its end never leaves half of one,
        // and the state gets what the field shows.
        function test_pegarAlLimiteDejaCaracteresEnteros_data() {
            return [{ "tag": "usuario", "campo": "usuario" }, { "tag": "contraseña", "campo": "clave" }]
        }

        function test_pegarAlLimiteDejaCaracteresEnteros(caso) {
            const p = createTemporaryObject(pagina, raiz)
            const campo = findChild(p, caso.campo)
            const cara = "\u{1F600}"
            const lleno = "x".repeat(32766)
            portapapeles.text = lleno + cara + cara
            portapapeles.selectAll()
            portapapeles.copy()
            campo.forceActiveFocus()
            campo.paste()
            compare(campo.text.length, lleno.length + 2)
            verify(campo.text === lleno + cara)
            verify(p.estado[caso.campo] === campo.text)
        }
    }
}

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
            verify(cancelar.visible)
            mouseClick(cancelar)
            tryVerify(() => !p.estado.cargando)
            compare(p.estado.error, "")
            verify(usuario.enabled && clave.enabled && boton.enabled && navegador.activo)
            verify(!cancelar.visible)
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
    }
}

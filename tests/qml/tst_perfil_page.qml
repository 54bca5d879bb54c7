import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtTest
import Zelvo

// What the profile and deletion pages decide themselves: the lines shown for a profile, the quota
// warning, the code field's digits and the deletion button; and that the final message of a deletion
// holds the page under it against Escape.
Item {
    id: raiz

    width: 900
    height: 800

    Component {
        id: perfil

        PerfilPage {
            width: raiz.width
            height: raiz.height
            activa: true
        }
    }

    Component {
        id: eliminar

        EliminarCuentaPage {
            width: raiz.width
            height: raiz.height
            perfil: ({ "correo": "ana@zelvo.test", "dias": "30", "solas": ["Obras del Sur"] })
        }
    }

    Component {
        id: aplicacion

        ZelvoApp {
            haySesion: true
            visible: true
        }
    }

    TestCase {
        name: "PerfilPage"
        when: windowShown

        function test_lineasSegunElPerfil_data() {
            return [
                { "tag": "cerca del límite", "perfil": { "nombre": "ana", "correo": "a@b.c", "usado": 95, "total": 100,
                                                        "eliminable": true },
                  "barra": true, "aviso": true, "tarjeta": false, "eliminar": true },
                { "tag": "holgado", "perfil": { "nombre": "Ana", "usado": 10, "total": 100, "eliminable": true },
                  "barra": true, "aviso": false, "tarjeta": false, "eliminar": true },
                { "tag": "sin límite, eliminación programada",
                  "perfil": { "nombre": "Ana", "usado": 10, "eliminable": true, "eliminar_en": 1741132800 },
                  "barra": false, "aviso": false, "tarjeta": true, "eliminar": false }
            ]
        }

        function test_lineasSegunElPerfil(fila) {
            const p = createTemporaryObject(perfil, raiz)
            p.estado.ponerParaPruebas(fila.perfil)
            compare(findChild(p, "inicial").text, "A")
            verify(findChild(p, "datos").visible)
            verify(!findChild(p, "cargando").visible)
            const barra = findChild(p, "barra")
            compare(barra.visible, fila.barra)
            compare(String(barra.Material.accent), String(fila.aviso ? Estilo.error : Estilo.primario))
            compare(findChild(p, "restante").visible, fila.aviso)
            compare(findChild(p, "tarjetaEliminacion").visible, fila.tarjeta)
            compare(findChild(p, "eliminarCuenta").visible, fila.eliminar)
            // Always there, profile or not.
            for (const nombre of ["lineaBloqueados", "lineaPrivacidad", "lineaTerminos", "cerrarSesion"])
                verify(findChild(p, nombre).visible, nombre)
            compare(findChild(p, "cerrarSesion").text, "Cerrar sesión")
        }

        // A bullet line that wraps hangs under its text, not under the bullet.
        function test_vinetasConSangria() {
            const p = createTemporaryObject(eliminar, raiz, { width: 360 })
            const lineas = []
            for (let i = 0; i < p.estado.lineas.length; ++i)
                if (p.estado.lineas[i].startsWith("•"))
                    lineas.push(p.estado.lineas[i])
            verify(lineas.length > 0)
            let envueltas = 0
            const buscar = (item, hallados) => {
                if (item.objectName === "textoLinea")
                    hallados.push(item)
                for (let i = 0; i < item.children.length; ++i)
                    buscar(item.children[i], hallados)
                return hallados
            }
            const textos = buscar(p, [])
            compare(textos.length, p.estado.lineas.length)
            for (const t of textos) {
                if (!t.parent.conPunto)
                    continue
                verify(!t.text.startsWith("•"))
                verify(t.mapToItem(t.parent, 0, 0).x >= 8)
                envueltas += t.lineCount > 1 ? 1 : 0
            }
            verify(envueltas > 0)
        }

        function test_sinPerfilSoloLoDeSiempre() {
            const p = createTemporaryObject(perfil, raiz)
            p.estado.ponerParaPruebas({})
            verify(!findChild(p, "datos").visible)
            verify(!findChild(p, "correo").visible)
            verify(!findChild(p, "eliminarCuenta").visible)
            verify(findChild(p, "cerrarSesion").visible)
            // The load against no service ends in its error.
            p.estado.cargar()
            tryVerify(() => findChild(p, "error").visible, 10000)
            compare(findChild(p, "error").text, "Sin conexión con zelvo. Revise su internet.")
        }

        function test_codigoSoloDigitosYSeis() {
            const p = createTemporaryObject(eliminar, raiz)
            const campo = findChild(p, "codigo")
            const boton = findChild(p, "eliminar")
            compare(findChild(p, "cuenta").text, "Cuenta: ana@zelvo.test")
            verify(!campo.visible)
            // Shown as after a code was sent.
            campo.visible = true
            campo.forceActiveFocus()
            for (const t of [Qt.Key_1, Qt.Key_A, Qt.Key_2, Qt.Key_3, Qt.Key_Space, Qt.Key_4, Qt.Key_5])
                keyClick(t)
            compare(campo.text, "12345")
            verify(!boton.enabled)
            for (const t of [Qt.Key_6, Qt.Key_7])
                keyClick(t)
            compare(campo.text, "123456")
            verify(boton.enabled)
            keyClick(Qt.Key_Backspace)
            verify(!boton.enabled)
        }

        function test_elAvisoFinalNoDejaCerrarLaPagina() {
            const ventana = createTemporaryObject(aplicacion, raiz)
            const nav = findChild(ventana.contentItem, "nav")
            ventana.empujar(1000, "EliminarCuentaPage", { "perfil": { "correo": "ana@zelvo.test", "dias": "30" } })
            tryCompare(nav, "depth", 2)
            const capa = findChild(ventana.contentItem, "capaDialogos")
            const d = capa.mostrar(1001, "informar", { "titulo": "Su cuenta quedó programada para eliminarse",
                                                      "texto": "Tiene 30 días", "boton": "Entendido",
                                                      "descartable": false })
            tryCompare(d, "opened", true)
            ventana.requestActivate()
            tryVerify(() => ventana.active)
            keyClick(Qt.Key_Escape)
            wait(100)
            verify(d.opened)
            compare(nav.depth, 2)
            mouseClick(findChild(d.footer, "aceptar"))
            // Answered once it has closed.
            tryVerify(() => capa.abiertos[1001] === undefined)
            // With no message over it, Escape closes the page as usual.
            keyClick(Qt.Key_Escape)
            tryCompare(nav, "depth", 1)
        }
    }
}

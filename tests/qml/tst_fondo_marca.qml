import QtQuick
import QtTest
import Zelvo

Item {
    id: raiz

    width: 1000
    height: 700

    Component {
        id: fondo

        FondoMarca {
            anchors.fill: parent
        }
    }

    // The background alone in a window of its own, which the tests show, hide and minimise.
    Component {
        id: ventana

        Window {
            property alias fondo: f

            width: 1000
            height: 700

            FondoMarca {
                id: f

                anchors.fill: parent
            }
        }
    }

    TestCase {
        name: "FondoMarca"
        when: windowShown

        function cleanup() {
            Estilo.movimientoReducido = false
        }

        // Every change of progreso while the background runs for `ms`: its time and the lights' places.
        function pasos(f, ms) {
            const luces = [findChild(f, "luz1"), findChild(f, "luz2"), findChild(f, "luz3")]
            const lista = []
            const anotar = () => lista.push({
                                                "t": Date.now(),
                                                "p": luces.map(l => Qt.point(l.x, l.y))
                                            })
            f.progresoChanged.connect(anotar)
            const inicio = Date.now()
            wait(ms)
            f.progresoChanged.disconnect(anotar)
            return {
                "lista": lista,
                "duracion": Date.now() - inicio
            }
        }

        function test_lucesEnSusAlineaciones() {
            const f = createTemporaryObject(fondo, raiz)
            f.progreso = 0
            const luz1 = findChild(f, "luz1")
            const luz2 = findChild(f, "luz2")
            const luz3 = findChild(f, "luz3")
            // a = 0: light 1 at (-1, -0.8), light 2 at (1.1, 0.1), light 3 at (-0.08, 1.1).
            fuzzyCompare(luz1.x, 0, 0.01)
            fuzzyCompare(luz1.y, (700 - 420) * 0.1, 0.01)
            fuzzyCompare(luz2.x, (1000 - 360) * 1.05, 0.01)
            fuzzyCompare(luz2.y, (700 - 360) * 0.55, 0.01)
            fuzzyCompare(luz3.x, (1000 - 440) * 0.46, 0.01)
            fuzzyCompare(luz3.y, (700 - 440) * 1.05, 0.01)
            f.progreso = 0.25
            fuzzyCompare(luz1.x, (1000 - 420) * 0.075, 0.01)
            fuzzyCompare(luz2.y, (700 - 360) * 0.625, 0.01)
            fuzzyCompare(luz3.y, (700 - 440) * 1.09, 0.01)
        }

        function test_movimientoReducidoLasDejaQuietas() {
            const f = createTemporaryObject(fondo, raiz)
            Estilo.movimientoReducido = true
            const luz1 = findChild(f, "luz1")
            f.progreso = 0
            const x0 = luz1.x
            f.progreso = 0.25
            compare(f.angulo, 0)
            compare(luz1.x, x0)
            // Nothing ticks either: the background does not move on its own.
            compare(f.enMovimiento, false)
            compare(pasos(f, 400).lista.length, 0)
            Estilo.movimientoReducido = false
            f.progreso = 0.25
            fuzzyCompare(f.angulo, Math.PI / 2, 0.001)
            verify(luz1.x !== x0)
        }

        // Each step costs a whole frame: at most ten a second, each one moving some light by half a
        // pixel at least, in a large window and in a small one where the lights barely move.
        function test_pasosLentosYVisibles_data() {
            return [{
                    "tag": "1000x700",
                    "ancho": 1000,
                    "alto": 700
                }, {
                    "tag": "520x480",
                    "ancho": 520,
                    "alto": 480
                }]
        }

        function test_pasosLentosYVisibles(dato) {
            const v = createTemporaryObject(ventana, raiz, {
                                                "width": dato.ancho,
                                                "height": dato.alto
                                            })
            v.show()
            tryVerify(() => v.fondo.enMovimiento, 5000)
            const r = pasos(v.fondo, 2000)
            verify(r.lista.length >= 1, "no se movió en 2 s")
            // Ten a second, with room for a timer that fires a little early.
            verify(r.lista.length <= r.duracion / 100 * 1.2 + 2, `${r.lista.length} pasos en ${r.duracion} ms`)
            for (let k = 1; k < r.lista.length; ++k) {
                let mayor = 0
                for (let n = 0; n < 3; ++n) {
                    const a = r.lista[k - 1].p[n], b = r.lista[k].p[n]
                    mayor = Math.max(mayor, Math.hypot(b.x - a.x, b.y - a.y))
                }
                verify(mayor >= 0.5, `paso ${k} de ${mayor} px`)
            }
        }

        // The lights keep the 20-second loop whatever the steps: progreso follows the clock.
        function test_vueltaDeVeinteSegundos() {
            const v = createTemporaryObject(ventana, raiz)
            v.show()
            tryVerify(() => v.fondo.enMovimiento, 5000)
            const p0 = v.fondo.progreso
            const t0 = Date.now()
            wait(2500)
            const avance = (v.fondo.progreso - p0 + 1) % 1
            const ms = Date.now() - t0
            // Either reading may lag the clock by a tick or so (more on a busy machine): wide bounds, that
            // still tell a loop of 20 s from one of 10 or 40.
            verify(avance * 20000 > 0.6 * ms && avance * 20000 < 1.1 * ms + 150, `${avance * 20000} de ${ms} ms`)
        }

        function test_soloSeMueveConLaVentanaALaVista() {
            const v = createTemporaryObject(ventana, raiz)
            const f = v.fondo
            // Never shown: nothing ticks.
            compare(f.enMovimiento, false)
            compare(pasos(f, 400).lista.length, 0)

            v.show()
            tryVerify(() => f.enMovimiento, 5000)
            tryVerify(() => pasos(f, 300).lista.length > 0, 5000)

            v.showMinimized()
            tryCompare(f, "enMovimiento", false, 5000)
            compare(pasos(f, 400).lista.length, 0)

            v.showNormal()
            tryCompare(f, "enMovimiento", true, 5000)
            v.hide()
            tryCompare(f, "enMovimiento", false, 5000)
            compare(pasos(f, 400).lista.length, 0)

            v.show()
            tryVerify(() => pasos(f, 300).lista.length > 0, 5000)
        }

        // The window is cleared to the theme's colour already: filling it again costs a frame's worth.
        function test_colorDeFondoSoloDondeHaceFalta() {
            const igual = createTemporaryObject(ventana, raiz, {
                                                    "color": Estilo.fondo
                                                })
            igual.show()
            const otra = createTemporaryObject(ventana, raiz, {
                                                   "color": "red"
                                               })
            otra.show()
            const suelto = createTemporaryObject(fondo, raiz)
            tryCompare(findChild(igual.fondo, "colorFondo"), "visible", false)
            compare(findChild(otra.fondo, "colorFondo").visible, true)
            compare(findChild(otra.fondo, "colorFondo").color, Estilo.fondo)
            // raiz's window is the test runner's own, not the theme's colour.
            verify(!Qt.colorEqual(suelto.Window.window.color, Estilo.fondo))
            compare(findChild(suelto, "colorFondo").visible, true)
        }
    }
}

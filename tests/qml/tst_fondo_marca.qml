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

    TestCase {
        name: "FondoMarca"
        when: windowShown

        function cleanup() {
            Estilo.movimientoReducido = false
        }

        function test_lucesEnSusAlineaciones() {
            const f = createTemporaryObject(fondo, raiz)
            f.progreso = 0
            const luz1 = findChild(f, "luz1")
            const luz2 = findChild(f, "luz2")
            // a = 0: light 1 at (-1, -0.8), light 2 at (1.1, 0.1).
            fuzzyCompare(luz1.x, 0, 0.01)
            fuzzyCompare(luz1.y, (700 - 420) * 0.1, 0.01)
            fuzzyCompare(luz2.x, (1000 - 360) * 1.05, 0.01)
            f.progreso = 0.25
            fuzzyCompare(luz1.x, (1000 - 420) * 0.075, 0.01)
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
            Estilo.movimientoReducido = false
            f.progreso = 0.25
            fuzzyCompare(f.angulo, Math.PI / 2, 0.001)
            verify(luz1.x !== x0)
        }
    }
}

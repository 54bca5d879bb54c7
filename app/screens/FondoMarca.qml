import QtQuick
import Zelvo

// The brand background: the theme's window colour, three soft lights moving slowly, the content on top.
// The lights drift by a few pixels a second, and every frame redraws the whole window (all of it on the
// CPU under software OpenGL), so they are moved from a slow timer instead of on every frame, and only
// while someone can see them.
Item {
    id: fondo

    default property alias contenido: capa.data
    // Where the 20-second loop stands, 0 to 1.
    property real progreso: 0
    readonly property real angulo: Estilo.movimientoReducido ? 0 : 2 * Math.PI * progreso
    // Moving only where it can be seen: shown, in a window neither hidden nor minimised.
    readonly property bool enMovimiento: visible && !Estilo.movimientoReducido
                                         && Window.visibility !== Window.Hidden
                                         && Window.visibility !== Window.Minimized

    // Places a light like an alignment: -1 and 1 put the light's own edge on the area's edge.
    function alinear(espacio, lado, a) {
        return (espacio - lado) * (a + 1) / 2
    }

    // Alignment [x, y] of light n (1 to 3) at angle a.
    function alineacion(n, a) {
        if (n === 1)
            return [-1 + 0.15 * Math.sin(a), -0.9 + 0.1 * Math.cos(a)]
        if (n === 2)
            return [1 + 0.1 * Math.cos(a), 0.1 + 0.15 * Math.sin(a)]
        return [-0.2 + 0.12 * Math.cos(a), 1.1 + 0.08 * Math.sin(a)]
    }

    // The farthest any light travels, in device pixels, from angle a0 to angle a1.
    function recorrido(a0, a1) {
        let mayor = 0
        for (const [n, luz] of [[1, luz1], [2, luz2], [3, luz3]]) {
            const p0 = alineacion(n, a0)
            const p1 = alineacion(n, a1)
            const dx = (width - luz.width) * (p1[0] - p0[0]) / 2
            const dy = (height - luz.height) * (p1[1] - p0[1]) / 2
            mayor = Math.max(mayor, Math.hypot(dx, dy))
        }
        return mayor * Screen.devicePixelRatio
    }

    clip: true

    // Where the window is cleared to this colour already, a second full-window fill would only cost
    // time on every frame.
    Rectangle {
        objectName: "colorFondo"
        anchors.fill: parent
        color: Estilo.fondo
        visible: !fondo.Window.window || !Qt.colorEqual(fondo.Window.window.color, color)
    }

    LuzMarca {
        id: luz1

        objectName: "luz1"
        width: 420
        height: 420
        color: "#5AA9FF"
        opacity: Estilo.oscuro ? 0.35 : 0.45
        x: fondo.alinear(fondo.width, luz1.width, fondo.alineacion(1, fondo.angulo)[0])
        y: fondo.alinear(fondo.height, luz1.height, fondo.alineacion(1, fondo.angulo)[1])
    }

    LuzMarca {
        id: luz2

        objectName: "luz2"
        width: 360
        height: 360
        color: "#3B6CF6"
        opacity: Estilo.oscuro ? 0.30 : 0.25
        x: fondo.alinear(fondo.width, luz2.width, fondo.alineacion(2, fondo.angulo)[0])
        y: fondo.alinear(fondo.height, luz2.height, fondo.alineacion(2, fondo.angulo)[1])
    }

    LuzMarca {
        id: luz3

        objectName: "luz3"
        width: 440
        height: 440
        color: "#1A1AE6"
        opacity: Estilo.oscuro ? 0.35 : 0.18
        x: fondo.alinear(fondo.width, luz3.width, fondo.alineacion(3, fondo.angulo)[0])
        y: fondo.alinear(fondo.height, luz3.height, fondo.alineacion(3, fondo.angulo)[1])
    }

    // Ten steps a second at most, and a step only once some light has moved by half a pixel: the
    // gradients are soft enough that nobody sees the steps, and each one costs a whole frame.
    Timer {
        id: reloj

        property double ultimo: 0
        // Where the loop has got to; progreso catches up with it at each step shown.
        property real fase: 0

        objectName: "reloj"
        interval: 100
        repeat: true
        running: fondo.enMovimiento
        onRunningChanged: {
            ultimo = Date.now()
            fase = fondo.progreso
        }
        onTriggered: {
            const ahora = Date.now()
            // By the clock, so that late ticks do not stretch the loop; bounded, so that a change of
            // the clock does not throw the lights across the window.
            fase = (fase + Math.min(Math.max(ahora - ultimo, 0), 1000) / 20000) % 1
            ultimo = ahora
            if (fondo.recorrido(fondo.angulo, 2 * Math.PI * fase) >= 0.5)
                fondo.progreso = fase
        }
    }

    Item {
        id: capa

        anchors.fill: parent
    }
}

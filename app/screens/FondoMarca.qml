import QtQuick
import Zelvo

// The brand background: the theme's window colour, three soft lights moving slowly, the content on top.
Item {
    id: fondo

    default property alias contenido: capa.data
    property real progreso: 0
    readonly property real angulo: Estilo.movimientoReducido ? 0 : 2 * Math.PI * progreso

    // Places a light like an alignment: -1 and 1 put the light's own edge on the area's edge.
    function alinear(espacio, lado, a) {
        return (espacio - lado) * (a + 1) / 2
    }

    clip: true

    Rectangle {
        anchors.fill: parent
        color: Estilo.fondo
    }

    LuzMarca {
        objectName: "luz1"
        width: 420
        height: 420
        color: "#5AA9FF"
        opacity: Estilo.oscuro ? 0.35 : 0.45
        x: fondo.alinear(fondo.width, width, -1 + 0.15 * Math.sin(fondo.angulo))
        y: fondo.alinear(fondo.height, height, -0.9 + 0.1 * Math.cos(fondo.angulo))
    }

    LuzMarca {
        objectName: "luz2"
        width: 360
        height: 360
        color: "#3B6CF6"
        opacity: Estilo.oscuro ? 0.30 : 0.25
        x: fondo.alinear(fondo.width, width, 1 + 0.1 * Math.cos(fondo.angulo))
        y: fondo.alinear(fondo.height, height, 0.1 + 0.15 * Math.sin(fondo.angulo))
    }

    LuzMarca {
        objectName: "luz3"
        width: 440
        height: 440
        color: "#1A1AE6"
        opacity: Estilo.oscuro ? 0.35 : 0.18
        x: fondo.alinear(fondo.width, width, -0.2 + 0.12 * Math.cos(fondo.angulo))
        y: fondo.alinear(fondo.height, height, 1.1 + 0.08 * Math.sin(fondo.angulo))
    }

    NumberAnimation on progreso {
        from: 0
        to: 1
        duration: 20000
        loops: Animation.Infinite
        running: fondo.visible && !Estilo.movimientoReducido
    }

    Item {
        id: capa

        anchors.fill: parent
    }
}

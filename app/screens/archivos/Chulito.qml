import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl

// The green check mark of a file uploaded from the sync folder.
Item {
    id: chulito

    property real tamano: 16
    readonly property string texto: "Subido desde su carpeta Zelvo"

    implicitWidth: tamano
    implicitHeight: tamano
    Accessible.role: Accessible.Graphic
    Accessible.name: texto
    ToolTip.visible: sobre.hovered
    ToolTip.text: texto
    ToolTip.delay: 500

    HoverHandler {
        id: sobre
    }

    // Soft shadow: a few widening, fading discs a little below.
    Repeater {
        model: 3

        Rectangle {
            required property int index

            x: -index / 2
            y: 1 + index / 2
            width: chulito.width + index
            height: chulito.height + index
            radius: width / 2
            color: "black"
            opacity: 0.16 / (index + 1)
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "#16A34A"
        border.width: 2
        border.color: "white"
    }

    IconImage {
        objectName: "marca"
        anchors.centerIn: parent
        width: chulito.tamano * 0.62
        height: width
        sourceSize: Qt.size(width, height)
        source: "qrc:/Zelvo/assets/iconos/chulito.svg"
        color: "white"
    }
}

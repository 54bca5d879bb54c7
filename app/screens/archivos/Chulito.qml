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

    // Soft shadow: two widening, fading discs a little below.
    Rectangle {
        x: -0.5
        y: 1
        width: parent.width + 1
        height: parent.height + 1
        radius: width / 2
        color: "black"
        opacity: 0.1
    }

    Rectangle {
        x: -1
        y: 1.5
        width: parent.width + 2
        height: parent.height + 2
        radius: width / 2
        color: "black"
        opacity: 0.06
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
        sourceSize.width: width
        sourceSize.height: height
        source: "qrc:/Zelvo/assets/iconos/chulito.svg"
        color: "white"
    }
}

import QtQuick
import QtQuick.Controls.impl
import Zelvo

// An item's visual: its type icon centred on a tinted box or, once loaded, its thumbnail in the box's
// place. The thumbnail is decoded at the size shown, never whole.
Item {
    id: visual

    property string nombre
    property bool esCarpeta: false
    // Thumbnail address; "" when the item has none.
    property string miniatura
    // Icon name in assets/iconos and its colour, as the model gives them.
    property string icono: esCarpeta ? "carpeta_llena" : "archivo"
    property color color: Estilo.colorTipo(nombre, esCarpeta)
    property real tamanoIcono: 24
    property real radio: 12
    // The colour around the box. The thumbnail and the folder's gradient are cut square; a ring of this
    // colour over their corners rounds them.
    property color fondo: "transparent"

    readonly property bool conMiniatura: imagen.status === Image.Ready
    // The size the thumbnail is decoded at. It follows the box once the box stops changing: each new
    // size fetches the thumbnail again, and a window being resized changes it on every frame.
    property size _tamanoDecodificado: Qt.size(0, 0)

    function _medir() {
        _tamanoDecodificado = Qt.size(Math.ceil(width), Math.ceil(height))
    }

    function _ajustar() {
        if (_tamanoDecodificado.width <= 0 || _tamanoDecodificado.height <= 0)
            _medir()
        else
            espera.restart()
    }

    onWidthChanged: _ajustar()
    onHeightChanged: _ajustar()
    Component.onCompleted: _ajustar()

    Timer {
        id: espera

        interval: 250
        onTriggered: visual._medir()
    }

    Item {
        objectName: "caja"
        anchors.fill: parent
        visible: !visual.conMiniatura

        Rectangle {
            anchors.fill: parent
            visible: !visual.esCarpeta
            radius: visual.radio
            color: Qt.rgba(visual.color.r, visual.color.g, visual.color.b, 0.1)
        }

        // Gradients run only across or down; a square turned by 45° and cut to the box runs corner to
        // corner.
        Item {
            anchors.fill: parent
            visible: visual.esCarpeta
            clip: true

            Rectangle {
                readonly property real lado: Math.SQRT2 * Math.max(visual.width, visual.height)

                anchors.centerIn: parent
                width: lado
                height: lado
                rotation: -45
                gradient: Gradient {
                    GradientStop {
                        position: 0
                        color: Qt.rgba(0x5A / 255, 0xA9 / 255, 1, 0.16)
                    }

                    GradientStop {
                        position: 1
                        color: Qt.rgba(0x3B / 255, 0x6C / 255, 0xF6 / 255, 0.3)
                    }
                }
            }
        }

        IconImage {
            objectName: "icono"
            anchors.centerIn: parent
            width: visual.tamanoIcono
            height: visual.tamanoIcono
            sourceSize: Qt.size(visual.tamanoIcono, visual.tamanoIcono)
            source: "qrc:/Zelvo/assets/iconos/" + visual.icono + ".svg"
            color: visual.color
        }
    }

    Image {
        id: imagen

        objectName: "miniatura"
        anchors.fill: parent
        visible: visual.conMiniatura
        asynchronous: true
        autoTransform: true
        clip: true
        fillMode: Image.PreserveAspectCrop
        // In logical pixels: the image multiplies it by the screen's pixel ratio itself.
        sourceSize: visual._tamanoDecodificado
        source: visual._tamanoDecodificado.width > 0 && visual._tamanoDecodificado.height > 0
                ? visual.miniatura : ""
    }

    // Wide enough to cover a square corner: the ring's outer edge is the box's outline moved out by
    // its width, which passes the corner when the width is at least 0.42 of the radius.
    Rectangle {
        readonly property real ancho: Math.ceil(visual.radio * 0.5)

        visible: visual.fondo.a > 0 && visual.radio > 0 && (visual.esCarpeta || visual.conMiniatura)
        x: -ancho
        y: -ancho
        width: visual.width + 2 * ancho
        height: visual.height + 2 * ancho
        radius: visual.radio + ancho
        color: "transparent"
        border.width: ancho
        border.color: visual.fondo
    }
}

pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Layouts
import Zelvo

// A modal sheet rising from the bottom of the window: a title line that does nothing, an optional
// subtitle, then the entries. Choosing an entry answers with its value; closing otherwise gives none.
Popup {
    id: hoja

    objectName: "hojaInferior"
    property var datos: ({})
    property var valor
    readonly property real alto: parent ? parent.height : 0

    signal respuesta(var valor)

    function responder(v) {
        valor = v
        close()
    }

    modal: true
    focus: true
    Material.theme: Estilo.oscuro ? Material.Dark : Material.Light
    Material.accent: Estilo.acento
    Material.foreground: Estilo.enSuperficie
    // Material's dark theme dims with white; the window behind goes darker in both themes.
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, Estilo.oscuro ? 0.55 : 0.32)
    }
    width: Math.min(parent ? parent.width : 640, 640)
    x: ((parent ? parent.width : width) - width) / 2
    height: Math.min(implicitHeight, Math.max(0, alto - 48))
    y: alto - height
    padding: 0
    topPadding: 20
    bottomPadding: 12
    onClosed: {
        respuesta(valor)
        destroy()
    }

    // The sheet slides by this offset of what it draws, never by its own place: Qt cuts a popup that
    // reaches past the window's edge down to what is inside and keeps that height.
    property real desplazamiento: 0

    enter: Transition {
        NumberAnimation {
            property: "desplazamiento"
            from: hoja.height
            to: 0
            duration: Estilo.movimientoReducido ? 0 : 250
            easing.type: Easing.OutCubic
        }
    }

    exit: Transition {
        NumberAnimation {
            property: "desplazamiento"
            from: 0
            to: hoja.height
            duration: Estilo.movimientoReducido ? 0 : 200
            easing.type: Easing.InCubic
        }
    }

    // Only the upper corners are rounded: the lower ones run past the window's edge, which hides them.
    // Not clipped here: a clip would cut the shadow into squares at the upper corners.
    background: Item {
        transform: Translate {
            y: hoja.desplazamiento
        }

        Rectangle {
            width: parent.width
            height: parent.height + 28
            radius: 28
            color: Estilo.superficie
            layer.enabled: true
            layer.effect: ElevationEffect {
                elevation: 16
            }
        }

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            width: 32
            height: 4
            radius: 2
            color: Estilo.contorno
        }
    }

    contentItem: Flickable {
        transform: Translate {
            y: hoja.desplazamiento
        }
        implicitHeight: columna.implicitHeight
        contentHeight: columna.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: columna

            width: parent.width
            spacing: 0

            Label {
                objectName: "tituloHoja"
                text: hoja.datos.titulo || ""
                visible: text !== ""
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Estilo.enSuperficie
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.topMargin: 4
                Layout.bottomMargin: subtitulo.visible ? 4 : 8
            }

            Label {
                id: subtitulo

                objectName: "subtitulo"
                text: hoja.datos.subtitulo || ""
                visible: text !== ""
                wrapMode: Text.Wrap
                color: Estilo.enSuperficieVariante
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.bottomMargin: 8
            }

            Repeater {
                model: hoja.datos.opciones || []

                ItemDelegate {
                    required property var modelData

                    objectName: "opcion_" + modelData.valor
                    text: modelData.etiqueta
                    icon.source: modelData.icono ? "qrc:/Zelvo/assets/iconos/" + modelData.icono + ".svg" : ""
                    icon.color: Material.foreground
                    leftPadding: 24
                    rightPadding: 24
                    spacing: 16
                    Material.foreground: modelData.peligro ? Estilo.error : Estilo.enSuperficie
                    Layout.fillWidth: true
                    onClicked: hoja.responder(modelData.valor)
                }
            }
        }
    }
}

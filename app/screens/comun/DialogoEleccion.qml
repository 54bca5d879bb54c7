pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Zelvo

// A list of options; the current one carries a check mark in brand blue. Choosing answers at once.
DialogoBase {
    id: dialogo

    objectName: "dialogoEleccion"
    leftPadding: 0
    rightPadding: 0

    contentItem: Flickable {
        implicitHeight: Math.min(columna.implicitHeight, dialogo.parent ? dialogo.parent.height * 0.6 : 400)
        contentHeight: columna.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: columna

            width: parent.width
            spacing: 0

            Label {
                objectName: "texto"
                visible: text !== ""
                text: dialogo.datos.texto || ""
                wrapMode: Text.Wrap
                color: Estilo.enSuperficieVariante
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.bottomMargin: 8
            }

            Repeater {
                model: dialogo.datos.opciones || []

                ItemDelegate {
                    id: opcion

                    required property var modelData
                    readonly property bool actual: dialogo.datos.actual !== undefined
                                                   && dialogo.datos.actual === modelData.valor

                    objectName: "opcion_" + modelData.valor
                    text: modelData.etiqueta
                    icon.source: modelData.icono ? "qrc:/Zelvo/assets/iconos/" + modelData.icono + ".svg" : ""
                    icon.color: Material.foreground
                    leftPadding: 24
                    rightPadding: 24 + marca.width
                    Material.foreground: modelData.peligro ? Estilo.error : Estilo.enSuperficie
                    Layout.fillWidth: true
                    onClicked: dialogo.responder(modelData.valor)

                    IconImage {
                        id: marca

                        objectName: "marca"
                        visible: opcion.actual
                        anchors.right: parent.right
                        anchors.rightMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        source: "qrc:/Zelvo/assets/iconos/visto.svg"
                        sourceSize.width: 22
                        sourceSize.height: 22
                        color: Estilo.acento
                    }
                }
            }
        }
    }

    footer: Item {
        implicitHeight: 12
    }
}

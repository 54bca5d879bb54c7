import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Zelvo

// The files of one area, pushed over the home screen. Its list is asked for once, when it is built.
Page {
    id: pagina

    // {id, nombre, leer}
    required property var area
    readonly property alias estado: estado

    function cerrar() {
        if (pagina.StackView.view) pagina.StackView.view.pop()
    }

    objectName: "AreaPage"
    background: Rectangle {
        color: Estilo.fondo
    }

    AreaEstado {
        id: estado

        area: pagina.area
    }

    header: ToolBar {
        Material.background: Estilo.superficie
        Material.foreground: Estilo.enSuperficie

        RowLayout {
            anchors.fill: parent
            spacing: 4

            ToolButton {
                objectName: "volver"
                text: "Volver"
                display: AbstractButton.IconOnly
                icon.source: "qrc:/Zelvo/assets/iconos/atras.svg"
                icon.color: Estilo.enSuperficie
                ToolTip.text: text
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: pagina.cerrar()
            }

            Label {
                objectName: "titulo"
                text: estado.nombre
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: Estilo.enSuperficie
                Layout.fillWidth: true
            }
        }
    }

    BusyIndicator {
        objectName: "cargando"
        anchors.centerIn: parent
        running: visible
        visible: estado.cuerpo === "cargando"
    }

    ColumnLayout {
        objectName: "fallo"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 24
        spacing: 12
        visible: estado.cuerpo === "fallo"

        Label {
            objectName: "mensaje"
            text: estado.mensaje
            color: Estilo.enSuperficie
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        Button {
            objectName: "reintentar"
            text: "Reintentar"
            flat: true
            onClicked: estado.reintentar()
            Layout.alignment: Qt.AlignHCenter
        }
    }

    Label {
        objectName: "vacia"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 24
        visible: estado.cuerpo === "vacia"
        text: "Aún no hay archivos en esta área.\nEn Archivos, abra las opciones de un archivo y elija «Área»."
        color: Estilo.enSuperficieVariante
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    ListView {
        id: lista

        objectName: "lista"
        anchors.fill: parent
        visible: estado.cuerpo === "lista"
        clip: true
        spacing: 4
        topMargin: 12
        bottomMargin: 12
        model: estado.archivos
        ScrollBar.vertical: ScrollBar {}

        delegate: ItemDelegate {
            id: fila

            required property var modelData
            required property int index

            objectName: "archivo" + index
            x: 12
            width: lista.width - 24
            padding: 8
            leftPadding: 12
            onClicked: estado.pulsar(index)
            Accessible.name: modelData.nombre

            background: Rectangle {
                radius: 14
                color: fila.hovered ? Estilo.superficie : "transparent"
            }

            contentItem: RowLayout {
                spacing: 14

                Rectangle {
                    implicitWidth: 48
                    implicitHeight: 48
                    radius: 12
                    color: Qt.rgba(fila.modelData.color.r, fila.modelData.color.g, fila.modelData.color.b, 0.1)

                    IconImage {
                        anchors.centerIn: parent
                        source: "qrc:/Zelvo/assets/iconos/" + fila.modelData.icono + ".svg"
                        sourceSize: Qt.size(24, 24)
                        color: fila.modelData.color
                    }
                }

                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true

                    Label {
                        objectName: "nombre"
                        text: fila.modelData.nombre
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.weight: Font.DemiBold
                        color: Estilo.enSuperficie
                        Layout.fillWidth: true
                    }

                    Label {
                        objectName: "subtitulo"
                        text: fila.modelData.subtitulo
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Estilo.enSuperficieVariante
                        Layout.fillWidth: true
                    }
                }

                ToolButton {
                    objectName: "descargar"
                    text: "Descargar"
                    display: AbstractButton.IconOnly
                    icon.source: "qrc:/Zelvo/assets/iconos/descargar.svg"
                    icon.color: Estilo.enSuperficie
                    ToolTip.text: text
                    ToolTip.visible: hovered
                    ToolTip.delay: 500
                    onClicked: estado.descargar(fila.index)
                }
            }
        }
    }
}

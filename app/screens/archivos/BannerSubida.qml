import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvo

// The running upload: which file of how many, the bytes of the whole upload sent so far, the speed and
// time left once they mean something, and a way to stop it.
Rectangle {
    id: banner

    required property ArchivosEstado estado
    readonly property var progreso: estado.progresoSubida

    objectName: "bannerSubida"
    visible: estado.haySubida
    radius: 12
    color: Qt.rgba(Estilo.primario.r, Estilo.primario.g, Estilo.primario.b, 0.1)
    implicitHeight: columna.implicitHeight + 24

    ColumnLayout {
        id: columna

        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            spacing: 8
            Layout.fillWidth: true

            Label {
                text: banner.estado.textoSubida
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Estilo.enSuperficie
                Layout.fillWidth: true
            }

            Button {
                objectName: "cancelarSubida"
                text: "Cancelar"
                flat: true
                enabled: !banner.progreso.cancelando
                topInset: 0
                bottomInset: 0
                implicitHeight: 32
                onClicked: banner.estado.cancelarSubida()
            }
        }

        ProgressBar {
            objectName: "barraSubida"
            from: 0
            to: 1
            value: banner.progreso.fraccion
            Material.accent: Estilo.acento
            Layout.fillWidth: true
        }

        Label {
            objectName: "detalleSubida"
            text: banner.progreso.detalle
            color: Estilo.enSuperficieVariante
            font.pixelSize: 12
            Layout.fillWidth: true
        }
    }
}

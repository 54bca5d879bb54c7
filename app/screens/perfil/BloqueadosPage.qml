import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Zelvo

// The people the person blocked, pushed over the home screen; each can be unblocked.
Page {
    id: pagina

    readonly property alias estado: estado

    function cerrar() {
        if (pagina.StackView.view) pagina.StackView.view.pop()
    }

    objectName: "BloqueadosPage"
    background: Rectangle {
        color: Estilo.fondo
    }

    BloqueadosEstado {
        id: estado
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
                text: "Personas bloqueadas"
                elide: Text.ElideRight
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

    Label {
        objectName: "mensaje"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 24
        visible: estado.cuerpo === "fallo" || estado.cuerpo === "vacia"
        text: estado.cuerpo === "fallo" ? "Sin conexión con zelvo. Revise su internet."
                                        : "No ha bloqueado a nadie. Para bloquear a alguien, abra las opciones de un archivo que le compartió."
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
        topMargin: 12
        bottomMargin: 12
        model: estado.personas
        ScrollBar.vertical: ScrollBar {}

        delegate: ItemDelegate {
            id: fila

            required property var modelData
            required property int index

            objectName: "persona" + index
            width: Math.min(640, lista.width - 32)
            x: (lista.width - width) / 2
            leftPadding: 16
            rightPadding: 8
            hoverEnabled: false
            Accessible.name: modelData.nombre

            contentItem: RowLayout {
                spacing: 16

                IconImage {
                    source: "qrc:/Zelvo/assets/iconos/persona_tachada.svg"
                    sourceSize: Qt.size(22, 22)
                    color: Estilo.enSuperficieVariante
                }

                Label {
                    objectName: "nombre"
                    text: fila.modelData.nombre
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    color: Estilo.enSuperficie
                    Layout.fillWidth: true
                }

                Button {
                    objectName: "desbloquear"
                    text: "Desbloquear"
                    flat: true
                    Material.foreground: Estilo.primario
                    onClicked: estado.desbloquear(fila.modelData.id)
                }
            }
        }
    }
}

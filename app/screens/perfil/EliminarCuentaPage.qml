import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvo

// Account deletion, pushed over the home screen: what goes, a code sent by mail, and the confirmation.
// Closing it before confirming drops the code.
Page {
    id: pagina

    // {correo, dias, solas} of the profile shown when the deletion was chosen.
    required property var perfil
    readonly property alias estado: estado

    function cerrar() {
        if (pagina.StackView.view) pagina.StackView.view.pop()
    }

    objectName: "EliminarCuentaPage"
    background: Rectangle {
        color: Estilo.fondo
    }

    EliminarEstado {
        id: estado

        perfil: pagina.perfil
        codigo: campo.text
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
                text: "Eliminar mi cuenta"
                elide: Text.ElideRight
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: Estilo.enSuperficie
                Layout.fillWidth: true
            }
        }
    }

    Flickable {
        id: desplazable

        anchors.fill: parent
        contentWidth: width
        contentHeight: columna.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: columna

            objectName: "columna"
            width: Math.min(640, desplazable.width - 32)
            x: (desplazable.width - width) / 2
            y: 24
            spacing: 12

            Label {
                objectName: "cuenta"
                text: estado.cuenta
                font.weight: Font.DemiBold
                font.pixelSize: 16
                color: Estilo.enSuperficie
                wrapMode: Text.WrapAnywhere
                Layout.fillWidth: true
            }

            Label {
                objectName: "dias"
                text: estado.textoDias
                color: Estilo.enSuperficie
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }

            Repeater {
                model: estado.lineas

                // The bullet apart from its text, so that a wrapped line hangs under the text.
                RowLayout {
                    id: linea

                    required property string modelData
                    readonly property bool conPunto: modelData.startsWith("•")

                    objectName: "linea"
                    spacing: 8
                    Layout.fillWidth: true
                    Layout.leftMargin: 8

                    Label {
                        visible: linea.conPunto
                        text: "•"
                        color: Estilo.enSuperficie
                        Layout.alignment: Qt.AlignTop
                    }

                    Label {
                        objectName: "textoLinea"
                        text: linea.conPunto ? linea.modelData.replace(/^•\s*/, "") : linea.modelData
                        color: Estilo.enSuperficie
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                }
            }

            Label {
                objectName: "empresas"
                text: "Lo que subió al espacio de una empresa con más personas se queda en esa empresa. Las apps se desconectan de inmediato."
                color: Estilo.enSuperficieVariante
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Layout.topMargin: 4
            }

            Label {
                objectName: "etiquetaCodigo"
                visible: estado.codigoEnviado
                text: "Código enviado a su correo"
                color: Estilo.enSuperficieVariante
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                Layout.topMargin: 8
            }

            CampoMarca {
                id: campo

                objectName: "codigo"
                visible: estado.codigoEnviado
                enabled: !estado.ocupado
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 22
                font.letterSpacing: 4
                maximumLength: 6
                validator: RegularExpressionValidator {
                    regularExpression: /[0-9]{0,6}/
                }
                inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
                Accessible.name: "Código enviado a su correo"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(320, columna.width)
                onVisibleChanged: if (visible) forceActiveFocus()
                onAccepted: estado.eliminar()
            }

            Label {
                objectName: "error"
                visible: estado.hayError
                text: estado.error
                color: Estilo.error
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }

            Button {
                id: botonEliminar

                objectName: "eliminar"
                visible: estado.codigoEnviado
                enabled: estado.puedeEliminar
                text: "Eliminar mi cuenta"
                highlighted: true
                Material.accent: Estilo.error
                Layout.fillWidth: true
                onClicked: estado.eliminar()

                contentItem: Label {
                    text: botonEliminar.text
                    font: botonEliminar.font
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: Estilo.oscuro ? "#601410" : "white"
                }
            }

            Button {
                objectName: "enviar"
                text: estado.textoEnviar
                enabled: !estado.ocupado
                flat: false
                highlighted: false
                Material.background: "transparent"
                Material.foreground: Estilo.primario
                Layout.fillWidth: true
                onClicked: estado.pedirCodigo()

                background: Rectangle {
                    implicitHeight: 40
                    radius: 20
                    color: "transparent"
                    border.width: 1
                    border.color: Estilo.contorno
                    opacity: parent.enabled ? 1 : 0.5
                }
            }
        }
    }
}

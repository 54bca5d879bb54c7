import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Zelvo

// The screen of a person who is not signed in.
Page {
    id: pagina

    property alias estado: estado
    property string ultimoError

    objectName: "LoginPage"
    background: null

    LoginEstado {
        id: estado

        onErrorChanged: if (error !== "") pagina.ultimoError = error
    }

    FondoMarca {
        anchors.fill: parent

        Flickable {
            id: desplazable

            anchors.fill: parent
            contentWidth: width
            contentHeight: Math.max(height, tarjeta.height + 48)
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Pane {
                id: tarjeta

                objectName: "tarjeta"
                width: Math.min(420, desplazable.width - 32)
                x: (desplazable.width - width) / 2
                y: Math.max(24, (desplazable.height - height) / 2) + desplazamiento
                padding: 28
                opacity: 0

                property real desplazamiento: 24

                Material.elevation: 6
                Material.background: Estilo.superficie

                ParallelAnimation {
                    running: true

                    NumberAnimation {
                        target: tarjeta
                        property: "opacity"
                        from: 0
                        to: 1
                        duration: 600
                        easing.type: Easing.OutCubic
                    }

                    NumberAnimation {
                        target: tarjeta
                        property: "desplazamiento"
                        from: 24
                        to: 0
                        duration: 600
                        easing.type: Easing.OutCubic
                    }
                }

                background: Rectangle {
                    radius: 24
                    color: Estilo.superficie
                    border.color: Qt.rgba(0x3B / 255, 0x6C / 255, 0xF6 / 255, 0.12)
                }

                ColumnLayout {
                    width: parent.width
                    spacing: 14

                    LogoZelvo {
                        alto: 56
                        Layout.alignment: Qt.AlignHCenter
                    }

                    Label {
                        text: "Sus archivos, sin límites."
                        color: Estilo.enSuperficieVariante
                        horizontalAlignment: Text.AlignHCenter
                        Layout.fillWidth: true
                        Layout.bottomMargin: 8
                    }

                    // "Cancelar" opens below the button while the browser is awaited.
                    ColumnLayout {
                        spacing: 0
                        Layout.fillWidth: true

                        BotonMarca {
                            objectName: "botonNavegador"
                            etiqueta: "Entrar con el navegador"
                            icono: "qrc:/Zelvo/assets/iconos/globo.svg"
                            ocupado: estado.cargando
                            alPulsar: estado.cargando ? null : function () { estado.entrarConNavegador() }
                            Layout.fillWidth: true
                        }

                        Desplegable {
                            objectName: "cajaCancelar"
                            abierto: estado.esperandoNavegador
                            separacion: 8
                            Layout.fillWidth: true

                            Button {
                                objectName: "cancelarNavegador"
                                text: "Cancelar"
                                flat: true
                                enabled: estado.esperandoNavegador
                                onClicked: estado.cancelarNavegador()
                                Layout.alignment: Qt.AlignHCenter
                            }
                        }
                    }

                    Label {
                        text: "Vekko, Google, código por correo o contraseña"
                        color: Estilo.enSuperficieVariante
                        font.pixelSize: 12
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }

                    RowLayout {
                        spacing: 12
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        Layout.bottomMargin: 6

                        Rectangle {
                            height: 1
                            color: Estilo.contorno
                            opacity: 0.5
                            Layout.fillWidth: true
                        }

                        Label {
                            text: "o con su clave"
                            color: Estilo.enSuperficieVariante
                            font.pixelSize: 12
                        }

                        Rectangle {
                            height: 1
                            color: Estilo.contorno
                            opacity: 0.5
                            Layout.fillWidth: true
                        }
                    }

                    CampoMarca {
                        id: usuario

                        objectName: "usuario"
                        placeholderText: "Correo o documento"
                        icono: "qrc:/Zelvo/assets/iconos/persona.svg"
                        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        enabled: !estado.cargando
                        text: estado.usuario
                        onTextEdited: estado.usuario = text
                        onAccepted: clave.forceActiveFocus()
                        Layout.fillWidth: true
                    }

                    // The error box opens between the password and the button, its gap included.
                    ColumnLayout {
                        spacing: 0
                        Layout.fillWidth: true

                        CampoMarca {
                            id: clave

                            objectName: "clave"
                            placeholderText: "Contraseña"
                            icono: "qrc:/Zelvo/assets/iconos/candado.svg"
                            echoMode: estado.verClave ? TextInput.Normal : TextInput.Password
                            passwordCharacter: "•"
                            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                            rightPadding: 52
                            enabled: !estado.cargando
                            text: estado.clave
                            onTextEdited: estado.clave = text
                            onAccepted: estado.entrarConClave()
                            Layout.fillWidth: true

                            ToolButton {
                                readonly property string ayuda: estado.verClave ? "Ocultar contraseña" : "Mostrar contraseña"

                                objectName: "verClave"
                                anchors.right: parent.right
                                anchors.rightMargin: 4
                                anchors.verticalCenter: parent.verticalCenter
                                icon.source: estado.verClave ? "qrc:/Zelvo/assets/iconos/ojo_tachado.svg"
                                                             : "qrc:/Zelvo/assets/iconos/ojo.svg"
                                icon.width: 20
                                icon.height: 20
                                icon.color: Estilo.enSuperficieVariante
                                focusPolicy: Qt.NoFocus
                                ToolTip.visible: hovered
                                ToolTip.text: ayuda
                                onClicked: estado.verClave = !estado.verClave
                            }
                        }

                        Desplegable {
                            objectName: "cajaError"
                            abierto: estado.error !== ""
                            separacion: 14
                            Layout.fillWidth: true

                            Rectangle {
                                id: contenidoError

                                implicitHeight: filaError.implicitHeight + 24
                                radius: 12
                                color: Estilo.contenedorError
                                Layout.fillWidth: true

                                RowLayout {
                                    id: filaError

                                    anchors.fill: parent
                                    anchors.margins: 12
                                    spacing: 10

                                    IconImage {
                                        source: "qrc:/Zelvo/assets/iconos/error.svg"
                                        sourceSize: Qt.size(20, 20)
                                        color: Estilo.enContenedorError
                                        Layout.alignment: Qt.AlignTop
                                    }

                                    Label {
                                        objectName: "textoError"
                                        // The last message stays while the box closes.
                                        text: pagina.ultimoError
                                        color: Estilo.enContenedorError
                                        wrapMode: Text.WordWrap
                                        Layout.fillWidth: true
                                    }
                                }
                            }
                        }

                        Button {
                            objectName: "iniciarSesion"
                            text: "Iniciar sesión"
                            enabled: !estado.cargando
                            flat: true
                            // Material's insets would shrink the drawn button below its 52 points.
                            topInset: 0
                            bottomInset: 0
                            leftInset: 0
                            rightInset: 0
                            implicitHeight: 52
                            onClicked: estado.entrarConClave()
                            Layout.fillWidth: true
                            Layout.topMargin: 14

                            background: Rectangle {
                                radius: 14
                                color: parent.down ? Qt.rgba(0x3B / 255, 0x6C / 255, 0xF6 / 255, 0.12) : "transparent"
                                border.color: Estilo.contorno
                                border.width: 1
                            }
                        }
                    }
                }
            }
        }
    }
}

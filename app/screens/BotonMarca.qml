import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import Zelvo

// The main action button: brand gradient, soft shadow, white icon and label.
AbstractButton {
    id: boton

    property string etiqueta
    property url icono
    property var alPulsar: null
    property bool ocupado: false
    readonly property bool activo: typeof alPulsar === "function" && !ocupado

    implicitHeight: 52
    implicitWidth: 280
    enabled: activo
    opacity: activo ? 1 : 0.6
    onClicked: if (boton.activo) boton.alPulsar()

    Behavior on opacity {
        NumberAnimation {
            duration: 150
        }
    }

    AnilloFoco {
        radio: 14
    }

    background: Item {
        // Soft shadow: a few widening, fading layers under the button.
        Repeater {
            model: 4

            Rectangle {
                required property int index

                x: -index
                y: 4 + index
                width: boton.width + 2 * index
                height: boton.height
                radius: 14 + index
                color: "#3B6CF6"
                opacity: 0.35 / (index + 2)
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: 14
            gradient: Gradient {
                orientation: Gradient.Horizontal

                GradientStop {
                    position: 0
                    color: "#5AA9FF"
                }

                GradientStop {
                    position: 0.55
                    color: "#3B6CF6"
                }

                GradientStop {
                    position: 1
                    color: "#1A1AE6"
                }
            }
        }
    }

    contentItem: Item {
        Row {
            anchors.centerIn: parent
            width: Math.min(implicitWidth, boton.width - 32)
            spacing: 10

            Item {
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter

                IconImage {
                    anchors.fill: parent
                    visible: !boton.ocupado
                    source: boton.icono
                    sourceSize: Qt.size(20, 20)
                    color: "white"
                }

                BusyIndicator {
                    objectName: "progreso"
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    visible: boton.ocupado
                    running: boton.ocupado
                    Material.accent: "white"
                }
            }

            Label {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, boton.width - 32 - 30)
                text: boton.etiqueta
                color: "white"
                font.bold: true
                font.pixelSize: 15
                elide: Text.ElideRight
            }
        }
    }
}

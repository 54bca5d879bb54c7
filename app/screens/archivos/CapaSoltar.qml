import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Zelvo

// Shown while files are dragged over the screen, also where the drop will be refused. It only draws:
// pointer events go through to what is under it.
Item {
    id: capa

    // The open folder's name, or the scope's title at its root.
    property string destino

    enabled: false

    Rectangle {
        objectName: "marcoSoltar"
        anchors.fill: parent
        anchors.margins: 12
        radius: 24
        // The window's background with the accent's tint, opaque: the listing's texts never show through
        // the frame's own.
        color: Qt.tint(Estilo.fondo, Qt.rgba(Estilo.acento.r, Estilo.acento.g, Estilo.acento.b, 0.12))
        border.color: Estilo.acento
        border.width: 2.5

        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 12

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 80
                height: 80
                radius: 40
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

                IconImage {
                    anchors.centerIn: parent
                    width: 40
                    height: 40
                    source: "qrc:/Zelvo/assets/iconos/nube_subir.svg"
                    sourceSize: Qt.size(40, 40)
                    color: "white"
                }
            }

            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Suelte para subir aquí"
                font.bold: true
                font.pixelSize: 18
                color: Estilo.enSuperficie
            }

            Label {
                objectName: "destinoSoltar"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: capa.destino
                elide: Text.ElideMiddle
                color: Estilo.enSuperficieVariante
            }
        }
    }
}

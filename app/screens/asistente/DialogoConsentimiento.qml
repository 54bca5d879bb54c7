import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvo

// Asks before the first question whether the person's text may go to the AI providers. Only
// "Permitir" answers true; "Privacidad" opens the privacy page and leaves the dialog open.
DialogoBase {
    id: dialogo

    // Opens the privacy page.
    property var alPrivacidad: null

    objectName: "dialogoConsentimiento"
    width: Math.min(520, parent ? parent.width - 32 : 520)
    textoAceptar: "Permitir"
    textoCancelar: "No permitir"

    contentItem: Flickable {
        implicitHeight: Math.min(texto.implicitHeight, 360)
        contentHeight: texto.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Label {
            id: texto

            objectName: "texto"
            width: parent.width
            text: dialogo.datos.texto || ""
            wrapMode: Text.Wrap
            color: Estilo.enSuperficieVariante
        }
    }

    footer: Item {
        implicitHeight: botones.implicitHeight + 28

        RowLayout {
            id: botones

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.top: parent.top
            anchors.topMargin: 4
            spacing: 8

            Button {
                objectName: "privacidad"
                text: "Privacidad"
                flat: true
                Material.foreground: Estilo.primario
                onClicked: if (dialogo.alPrivacidad) dialogo.alPrivacidad()
            }

            Item {
                Layout.fillWidth: true
            }

            Button {
                objectName: "noPermitir"
                text: dialogo.textoCancelar
                flat: true
                Material.foreground: Estilo.primario
                onClicked: dialogo.close()
            }

            Button {
                id: permitir

                objectName: "permitir"
                text: dialogo.textoAceptar
                highlighted: true
                Material.accent: Estilo.primario
                onClicked: dialogo.aceptar()

                contentItem: Label {
                    text: permitir.text
                    font: permitir.font
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: Estilo.enPrimario
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Layouts
import Zelvo

// What every dialog of the layer shares: the request's data, one answer given once it has closed
// (none unless a button gave one), "Cancelar" and a filled accepting button.
Dialog {
    id: dialogo

    property var datos: ({})
    property var valor
    property string textoAceptar
    property string textoCancelar
    property bool destructiva: false
    property bool puedeAceptar: true
    // What the accepting button answers.
    property var valorAceptado: true

    signal respuesta(var valor)

    function aceptar() {
        responder(valorAceptado)
    }

    function responder(v) {
        valor = v
        close()
    }

    anchors.centerIn: parent
    // The theme of the app, whatever window the dialog opens in.
    Material.theme: Estilo.oscuro ? Material.Dark : Material.Light
    Material.accent: Estilo.acento
    Material.foreground: Estilo.enSuperficie
    // Material's dark theme dims with white; the window behind goes darker in both themes.
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, Estilo.oscuro ? 0.55 : 0.32)
    }
    width: Math.min(440, parent ? parent.width - 32 : 440)
    modal: true
    focus: true
    title: datos.titulo || ""
    padding: 24
    topPadding: 4
    bottomPadding: 8
    // Whatever held the keys before (a page under it, a field), the dialog takes them: its field types and
    // Escape closes it.
    onOpened: {
        if (!activeFocus)
            forceActiveFocus()
    }
    onClosed: {
        respuesta(valor)
        destroy()
    }

    background: Rectangle {
        radius: 28
        color: Estilo.superficie
        border.color: Qt.rgba(0x3B / 255, 0x6C / 255, 0xF6 / 255, 0.12)
        layer.enabled: true
        layer.effect: ElevationEffect {
            elevation: 12
        }
    }

    header: Label {
        objectName: "titulo"
        text: dialogo.title
        visible: text !== ""
        wrapMode: Text.Wrap
        font.pixelSize: 20
        font.weight: Font.DemiBold
        color: Estilo.enSuperficie
        padding: 24
        bottomPadding: 12
    }

    footer: Item {
        implicitHeight: botones.implicitHeight + 28

        // Enter presses the filled button, unless the keys are on "Cancelar".
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: dialogo.opened && aceptar.visible && aceptar.enabled && !cancelar.activeFocus
            onActivated: dialogo.aceptar()
        }

        RowLayout {
            id: botones

            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.top: parent.top
            anchors.topMargin: 4
            spacing: 8

            Button {
                id: cancelar

                objectName: "cancelar"
                text: dialogo.textoCancelar
                visible: text !== ""
                flat: true
                Material.foreground: Estilo.primario
                onClicked: dialogo.close()
            }

            Button {
                id: aceptar

                objectName: "aceptar"
                text: dialogo.textoAceptar
                visible: text !== ""
                enabled: dialogo.puedeAceptar
                highlighted: true
                Material.accent: dialogo.destructiva ? Estilo.error : Estilo.primario
                onClicked: dialogo.aceptar()

                // Material writes white on any filled button; the dark theme's fills are light.
                contentItem: Label {
                    text: aceptar.text
                    font: aceptar.font
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: dialogo.destructiva ? (Estilo.oscuro ? "#601410" : "white") : Estilo.enPrimario
                }
            }
        }
    }
}

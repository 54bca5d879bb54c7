import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Zelvo

// Text field of the brand, the one style of every field: filled, rounded, blue border, with an optional
// leading icon. The hint is in the theme's secondary text colour, readable on the fill.
TextField {
    id: campo

    property url icono

    implicitHeight: 52
    leftPadding: String(icono) !== "" ? 48 : 16
    rightPadding: 16
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    color: Estilo.enSuperficie
    placeholderTextColor: Estilo.enSuperficieVariante
    selectByMouse: true
    // A field's default limit, in whole characters: its own count in UTF-16 units would cut a pasted
    // character in half.
    validator: LimiteTexto {}
    maximumLength: 4 * 32767
    // Disabled (during a sign-in, say), the field fades like the brand button does.
    opacity: enabled ? 1 : 0.6

    Behavior on opacity {
        NumberAnimation {
            duration: 150
        }
    }

    background: Rectangle {
        radius: 14
        color: Estilo.campo
        border.color: campo.activeFocus ? "#3B6CF6" : Qt.rgba(0x3B / 255, 0x6C / 255, 0xF6 / 255, 0.2)
        border.width: campo.activeFocus ? 2 : 1

        IconImage {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            source: campo.icono
            sourceSize: Qt.size(20, 20)
            color: campo.activeFocus ? "#3B6CF6" : Estilo.enSuperficieVariante
        }
    }
}

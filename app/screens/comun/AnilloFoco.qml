import QtQuick
import QtQuick.Templates as T
import Zelvo

// The ring around a control that holds the keyboard's focus: 2 wide, just outside the control, in a blue
// that stands out on either theme's surfaces. Put inside the control; `radio` follows its shape.
Rectangle {
    property T.Control control: parent as T.Control
    property real radio: control ? Math.min(control.width, control.height) / 2 : 0

    objectName: "anilloFoco"
    anchors.fill: parent
    anchors.margins: -3
    radius: radio + 3
    color: "transparent"
    border.width: 2
    border.color: Estilo.oscuro ? "#A8C8FF" : "#1A1AE6"
    visible: control !== null && control.visualFocus
    z: 100
}

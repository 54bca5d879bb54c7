import QtQuick
import QtQuick.Layouts

// Room that opens and closes over 200 ms for content shown now and then (an error, a button).
// `separacion` is the gap above the content; it opens and closes with it, so a layout around it
// moves smoothly instead of jumping by its spacing when the content appears.
Item {
    id: desplegable

    property bool abierto: false
    property real separacion: 0
    default property alias contenido: interior.data

    property real fraccion: abierto ? 1 : 0

    Behavior on fraccion {
        NumberAnimation {
            duration: 200
            easing.type: Easing.OutCubic
        }
    }

    clip: true
    visible: fraccion > 0
    implicitWidth: interior.implicitWidth
    implicitHeight: (separacion + interior.implicitHeight) * fraccion
    Layout.preferredHeight: implicitHeight

    ColumnLayout {
        id: interior

        y: desplegable.separacion
        width: desplegable.width
        spacing: 0
    }
}

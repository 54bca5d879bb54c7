import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelvo

// A section of the home screen whose page is not built yet: its title, and the way back.
Page {
    id: seccion

    property string titulo
    property bool activa: false
    property var alVolver: null
    default property alias extra: columna.data

    background: null

    ColumnLayout {
        id: columna

        anchors.centerIn: parent
        spacing: 16

        Label {
            text: seccion.titulo
            font.pixelSize: 24
            font.bold: true
            color: Estilo.enSuperficie
            Layout.alignment: Qt.AlignHCenter
        }

        Button {
            visible: typeof seccion.alVolver === "function"
            text: "Volver a Archivos"
            flat: true
            onClicked: seccion.alVolver()
            Layout.alignment: Qt.AlignHCenter
        }
    }
}

import QtQuick
import QtQuick.Controls

// Home screen of a signed-in person; its sections arrive with the screens.
Page {
    objectName: "InicioPage"

    Label {
        anchors.centerIn: parent
        text: "Zelvo"
        font.pixelSize: 24
    }
}

import QtQuick
import QtQuick.Controls

// First screen of a signed-out person; the sign-in form arrives with the screens.
Page {
    objectName: "LoginPage"

    Label {
        anchors.centerIn: parent
        text: "Iniciar sesión"
        font.pixelSize: 24
    }
}

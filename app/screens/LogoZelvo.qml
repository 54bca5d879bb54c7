import QtQuick
import QtQuick.Window
import Zelvo

// The logo, `alto` high, width by the image's proportions; plain white in the dark theme.
Image {
    property real alto: 56

    height: alto
    width: implicitHeight > 0 ? alto * implicitWidth / implicitHeight : 0
    fillMode: Image.PreserveAspectFit
    smooth: true
    sourceSize.height: alto * Screen.devicePixelRatio
    source: Estilo.oscuro ? "image://marca/logo-blanco" : "image://marca/logo"
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelvo

// A message with one button. One that may not be dismissed closes only by its button.
DialogoBase {
    id: dialogo

    objectName: "dialogoInforme"
    textoAceptar: datos.boton || "Entendido"
    closePolicy: datos.descartable === false ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside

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
}

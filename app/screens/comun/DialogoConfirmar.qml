import QtQuick
import QtQuick.Controls
import Zelvo

// A question with "Cancelar" and one accepting button; true only from that button.
DialogoBase {
    id: dialogo

    objectName: "dialogoConfirmar"
    textoAceptar: datos.aceptar || ""
    textoCancelar: datos.cancelar || "Cancelar"
    destructiva: datos.destructiva === true

    // A long text scrolls inside the dialog instead of pushing the buttons out of the window.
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

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelvo

// One line of text. The name before its extension starts selected, so typing replaces the name and
// keeps the extension; Enter accepts; the answer is trimmed.
DialogoBase {
    id: dialogo

    readonly property int maximo: datos.maximo || 0

    objectName: "dialogoTexto"
    textoAceptar: datos.boton || "Guardar"
    textoCancelar: "Cancelar"
    valorAceptado: campo.text.trim()
    onAboutToShow: {
        const s = DialogosRaiz.seleccion(campo.text)
        campo.select(s.inicio, s.fin)
    }

    contentItem: ColumnLayout {
        spacing: 2

        CampoMarca {
            id: campo

            objectName: "campo"
            text: limite.cortar(dialogo.datos.inicial || "", limite.maximo)
            placeholderText: dialogo.datos.pista || ""
            // The limit counts characters and is held by the validator; the field's own count is in
            // UTF-16 units and would cut a character in half.
            validator: LimiteTexto {
                id: limite

                maximo: dialogo.maximo > 0 ? dialogo.maximo : 32767
            }
            maximumLength: 4 * limite.maximo
            focus: true
            Layout.fillWidth: true
            onAccepted: dialogo.aceptar()
        }

        Label {
            objectName: "contador"
            visible: dialogo.maximo > 0 && dialogo.datos.contador !== false
            text: limite.largo(campo.text) + "/" + dialogo.maximo
            font.pixelSize: 12
            color: Estilo.enSuperficieVariante
            Layout.alignment: Qt.AlignRight
        }
    }
}

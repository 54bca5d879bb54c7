import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Zelvo

// One item in the grid view: its visual above, its name and size below with the button of its actions.
// The card fills the cell the grid gives it.
AbstractButton {
    id: tarjeta

    // The listing model's roles, bound by the page (the id stays in the model: the page knows the row).
    property string nombre
    property bool esCarpeta: false
    property real tamano: 0
    property var modificado
    property string miniatura
    property bool propio: true
    property string vista
    property string areaId
    property string enlace
    property bool sincronizado: false
    property string icono: esCarpeta ? "carpeta_llena" : "archivo"
    property color color: Estilo.colorTipo(nombre, esCarpeta)
    property string subtitulo
    property string detalle

    // Opaque, so that the visual's corners can be rounded in the same colour.
    readonly property color relleno: Qt.tint(Estilo.superficie, Qt.rgba(Estilo.primario.r, Estilo.primario.g,
                                                                        Estilo.primario.b,
                                                                        down ? 0.12 : hovered ? 0.06 : 0))

    signal abrir()
    signal opciones()

    implicitWidth: 172
    implicitHeight: 200
    padding: 6
    bottomPadding: 4
    rightPadding: 2
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.ListItem
    Accessible.name: nombre
    Accessible.description: detalle

    onClicked: abrir()
    onPressAndHold: opciones()
    Keys.onReturnPressed: abrir()
    Keys.onEnterPressed: abrir()
    Keys.onPressed: evento => {
        if (evento.key === Qt.Key_Menu || (evento.key === Qt.Key_F10 && (evento.modifiers & Qt.ShiftModifier))) {
            tarjeta.opciones()
            evento.accepted = true
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: tarjeta.opciones()
    }

    background: Rectangle {
        radius: 16
        color: tarjeta.relleno
        border.width: 1
        border.color: Qt.rgba(Estilo.acento.r, Estilo.acento.g, Estilo.acento.b, Estilo.oscuro ? 0.3 : 0.16)

        Rectangle {
            objectName: "anilloFoco"
            anchors.fill: parent
            visible: tarjeta.activeFocus
            radius: parent.radius
            color: "transparent"
            border.width: 2
            border.color: Estilo.primario
        }
    }

    contentItem: ColumnLayout {
        spacing: 2

        VisualItem {
            objectName: "visual"
            nombre: tarjeta.nombre
            esCarpeta: tarjeta.esCarpeta
            miniatura: tarjeta.miniatura
            icono: tarjeta.icono
            color: tarjeta.color
            tamanoIcono: tarjeta.esCarpeta ? 52 : 42
            radio: 12
            fondo: tarjeta.relleno
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.rightMargin: tarjeta.padding - tarjeta.rightPadding

            Chulito {
                objectName: "chulito"
                tamano: 22
                visible: tarjeta.sincronizado
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 8
            }
        }

        RowLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.leftMargin: 4

            ColumnLayout {
                spacing: 0
                Layout.fillWidth: true

                Label {
                    objectName: "titulo"
                    text: tarjeta.nombre
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Estilo.enSuperficie
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }

                Label {
                    objectName: "detalle"
                    text: tarjeta.detalle
                    font.pixelSize: 12
                    color: Estilo.enSuperficieVariante
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
            }

            ToolButton {
                objectName: "opciones"
                implicitWidth: 32
                implicitHeight: 32
                padding: 6
                topInset: 0
                bottomInset: 0
                icon.source: "qrc:/Zelvo/assets/iconos/opciones.svg"
                icon.width: 18
                icon.height: 18
                icon.color: Estilo.enSuperficieVariante
                focusPolicy: Qt.TabFocus
                onClicked: tarjeta.opciones()
                Accessible.name: "Opciones"
                ToolTip.visible: hovered
                ToolTip.text: "Opciones"
                ToolTip.delay: 500
                Layout.alignment: Qt.AlignVCenter
            }
        }
    }
}

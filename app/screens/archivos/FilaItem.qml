import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Zelvo

// One item in the list view: its visual, name, size and date, and the button of its actions.
AbstractButton {
    id: fila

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

    implicitWidth: 360
    implicitHeight: 68
    padding: 10
    rightPadding: 4
    spacing: 12
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.ListItem
    Accessible.name: nombre
    Accessible.description: subtitulo

    onClicked: abrir()
    onPressAndHold: opciones()
    Keys.onReturnPressed: abrir()
    Keys.onEnterPressed: abrir()
    Keys.onPressed: evento => {
        if (evento.key === Qt.Key_Menu || (evento.key === Qt.Key_F10 && (evento.modifiers & Qt.ShiftModifier))) {
            fila.opciones()
            evento.accepted = true
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: fila.opciones()
    }

    background: Rectangle {
        radius: 14
        color: fila.relleno

        Rectangle {
            objectName: "anilloFoco"
            anchors.fill: parent
            visible: fila.activeFocus
            radius: parent.radius
            color: "transparent"
            border.width: 2
            border.color: Estilo.primario
        }
    }

    contentItem: RowLayout {
        spacing: fila.spacing

        VisualItem {
            nombre: fila.nombre
            esCarpeta: fila.esCarpeta
            miniatura: fila.miniatura
            icono: fila.icono
            color: fila.color
            tamanoIcono: 24
            radio: 12
            fondo: fila.relleno
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
        }

        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true

            RowLayout {
                spacing: 6
                Layout.fillWidth: true

                Label {
                    objectName: "titulo"
                    text: fila.nombre
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Estilo.enSuperficie
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    // As wide as the name, narrower only when the row is short of room: the check mark
                    // follows the name.
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                }

                Chulito {
                    objectName: "chulito"
                    tamano: 16
                    visible: fila.sincronizado
                }

                Item {
                    Layout.fillWidth: true
                }
            }

            Label {
                objectName: "subtitulo"
                text: fila.subtitulo
                font.pixelSize: 13
                color: Estilo.enSuperficieVariante
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }

        ToolButton {
            objectName: "opciones"
            icon.source: "qrc:/Zelvo/assets/iconos/opciones.svg"
            icon.width: 20
            icon.height: 20
            icon.color: Estilo.enSuperficieVariante
            focusPolicy: Qt.TabFocus
            onClicked: fila.opciones()
            Accessible.name: "Opciones"
            ToolTip.visible: hovered
            ToolTip.text: "Opciones"
            ToolTip.delay: 500
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Zelvo

// The sync chip of the files screen's header: the synchronizer's status at a glance, in the colour of
// its meaning. Pressing it opens the sync panel.
AbstractButton {
    id: chip

    property string texto
    property string icono
    property color tono: Estilo.enSuperficieVariante
    readonly property int anchoMaximoTexto: 150
    // The icon alone: where the header is short, the text gives way first.
    readonly property real anchoMinimo: leftPadding + 18 + rightPadding

    objectName: "chipSync"
    implicitHeight: 32
    // Not from the content's width, which follows the width given.
    implicitWidth: leftPadding + 18 + contenido.spacing + Math.min(etiqueta.implicitWidth, anchoMaximoTexto)
                   + rightPadding
    leftPadding: 8
    rightPadding: 12
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: texto
    ToolTip.visible: hovered && etiqueta.truncated
    ToolTip.delay: 500
    ToolTip.text: texto

    // Stadium shape; the border and the fill are the meaning's colour, faint.
    background: Rectangle {
        objectName: "fondoChip"
        radius: height / 2
        color: Qt.rgba(chip.tono.r, chip.tono.g, chip.tono.b, chip.down ? 0.16 : chip.hovered ? 0.12 : 0.08)
        border.width: 1
        border.color: Qt.rgba(chip.tono.r, chip.tono.g, chip.tono.b, 0.35)
    }

    AnilloFoco {}

    contentItem: Row {
        id: contenido

        spacing: 6

        IconImage {
            objectName: "iconoChip"
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            sourceSize: Qt.size(18, 18)
            source: chip.icono ? "qrc:/Zelvo/assets/iconos/" + chip.icono + ".svg" : ""
            color: chip.tono
        }

        Label {
            id: etiqueta

            objectName: "textoChip"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth, chip.anchoMaximoTexto,
                                        chip.availableWidth - 18 - contenido.spacing))
            visible: width >= 12
            text: chip.texto
            elide: Text.ElideRight
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Estilo.enSuperficie
        }
    }
}

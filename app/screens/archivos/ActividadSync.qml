pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Zelvo

// The sync panel's steering: pause and resume, the desktop notices' switch, the watch-limit notice and
// the folder's last events, newest first. Its implicit height is all of it; given less, the list takes
// what is left under the controls and scrolls itself, so nothing else leaves the panel.
Item {
    id: raiz

    required property ControlSync control
    // The height of everything above the list.
    readonly property real altoCabecera: cabecera.height

    objectName: "actividadSync"
    // A list view only measures the rows it has made, after it is shown: an estimate from the number of
    // events is known at once and stays put while the rows come.
    implicitHeight: cabecera.height + raiz.control.eventos * 60

    Column {
        id: cabecera

        width: parent.width
        spacing: 0

    Item {
        width: 1
        height: 12
    }

    // Pause and the notices' switch share a row, wrapping when narrow: the list below gets the height.
    Flow {
        width: parent.width
        spacing: 8

        Button {
            id: botonPausa

            objectName: raiz.control.enPausa ? "reanudarSync" : "pausarSync"
            text: raiz.control.enPausa ? "Reanudar sincronización" : "Pausar sincronización"
            flat: true
            icon.source: "qrc:/Zelvo/assets/iconos/" + (raiz.control.enPausa ? "reanudar" : "pausa") + ".svg"
            icon.width: 18
            icon.height: 18
            icon.color: Estilo.primario
            Material.foreground: Estilo.primario
            Accessible.name: text
            onClicked: raiz.control.enPausa ? raiz.control.reanudar() : menuPausa.open()
            background: Rectangle {
                implicitHeight: 40
                radius: height / 2
                color: botonPausa.down ? Qt.rgba(Estilo.primario.r, Estilo.primario.g, Estilo.primario.b, 0.12)
                       : botonPausa.hovered ? Qt.rgba(Estilo.primario.r, Estilo.primario.g, Estilo.primario.b, 0.06)
                       : "transparent"
                border.width: botonPausa.visualFocus ? 2 : 1
                border.color: botonPausa.visualFocus ? Estilo.primario : Estilo.contorno
            }

            Menu {
                id: menuPausa

                objectName: "menuPausa"
                y: botonPausa.height

                MenuItem {
                    objectName: "pausar1h"
                    text: "Durante 1 hora"
                    onTriggered: raiz.control.pausar(1)
                }
                MenuItem {
                    objectName: "pausar24h"
                    text: "Durante 24 horas"
                    onTriggered: raiz.control.pausar(24)
                }
                MenuItem {
                    objectName: "pausarSiempre"
                    text: "Hasta que la reanude"
                    onTriggered: raiz.control.pausar(0)
                }
            }
        }

        Switch {
            id: interruptorAvisos

            objectName: "interruptorAvisos"
            text: "Avisos en el escritorio"
            checked: raiz.control.avisos
            Material.foreground: Estilo.enSuperficie
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.delay: 500
            ToolTip.text: "Cuando algo no se sube, su plan se llena o la carpeta cambia de sitio."
            onToggled: {
                raiz.control.ponerAvisos(checked)
                checked = Qt.binding(() => raiz.control.avisos)
            }
        }
    }

    Item {
        width: 1
        height: 4
    }

    // The watch limit, told once the synchronizer has counted what it cannot watch.
    Rectangle {
        objectName: "avisoLimite"
        visible: raiz.control.sinVigilar > 0
        width: parent.width
        height: visible ? columnaLimite.implicitHeight + 24 : 0
        radius: 12
        color: Qt.rgba(0.85, 0.47, 0.02, Estilo.oscuro ? 0.16 : 0.10)
        border.width: 1
        border.color: Qt.rgba(0.85, 0.47, 0.02, 0.45)

        ColumnLayout {
            id: columnaLimite

            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8

            Label {
                objectName: "textoLimite"
                text: raiz.control.textoLimite
                wrapMode: Text.Wrap
                color: Estilo.enSuperficie
                Layout.fillWidth: true
            }

            RowLayout {
                spacing: 8
                Layout.fillWidth: true

                TextField {
                    objectName: "comandoLimite"
                    text: raiz.control.comandoLimite
                    readOnly: true
                    selectByMouse: true
                    font.family: "monospace"
                    font.pixelSize: 12
                    Layout.fillWidth: true
                }

                Button {
                    objectName: "copiarComando"
                    text: "Copiar"
                    flat: true
                    icon.source: "qrc:/Zelvo/assets/iconos/copiar.svg"
                    icon.width: 18
                    icon.height: 18
                    icon.color: Estilo.primario
                    Material.foreground: Estilo.primario
                    onClicked: raiz.control.copiarComando()
                }
            }
        }
    }

    Item {
        width: 1
        height: 12
    }

    Label {
        text: "Actividad"
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: Estilo.enSuperficie
        width: parent.width
    }

    Item {
        width: 1
        height: 4
    }

    Label {
        objectName: "sinActividad"
        visible: raiz.control.eventos === 0
        text: "Todavía no hay actividad en esta carpeta."
        color: Estilo.enSuperficieVariante
        width: parent.width
        topPadding: 8
        bottomPadding: 8
    }
    }

    ListView {
        id: lista

        objectName: "listaActividad"
        visible: raiz.control.eventos > 0
        y: cabecera.height
        width: parent.width
        height: Math.max(0, raiz.height - cabecera.height)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: raiz.control.actividad
        keyNavigationEnabled: true
        activeFocusOnTab: true
        ScrollBar.vertical: ScrollBar {}

        delegate: ItemDelegate {
            id: fila

            required property int index
            required property string tipo
            required property string titulo
            required property string detalle
            required property string relativa

            width: lista.width
            padding: 8
            leftPadding: 0
            highlighted: ListView.isCurrentItem && lista.activeFocus
            Accessible.name: titulo + ". " + detalle

            contentItem: RowLayout {
                spacing: 12

                IconImage {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                    sourceSize: Qt.size(20, 20)
                    source: "qrc:/Zelvo/assets/iconos/"
                            + (fila.tipo === "subido" ? "nube_visto" : fila.tipo === "fallo" ? "error" : "sincronizar")
                            + ".svg"
                    color: fila.tipo === "subido" ? "#16A34A" : fila.tipo === "fallo" ? Estilo.error
                                                                                     : Estilo.enSuperficieVariante
                }

                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true

                    Label {
                        text: fila.titulo
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        color: Estilo.enSuperficie
                        Layout.fillWidth: true
                    }

                    Label {
                        text: fila.detalle
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: fila.tipo === "fallo" ? Estilo.error : Estilo.enSuperficieVariante
                        Layout.fillWidth: true
                    }

                    Flow {
                        visible: fila.tipo === "fallo"
                        spacing: 4
                        Layout.fillWidth: true

                        Button {
                            objectName: "reintentar"
                            text: "Reintentar"
                            flat: true
                            enabled: raiz.control.puedeSincronizar
                            Material.foreground: Estilo.primario
                            onClicked: raiz.control.reintentar()
                        }

                        Button {
                            objectName: "mostrarEnCarpeta"
                            text: "Mostrar en la carpeta"
                            flat: true
                            Material.foreground: Estilo.primario
                            onClicked: raiz.control.mostrarEnCarpeta(fila.relativa)
                        }
                    }
                }
            }
        }
    }
}

pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Controls.impl
import QtQuick.Layouts
import Zelvo

// The sync folder's panel: a modal sheet from the bottom of the window with the folder, the switch, the
// change of place and, while synchronizing, the live status and two buttons. It reads everything from the
// files screen's state, so it follows every change while open.
Popup {
    id: panel

    required property ArchivosEstado estado
    readonly property real alto: parent ? parent.height : 0

    // An outlined button with an icon of the app's set.
    component BotonContorno: Button {
        id: boton

        property string icono

        flat: true
        icon.source: "qrc:/Zelvo/assets/iconos/" + icono + ".svg"
        icon.width: 18
        icon.height: 18
        icon.color: Estilo.primario
        Material.foreground: Estilo.primario
        background: Rectangle {
            implicitHeight: 40
            radius: height / 2
            color: boton.down ? Qt.rgba(Estilo.primario.r, Estilo.primario.g, Estilo.primario.b, 0.12)
                   : boton.hovered ? Qt.rgba(Estilo.primario.r, Estilo.primario.g, Estilo.primario.b, 0.06)
                   : "transparent"
            border.width: 1
            border.color: Estilo.contorno
        }

        AnilloFoco {
            radio: height / 2
        }
    }

    objectName: "panelSync"
    parent: Overlay.overlay
    modal: true
    focus: true
    Material.theme: Estilo.oscuro ? Material.Dark : Material.Light
    Material.accent: Estilo.acento
    Material.foreground: Estilo.enSuperficie
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, Estilo.oscuro ? 0.55 : 0.32)
    }
    width: Math.min(parent ? parent.width : 640, 640)
    x: ((parent ? parent.width : width) - width) / 2
    // As tall as its content, up to a strip of the window that stays in sight above it.
    height: Math.min(implicitHeight, Math.max(0, alto - margenSuperior))
    y: alto - height
    padding: 0
    topPadding: 28
    // However it closes, the listing is loaded again.
    onClosed: estado.panelSyncCerrado()

    Connections {
        target: panel.estado

        function onSyncCambiado() {
            if (panel.estado.panelSync && !panel.visible)
                panel.open()
        }
    }

    // The sheet slides in and out by this offset of what it draws, never by its own place: Qt cuts a popup
    // that reaches past the window's edge down to what is inside and keeps that height, so a sheet moved
    // by its y came back shorter at every opening.
    property real desplazamiento: 0
    readonly property real margenSuperior: 48

    enter: Transition {
        NumberAnimation {
            property: "desplazamiento"
            from: panel.height
            to: 0
            duration: Estilo.movimientoReducido ? 0 : 250
            easing.type: Easing.OutCubic
        }
    }

    exit: Transition {
        NumberAnimation {
            property: "desplazamiento"
            from: 0
            to: panel.height
            duration: Estilo.movimientoReducido ? 0 : 200
            easing.type: Easing.InCubic
        }
    }

    // Only the upper corners are rounded: the lower ones run past the window's edge, which hides them.
    // Not clipped here: a clip would cut the shadow into squares at the upper corners.
    background: Item {
        transform: Translate {
            y: panel.desplazamiento
        }

        Rectangle {
            width: parent.width
            height: parent.height + 28
            radius: 28
            color: Estilo.superficie
            layer.enabled: true
            layer.effect: ElevationEffect {
                elevation: 16
            }
        }

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            width: 32
            height: 4
            radius: 2
            color: Estilo.contorno
        }
    }

    contentItem: Item {
        objectName: "contenidoPanel"
        transform: Translate {
            y: panel.desplazamiento
        }
        implicitHeight: fija.implicitHeight + ranura.implicitHeight + 20

        // The panel's own part. It scrolls only in a window too low to hold it whole.
        Flickable {
            id: desplazable

            width: parent.width
            height: Math.min(fija.implicitHeight, Math.max(0, parent.height - 20))
            contentHeight: fija.implicitHeight
            interactive: contentHeight > height + 1
            clip: interactive
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: desplazable.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
            }

            // A plain column: its height is that of its children as laid out, wrapped text included.
            Column {
                id: fija

                x: 20
                width: desplazable.width - 40
                spacing: 0

                Label {
                    objectName: "tituloPanel"
                    text: "Carpeta Zelvo"
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    color: Estilo.enSuperficie
                    width: parent.width
                }

                Item {
                    width: 1
                    height: 6
                }

                Label {
                    objectName: "textoPanel"
                    text: panel.estado.textoPanel
                    wrapMode: Text.Wrap
                    color: Estilo.enSuperficieVariante
                    width: parent.width
                }

                Item {
                    width: 1
                    height: 12
                }

                // The switch row: the whole row toggles.
                ItemDelegate {
                    id: filaInterruptor

                    objectName: "filaInterruptor"
                    padding: 0
                    leftPadding: 0
                    rightPadding: 0
                    enabled: !panel.estado.syncOcupado
                    width: parent.width
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: "Sincronizar automáticamente"
                    Accessible.checked: interruptor.checked
                    onClicked: panel.estado.ponerSincronizacion(!panel.estado.syncActivo)

                    contentItem: RowLayout {
                        spacing: 12

                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true

                            Label {
                                text: "Sincronizar automáticamente"
                                font.pixelSize: 15
                                color: Estilo.enSuperficie
                                Layout.fillWidth: true
                            }

                            Label {
                                objectName: "rutaPanel"
                                text: panel.estado.rutaPanel
                                elide: Text.ElideMiddle
                                maximumLineCount: 1
                                color: Estilo.enSuperficieVariante
                                Layout.fillWidth: true
                            }
                        }

                        Switch {
                            id: interruptor

                            objectName: "interruptorSync"
                            // While it waits it shows what was asked.
                            checked: panel.estado.syncOcupado ? panel.estado.syncPedido : panel.estado.syncActivo
                            enabled: !panel.estado.syncOcupado
                            onToggled: {
                                panel.estado.ponerSincronizacion(checked)
                                checked = Qt.binding(() => panel.estado.syncOcupado ? panel.estado.syncPedido
                                                                                     : panel.estado.syncActivo)
                            }
                        }
                    }
                }

                Button {
                    objectName: "cambiarUbicacion"
                    text: "Cambiar ubicación"
                    flat: true
                    icon.source: "qrc:/Zelvo/assets/iconos/carpeta_mover.svg"
                    icon.width: 20
                    icon.height: 20
                    icon.color: Estilo.primario
                    Material.foreground: Estilo.primario
                    leftPadding: 8
                    x: -8
                    onClicked: panel.estado.cambiarCarpeta()
                }

                Item {
                    visible: panel.estado.syncActivo
                    width: 1
                    height: 8
                }

                RowLayout {
                    objectName: "filaEstado"
                    visible: panel.estado.syncActivo
                    spacing: 10
                    width: parent.width

                    IconImage {
                        source: "qrc:/Zelvo/assets/iconos/sincronizar.svg"
                        sourceSize: Qt.size(20, 20)
                        color: Estilo.enSuperficieVariante
                    }

                    Label {
                        objectName: "estadoPanel"
                        text: panel.estado.estadoSync
                        wrapMode: Text.Wrap
                        color: Estilo.enSuperficie
                        Layout.fillWidth: true
                    }
                }

                Item {
                    visible: panel.estado.syncActivo
                    width: 1
                    height: 12
                }

                Flow {
                    objectName: "botonesPanel"
                    visible: panel.estado.syncActivo
                    spacing: 8
                    width: parent.width

                    BotonContorno {
                        objectName: "abrirCarpeta"
                        text: "Abrir carpeta"
                        icono: "carpeta_abierta"
                        onClicked: panel.estado.abrirCarpetaSync()
                    }

                    BotonContorno {
                        objectName: "sincronizarAhora"
                        text: "Sincronizar ahora"
                        icono: "sincronizar"
                        enabled: panel.estado.controlSync.puedeSincronizar
                        onClicked: panel.estado.sincronizarAhora()
                    }
                }
            }
        }

        // Below the actions: the place for more of the synchronizer's controls. What goes in fills it
        // (anchors.fill: parent) and says its natural height as implicitHeight; the sheet grows to hold it
        // up to its limit and then gives it only the height left, so a long list there scrolls itself and
        // the status and the actions above never leave the sheet.
        Item {
            id: ranura

            objectName: "ranuraPanel"
            x: 20
            y: desplazable.height
            width: parent.width - 40
            height: Math.max(0, parent.height - 20 - desplazable.height)
            implicitHeight: {
                let h = 0
                for (let i = 0; i < children.length; ++i) {
                    if (children[i].visible)
                        h = Math.max(h, children[i].implicitHeight)
                }
                return h
            }

            // Pause, notices and the folder's activity.
            ActividadSync {
                id: actividadSync

                anchors.fill: parent
                visible: panel.estado.syncActivo
                control: panel.estado.controlSync
            }
        }
    }
}

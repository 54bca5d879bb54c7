import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Zelvo

// The "Áreas" section: the company's areas, and for who manages them creating, deleting and switching
// the assistant's reading. Everything it shows comes from its AreasEstado.
Page {
    id: pagina

    property bool activa: false
    // No page is pushed over the home screen: the section's keys act only then.
    property bool alFrente: true
    readonly property bool teclasActivas: activa && alFrente
    property var alVolver: null
    readonly property alias estado: estado

    objectName: "AreasPage"
    clip: true
    background: Rectangle {
        color: Estilo.fondo
    }

    AreasEstado {
        id: estado

        activa: pagina.activa
    }

    Shortcut {
        sequences: [StandardKey.Refresh, "Ctrl+R"]
        enabled: pagina.teclasActivas
        onActivated: estado.cargar()
    }

    component BotonIcono: ToolButton {
        id: botonIcono

        property string icono
        property color colorIcono: Estilo.enSuperficie

        // The text is the button's accessible name and its tooltip; only the icon is drawn.
        display: AbstractButton.IconOnly
        icon.source: "qrc:/Zelvo/assets/iconos/" + icono + ".svg"
        icon.color: colorIcono
        icon.width: 22
        icon.height: 22
        ToolTip.visible: hovered
        ToolTip.delay: 500
        ToolTip.text: text

        AnilloFoco {}
    }

    header: ToolBar {
        Material.background: Estilo.superficie
        Material.foreground: Estilo.enSuperficie

        RowLayout {
            anchors.fill: parent
            spacing: 4

            BotonIcono {
                objectName: "volver"
                icono: "atras"
                text: "Volver a Archivos"
                onClicked: if (typeof pagina.alVolver === "function") pagina.alVolver()
            }

            Label {
                text: "Áreas"
                elide: Text.ElideRight
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: Estilo.enSuperficie
                Layout.fillWidth: true
            }

            BotonIcono {
                objectName: "nuevaArea"
                visible: estado.gestionar
                enabled: !estado.ocupado
                icono: "nueva_area"
                text: "Nueva área"
                onClicked: estado.crear()
            }

            BotonIcono {
                objectName: "actualizar"
                icono: "actualizar"
                text: "Actualizar"
                onClicked: estado.cargar()
            }
        }
    }

    BusyIndicator {
        objectName: "cargando"
        anchors.centerIn: parent
        running: visible
        visible: !estado.cargadas && !estado.hayError
    }

    ColumnLayout {
        objectName: "falloInicial"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 24
        spacing: 12
        visible: !estado.cargadas && estado.hayError

        Label {
            objectName: "textoFallo"
            text: estado.error
            color: Estilo.enSuperficie
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        Button {
            objectName: "reintentar"
            text: "Reintentar"
            flat: true
            onClicked: estado.cargar()
            Layout.alignment: Qt.AlignHCenter
        }
    }

    ListView {
        id: lista

        // Pulled down past this far and let go, the list reloads.
        readonly property real umbral: 72
        property bool recargar: false

        objectName: "lista"
        anchors.fill: parent
        visible: estado.cargadas
        clip: true
        spacing: 8
        topMargin: 16
        bottomMargin: 16
        model: estado.areas
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: ScrollBar {}
        onContentYChanged: if (dragging && contentY < originY - topMargin - umbral) recargar = true
        onDraggingChanged: if (!dragging && recargar) {
            recargar = false
            estado.cargar()
        }

        header: ColumnLayout {
            width: lista.width
            spacing: 8

            Label {
                objectName: "explicacion"
                text: "El área clasifica sus archivos. La IA solo lee las áreas que active un administrador."
                color: Estilo.enSuperficieVariante
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.bottomMargin: 8
            }

            Label {
                objectName: "errorLista"
                visible: estado.hayError
                text: estado.error
                color: Estilo.error
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.bottomMargin: 8
            }
        }

        footer: Item {
            width: lista.width
            height: lista.count === 0 ? sinAreas.implicitHeight : 0

            Label {
                id: sinAreas

                objectName: "sinAreas"
                width: parent.width
                visible: lista.count === 0
                text: "Aún no hay áreas."
                color: Estilo.enSuperficieVariante
                horizontalAlignment: Text.AlignHCenter
                topPadding: 24
            }
        }

        delegate: ItemDelegate {
            id: tarjeta

            required property var modelData
            required property int index

            objectName: "area_" + modelData.id
            x: 16
            width: lista.width - 32
            padding: 14
            leftPadding: 16
            rightPadding: 8
            // Everyone may open an area's files.
            onClicked: estado.abrir(modelData.id)
            Accessible.name: modelData.nombre

            background: Rectangle {
                radius: 16
                color: tarjeta.hovered ? Qt.darker(Estilo.superficie, Estilo.oscuro ? 0.9 : 1.03) : Estilo.superficie
                border.color: Qt.rgba(0x3B / 255, 0x6C / 255, 0xF6 / 255, 0.12)
            }

            contentItem: RowLayout {
                spacing: 14

                Rectangle {
                    implicitWidth: 44
                    implicitHeight: 44
                    radius: 12
                    color: Qt.rgba(icono.color.r, icono.color.g, icono.color.b, 0.12)

                    IconImage {
                        id: icono

                        objectName: "icono"
                        anchors.centerIn: parent
                        source: "qrc:/Zelvo/assets/iconos/etiqueta.svg"
                        sourceSize: Qt.size(24, 24)
                        color: tarjeta.modelData.leer ? "#16A34A" : "#3B6CF6"
                    }
                }

                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true

                    Label {
                        objectName: "nombre"
                        text: tarjeta.modelData.nombre
                        elide: Text.ElideRight
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: Estilo.enSuperficie
                        Layout.fillWidth: true
                    }

                    Label {
                        objectName: "subtitulo"
                        text: tarjeta.modelData.leer ? "La IA puede leerla" : "Solo clasifica"
                        color: Estilo.enSuperficieVariante
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }

                // The switch shows what the service holds: a click asks, and it moves only after the reload.
                Switch {
                    objectName: "interruptor"
                    visible: estado.gestionar
                    checkable: false
                    checked: tarjeta.modelData.leer
                    enabled: !estado.ocupado
                    Accessible.name: "Permitir que la IA lea " + tarjeta.modelData.nombre
                    onClicked: estado.leer(tarjeta.modelData.id, !tarjeta.modelData.leer)
                }

                BotonIcono {
                    objectName: "borrar"
                    visible: estado.gestionar
                    enabled: !estado.ocupado
                    icono: "papelera"
                    text: "Borrar " + tarjeta.modelData.nombre
                    onClicked: estado.borrar(tarjeta.modelData.id)
                }

                IconImage {
                    objectName: "chevron"
                    visible: !estado.gestionar
                    source: "qrc:/Zelvo/assets/iconos/chevron.svg"
                    sourceSize: Qt.size(20, 20)
                    color: Estilo.enSuperficieVariante
                    Layout.rightMargin: 8
                }
            }
        }
    }
}

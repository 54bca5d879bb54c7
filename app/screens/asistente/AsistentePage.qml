import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Controls.impl
import QtQuick.Layouts
import QtQuick.Window
import Zelvo

// The "Asistente" section: one conversation with the company's assistant, the area a question is
// restricted to, and the question field. Everything it shows comes from its AsistenteEstado.
Page {
    id: pagina

    property bool activa: false
    property var alVolver: null
    readonly property alias estado: estado
    readonly property alias campo: campo
    readonly property alias lista: lista
    // Widest a bubble gets, and the room a person's bubble leaves on its left.
    readonly property int anchoBurbuja: 640
    readonly property int sangria: 48
    // The consent dialog while it is shown.
    property var dialogoConsentimiento: null

    // Scrolls the conversation to its end once the next frame is drawn.
    function bajar() {
        Qt.callLater(function () {
            if (!lista.visible)
                return
            bajada.stop()
            bajada.to = Math.max(0, lista.contentHeight - lista.height)
            bajada.start()
        })
    }

    // The text of a bubble with its line height, as plain text made safe for the rich-text field.
    function html(texto) {
        const seguro = texto.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
        return "<div style=\"white-space: pre-wrap; line-height: 140%\">" + seguro + "</div>"
    }

    function sugerir(texto) {
        estado.sugerir(texto)
        campo.cursorPosition = campo.length
        campo.forceActiveFocus()
    }

    objectName: "AsistentePage"
    clip: true
    background: Rectangle {
        color: Estilo.fondo
    }

    AsistenteEstado {
        id: estado

        activa: pagina.activa
        onBajar: pagina.bajar()
        onEntradaCambiada: {
            if (campo.text !== estado.entrada) {
                campo.text = estado.entrada
                campo.cursorPosition = campo.length
            }
        }
        onConsentimientoPedido: function (titulo, texto) {
            const dialogo = consentimiento.createObject(pagina.Overlay.overlay, {
                "datos": { "titulo": titulo, "texto": texto }
            })
            dialogo.respuesta.connect(v => estado.responderConsentimiento(v === true))
            pagina.dialogoConsentimiento = dialogo
            dialogo.closed.connect(() => { if (pagina.dialogoConsentimiento === dialogo) pagina.dialogoConsentimiento = null })
            dialogo.open()
        }
    }

    Component {
        id: consentimiento

        DialogoConsentimiento {
            alPrivacidad: function () { estado.abrirPrivacidad() }
        }
    }

    NumberAnimation {
        id: bajada

        target: lista
        property: "contentY"
        duration: 250
        easing.type: Easing.OutCubic
    }

    component BotonIcono: ToolButton {
        property string icono
        property string ayuda

        icon.source: "qrc:/Zelvo/assets/iconos/" + icono + ".svg"
        icon.color: Estilo.enSuperficie
        icon.width: 22
        icon.height: 22
        ToolTip.visible: hovered
        ToolTip.delay: 500
        ToolTip.text: ayuda
        Accessible.name: ayuda

        AnilloFoco {}
    }

    component Chip: Button {
        id: chip

        property bool elegido: false
        property string icono

        flat: !elegido
        highlighted: elegido
        Material.accent: Estilo.contenedorPrimario
        Material.foreground: elegido ? Estilo.enContenedorPrimario : Estilo.enSuperficie
        icon.source: icono !== "" ? "qrc:/Zelvo/assets/iconos/" + icono + ".svg" : ""
        icon.width: 18
        icon.height: 18
        font.capitalization: Font.MixedCase
        topInset: 4
        bottomInset: 4

        background: Rectangle {
            implicitHeight: 32
            radius: 8
            color: chip.elegido ? Estilo.contenedorPrimario : "transparent"
            border.width: chip.elegido ? 0 : 1
            border.color: Estilo.contorno
            y: chip.topInset
            height: chip.height - chip.topInset - chip.bottomInset
        }
    }

    // One message of the conversation.
    component Burbuja: Item {
        id: burbuja

        required property int index
        required property var modelData
        readonly property bool propia: modelData.rol === "usuario"
        readonly property bool error: modelData.rol === "error"
        readonly property bool respuesta: !propia && !error
        readonly property real maximo: Math.max(0, Math.min(pagina.anchoBurbuja, width - (propia ? pagina.sangria : 0)))

        implicitHeight: caja.height
        objectName: "burbuja" + index

        Rectangle {
            id: caja

            objectName: "caja"
            anchors.right: burbuja.propia ? parent.right : undefined
            anchors.left: burbuja.propia ? undefined : parent.left
            width: Math.min(burbuja.maximo, Math.max(contenido.implicitWidth, 48) + 32)
            height: contenido.implicitHeight + 24
            radius: 18
            color: burbuja.propia ? Estilo.acento
                 : burbuja.error ? Estilo.contenedorError
                 : (Estilo.oscuro ? Qt.lighter(Estilo.superficie, 1.45) : Qt.darker(Estilo.superficie, 1.06))

            ColumnLayout {
                id: contenido

                x: 16
                y: 12
                width: caja.width - 32
                spacing: 8

                TextEdit {
                    id: texto

                    objectName: "texto"
                    text: pagina.html(burbuja.modelData.limpio)
                    textFormat: TextEdit.RichText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 15
                    color: burbuja.propia ? "white" : burbuja.error ? Estilo.enContenedorError : Estilo.enSuperficie
                    selectionColor: burbuja.propia ? Qt.rgba(1, 1, 1, 0.35) : Estilo.contenedorPrimario
                    selectedTextColor: color
                    Layout.fillWidth: true
                }

                Repeater {
                    model: burbuja.modelData.creados

                    Button {
                        id: descargar

                        required property var modelData

                        objectName: "creado" + modelData.indice
                        text: "Descargar " + modelData.nombre
                        icon.source: "qrc:/Zelvo/assets/iconos/documento.svg"
                        icon.width: 18
                        icon.height: 18
                        highlighted: true
                        font.capitalization: Font.MixedCase
                        Material.accent: Estilo.contenedorPrimario
                        Material.foreground: Estilo.enContenedorPrimario
                        Material.elevation: 0
                        Layout.maximumWidth: contenido.width
                        onClicked: estado.abrir(burbuja.index, "creados", modelData.indice)

                        contentItem: Row {
                            spacing: 8

                            IconImage {
                                anchors.verticalCenter: parent.verticalCenter
                                source: descargar.icon.source
                                sourceSize: Qt.size(18, 18)
                                color: Estilo.enContenedorPrimario
                            }

                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, contenido.width - descargar.leftPadding - descargar.rightPadding - 26)
                                text: descargar.text
                                font: descargar.font
                                color: Estilo.enContenedorPrimario
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                        }
                    }
                }

                Label {
                    objectName: "consultados"
                    visible: burbuja.modelData.fuentes.length > 0
                    text: "Archivos consultados"
                    font.pixelSize: 12
                    color: Estilo.enSuperficieVariante
                }

                Flow {
                    visible: burbuja.modelData.fuentes.length > 0
                    spacing: 6
                    Layout.fillWidth: true

                    Repeater {
                        model: burbuja.modelData.fuentes

                        Chip {
                            required property var modelData

                            objectName: "fuente" + modelData.indice
                            text: modelData.nombre
                            width: Math.min(implicitWidth, contenido.width)
                            onClicked: estado.abrir(burbuja.index, "fuentes", modelData.indice)

                            contentItem: Label {
                                text: parent.text
                                elide: Text.ElideRight
                                color: Estilo.enSuperficie
                                verticalAlignment: Text.AlignVCenter
                            }
                        }
                    }
                }

                RowLayout {
                    visible: burbuja.respuesta && burbuja.modelData.texto.trim() !== ""
                    spacing: 0
                    Layout.alignment: Qt.AlignRight

                    BotonIcono {
                        objectName: "copiar"
                        icono: "copiar"
                        ayuda: "Copiar respuesta"
                        icon.width: 18
                        icon.height: 18
                        onClicked: estado.copiar(burbuja.index)
                    }

                    BotonIcono {
                        objectName: "reportar"
                        visible: burbuja.modelData.reportable
                        icono: "bandera"
                        ayuda: "Reportar respuesta"
                        icon.width: 18
                        icon.height: 18
                        onClicked: estado.reportar(burbuja.index)
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Title bar.
        RowLayout {
            spacing: 4
            Layout.fillWidth: true
            Layout.margins: 8

            BotonIcono {
                objectName: "volver"
                icono: "atras"
                ayuda: "Volver a Archivos"
                onClicked: if (typeof pagina.alVolver === "function") pagina.alVolver()
            }

            Label {
                text: "Asistente"
                font.pixelSize: 22
                font.bold: true
                color: Estilo.enSuperficie
                elide: Text.ElideRight
                Layout.fillWidth: true
            }

            BotonIcono {
                objectName: "conversaciones"
                icono: "conversaciones"
                ayuda: "Conversaciones"
                enabled: !estado.ocupado
                onClicked: estado.historial()
            }

            BotonIcono {
                objectName: "nueva"
                icono: "conversacion_nueva"
                ayuda: "Nueva conversación"
                enabled: !estado.ocupado
                onClicked: estado.nueva()
            }
        }

        // The areas a question can be restricted to.
        Flickable {
            objectName: "chipsAreas"
            visible: estado.areas.length > 0
            contentWidth: filaAreas.implicitWidth
            implicitHeight: filaAreas.implicitHeight
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16

            Row {
                id: filaAreas

                spacing: 8

                Chip {
                    objectName: "areaTodas"
                    text: "Todas las áreas"
                    elegido: estado.areaId === null || estado.areaId === undefined
                    onClicked: estado.elegirArea(null)
                }

                Repeater {
                    model: estado.areas

                    Chip {
                        required property var modelData
                        required property int index

                        objectName: "area" + index
                        text: modelData.nombre
                        elegido: estado.areaId === modelData.id
                        onClicked: estado.elegirArea(modelData.id)
                    }
                }
            }
        }

        Label {
            objectName: "sinIa"
            visible: !estado.ia
            text: "El asistente aún no está configurado."
            color: Estilo.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // A tap outside the field takes the focus from it.
            TapHandler {
                onTapped: campo.focus = false
            }

            ColumnLayout {
                objectName: "vacio"
                visible: estado.mensajes.length === 0
                anchors.centerIn: parent
                // Wide enough for the two lines of its text to stay two lines on a wide window.
                width: Math.min(parent.width - 32, 680)
                spacing: 12

                IconImage {
                    source: "qrc:/Zelvo/assets/iconos/chispas.svg"
                    sourceSize: Qt.size(48, 48)
                    color: Estilo.primario
                    Layout.alignment: Qt.AlignHCenter
                }

                Label {
                    text: "¿Qué necesita?"
                    font.pixelSize: 22
                    font.bold: true
                    color: Estilo.enSuperficie
                    Layout.alignment: Qt.AlignHCenter
                }

                Label {
                    text: "Busque en sus archivos o pida un documento basado en ellos.\nSolo se leen las áreas que active un administrador; su texto se envía a la IA de Quentra."
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Estilo.enSuperficieVariante
                    Layout.fillWidth: true
                }

                Flow {
                    spacing: 8
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: parent.width

                    Chip {
                        objectName: "sugerirBuscar"
                        text: "Buscar información"
                        icono: "buscar"
                        onClicked: pagina.sugerir("Busque ")
                    }

                    Chip {
                        objectName: "sugerirDocumento"
                        text: "Crear un documento"
                        icono: "documento"
                        onClicked: pagina.sugerir("Cree un documento de ")
                    }
                }
            }

            Flickable {
                id: lista

                objectName: "mensajes"
                visible: estado.mensajes.length > 0
                anchors.fill: parent
                contentHeight: columna.implicitHeight + 32
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.vertical: ScrollBar {}
                // Dragging the conversation puts the keyboard away.
                onMovementStarted: campo.focus = false

                ColumnLayout {
                    id: columna

                    x: 16
                    y: 16
                    width: lista.width - 32
                    spacing: 12

                    Repeater {
                        model: estado.mensajes

                        Burbuja {
                            Layout.fillWidth: true
                        }
                    }

                    RowLayout {
                        objectName: "trabajando"
                        visible: estado.trabajando
                        spacing: 10

                        BusyIndicator {
                            running: parent.visible
                            implicitWidth: 24
                            implicitHeight: 24
                        }

                        Label {
                            visible: estado.enviando
                            text: "Trabajando… puede tardar hasta un minuto."
                            color: Estilo.enSuperficieVariante
                        }
                    }
                }
            }
        }

        // The question.
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.margins: 12

            FontMetrics {
                id: medida

                font: campo.font
            }

            ScrollView {
                id: marco

                // One to five lines; longer questions scroll inside.
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(campo.implicitHeight,
                                                 medida.lineSpacing * 5 + campo.topPadding + campo.bottomPadding)

                TextArea {
                    id: campo

                    objectName: "campo"
                    placeholderText: "Escriba su solicitud"
                    // The style of every field of the app (CampoMarca), on several lines.
                    placeholderTextColor: Estilo.enSuperficieVariante
                    color: Estilo.enSuperficie
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 14
                    bottomPadding: 14
                    background: Rectangle {
                        radius: 14
                        color: Estilo.campo
                        border.color: campo.activeFocus ? "#3B6CF6" : Qt.rgba(0x3B / 255, 0x6C / 255, 0xF6 / 255, 0.2)
                        border.width: campo.activeFocus ? 2 : 1
                    }
                    wrapMode: TextArea.Wrap
                    enabled: estado.ia
                    Accessible.name: "Escriba su solicitud"
                    onTextChanged: {
                        const largo = length
                        const cursor = cursorPosition
                        estado.entrada = text
                        // The state keeps at most its limit: what did not fit of a paste is left out,
                        // and the cursor stays right after what was kept of it.
                        if (estado.entrada !== text)
                            text = estado.entrada
                        if (length !== largo)
                            cursorPosition = Math.max(0, Math.min(cursor - (largo - length), length))
                    }
                    // Enter sends; Shift+Enter starts a new line.
                    Keys.onReturnPressed: function (evento) { pagina.tecla(evento) }
                    Keys.onEnterPressed: function (evento) { pagina.tecla(evento) }
                }
            }

            RoundButton {
                id: enviar

                objectName: "enviar"
                enabled: estado.puedeEnviar
                highlighted: true
                Material.accent: Estilo.acento
                icon.source: "qrc:/Zelvo/assets/iconos/flecha_arriba.svg"
                // Disabled, fill and arrow are the surface's text colour at low strength, in both themes:
                // Material's own disabled fill under a white arrow reads as enabled on a dark page.
                icon.color: enabled ? "white" : Qt.rgba(Estilo.enSuperficie.r, Estilo.enSuperficie.g,
                                                         Estilo.enSuperficie.b, 0.38)
                icon.width: 22
                icon.height: 22
                implicitWidth: 48
                implicitHeight: 48
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: "Enviar"
                Accessible.name: "Enviar"
                onClicked: estado.enviar()
                Layout.alignment: Qt.AlignBottom

                background: Rectangle {
                    objectName: "fondoEnviar"
                    implicitWidth: 48
                    implicitHeight: 48
                    radius: width / 2
                    color: enviar.enabled ? Estilo.acento
                                          : Qt.rgba(Estilo.enSuperficie.r, Estilo.enSuperficie.g,
                                                    Estilo.enSuperficie.b, 0.12)

                    layer.enabled: enviar.enabled
                    layer.effect: ElevationEffect {
                        elevation: enviar.Material.elevation
                    }

                    // Hover and press, as on the other buttons.
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        visible: enviar.enabled && (enviar.hovered || enviar.visualFocus || enviar.down)
                        color: enviar.Material.rippleColor
                    }
                }
            }
        }
    }

    function tecla(evento) {
        evento.accepted = true
        if (evento.modifiers & Qt.ShiftModifier) {
            // A plain line break, not the editor's own line separator.
            if (campo.selectedText !== "")
                campo.remove(campo.selectionStart, campo.selectionEnd)
            campo.insert(campo.cursorPosition, "\n")
            return
        }
        estado.enviar()
    }
}

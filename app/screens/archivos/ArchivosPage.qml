import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import QtQuick.Window
import Zelvo

// The "Archivos" section: one folder of one scope as cards or rows, with the header, the search and the
// body's states. Everything it shows comes from its ArchivosEstado.
Page {
    id: pagina

    property bool activa: false
    // No page is pushed over the home screen: the section's keys act only then.
    property bool alFrente: true
    readonly property bool teclasActivas: activa && alFrente
    property var alPerfil: null
    readonly property alias estado: estado
    // Cards per row by the page's width; the rail of a wide home screen is not room for cards.
    readonly property int columnas: Math.max(2, Math.min(8, Math.floor(width / 190)))
    readonly property bool conItems: estado.cuerpo === "items"
    readonly property Item vista: estado.cuadricula ? cuadricula : lista

    // The desktop's back request: true when it took the person one level up.
    function atrasPlataforma() {
        return estado.atrasPlataforma()
    }

    // The header changes height after a listing shows (the company's tabs, the upload banner). A view at
    // its top stays there; it would keep its offset and hide the header's top, or, with little to scroll,
    // stop at its end. The view first moves itself to fit the new height: that move is not the person's
    // (its height is not yet the one seen), and the top is put back once it has been made.
    function cabeceraCambiada(vista, alto) {
        if (vista.arriba)
            Qt.callLater(vista.positionViewAtBeginning)
        vista.altoCabecera = alto
    }

    objectName: "ArchivosPage"
    clip: true
    background: Rectangle {
        color: Estilo.fondo
    }

    ArchivosEstado {
        id: estado

        activa: pagina.activa
        onBusquedaVaciada: campoBusqueda.text = ""
    }

    PanelSync {
        estado: pagina.estado
    }

    Shortcut {
        sequences: [StandardKey.Find]
        enabled: pagina.teclasActivas
        onActivated: campoBusqueda.forceActiveFocus()
    }

    Shortcut {
        sequences: [StandardKey.Refresh, "Ctrl+R"]
        enabled: pagina.teclasActivas
        onActivated: estado.cargar()
    }

    Shortcut {
        objectName: "atajoAtras"
        sequence: "Backspace"
        // A text field keeps its own Backspace.
        enabled: pagina.teclasActivas && !campoBusqueda.activeFocus
                 && !(pagina.Window.activeFocusItem && pagina.Window.activeFocusItem.cursorPosition !== undefined)
        onActivated: estado.atrasPlataforma()
    }

    component BotonIcono: ToolButton {
        id: botonIcono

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
        Layout.minimumWidth: implicitWidth

        AnilloFoco {}
    }

    // Delete and F2 on the focused row or card: delete or rename it, when it is the person's own. Only the
    // focused item's keys are enabled, so they never compete with a field or with each other.
    component TeclasItem: Item {
        id: teclas

        required property Item objetivo
        required property int indice

        Shortcut {
            sequences: [StandardKey.Delete]
            enabled: pagina.teclasActivas && teclas.objetivo.activeFocus
            onActivated: estado.eliminar(teclas.indice)
        }
        Shortcut {
            sequence: "F2"
            enabled: pagina.teclasActivas && teclas.objetivo.activeFocus
            onActivated: estado.renombrar(teclas.indice)
        }
    }

    // The badge, title, detail and button of an empty or failed listing.
    component Vacio: ColumnLayout {
        id: vacio

        property string icono
        property string titulo
        property string detalle
        property string boton
        signal accion()

        spacing: 12

        Rectangle {
            implicitWidth: 88
            implicitHeight: 88
            radius: 44
            color: Qt.rgba(Estilo.primario.r, Estilo.primario.g, Estilo.primario.b, 0.12)
            Layout.alignment: Qt.AlignHCenter

            IconImage {
                anchors.centerIn: parent
                source: vacio.icono ? "qrc:/Zelvo/assets/iconos/" + vacio.icono + ".svg" : ""
                sourceSize: Qt.size(44, 44)
                color: Estilo.primario
            }
        }

        Label {
            objectName: "vacioTitulo"
            text: vacio.titulo
            font.pixelSize: 18
            font.bold: true
            color: Estilo.enSuperficie
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        Label {
            objectName: "vacioDetalle"
            visible: vacio.detalle !== ""
            text: vacio.detalle
            color: Estilo.enSuperficieVariante
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        // An outlined button: it reads as one, not as a line of text.
        Button {
            id: vacioBoton

            objectName: "vacioBoton"
            visible: vacio.boton !== ""
            text: vacio.boton
            flat: true
            leftPadding: 24
            rightPadding: 24
            Material.foreground: Estilo.primario
            onClicked: vacio.accion()
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8

            background: Rectangle {
                implicitHeight: 40
                radius: height / 2
                color: vacioBoton.down ? Qt.rgba(Estilo.primario.r, Estilo.primario.g, Estilo.primario.b, 0.12)
                       : vacioBoton.hovered ? Qt.rgba(Estilo.primario.r, Estilo.primario.g, Estilo.primario.b, 0.06)
                       : "transparent"
                border.width: 1
                border.color: Estilo.contorno
            }

            AnilloFoco {}
        }
    }

    // Header, title, breadcrumbs or count line, scopes, search and upload banner. One item over whichever
    // view shows, kept where that view's blank header is: it scrolls with the listing, and a new listing
    // (which rebuilds a view's header) neither loses the search text nor takes its focus.
    ColumnLayout {
        id: cabecera

        objectName: "cabecera"
        z: 1
        width: pagina.width
        y: pagina.vista.headerItem ? pagina.vista.headerItem.y - pagina.vista.contentY : 0
        spacing: 0

        // The wheel over the header scrolls the listing below it.
        WheelHandler {
            onWheel: evento => {
                const v = pagina.vista
                const tope = Math.max(v.originY, v.originY + v.contentHeight - v.height)
                v.contentY = Math.max(v.originY, Math.min(tope, v.contentY - evento.angleDelta.y))
            }
        }

        Rectangle {
            objectName: "franjaMarca"
            implicitHeight: 4
            Layout.fillWidth: true
            gradient: Gradient {
                orientation: Gradient.Horizontal

                GradientStop {
                    position: 0
                    color: "#5AA9FF"
                }

                GradientStop {
                    position: 0.55
                    color: "#3B6CF6"
                }

                GradientStop {
                    position: 1
                    color: "#1A1AE6"
                }
            }
        }

        // Only the chip gives way when the row is short: its text elides down to the icon alone, and the
        // buttons and the avatar keep their size.
        RowLayout {
            objectName: "filaCabecera"
            spacing: 4
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.preferredHeight: 48

            LogoZelvo {
                objectName: "logo"
                visible: estado.ruta.length === 0
                alto: 34
                Layout.preferredWidth: width
                Layout.minimumWidth: width
            }

            BotonIcono {
                objectName: "atras"
                visible: estado.ruta.length > 0
                icono: "atras"
                ayuda: "Atrás"
                onClicked: estado.atras()
            }

            Item {
                Layout.fillWidth: true
            }

            // Sync chip: the synchronizer's status; opens the sync panel.
            ChipSync {
                texto: estado.chipTexto
                icono: estado.chipIcono
                tono: estado.chipColor
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                Layout.minimumWidth: anchoMinimo
                Layout.rightMargin: 4
                onClicked: estado.abrirPanelSync()
            }

            BotonIcono {
                objectName: "alternarVista"
                icono: estado.cuadricula ? "lista" : "cuadricula"
                ayuda: estado.cuadricula ? "Ver como lista" : "Ver como cuadrícula"
                onClicked: estado.alternarVista()
            }

            BotonIcono {
                objectName: "actualizar"
                icono: "actualizar"
                ayuda: "Actualizar"
                onClicked: estado.cargar()
            }

            RoundButton {
                objectName: "perfil"
                implicitWidth: 40
                implicitHeight: 40
                Layout.minimumWidth: 40
                padding: 0
                flat: true
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: "Perfil"
                Accessible.name: "Perfil"

                AnilloFoco {}
                onClicked: if (typeof pagina.alPerfil === "function") pagina.alPerfil()

                contentItem: Item {
                    Rectangle {
                        anchors.centerIn: parent
                        width: 32
                        height: 32
                        radius: 16
                        color: Estilo.primario

                        Label {
                            objectName: "inicial"
                            anchors.centerIn: parent
                            text: estado.inicial
                            color: Estilo.enPrimario
                            font.bold: true
                            font.pixelSize: 15
                        }
                    }
                }
            }
        }

        Label {
            objectName: "titulo"
            text: estado.titulo
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 26
            font.bold: true
            color: Estilo.enSuperficie
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 4
        }

        Label {
            objectName: "lineaAmbito"
            visible: estado.ruta.length === 0
            text: estado.lineaAmbito
            color: Estilo.enSuperficieVariante
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 4
        }

        Flickable {
            id: migas

            objectName: "migas"
            visible: estado.ruta.length > 0
            clip: true
            contentWidth: filaMigas.implicitWidth
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            implicitHeight: 36
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            // The open folder stays in sight.
            onContentWidthChanged: contentX = Math.max(0, contentWidth - width)

            Row {
                id: filaMigas

                height: 36

                ToolButton {
                    objectName: "migaInicio"
                    height: 36
                    text: "Inicio"
                    icon.source: "qrc:/Zelvo/assets/iconos/casa.svg"
                    icon.width: 18
                    icon.height: 18
                    onClicked: estado.irA(0)
                }

                Repeater {
                    model: estado.ruta

                    Row {
                        id: miga

                        required property int index
                        required property var modelData

                        height: 36

                        IconImage {
                            anchors.verticalCenter: parent.verticalCenter
                            source: "qrc:/Zelvo/assets/iconos/chevron.svg"
                            sourceSize: Qt.size(16, 16)
                            color: Estilo.enSuperficieVariante
                        }

                        ToolButton {
                            objectName: "miga" + miga.index
                            height: 36
                            text: miga.modelData.nombre
                            enabled: miga.index < estado.ruta.length - 1
                            onClicked: estado.irA(miga.index + 1)
                        }
                    }
                }
            }
        }

        Flickable {
            id: pestanas

            objectName: "pestanas"
            visible: estado.hayEmpresa
            clip: true
            contentWidth: filaPestanas.implicitWidth
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            implicitHeight: 40
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8

            Rectangle {
                z: 1
                width: filaPestanas.width
                height: filaPestanas.height
                radius: height / 2
                color: "transparent"
                border.color: Estilo.contorno
                border.width: 1
            }

            Row {
                id: filaPestanas

                Repeater {
                    model: [
                        { valor: "", etiqueta: "Míos", icono: "persona" },
                        { valor: "compartido", etiqueta: "Compartidos", icono: "personas" },
                        { valor: "nas", etiqueta: "NAS · " + estado.empresa, icono: "servidor" }
                    ]

                    AbstractButton {
                        id: segmento

                        required property int index
                        required property var modelData
                        readonly property bool elegido: estado.ambito === modelData.valor

                        objectName: "pestana" + index
                        implicitHeight: 40
                        // As wide as with its label in the chosen weight, chosen or not: the row keeps its
                        // width and its labels their places when the choice changes.
                        implicitWidth: 18 + filaSegmento.spacing + anchoElegido.advanceWidth + 32
                        checkable: false
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.etiqueta
                        Accessible.checked: elegido
                        onClicked: estado.cambiarAmbito(modelData.valor)

                        // The chosen segment is filled; the ends are rounded, the inner joins square.
                        background: Item {
                            readonly property color relleno: segmento.elegido ? Estilo.contenedorPrimario
                                                             : segmento.hovered ? Qt.rgba(Estilo.primario.r,
                                                                                          Estilo.primario.g,
                                                                                          Estilo.primario.b, 0.06)
                                                                                : "transparent"

                            Rectangle {
                                anchors.fill: parent
                                radius: segmento.index === 1 ? 0 : height / 2
                                color: parent.relleno
                            }

                            Rectangle {
                                visible: segmento.index !== 1
                                x: segmento.index === 0 ? parent.width / 2 : 0
                                width: parent.width / 2
                                height: parent.height
                                color: parent.relleno
                            }

                            Rectangle {
                                visible: segmento.index > 0
                                width: 1
                                height: parent.height
                                color: Estilo.contorno
                            }
                        }

                        TextMetrics {
                            id: anchoElegido

                            font.family: segmento.font.family
                            font.pixelSize: segmento.font.pixelSize
                            font.weight: Font.DemiBold
                            text: segmento.modelData.etiqueta
                        }

                        AnilloFoco {
                            anchors.margins: 3
                            radio: segmento.index === 1 ? 0 : height / 2
                        }

                        contentItem: Item {
                            RowLayout {
                                id: filaSegmento

                                anchors.centerIn: parent
                                spacing: 8

                                IconImage {
                                    source: "qrc:/Zelvo/assets/iconos/" + segmento.modelData.icono + ".svg"
                                    sourceSize: Qt.size(18, 18)
                                    color: segmento.elegido ? Estilo.enContenedorPrimario : Estilo.enSuperficie
                                }

                                Label {
                                    text: segmento.modelData.etiqueta
                                    font.weight: segmento.elegido ? Font.DemiBold : Font.Normal
                                    color: segmento.elegido ? Estilo.enContenedorPrimario : Estilo.enSuperficie
                                }
                            }
                        }
                    }
                }
            }
        }

        CampoMarca {
            id: campoBusqueda

            objectName: "busqueda"
            placeholderText: "Buscar en esta carpeta"
            icono: "qrc:/Zelvo/assets/iconos/buscar.svg"
            implicitHeight: 48
            Accessible.name: "Buscar en esta carpeta"
            onTextChanged: estado.buscar(text)
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 12
        }

        // Which file of how many, with the bytes of the whole upload sent so far and a way to stop it.
        BannerSubida {
            estado: pagina.estado
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
        }
    }

    // Below the cards or rows, or in their place: the body's state, then room for the floating buttons.
    Component {
        id: pie

        Column {
            width: pagina.width

            Item {
                id: lugarEstado

                objectName: "cuerpoEstado"
                visible: !pagina.conItems
                width: parent.width
                height: visible ? Math.max(pagina.height - cabecera.height - 140, vacioEstado.implicitHeight + 48) : 0

                BusyIndicator {
                    objectName: "cargando"
                    anchors.centerIn: parent
                    running: estado.cuerpo === "cargando"
                    visible: running
                }

                Vacio {
                    id: vacioEstado

                    readonly property var textos: ({
                        error: ["nube_tachada", estado.error, "", "Reintentar"],
                        sinResultados: ["buscar_tachado", "Sin resultados", "", ""],
                        sinCompartidos: ["personas", "Aún no le han compartido nada",
                                         "Lo que otras personas de su empresa compartan con usted aparecerá aquí.", ""],
                        vacia: ["carpeta_abierta", "Esta carpeta está vacía",
                                "Arrastre archivos aquí o use «Subir».", ""]
                    })
                    readonly property var texto: textos[estado.cuerpo] || ["", "", "", ""]

                    objectName: "vacio"
                    visible: estado.cuerpo in textos
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 48, 420)
                    icono: texto[0]
                    titulo: texto[1]
                    detalle: texto[2]
                    boton: texto[3]
                    onAccion: estado.cargar()
                }
            }

            Item {
                width: parent.width
                height: 140
            }
        }
    }

    ListView {
        id: lista

        // Whether the person is at the top of the listing, and the header's height that was seen.
        property bool arriba: true
        property real altoCabecera: 0

        objectName: "lista"
        anchors.fill: parent
        visible: !estado.cuadricula
        model: visible && pagina.conItems ? estado.modelo : null
        spacing: 8
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        onContentYChanged: if (headerItem && headerItem.height === altoCabecera) arriba = contentY <= originY + 0.5
        header: Item {
            width: lista.width
            height: cabecera.implicitHeight
            Component.onCompleted: lista.altoCabecera = height
            onHeightChanged: pagina.cabeceraCambiada(lista, height)
        }
        footer: pie

        delegate: Item {
            id: celdaFila

            required property int index
            required property var model

            width: lista.width
            height: fila.implicitHeight

            FilaItem {
                id: fila

                x: 16
                width: parent.width - 32
                nombre: celdaFila.model.nombre
                esCarpeta: celdaFila.model.esCarpeta
                tamano: celdaFila.model.tamano
                modificado: celdaFila.model.modificado
                miniatura: celdaFila.model.miniatura
                propio: celdaFila.model.propio
                vista: celdaFila.model.vista
                areaId: celdaFila.model.areaId
                enlace: celdaFila.model.enlace
                sincronizado: celdaFila.model.sincronizado
                icono: celdaFila.model.icono
                color: celdaFila.model.color
                subtitulo: celdaFila.model.subtitulo
                detalle: celdaFila.model.detalle
                onAbrir: estado.pulsar(celdaFila.index)
                onOpciones: estado.opciones(celdaFila.index)
            }

            TeclasItem {
                objetivo: fila
                indice: celdaFila.index
            }
        }
    }

    GridView {
        id: cuadricula

        // Cells hold a card and the 14 between cards; the first card starts 16 in.
        readonly property real anchoTarjeta: (width - 32 + 14) / pagina.columnas - 14
        // As the list's.
        property bool arriba: true
        property real altoCabecera: 0

        objectName: "cuadricula"
        anchors.fill: parent
        visible: estado.cuadricula
        model: visible && pagina.conItems ? estado.modelo : null
        cellWidth: anchoTarjeta + 14
        cellHeight: anchoTarjeta / 0.86 + 14
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        onContentYChanged: if (headerItem && headerItem.height === altoCabecera) arriba = contentY <= originY + 0.5
        header: Item {
            width: cuadricula.width
            height: cabecera.implicitHeight
            Component.onCompleted: cuadricula.altoCabecera = height
            onHeightChanged: pagina.cabeceraCambiada(cuadricula, height)
        }
        footer: pie

        delegate: Item {
            id: celdaTarjeta

            required property int index
            required property var model

            width: cuadricula.cellWidth
            height: cuadricula.cellHeight

            TarjetaItem {
                id: tarjeta

                x: 16
                width: cuadricula.anchoTarjeta
                height: cuadricula.anchoTarjeta / 0.86
                nombre: celdaTarjeta.model.nombre
                esCarpeta: celdaTarjeta.model.esCarpeta
                tamano: celdaTarjeta.model.tamano
                modificado: celdaTarjeta.model.modificado
                miniatura: celdaTarjeta.model.miniatura
                propio: celdaTarjeta.model.propio
                vista: celdaTarjeta.model.vista
                areaId: celdaTarjeta.model.areaId
                enlace: celdaTarjeta.model.enlace
                sincronizado: celdaTarjeta.model.sincronizado
                icono: celdaTarjeta.model.icono
                color: celdaTarjeta.model.color
                subtitulo: celdaTarjeta.model.subtitulo
                detalle: celdaTarjeta.model.detalle
                onAbrir: estado.pulsar(celdaTarjeta.index)
                onOpciones: estado.opciones(celdaTarjeta.index)
            }

            TeclasItem {
                objetivo: tarjeta
                indice: celdaTarjeta.index
            }
        }
    }

    // ---- Uploads: keys, drop target, floating buttons, drop overlay ----
    Shortcut {
        sequence: "Ctrl+U"
        enabled: pagina.teclasActivas && estado.puedeEscribir && !estado.haySubida
        onActivated: estado.subir()
    }

    Shortcut {
        sequence: "Ctrl+Shift+N"
        enabled: pagina.teclasActivas && estado.puedeEscribir
        onActivated: estado.nuevaCarpeta()
    }

    ZonaSoltar {
        anchors.fill: parent
        onEntrado: estado.arrastre(true)
        onSalido: estado.arrastre(false)
        onSoltado: rutas => estado.soltar(rutas)
    }

    BotonesFlotantes {
        estado: pagina.estado
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
    }

    CapaSoltar {
        objectName: "capaSoltar"
        anchors.fill: parent
        visible: estado.arrastrando
        destino: estado.destinoSoltar
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvo

// One file shown inside the client: text, or a picture that can be zoomed and panned. Pushed over the
// screen that opened it; its state belongs to that screen's call and may go first when it closes.
// Escape is the root's: it closes whichever pushed page is on top.
Page {
    id: visor

    required property VisorEstado estado
    readonly property string situacion: estado ? estado.estado : ""
    // Keys belong to the page on top only.
    readonly property bool activa: StackView.view ? StackView.status === StackView.Active : visible

    function cerrar() {
        if (visor.StackView.view) visor.StackView.view.pop()
    }

    objectName: "VisorPage"
    background: Rectangle { color: Estilo.fondo }

    Component.onCompleted: if (estado) estado.iniciar()

    header: ToolBar {
        Material.background: Estilo.superficie
        Material.foreground: Estilo.enSuperficie

        RowLayout {
            anchors.fill: parent
            spacing: 4

            ToolButton {
                objectName: "volver"
                icon.source: "qrc:/Zelvo/assets/iconos/atras.svg"
                icon.color: Estilo.enSuperficie
                Accessible.name: "Volver"
                ToolTip.text: "Volver"
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: visor.cerrar()
            }

            Label {
                objectName: "titulo"
                text: visor.estado ? visor.estado.nombre : ""
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 18
                font.weight: Font.Medium
                color: Estilo.enSuperficie
                Layout.fillWidth: true
            }

            ToolButton {
                objectName: "descargar"
                icon.source: "qrc:/Zelvo/assets/iconos/descargar.svg"
                icon.color: Estilo.enSuperficie
                Accessible.name: "Descargar"
                ToolTip.text: "Descargar"
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: if (visor.estado) visor.estado.descargar()
            }
        }
    }

    BusyIndicator {
        objectName: "cargando"
        anchors.centerIn: parent
        running: visible
        visible: visor.situacion === "cargando"
    }

    // The message view: a failure (with Reintentar) or a file that cannot be shown here.
    ColumnLayout {
        objectName: "aviso"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 24
        spacing: 12
        visible: visor.situacion === "fallo" || visor.situacion === "noVisible"

        Label {
            objectName: "mensaje"
            text: visor.estado ? visor.estado.mensaje : ""
            color: Estilo.enSuperficie
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        Button {
            objectName: "reintentar"
            text: "Reintentar"
            flat: true
            visible: visor.situacion === "fallo"
            onClicked: visor.estado.reintentar()
            Layout.alignment: Qt.AlignHCenter
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: visor.situacion === "texto"

        // The text in pieces of lines, each laid out only when it scrolls into view; a selection stays
        // within one piece.
        ListView {
            id: bloques

            objectName: "bloques"
            clip: true
            // One empty piece otherwise: the text view is there, hidden, whatever the state.
            model: visor.situacion === "texto" ? visor.estado.bloques : [""]
            boundsBehavior: Flickable.StopAtBounds
            reuseItems: false
            ScrollBar.vertical: ScrollBar {}
            Layout.fillWidth: true
            Layout.fillHeight: true

            delegate: TextEdit {
                id: bloque

                required property int index
                required property string modelData

                objectName: index === 0 ? "texto" : "bloque" + index
                width: bloques.width
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                persistentSelection: false
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                leftPadding: 20
                rightPadding: 20
                topPadding: index === 0 ? 20 : 0
                bottomPadding: index === bloques.count - 1 ? 20 : 0
                color: Estilo.enSuperficie
                font.family: Qt.fontFamilies().indexOf("Menlo") >= 0 ? "Menlo" : "monospace"
                text: modelData
                // A piece's text never changes: it is in by the time the piece is complete.
                Component.onCompleted: if (visor.estado) visor.estado.espaciarLineas(bloque.textDocument)
            }
        }

        // Only the first part of a long text came; the whole file is behind "Descargar".
        Label {
            objectName: "recortado"
            visible: visor.estado ? visor.estado.recortado : false
            text: "Solo se muestran los primeros 2 MB. Descargue el archivo para verlo completo."
            color: Estilo.enSuperficieVariante
            wrapMode: Text.WordWrap
            padding: 12
            leftPadding: 20
            rightPadding: 20
            Layout.fillWidth: true
            background: Rectangle { color: Estilo.superficie }
        }
    }

    // The picture: "fit" until the person zooms; then zoom around the pointer and drag to pan.
    Item {
        id: lienzo

        readonly property real anchoImagen: visor.estado ? visor.estado.tamanoImagen.width : 0
        readonly property real altoImagen: visor.estado ? visor.estado.tamanoImagen.height : 0
        // Small pictures are not blown up to fit; large ones are reduced until whole.
        readonly property real ajuste: anchoImagen > 0 && altoImagen > 0 && width > 0 && height > 0
                                       ? Math.min(1, width / anchoImagen, height / altoImagen) : 1
        readonly property real minimo: ajuste
        readonly property real maximo: Math.max(8, ajuste)
        property bool ajustado: true
        property real zoom: 1
        property real posX: 0
        property real posY: 0

        // Keeps the picture centred on an axis where it is smaller than the view, and its edges
        // outside the view where it is larger.
        function acomodar() {
            const w = anchoImagen * zoom
            const h = altoImagen * zoom
            posX = w <= width ? (width - w) / 2 : Math.min(0, Math.max(width - w, posX))
            posY = h <= height ? (height - h) / 2 : Math.min(0, Math.max(height - h, posY))
        }

        // Zooms to `nuevo` keeping the picture's point under (x, y) where it is.
        function zoomEn(nuevo, x, y) {
            nuevo = Math.max(minimo, Math.min(maximo, nuevo))
            const ix = (x - posX) / zoom
            const iy = (y - posY) / zoom
            ajustado = false
            zoom = nuevo
            posX = x - ix * nuevo
            posY = y - iy * nuevo
            acomodar()
        }

        function ajustar() {
            ajustado = true
            zoom = ajuste
            acomodar()
        }

        objectName: "lienzo"
        anchors.fill: parent
        clip: true
        visible: visor.situacion === "imagen"
        onAjusteChanged: if (ajustado) ajustar()
        // A picture that arrives once the view is laid out: a small one leaves "fit" at 1 and would
        // keep the place of the empty picture, its corner at the middle.
        onAnchoImagenChanged: ajustado ? ajustar() : acomodar()
        onAltoImagenChanged: ajustado ? ajustar() : acomodar()
        onWidthChanged: acomodar()
        onHeightChanged: acomodar()

        Image {
            objectName: "imagen"
            x: lienzo.posX
            y: lienzo.posY
            width: lienzo.anchoImagen * lienzo.zoom
            height: lienzo.altoImagen * lienzo.zoom
            source: visor.estado ? visor.estado.fuente : ""
            // Held by the state already; the cache would keep it after the viewer closes.
            cache: false
            smooth: true
            mipmap: true
            fillMode: Image.Stretch
        }

        DragHandler {
            property real desdeX
            property real desdeY

            target: null
            onActiveChanged: if (active) {
                desdeX = lienzo.posX
                desdeY = lienzo.posY
            }
            onTranslationChanged: if (active) {
                lienzo.ajustado = false
                lienzo.posX = desdeX + activeTranslation.x
                lienzo.posY = desdeY + activeTranslation.y
                lienzo.acomodar()
            }
        }

        PinchHandler {
            property real desde: 1

            target: null
            onActiveChanged: if (active) desde = lienzo.zoom
            onUpdated: if (active) lienzo.zoomEn(desde * activeScale, centroid.position.x, centroid.position.y)
        }

        WheelHandler {
            target: null
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
            onWheel: (evento) => lienzo.zoomEn(lienzo.zoom * Math.pow(1.2, evento.angleDelta.y / 120),
                                               point.position.x, point.position.y)
        }

        // A second tap close in time and place returns to "fit". Counted here rather than by the
        // handler's tapCount, which this Qt does not raise for clicks that arrive through QTest.
        TapHandler {
            property real ultimo: 0
            property point donde

            onTapped: (punto) => {
                const ahora = Date.now()
                const cerca = Math.abs(punto.position.x - donde.x) <= 8 && Math.abs(punto.position.y - donde.y) <= 8
                if (cerca && ahora - ultimo <= Qt.styleHints.mouseDoubleClickInterval) {
                    ultimo = 0
                    lienzo.ajustar()
                    return
                }
                ultimo = ahora
                donde = punto.position
            }
        }

        Shortcut {
            sequences: [StandardKey.ZoomIn, "Ctrl+="]
            enabled: visor.activa && lienzo.visible
            onActivated: lienzo.zoomEn(lienzo.zoom * 1.25, lienzo.width / 2, lienzo.height / 2)
        }

        Shortcut {
            sequences: [StandardKey.ZoomOut]
            enabled: visor.activa && lienzo.visible
            onActivated: lienzo.zoomEn(lienzo.zoom / 1.25, lienzo.width / 2, lienzo.height / 2)
        }

        Shortcut {
            sequence: "Ctrl+0"
            enabled: visor.activa && lienzo.visible
            onActivated: lienzo.ajustar()
        }
    }
}

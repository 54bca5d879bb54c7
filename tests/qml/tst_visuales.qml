import QtQuick
import QtQuick.Controls
import QtTest
import Zelvo

Item {
    id: raiz

    width: 600
    height: 400

    readonly property url imagenLocal: Qt.resolvedUrl("../../app/assets/marca.png") // 256 × 256

    Component {
        id: fila

        FilaItem {
            width: 420
            nombre: "informe.pdf"
            subtitulo: "1.5 KB · 05/03/2024"
            detalle: "1.5 KB"
            tamano: 1536
            modificado: new Date(2024, 2, 5, 12)
        }
    }

    Component {
        id: tarjeta

        TarjetaItem {
            width: 172
            height: 200
            nombre: "informe.pdf"
            subtitulo: "1.5 KB · 05/03/2024"
            detalle: "1.5 KB"
            tamano: 1536
            modificado: new Date(2024, 2, 5, 12)
        }
    }

    Component {
        id: visual

        VisualItem {
            width: 48
            height: 48
            nombre: "foto.png"
        }
    }

    TestCase {
        name: "Visuales"
        when: windowShown

        // Every text drawn inside `item`.
        function textos(item) {
            let lista = []
            if (item.visible === false)
                return lista
            if (item.text !== undefined && typeof item.text === "string" && item.text.length > 0
                    && item.font !== undefined)
                lista.push(item.text)
            for (let i = 0; i < item.children.length; ++i)
                lista = lista.concat(textos(item.children[i]))
            return lista
        }

        function test_marcaSoloSiSincronizado_data() {
            return [
                { tag: "fila", componente: fila, tamano: 16 },
                { tag: "tarjeta", componente: tarjeta, tamano: 22 }
            ]
        }

        function test_marcaSoloSiSincronizado(dato) {
            const item = createTemporaryObject(dato.componente, raiz)
            const marca = findChild(item, "chulito")
            verify(!marca.visible)
            item.sincronizado = true
            verify(marca.visible)
            compare(marca.width, dato.tamano)
            compare(marca.height, dato.tamano)
        }

        function test_filaMuestraSubtituloYMarcaTrasElNombre() {
            const f = createTemporaryObject(fila, raiz, { sincronizado: true })
            compare(findChild(f, "subtitulo").text, "1.5 KB · 05/03/2024")
            verify(textos(f).indexOf("1.5 KB · 05/03/2024") >= 0)
            // The mark follows the name, not the row's far end.
            const titulo = findChild(f, "titulo")
            const marca = findChild(f, "chulito")
            verify(!titulo.truncated, "un nombre corto se muestra entero")
            const finNombre = titulo.mapToItem(f, titulo.width, 0).x
            const inicioMarca = marca.mapToItem(f, 0, 0).x
            verify(inicioMarca >= finNombre && inicioMarca - finNombre < 12, inicioMarca + " tras " + finNombre)
            // A long name is cut, and the mark and the button still show within the row.
            f.nombre = "un nombre de archivo muy largo que no cabe de ninguna manera en la fila.pdf"
            const boton = findChild(f, "opciones")
            verify(titulo.truncated)
            verify(marca.mapToItem(f, marca.width, 0).x <= boton.mapToItem(f, 0, 0).x)
        }

        function test_tarjetaSinFechaYMarcaEnLaEsquina() {
            const t = createTemporaryObject(tarjeta, raiz, { sincronizado: true })
            const vistos = textos(t)
            verify(vistos.indexOf("1.5 KB") >= 0, vistos)
            for (const texto of vistos)
                verify(texto.indexOf("2024") < 0, "fecha en la tarjeta: " + texto)
            // 8 in from the top and right edges of the visual.
            const caja = findChild(t, "visual")
            const marca = findChild(t, "chulito")
            const esquina = caja.mapToItem(t, caja.width, 0)
            const arriba = marca.mapToItem(t, marca.width, 0)
            compare(esquina.x - arriba.x, 8)
            compare(arriba.y - esquina.y, 8)
            verify(caja.width >= t.width - 16, "la imagen ocupa el ancho")
        }

        function test_cajaDelIconoSinMiniatura_data() {
            return [
                { tag: "sin miniatura", miniatura: "" },
                { tag: "miniatura que falla", miniatura: Qt.resolvedUrl("no-existe.png") },
                { tag: "no es una imagen", miniatura: Qt.resolvedUrl("tst_visuales.qml") }
            ]
        }

        function test_cajaDelIconoSinMiniatura(dato) {
            if (dato.miniatura !== "")
                ignoreWarning(new RegExp(".*"))
            const v = createTemporaryObject(visual, raiz, { miniatura: dato.miniatura })
            const imagen = findChild(v, "miniatura")
            if (dato.miniatura !== "")
                tryCompare(imagen, "status", Image.Error, 5000)
            verify(findChild(v, "caja").visible)
            verify(findChild(v, "icono").visible)
            verify(!imagen.visible)
        }

        function test_miniaturaDecodificadaAlTamanoMostrado_data() {
            return [
                { tag: "fila", ancho: 48, alto: 48, decodificado: Qt.size(48, 48) },
                // A square picture covers a wide box: decoded as wide as the box.
                { tag: "tarjeta", ancho: 160, alto: 120, decodificado: Qt.size(160, 160) }
            ]
        }

        function test_miniaturaDecodificadaAlTamanoMostrado(dato) {
            const v = createTemporaryObject(visual, raiz,
                                            { width: dato.ancho, height: dato.alto, miniatura: raiz.imagenLocal })
            const imagen = findChild(v, "miniatura")
            tryCompare(imagen, "status", Image.Ready, 5000)
            verify(imagen.visible)
            verify(!findChild(v, "caja").visible)
            // The decoded picture, in logical pixels: the image decodes it at the screen's pixel ratio.
            compare(Qt.size(imagen.implicitWidth, imagen.implicitHeight), dato.decodificado)
            compare(imagen.sourceSize, Qt.size(dato.ancho, dato.alto))
            compare(imagen.width, dato.ancho)
        }

        // Resizing the window resizes the cards on every frame: the thumbnail is fetched and decoded
        // again once, at the size it ends with.
        function test_miniaturaSeAjustaUnaVezAlCambiarDeTamano() {
            const v = createTemporaryObject(visual, raiz, { width: 100, height: 80, miniatura: raiz.imagenLocal })
            const imagen = findChild(v, "miniatura")
            tryCompare(imagen, "status", Image.Ready, 5000)
            // Each new decoding size loads the picture again.
            let cargas = 0
            imagen.sourceSizeChanged.connect(() => ++cargas)
            for (let ancho = 101; ancho <= 140; ++ancho)
                v.width = ancho
            tryCompare(imagen, "sourceSize", Qt.size(140, 80), 5000)
            tryCompare(imagen, "status", Image.Ready, 5000)
            compare(imagen.implicitWidth, 140)
            verify(cargas <= 2, cargas + " cargas")
        }

        function muestra(item, texto) {
            if (item.visible && item.text === texto)
                return true
            for (let i = 0; i < item.children.length; ++i) {
                if (muestra(item.children[i], texto))
                    return true
            }
            return false
        }

        // Resting the pointer on the check mark or on the actions button tells what it is.
        function test_avisosAlPasar_data() {
            return [
                { tag: "marca de la fila", componente: fila, objeto: "chulito", texto: "Subido desde su carpeta Zelvo" },
                { tag: "marca de la tarjeta", componente: tarjeta, objeto: "chulito", texto: "Subido desde su carpeta Zelvo" },
                { tag: "botón de la fila", componente: fila, objeto: "opciones", texto: "Opciones" },
                { tag: "botón de la tarjeta", componente: tarjeta, objeto: "opciones", texto: "Opciones" }
            ]
        }

        function test_avisosAlPasar(dato) {
            const item = createTemporaryObject(dato.componente, raiz, { sincronizado: true })
            verify(!muestra(Overlay.overlay, dato.texto))
            mouseMove(findChild(item, dato.objeto), 4, 4)
            tryVerify(() => muestra(Overlay.overlay, dato.texto), 5000)
            mouseMove(raiz, raiz.width - 1, raiz.height - 1)
            tryVerify(() => !muestra(Overlay.overlay, dato.texto), 5000)
        }

        function test_acciones_data() {
            return [
                { tag: "fila", componente: fila },
                { tag: "tarjeta", componente: tarjeta }
            ]
        }

        function test_acciones(dato) {
            const item = createTemporaryObject(dato.componente, raiz)
            const abrir = createTemporaryObject(spyComp, raiz, { target: item, signalName: "abrir" })
            const opciones = createTemporaryObject(spyComp, raiz, { target: item, signalName: "opciones" })
            // A click on the name opens.
            const titulo = findChild(item, "titulo")
            mouseClick(titulo)
            compare(abrir.count, 1)
            compare(opciones.count, 0)
            // A right click anywhere, and the Opciones button, open the actions.
            mouseClick(item, 20, 20, Qt.RightButton)
            compare(opciones.count, 1)
            compare(abrir.count, 1)
            const boton = findChild(item, "opciones")
            compare(boton.Accessible.name, "Opciones")
            mouseClick(boton)
            compare(opciones.count, 2)
            compare(abrir.count, 1)
            // A long press opens the actions, and its release does not open the item.
            mousePress(titulo)
            tryCompare(opciones, "count", 3, 5000)
            mouseRelease(titulo)
            compare(abrir.count, 1)
            // From the keyboard: Enter opens, the menu key opens the actions; a ring shows the focus.
            const anillo = findChild(item, "anilloFoco")
            verify(!anillo.visible)
            item.forceActiveFocus()
            verify(anillo.visible)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            compare(abrir.count, 3)
            keyClick(Qt.Key_Menu)
            compare(opciones.count, 4)
        }
    }

    Component {
        id: spyComp

        SignalSpy {}
    }
}

import QtQuick
import QtQuick.Controls
import QtTest
import Zelvo

Item {
    id: raiz

    width: 600
    height: 500

    StackView {
        id: pila

        anchors.fill: parent
        initialItem: Item {}
    }

    Component {
        id: pagina

        VisorPage {}
    }

    // Ticks while a test runs; the longest time between two ticks is how long the window stood still.
    Timer {
        id: reloj

        property real ultimo: 0
        property real mayorPausa: 0

        function empezar() {
            ultimo = Date.now()
            mayorPausa = 0
            start()
        }

        interval: 10
        repeat: true
        onTriggered: {
            const ahora = Date.now()
            mayorPausa = Math.max(mayorPausa, ahora - ultimo)
            ultimo = ahora
        }
    }

    TestCase {
        name: "VisorPage"
        when: windowShown

        // A viewer of a picture of ancho × alto, pushed over another page.
        function abrir(ancho, alto) {
            const p = pila.push(pagina, { estado: fabricaVisor.imagen(ancho, alto) }, StackView.Immediate)
            const lienzo = findChild(p, "lienzo")
            tryVerify(() => lienzo.width > 0 && lienzo.height > 0)
            raiz.Window.window.requestActivate()
            tryVerify(() => raiz.Window.active)
            return p
        }

        // Where the picture's point under (x, y) of the view is, in the picture's own pixels.
        function puntoBajo(lienzo, x, y) {
            return Qt.point((x - lienzo.posX) / lienzo.zoom, (y - lienzo.posY) / lienzo.zoom)
        }

        function cleanup() {
            pila.pop(null, StackView.Immediate)
        }

        function test_ruedaAcercaAlrededorDelPunteroYDobleClicAjusta() {
            const lienzo = findChild(abrir(1200, 800), "lienzo")
            const ajuste = lienzo.ajuste
            verify(ajuste < 1)
            compare(lienzo.zoom, ajuste)
            const x = Math.round(lienzo.width * 0.3)
            const y = Math.round(lienzo.height * 0.4)
            const antes = puntoBajo(lienzo, x, y)
            mouseWheel(lienzo, x, y, 0, 120)
            fuzzyCompare(lienzo.zoom, ajuste * 1.2, 1e-9)
            const despues = puntoBajo(lienzo, x, y)
            fuzzyCompare(despues.x, antes.x, 1e-6)
            fuzzyCompare(despues.y, antes.y, 1e-6)

            mouseDoubleClickSequence(lienzo, x, y)
            compare(lienzo.zoom, ajuste)
            // Whole and centred again.
            fuzzyCompare(lienzo.posX * 2 + 1200 * ajuste, lienzo.width, 1e-6)
            fuzzyCompare(lienzo.posY * 2 + 800 * ajuste, lienzo.height, 1e-6)
        }

        function test_limitesDelZoom() {
            const lienzo = findChild(abrir(1200, 800), "lienzo")
            for (let i = 0; i < 30; ++i)
                mouseWheel(lienzo, 10, 10, 0, 120)
            compare(lienzo.zoom, 8)
            for (let i = 0; i < 40; ++i)
                mouseWheel(lienzo, 10, 10, 0, -120)
            compare(lienzo.zoom, lienzo.ajuste)
            // A small picture is not blown up to fit.
            pila.pop(null, StackView.Immediate)
            const pequeno = findChild(abrir(50, 40), "lienzo")
            compare(pequeno.zoom, 1)
        }

        // A picture smaller than the view sits in its middle at its own size, also when it arrives after
        // the view was laid out; a large one arriving late fits and is centred too.
        function test_imagenQueLlegaCentrada_data() {
            return [{ tag: "pequeña", ancho: 40, alto: 30 }, { tag: "grande", ancho: 3000, alto: 2000 }]
        }

        function test_imagenQueLlegaCentrada(dato) {
            const estado = fabricaVisor.imagenEnCamino()
            const p = pila.push(pagina, { estado: estado }, StackView.Immediate)
            const lienzo = findChild(p, "lienzo")
            tryVerify(() => lienzo.width > 0 && lienzo.height > 0)
            fabricaVisor.llega(estado, dato.ancho, dato.alto)
            tryVerify(() => lienzo.visible)
            const imagen = findChild(p, "imagen")
            const z = Math.min(1, lienzo.width / dato.ancho, lienzo.height / dato.alto)
            fuzzyCompare(imagen.width, dato.ancho * z, 1e-6)
            fuzzyCompare(imagen.x * 2 + imagen.width, lienzo.width, 1e-6)
            fuzzyCompare(imagen.y * 2 + imagen.height, lienzo.height, 1e-6)
        }

        function test_arrastrarMueveSinSacarLaImagenDeLaVista() {
            const lienzo = findChild(abrir(1200, 800), "lienzo")
            for (let i = 0; i < 5; ++i)
                mouseWheel(lienzo, lienzo.width / 2, lienzo.height / 2, 0, 120)
            const x0 = lienzo.posX
            const y0 = lienzo.posY
            mouseDrag(lienzo, lienzo.width / 2, lienzo.height / 2, -60, -40)
            verify(lienzo.posX < x0 - 30, lienzo.posX + " " + x0)
            verify(lienzo.posY < y0 - 20, lienzo.posY + " " + y0)
            // Dragged far past the edge: the picture's edge stops at the view's edge.
            mouseDrag(lienzo, 20, 20, lienzo.width - 40, lienzo.height - 40)
            mouseDrag(lienzo, 20, 20, lienzo.width - 40, lienzo.height - 40)
            mouseDrag(lienzo, 20, 20, lienzo.width - 40, lienzo.height - 40)
            compare(lienzo.posX, 0)
            compare(lienzo.posY, 0)
        }

        function test_teclasDeZoom() {
            const p = abrir(1200, 800)
            const lienzo = findChild(p, "lienzo")
            const ajuste = lienzo.ajuste
            keySequence("Ctrl+=")
            fuzzyCompare(lienzo.zoom, ajuste * 1.25, 1e-9)
            keySequence(StandardKey.ZoomIn)
            fuzzyCompare(lienzo.zoom, ajuste * 1.25 * 1.25, 1e-9)
            keySequence(StandardKey.ZoomOut)
            fuzzyCompare(lienzo.zoom, ajuste * 1.25, 1e-9)
            keySequence("Ctrl+0")
            compare(lienzo.zoom, ajuste)
        }

        function test_texto_data() {
            return [{ tag: "entero", recortado: false }, { tag: "recortado", recortado: true }]
        }

        function test_texto(fila) {
            const lineas = []
            for (let i = 0; i < 20; ++i)
                lineas.push("línea " + i)
            const p = pila.push(pagina, { estado: fabricaVisor.texto(lineas.join("\n"), fila.recortado) },
                                StackView.Immediate)
            const texto = findChild(p, "texto")
            tryVerify(() => texto.visible)
            compare(texto.text, lineas.join("\n"))
            verify(texto.readOnly)
            verify(texto.selectByMouse)
            compare(findChild(p, "recortado").visible, fila.recortado)
            const medidas = createTemporaryQmlObject("import QtQuick; FontMetrics {}", raiz)
            medidas.font = texto.font
            compare(medidas.advanceWidth("i"), medidas.advanceWidth("W"))
            // Lines 1.5 times apart, applied once the text is in.
            tryVerify(() => texto.contentHeight >= 20 * medidas.height * 1.4, 2000,
                      texto.contentHeight + " " + medidas.height)
        }

        // A text of the largest size shown: its first lines appear and the window never stands still
        // for long while it is laid out.
        function test_textoLargoSinPausas() {
            const linea = "0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 áé"
            let parte = []
            for (let i = 0; i < 256; ++i)
                parte.push(linea)
            parte = parte.join("\n") + "\n"
            let texto = ""
            while (texto.length < 2 * 1024 * 1024)
                texto += parte
            const estado = fabricaVisor.texto("primera línea\n" + texto, true)
            reloj.empezar()
            wait(0)
            const p = pila.push(pagina, { estado: estado }, StackView.Immediate)
            tryVerify(() => findChild(p, "texto") !== null && findChild(p, "texto").visible, 10000)
            const primero = findChild(p, "texto")
            verify(primero.text.startsWith("primera línea\n" + linea), primero.text.slice(0, 40))
            verify(primero.readOnly)
            verify(primero.selectByMouse)
            compare(p.estado.estado, "texto")
            verify(findChild(p, "recortado").visible)
            // One more tick after the first lines are shown, so a stall while they were drawn counts.
            const marca = reloj.ultimo
            tryVerify(() => reloj.ultimo > marca, 10000)
            reloj.stop()
            verify(reloj.mayorPausa < 1000, "la ventana se detuvo " + reloj.mayorPausa + " ms")
        }

        function test_falloConReintentar() {
            const p = pila.push(pagina, { estado: fabricaVisor.sinServicio() }, StackView.Immediate)
            const reintentar = findChild(p, "reintentar")
            tryVerify(() => reintentar.visible, 10000)
            compare(findChild(p, "mensaje").text, "No fue posible cargar el archivo. Revise su conexión.")
            verify(findChild(p, "aviso").visible)
            verify(!findChild(p, "texto").visible)
            mouseClick(reintentar)
            compare(p.estado.estado, "cargando")
            verify(findChild(p, "cargando").visible)
            verify(!reintentar.visible)
            tryVerify(() => reintentar.visible, 10000)
        }

        function test_barraDeTitulo() {
            const p = abrir(100, 100)
            const descargar = findChild(p, "descargar")
            compare(descargar.Accessible.name, "Descargar")
            compare(descargar.ToolTip.text, "Descargar")
            verify(descargar.enabled)
            const antes = fabricaVisor.descargas
            mouseClick(descargar)
            compare(fabricaVisor.descargas, antes + 1)
            compare(findChild(p, "titulo").text, "foto.png")
            mouseClick(findChild(p, "volver"))
            compare(pila.depth, 1)
            // The stack takes no input until its animated pop has ended.
            tryCompare(pila, "busy", false)
        }
    }
}

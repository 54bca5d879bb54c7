import QtQuick
import QtQuick.Controls
import QtTest
import Zelvo

Item {
    id: raiz

    width: 1000
    height: 700

    Component {
        id: pagina

        ArchivosPage {
            width: raiz.width
            height: raiz.height
            activa: true
        }
    }

    Component {
        id: inicio

        InicioPage {
            width: raiz.width
            height: raiz.height
        }
    }

    function archivos(n) {
        const lista = []
        for (let i = 0; i < n; ++i)
            lista.push({ id: "a" + i, nombre: "Archivo " + i + ".txt", tamano: 1536 })
        return lista
    }

    SignalSpy {
        id: pedidos

        target: DialogosRaiz
        signalName: "pedido"
    }

    // Where a test puts text on the clipboard, to paste it as a person would.
    TextInput {
        id: portapapeles

        visible: false
        maximumLength: 1000000
    }

    TestCase {
        name: "ArchivosPage"
        when: windowShown

        function crear(estado) {
            const p = createTemporaryObject(pagina, raiz)
            p.estado.ponerParaPruebas(estado)
            return p
        }

        function test_columnasSegunElAncho_data() {
            return [
                { tag: "500", ancho: 500, columnas: 2 },
                { tag: "1000", ancho: 1000, columnas: 5 },
                { tag: "3000", ancho: 3000, columnas: 8 },
                { tag: "200", ancho: 200, columnas: 2 },
                { tag: "1899", ancho: 1899, columnas: 8 }
            ]
        }

        function test_columnasSegunElAncho(dato) {
            const p = crear({ items: archivos(40) })
            p.width = dato.ancho
            compare(p.columnas, dato.columnas)
            const vista = findChild(p, "cuadricula")
            verify(vista.visible)
            waitForRendering(vista)
            vista.forceLayout()
            const primera = vista.itemAtIndex(0)
            const ultimaDeLaFila = vista.itemAtIndex(dato.columnas - 1)
            const siguiente = vista.itemAtIndex(dato.columnas)
            verify(primera && ultimaDeLaFila && siguiente)
            compare(ultimaDeLaFila.y, primera.y, "la fila tiene " + dato.columnas + " tarjetas")
            verify(siguiente.y > primera.y)
            compare(siguiente.x, primera.x)
            // Cards are a little taller than wide, 16 from the sides.
            const tarjeta = primera.children[0]
            fuzzyCompare(tarjeta.width / tarjeta.height, 0.86, 0.001)
            compare(primera.mapToItem(p, tarjeta.x, 0).x, 16)
            // 14 between cards both ways.
            fuzzyCompare(siguiente.y - primera.y, tarjeta.height + 14, 0.5)
            fuzzyCompare(vista.itemAtIndex(1).x - primera.x, tarjeta.width + 14, 0.5)
            const derecha = ultimaDeLaFila.mapToItem(p, tarjeta.x + tarjeta.width, 0).x
            fuzzyCompare(derecha, dato.ancho - 16, 0.5)
        }

        function test_soloSeConstruyeLoQueSeVe() {
            const p = crear({ items: archivos(3000) })
            const vista = findChild(p, "cuadricula")
            waitForRendering(vista)
            compare(vista.count, 3000)
            verify(vista.itemAtIndex(0) !== null)
            compare(vista.itemAtIndex(2999), null)
            p.estado.alternarVista()
            const lista = findChild(p, "lista")
            verify(lista.visible && !vista.visible)
            waitForRendering(lista)
            verify(lista.itemAtIndex(0) !== null)
            compare(lista.itemAtIndex(2999), null)
            compare(lista.itemAtIndex(0).children[0].nombre, "Archivo 0.txt")
            compare(lista.itemAtIndex(0).children[0].subtitulo, "1.5 KB")
            // The grid holds nothing while the list shows.
            compare(vista.count, 0)
        }

        function test_estadosDelCuerpo_data() {
            return [
                { tag: "cargando", estado: { cargando: true }, cuerpo: "cargando", titulo: "", boton: "" },
                { tag: "error", estado: { error: "Sin conexión con zelvo." }, cuerpo: "error",
                  titulo: "Sin conexión con zelvo.", detalle: "", boton: "Reintentar" },
                { tag: "vacía", estado: { ruta: [{ id: "c", nombre: "Fotos" }] }, cuerpo: "vacia",
                  titulo: "Esta carpeta está vacía", detalle: "Arrastre archivos aquí o use «Subir».", boton: "" },
                { tag: "sin compartidos", estado: { ambito: "compartido" }, cuerpo: "sinCompartidos",
                  titulo: "Aún no le han compartido nada",
                  detalle: "Lo que otras personas de su empresa compartan con usted aparecerá aquí.", boton: "" },
                { tag: "sin resultados", estado: { items: archivos(3) }, buscar: "zzz", cuerpo: "sinResultados",
                  titulo: "Sin resultados", detalle: "", boton: "" },
                { tag: "con items", estado: { items: archivos(3), error: "x" }, cuerpo: "items" }
            ]
        }

        function test_estadosDelCuerpo(dato) {
            const p = crear(dato.estado)
            if (dato.buscar) {
                const campo = findChild(p, "busqueda")
                campo.text = dato.buscar
            }
            compare(p.estado.cuerpo, dato.cuerpo)
            const vista = findChild(p, "cuadricula")
            // Each view carries its own footer: look in the one on show.
            const cargando = findChild(vista, "cargando")
            const vacio = findChild(vista, "vacio")
            compare(cargando.visible, dato.cuerpo === "cargando")
            compare(vacio.visible, dato.titulo !== undefined && dato.titulo !== "")
            if (dato.cuerpo === "items") {
                compare(vista.count, 3)
                return
            }
            compare(vista.count, 0)
            if (!vacio.visible) return
            compare(findChild(vacio, "vacioTitulo").text, dato.titulo)
            const detalle = findChild(vacio, "vacioDetalle")
            compare(detalle.visible, dato.detalle !== "")
            compare(detalle.text, dato.detalle)
            const boton = findChild(vacio, "vacioBoton")
            compare(boton.visible, dato.boton !== "")
            compare(boton.text, dato.boton)
        }

        function test_cabeceraEnLaRaizYEnUnaCarpeta() {
            const p = crear({ items: archivos(2), empresa: "Obras del Sur" })
            verify(findChild(p, "logo").visible)
            verify(!findChild(p, "atras").visible)
            verify(!findChild(p, "migas").visible)
            compare(findChild(p, "lineaAmbito").text, "Mis archivos · 2 elemento(s)")
            verify(findChild(p, "pestanas").visible)
            compare(findChild(p, "alternarVista").Accessible.name, "Ver como lista")
            mouseClick(findChild(p, "alternarVista"))
            compare(findChild(p, "alternarVista").Accessible.name, "Ver como cuadrícula")
            for (const nombre of ["atras", "alternarVista", "actualizar", "perfil"])
                verify(findChild(p, nombre).Accessible.name !== "", nombre)

            p.estado.ponerParaPruebas({
                items: archivos(1),
                ruta: [{ id: "1", nombre: "Obras" }, { id: "2", nombre: "Norte" }, { id: "3", nombre: "Planos" }]
            })
            verify(!findChild(p, "logo").visible)
            verify(findChild(p, "atras").visible)
            verify(!findChild(p, "lineaAmbito").visible)
            compare(findChild(p, "titulo").text, "Planos")
            const migas = findChild(p, "migas")
            verify(migas.visible)
            compare(migas.height, 36)
            verify(findChild(migas, "migaInicio").enabled)
            verify(findChild(migas, "miga0").enabled)
            verify(findChild(migas, "miga1").enabled)
            verify(!findChild(migas, "miga2").enabled)
            compare(findChild(migas, "miga2").text, "Planos")
        }

        function test_busquedaPegadaAlLimiteDejaCaracteresEnteros() {
            const p = crear({ items: archivos(2) })
            const campo = findChild(p, "busqueda")
            const cara = "\u{1F600}"
            const lleno = "x".repeat(32766)
            portapapeles.text = lleno + cara + cara
            portapapeles.selectAll()
            portapapeles.copy()
            campo.forceActiveFocus()
            campo.paste()
            compare(campo.text.length, lleno.length + 2)
            verify(campo.text === lleno + cara)
        }

        function test_teclas() {
            const p = crear({ items: archivos(2), ruta: [{ id: "1", nombre: "Obras" }, { id: "2", nombre: "Norte" }] })
            p.forceActiveFocus()
            const campo = findChild(p, "busqueda")
            keyClick(Qt.Key_F, Qt.ControlModifier)
            verify(campo.activeFocus)
            // Inside the field Backspace edits the text.
            keyClick(Qt.Key_A)
            // A new listing under the field leaves it focused.
            p.estado.ponerParaPruebas({ items: archivos(3), ruta: [{ id: "1", nombre: "Obras" }, { id: "2", nombre: "Norte" }] })
            verify(campo.activeFocus)
            keyClick(Qt.Key_Backspace)
            compare(p.estado.ruta.length, 2)
            campo.focus = false
            keyClick(Qt.Key_Backspace)
            compare(p.estado.ruta.length, 1)
            compare(p.estado.titulo, "Obras")
            // The desktop's back request goes up only inside a folder.
            verify(p.atrasPlataforma())
            compare(p.estado.ruta.length, 0)
            verify(!p.atrasPlataforma())
        }

        function test_suprimirYF2SobreElItemEnfocado_data() {
            return [
                { tag: "tarjetas", cuadricula: true },
                { tag: "filas", cuadricula: false }
            ]
        }

        // Delete asks to delete the focused item and F2 to rename it; without a focused item they do nothing.
        function test_suprimirYF2SobreElItemEnfocado(dato) {
            const p = crear({ items: archivos(3) })
            p.estado.cuadricula = dato.cuadricula
            const vista = findChild(p, dato.cuadricula ? "cuadricula" : "lista")
            tryVerify(() => vista.itemAtIndex(1) !== null)
            const item = vista.itemAtIndex(1).children[0]
            DialogosRaiz.registrarRaiz()
            pedidos.clear()
            try {
                p.forceActiveFocus()
                keyClick(Qt.Key_Delete)
                keyClick(Qt.Key_F2)
                compare(pedidos.count, 0)

                item.forceActiveFocus()
                keyClick(Qt.Key_Delete)
                compare(pedidos.count, 1)
                compare(pedidos.signalArguments[0][1], "confirmar")
                compare(pedidos.signalArguments[0][2].texto,
                        "¿Eliminar «Archivo 1.txt»? Esta acción no se puede deshacer.")
                DialogosRaiz.responder(pedidos.signalArguments[0][0], undefined)

                item.forceActiveFocus()
                keyClick(Qt.Key_F2)
                compare(pedidos.count, 2)
                compare(pedidos.signalArguments[1][1], "texto")
                compare(pedidos.signalArguments[1][2].titulo, "Renombrar")
                compare(pedidos.signalArguments[1][2].inicial, "Archivo 1.txt")
                DialogosRaiz.responder(pedidos.signalArguments[1][0], undefined)
            } finally {
                DialogosRaiz.retirarRaiz()
            }
        }

        function test_enLaPantallaDeInicio() {
            const p = createTemporaryObject(inicio, raiz)
            const archivosPage = findChild(p, "pagina0").item
            compare(archivosPage.objectName, "ArchivosPage")
            verify(archivosPage.estado.activa)
            // Inside a folder the back request goes up first; at the root it passes on.
            archivosPage.estado.ponerParaPruebas({ ruta: [{ id: "1", nombre: "Obras" }] })
            compare(p.atras(), false)
            compare(archivosPage.estado.ruta.length, 0)
            compare(p.atras(), true)
            mouseClick(findChild(archivosPage, "perfil"))
            compare(p.indice, 3)
            verify(!archivosPage.estado.activa)
            p.ir(0)
            verify(archivosPage.estado.activa)
        }

        function test_cabeceraQueCreceNoMueveLaVista_data() {
            return [
                { tag: "tarjetas arriba, llega la empresa", cuadricula: true, n: 60, bajada: 0, crece: "empresa" },
                { tag: "filas arriba, llega la empresa", cuadricula: false, n: 60, bajada: 0, crece: "empresa" },
                // Less to scroll than the header grows: the view stopped at its end, hiding the top.
                { tag: "pocas tarjetas arriba, llega la empresa", cuadricula: true, n: 10, alto: 800, bajada: 0,
                  crece: "empresa" },
                { tag: "pocas filas arriba, llega la empresa", cuadricula: false, n: 5, bajada: 0, crece: "empresa" },
                { tag: "tarjetas arriba", cuadricula: true, n: 60, bajada: 0, crece: "franja" },
                { tag: "filas arriba", cuadricula: false, n: 60, bajada: 0, crece: "franja" },
                { tag: "tarjetas bajadas", cuadricula: true, n: 60, bajada: 400, crece: "franja" },
                { tag: "filas bajadas", cuadricula: false, n: 60, bajada: 400, crece: "franja" }
            ]
        }

        // The header changes height after the listing shows: the company's name, and with it the scope
        // tabs, may arrive after the items (here also any part of the header growing, with the items kept).
        // A view at its top keeps the whole header in sight; one the person scrolled keeps its items put.
        function test_cabeceraQueCreceNoMueveLaVista(dato) {
            const p = crear({ items: archivos(dato.n) })
            if (dato.alto)
                p.height = dato.alto
            p.estado.cuadricula = dato.cuadricula
            const vista = findChild(p, dato.cuadricula ? "cuadricula" : "lista")
            const cabecera = findChild(p, "cabecera")
            waitForRendering(vista)
            vista.contentY = vista.originY + dato.bajada
            const k = Math.min(6, dato.n - 1)
            tryVerify(() => vista.itemAtIndex(k) !== null)
            const yItem = vista.itemAtIndex(k).mapToItem(p, 0, 0).y
            const alto = cabecera.height

            if (dato.crece === "empresa")
                p.estado.ponerParaPruebas({ items: archivos(dato.n), empresa: "Obras del Sur" })
            else
                findChild(p, "franjaMarca").implicitHeight += 48
            waitForRendering(vista)
            compare(cabecera.height, alto + 48)
            if (dato.bajada === 0) {
                tryCompare(cabecera, "y", 0)
                compare(vista.contentY, vista.originY)
            } else {
                tryVerify(() => vista.itemAtIndex(k) !== null)
                compare(vista.itemAtIndex(k).mapToItem(p, 0, 0).y, yItem)
            }
        }

        function test_sinEmpresaNoHaySelector() {
            const p = crear({ items: archivos(2) })
            verify(!findChild(p, "pestanas").visible)
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtTest
import Zelvo

// The files screen's upload controls: the floating buttons' enabled states and sizes, the keys, and the
// drop overlay with its destination.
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

    SignalSpy {
        id: pedidos

        target: DialogosRaiz
        signalName: "pedido"
    }

    TestCase {
        name: "ArchivosSubidas"
        when: windowShown

        function crear(estado) {
            const p = createTemporaryObject(pagina, raiz)
            p.estado.ponerParaPruebas(estado)
            return p
        }

        function test_botonesSegunDondeSeEsta_data() {
            return [
                { tag: "mis archivos", estado: { ambito: "" }, escribe: true },
                { tag: "raíz de compartidos", estado: { ambito: "compartido" }, escribe: false },
                { tag: "carpeta compartida", estado: { ambito: "compartido", ruta: [{ id: "c", nombre: "Informes" }] }, escribe: true },
                { tag: "NAS", estado: { ambito: "nas", empresa: "Obras del Sur" }, escribe: true }
            ]
        }

        function test_botonesSegunDondeSeEsta(dato) {
            const p = crear(dato.estado)
            const nueva = findChild(p, "botonNuevaCarpeta")
            const subir = findChild(p, "botonSubir")
            verify(nueva && subir)
            compare(nueva.enabled, dato.escribe)
            compare(subir.enabled, dato.escribe)
            compare(subir.width, 150)
            compare(subir.etiqueta, "Subir")
            // "Subir" 12 below the round button, both at the right.
            const a = nueva.mapToItem(p, 0, 0)
            const b = subir.mapToItem(p, 0, 0)
            compare(b.y - (a.y + nueva.height), 12)
            compare(a.x + nueva.width, b.x + subir.width)
            verify(!findChild(p, "bannerSubida").visible)
        }

        function test_capaAlArrastrar_data() {
            return [
                { tag: "raíz", estado: { ambito: "" }, destino: "Mis archivos" },
                { tag: "carpeta", estado: { ambito: "", ruta: [{ id: "1", nombre: "Obras" }] }, destino: "Obras" },
                // Shown also where the drop will be refused.
                { tag: "raíz de compartidos", estado: { ambito: "compartido" }, destino: "Compartidos conmigo" }
            ]
        }

        function test_capaAlArrastrar(dato) {
            const p = crear(dato.estado)
            const capa = findChild(p, "capaSoltar")
            verify(!capa.visible)
            p.estado.arrastre(true)
            verify(capa.visible)
            // Only drawn: clicks go through to the listing.
            verify(!capa.enabled)
            compare(findChild(p, "destinoSoltar").text, dato.destino)
            const marco = findChild(p, "marcoSoltar")
            compare(marco.radius, 24)
            compare(marco.border.width, 2.5)
            compare(marco.mapToItem(p, 0, 0).x, 12)
            compare(marco.width, p.width - 24)
            p.estado.arrastre(false)
            verify(!capa.visible)
        }

        function test_tecladoSubirYNuevaCarpeta_data() {
            return [
                { tag: "mis archivos", estado: { ambito: "" }, activa: true, escribe: true },
                { tag: "carpeta compartida", estado: { ambito: "compartido", ruta: [{ id: "c", nombre: "Informes" }] }, activa: true, escribe: true },
                { tag: "raíz de compartidos", estado: { ambito: "compartido" }, activa: true, escribe: false },
                { tag: "otra sección", estado: { ambito: "" }, activa: false, escribe: false }
            ]
        }

        // Ctrl+U opens the file picker and Ctrl+Shift+N asks for the new folder's name, only where the
        // person can write and while the section is shown.
        function test_tecladoSubirYNuevaCarpeta(dato) {
            const p = crear(dato.estado)
            p.activa = dato.activa
            DialogosRaiz.registrarRaiz()
            pedidos.clear()
            selectorPrueba.vaciar()
            try {
                keyClick(Qt.Key_U, Qt.ControlModifier)
                compare(selectorPrueba.titulos, dato.escribe ? ["Seleccione archivos para subir"] : [])
                compare(pedidos.count, 0)

                keyClick(Qt.Key_N, Qt.ControlModifier | Qt.ShiftModifier)
                compare(pedidos.count, dato.escribe ? 1 : 0)
                if (dato.escribe) {
                    compare(pedidos.signalArguments[0][1], "texto")
                    compare(pedidos.signalArguments[0][2].titulo, "Nueva carpeta")
                    compare(pedidos.signalArguments[0][2].boton, "Crear")
                    DialogosRaiz.responder(pedidos.signalArguments[0][0], undefined)
                }
                compare(selectorPrueba.titulos.length, dato.escribe ? 1 : 0)
            } finally {
                DialogosRaiz.retirarRaiz()
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtTest
import Zelvo

// What the areas page decides itself: which controls a person who manages areas gets, the switch that
// moves only with the service's state, and the body's states.
Item {
    id: raiz

    width: 900
    height: 700

    Component {
        id: pagina

        AreasPage {
            width: raiz.width
            height: raiz.height
            activa: true
        }
    }

    TestCase {
        name: "AreasPage"
        when: windowShown

        readonly property var dos: [{ "id": "1", "nombre": "Legal", "leer": false },
                                    { "id": "2", "nombre": "Recursos humanos", "leer": true }]

        function tarjeta(p, id) {
            return findChild(findChild(p, "lista"), "area_" + id)
        }

        function test_sinServicioFallaConReintentar() {
            const p = createTemporaryObject(pagina, raiz)
            // Nothing listens where this test's service should be.
            tryVerify(() => findChild(p, "falloInicial").visible, 10000)
            compare(findChild(p, "textoFallo").text, "Sin conexión con zelvo. Revise su internet.")
            verify(findChild(p, "reintentar").visible)
            verify(!findChild(p, "lista").visible)
            verify(!findChild(p, "cargando").visible)
        }

        function test_controlesSegunGestion_data() {
            return [{ "tag": "gestiona", "gestionar": true }, { "tag": "no gestiona", "gestionar": false }]
        }

        function test_controlesSegunGestion(fila) {
            const p = createTemporaryObject(pagina, raiz)
            p.estado.ponerParaPruebas({ "areas": dos, "gestionar": fila.gestionar })
            verify(findChild(p, "lista").visible)
            compare(findChild(p, "nuevaArea").visible, fila.gestionar)
            for (const a of dos) {
                const t = tarjeta(p, a.id)
                verify(t !== null, a.nombre)
                compare(findChild(t, "interruptor").visible, fila.gestionar)
                compare(findChild(t, "borrar").visible, fila.gestionar)
                compare(findChild(t, "chevron").visible, !fila.gestionar)
                compare(findChild(t, "subtitulo").text, a.leer ? "La IA puede leerla" : "Solo clasifica")
                compare(String(findChild(t, "icono").color), a.leer ? "#16a34a" : "#3b6cf6")
                compare(findChild(t, "interruptor").Accessible.name, "Permitir que la IA lea " + a.nombre)
                compare(findChild(t, "borrar").text, "Borrar " + a.nombre)
            }
            verify(!findChild(findChild(p, "lista"), "sinAreas").visible)
        }

        function test_elInterruptorNoSeMuevePorSiSolo() {
            const p = createTemporaryObject(pagina, raiz)
            p.estado.ponerParaPruebas({ "areas": dos, "gestionar": true })
            const interruptor = findChild(tarjeta(p, "1"), "interruptor")
            verify(!interruptor.checked)
            mouseClick(interruptor)
            // Asked and refused (no dialog answers here): it shows what the service holds.
            verify(!interruptor.checked)
            wait(50)
            verify(!interruptor.checked)
            // A new state from the service moves it.
            p.estado.ponerParaPruebas({ "areas": [{ "id": "1", "nombre": "Legal", "leer": true }], "gestionar": true })
            verify(findChild(tarjeta(p, "1"), "interruptor").checked)
        }

        function test_sinAreasYErrorSobreLaLista() {
            const p = createTemporaryObject(pagina, raiz)
            p.estado.ponerParaPruebas({ "areas": [], "gestionar": true })
            const lista = findChild(p, "lista")
            tryVerify(() => findChild(lista, "sinAreas") !== null && findChild(lista, "sinAreas").visible)
            compare(findChild(lista, "sinAreas").text, "Aún no hay áreas.")
            verify(!findChild(lista, "errorLista").visible)
            p.estado.ponerParaPruebas({ "areas": dos, "gestionar": false, "error": "Mantenimiento." })
            verify(lista.visible)
            verify(!findChild(p, "falloInicial").visible)
            const error = findChild(lista, "errorLista")
            verify(error.visible)
            compare(error.text, "Mantenimiento.")
            compare(String(error.color), String(Estilo.error))
            verify(!findChild(lista, "sinAreas").visible)
        }
    }
}

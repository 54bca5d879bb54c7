import QtQuick
import QtTest
import Zelvo

Item {
    id: raiz

    width: 400
    height: 200

    Component {
        id: boton

        BotonMarca {
            width: 300
            etiqueta: "Entrar con el navegador"
        }
    }

    TestCase {
        name: "BotonMarca"
        when: windowShown

        function test_pulsaciones_data() {
            return [
                { tag: "sin acción", conAccion: false, ocupado: false, pulsaciones: 0, opacidad: 0.6 },
                { tag: "ocupado", conAccion: true, ocupado: true, pulsaciones: 0, opacidad: 0.6 },
                { tag: "activo", conAccion: true, ocupado: false, pulsaciones: 1, opacidad: 1 }
            ]
        }

        function test_pulsaciones(dato) {
            let pulsaciones = 0
            const b = createTemporaryObject(boton, raiz, { ocupado: dato.ocupado })
            if (dato.conAccion)
                b.alPulsar = function () { pulsaciones++ }
            mouseClick(b)
            compare(pulsaciones, dato.pulsaciones)
            tryCompare(b, "opacity", dato.opacidad, 1000)
            compare(findChild(b, "progreso").visible, dato.ocupado)
        }
    }
}

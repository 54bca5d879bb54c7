import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Zelvo

// Shows the dialogs, sheets and transient messages that the screens ask for from C++ (DialogosRaiz).
// Fills the window; each request gets its own dialog, answered when it closes.
Item {
    id: capa

    // How long a transient message stays.
    property int duracionAviso: 4000
    property var abiertos: ({})
    property var cola: []
    readonly property alias aviso: aviso

    signal respondido(int id, var valor)

    // Shows request `id` and returns its dialog.
    function mostrar(id, tipo, datos) {
        const componente = {
            "confirmar": confirmar,
            "texto": texto,
            "elegir": eleccion,
            "hoja": hojaInferior,
            "informar": informe
        }[tipo]
        if (!componente) {
            responder(id, undefined)
            return null
        }
        const dialogo = componente.createObject(capa, { "datos": datos })
        abiertos[id] = dialogo
        dialogo.respuesta.connect(v => capa.responder(id, v))
        dialogo.open()
        return dialogo
    }

    function responder(id, valor) {
        delete abiertos[id]
        DialogosRaiz.responder(id, valor)
        respondido(id, valor)
    }

    // Messages wait for the one shown to go.
    function avisar(texto, error) {
        cola.push({ "texto": texto, "error": error === true })
        if (!aviso.visible)
            siguienteAviso()
    }

    function siguienteAviso() {
        if (cola.length === 0)
            return
        const a = cola.shift()
        aviso.texto = a.texto
        aviso.error = a.error
        aviso.open()
        reloj.restart()
    }

    anchors.fill: parent
    Component.onCompleted: DialogosRaiz.registrarRaiz()
    Component.onDestruction: DialogosRaiz.retirarRaiz()

    Connections {
        function onPedido(id, tipo, datos) {
            capa.mostrar(id, tipo, datos)
        }

        function onAvisoPedido(texto, error) {
            capa.avisar(texto, error)
        }

        function onTerminado(id) {
            const dialogo = capa.abiertos[id]
            if (dialogo)
                dialogo.close()
        }

        target: DialogosRaiz
    }

    Component {
        id: confirmar

        DialogoConfirmar {}
    }

    Component {
        id: texto

        DialogoTexto {}
    }

    Component {
        id: eleccion

        DialogoEleccion {}
    }

    Component {
        id: hojaInferior

        HojaInferior {}
    }

    Component {
        id: informe

        DialogoInforme {}
    }

    Timer {
        id: reloj

        interval: capa.duracionAviso
        onTriggered: aviso.close()
    }

    Popup {
        id: aviso

        property string texto
        property bool error: false

        objectName: "aviso"
        modal: false
        focus: false
        closePolicy: Popup.NoAutoClose
        width: Math.min(capa.width - 32, Math.max(288, Math.min(560, etiqueta.implicitWidth + leftPadding + rightPadding)))
        x: (capa.width - width) / 2
        y: capa.height - height - 16
        leftPadding: 16
        rightPadding: 16
        topPadding: 14
        bottomPadding: 14
        onClosed: capa.siguienteAviso()

        enter: Transition {
            NumberAnimation {
                property: "opacity"
                from: 0
                to: 1
                duration: 150
            }
        }

        exit: Transition {
            NumberAnimation {
                property: "opacity"
                to: 0
                duration: 150
            }
        }

        background: Rectangle {
            objectName: "fondoAviso"
            radius: 12
            // Light text on a dark plate in the light theme and the other way round; errors in red.
            color: aviso.error ? Estilo.error : (Estilo.oscuro ? "#E6E1E5" : "#313033")
            layer.enabled: true
            layer.effect: ElevationEffect {
                elevation: 6
            }
        }

        contentItem: Label {
            id: etiqueta

            objectName: "textoAviso"
            text: aviso.texto
            wrapMode: Text.Wrap
            color: aviso.error ? (Estilo.oscuro ? "#601410" : "white") : (Estilo.oscuro ? "#313033" : "#F4EFF4")
        }
    }
}

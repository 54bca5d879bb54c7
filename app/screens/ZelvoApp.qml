import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelvo

ApplicationWindow {
    id: raiz

    required property bool haySesion

    function pantalla(nombre) {
        return nombre === "InicioPage" ? inicio : login
    }

    title: "Zelvo"
    width: 1100
    height: 720
    visible: true
    Material.theme: Material.System

    StackView {
        id: nav

        objectName: "nav"
        anchors.fill: parent
        initialItem: raiz.haySesion ? inicio : login
    }

    Component {
        id: login

        LoginPage {}
    }

    Component {
        id: inicio

        InicioPage {}
    }

    Connections {
        function onReemplazarTodoPedido(nombre) {
            nav.clear()
            nav.push(raiz.pantalla(nombre))
        }

        target: Navegador
    }

    Component.onCompleted: Navegador.registrarRaiz()
    Component.onDestruction: Navegador.retirarRaiz()
}

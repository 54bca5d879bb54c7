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
    minimumWidth: 360
    minimumHeight: 480
    // The host shows the window once it is loaded, unless the start is a hidden one.
    visible: false
    color: Estilo.fondo
    // Texts show exactly as written: Material would put every button in capitals. Controls and
    // popups of the window inherit this.
    font.capitalization: Font.MixedCase
    Material.accent: Estilo.acento
    Material.primary: Estilo.primario
    Material.foreground: Estilo.enSuperficie
    Material.background: Estilo.fondo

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

    Binding {
        target: Estilo
        property: "oscuro"
        value: raiz.Material.theme === Material.Dark
    }

    Component.onCompleted: Navegador.registrarRaiz()
    Component.onDestruction: Navegador.retirarRaiz()
}

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelvo

ApplicationWindow {
    id: raiz

    required property bool haySesion
    // Pages pushed over the current screen (Navegador.empujar), by name: a component or a file's address,
    // one line each, as "NombrePage": Qt.resolvedUrl("carpeta/NombrePage.qml").
    property var paginas: ({
        "AreaPage": Qt.resolvedUrl("areas/AreaPage.qml"),
        "BloqueadosPage": Qt.resolvedUrl("perfil/BloqueadosPage.qml"),
        "EliminarCuentaPage": Qt.resolvedUrl("perfil/EliminarCuentaPage.qml"),
        "VisorPage": Qt.resolvedUrl("archivos/VisorPage.qml")
    })
    // The pushed pages still in the stack: {id, item}.
    property var empujadas: []

    function pantalla(nombre) {
        return nombre === "InicioPage" ? inicio : login
    }

    function empujar(id, nombre, propiedades) {
        const pagina = paginas[nombre]
        const item = pagina ? nav.push(pagina, propiedades) : null
        if (!item) {
            Navegador.cerrada(id)
            return
        }
        empujadas = empujadas.concat([{ "id": id, "item": item }])
        Navegador.asociar(id, item)
    }

    // Whatever took a pushed page off the stack (its back control, Escape, a pop, a replacement), its
    // caller learns it here.
    function revisarEmpujadas() {
        const quedan = []
        const cerradas = []
        for (const e of empujadas)
            (nav.find(it => it === e.item) !== null ? quedan : cerradas).push(e.id)
        if (cerradas.length === 0)
            return
        empujadas = empujadas.filter(e => quedan.indexOf(e.id) >= 0)
        for (const id of cerradas)
            Navegador.cerrada(id)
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
        onDepthChanged: raiz.revisarEmpujadas()
    }

    Shortcut {
        sequence: "Escape"
        enabled: raiz.empujadas.length > 0 && nav.currentItem === raiz.empujadas[raiz.empujadas.length - 1].item
        onActivated: nav.pop()
    }

    CapaDialogos {
        id: capaDialogos

        objectName: "capaDialogos"
        z: 1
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

        function onEmpujarPedido(id, nombre, propiedades) {
            raiz.empujar(id, nombre, propiedades)
        }

        function onCerrarPedido(id) {
            const e = raiz.empujadas.find(e => e.id === id)
            if (e && nav.currentItem === e.item)
                nav.pop()
        }

        target: Navegador
    }

    Binding {
        target: Estilo
        property: "oscuro"
        value: raiz.Material.theme === Material.Dark
    }

    Component.onCompleted: {
        // Material draws tooltips in its dark theme but writes them in the window's text colour, here the
        // light theme's ink: dark on dark grey. They take the dark theme's own light text.
        nav.ToolTip.toolTip.Material.foreground = "#F4EFF4"
        Navegador.registrarRaiz()
    }
    Component.onDestruction: Navegador.retirarRaiz()
}

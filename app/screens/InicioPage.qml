import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import QtQuick.Window
import Zelvo

// The screen of a signed-in person: four sections behind a rail (wide) or a bottom bar (narrow).
Page {
    id: inicio

    // The section on view lives in Inicio: a clicked notice changes it too.
    readonly property int indice: Inicio.seccion
    property var visitadas: [0]
    property Loader paginaArchivos: null
    readonly property bool ancha: width >= 720
    readonly property var secciones: [
        { etiqueta: "Archivos", icono: "carpeta" },
        { etiqueta: "Asistente", icono: "chispas" },
        { etiqueta: "Áreas", icono: "etiqueta" },
        { etiqueta: "Perfil", icono: "persona" }
    ]

    function ir(i) {
        // No hidden page keeps the keyboard.
        const activo = inicio.Window.activeFocusItem
        if (activo) activo.focus = false
        Inicio.seccion = i
        if (visitadas.indexOf(i) < 0) visitadas = visitadas.concat([i])
    }

    // Going back is allowed only from the first section; elsewhere it returns to it. Inside a folder
    // the files screen takes it first, one level up.
    function atras() {
        const archivosPage = paginaArchivos ? paginaArchivos.item : null
        if (indice === 0 && archivosPage && archivosPage.atrasPlataforma()) return false
        if (indice !== 0) {
            ir(0)
            return false
        }
        return true
    }

    // Nothing is pushed over it: its keys and those of its sections act only then.
    readonly property bool alFrente: !StackView.view || StackView.status === StackView.Active

    objectName: "InicioPage"
    focus: true
    // A new home screen (a sign-in) starts on the files.
    Component.onCompleted: Inicio.seccion = 0
    background: Rectangle {
        color: Estilo.fondo
    }

    Shortcut {
        sequences: [StandardKey.Back]
        enabled: inicio.alFrente
        onActivated: inicio.atras()
    }

    // A hidden window keeps only what must outlive it: the section on screen, the files screen (its
    // uploads run in it) and an assistant holding a conversation, a question or typed text. The rest is
    // built again when it is next chosen.
    function soltarSecciones() {
        const pagina = seccionAsistente()
        const e = pagina && pagina.item ? pagina.item.estado : null
        const conservaAsistente = e !== null && (e.hayConversacion || e.ocupado || e.entrada !== "")
        visitadas = visitadas.filter(i => i === indice || i === 0 || (i === 1 && conservaAsistente))
    }

    function seccionAsistente() {
        for (let k = 0; k < paginas.count; ++k) {
            const p = paginas.itemAt(k)
            if (p && p.index === 1)
                return p
        }
        return null
    }

    Connections {
        function onVisibleChanged() {
            if (inicio.Window.window && !inicio.Window.window.visible)
                inicio.soltarSecciones()
        }

        target: inicio.Window.window
    }

    component BotonSeccion: ItemDelegate {
        id: boton

        required property int index
        required property var modelData
        readonly property bool elegida: inicio.indice === index

        objectName: "seccion" + index
        onClicked: inicio.ir(index)
        background: Item {}

        contentItem: ColumnLayout {
            spacing: 4

            Rectangle {
                radius: 16
                color: boton.elegida ? Estilo.contenedorPrimario : "transparent"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 56
                Layout.preferredHeight: 32

                AnilloFoco {
                    control: boton
                    radio: 16
                }

                IconImage {
                    anchors.centerIn: parent
                    source: "qrc:/Zelvo/assets/iconos/" + boton.modelData.icono + (boton.elegida ? (boton.modelData.icono === "chispas" ? "_llenas" : "_llena") : "") + ".svg"
                    sourceSize: Qt.size(22, 22)
                    color: boton.elegida ? Estilo.enContenedorPrimario : Estilo.enSuperficieVariante
                }
            }

            Label {
                text: boton.modelData.etiqueta
                font.pixelSize: 12
                font.bold: boton.elegida
                color: boton.elegida ? Estilo.enSuperficie : Estilo.enSuperficieVariante
                Layout.alignment: Qt.AlignHCenter
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "riel"
            visible: inicio.ancha
            color: Estilo.superficie
            Layout.fillHeight: true
            Layout.preferredWidth: 88

            ColumnLayout {
                anchors.top: parent.top
                anchors.topMargin: 16
                width: parent.width
                spacing: 8

                Image {
                    source: "qrc:/Zelvo/assets/marca.png"
                    sourceSize: Qt.size(40, 40)
                    Layout.alignment: Qt.AlignHCenter
                    Layout.bottomMargin: 16
                }

                Repeater {
                    model: inicio.secciones

                    BotonSeccion {
                        Layout.fillWidth: true
                    }
                }
            }
        }

        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.fillHeight: true

            Rectangle {
                objectName: "bannerNovedad"
                visible: Actualizador.novedad !== undefined && Actualizador.novedad !== null
                color: Estilo.contenedorPrimario
                implicitHeight: filaBanner.implicitHeight + 16
                Layout.fillWidth: true

                RowLayout {
                    id: filaBanner

                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 12

                    IconImage {
                        source: "qrc:/Zelvo/assets/iconos/actualizar.svg"
                        sourceSize: Qt.size(20, 20)
                        color: Estilo.enContenedorPrimario
                    }

                    Label {
                        objectName: "textoBanner"
                        text: Actualizador.aviso !== "" ? Actualizador.aviso : "Hay una versión nueva de Zelvo (" + (Actualizador.novedad ? Actualizador.novedad.version : "") + "). Se instala sola al cerrar la ventana."
                        color: Estilo.enContenedorPrimario
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }

                    Button {
                        objectName: "botonActualizar"
                        visible: Actualizador.aviso === ""
                        text: "Actualizar ahora"
                        highlighted: true
                        onClicked: Actualizador.aplicarAhora()
                    }
                }
            }

            StackLayout {
                currentIndex: inicio.indice
                Layout.fillWidth: true
                Layout.fillHeight: true

                Repeater {
                    id: paginas

                    model: 4

                    Loader {
                        required property int index

                        Component.onCompleted: if (index === 0) inicio.paginaArchivos = this
                        objectName: "pagina" + index
                        active: inicio.visitadas.indexOf(index) >= 0
                        sourceComponent: [archivos, asistente, areas, perfil][index]
                    }
                }
            }

            Rectangle {
                objectName: "barraInferior"
                visible: !inicio.ancha
                color: Estilo.superficie
                implicitHeight: 72
                Layout.fillWidth: true

                RowLayout {
                    anchors.fill: parent
                    spacing: 0

                    Repeater {
                        model: inicio.secciones

                        BotonSeccion {
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }
    }

    Component {
        id: archivos

        ArchivosPage {
            alFrente: inicio.alFrente
            activa: inicio.indice === 0
            alPerfil: function () { inicio.ir(3) }
        }
    }

    Component {
        id: asistente

        AsistentePage {
            activa: inicio.indice === 1
            alVolver: function () { inicio.ir(0) }
        }
    }

    Component {
        id: areas

        AreasPage {
            alFrente: inicio.alFrente
            activa: inicio.indice === 2
            alVolver: function () { inicio.ir(0) }
        }
    }

    Component {
        id: perfil

        PerfilPage {
            alFrente: inicio.alFrente
            activa: inicio.indice === 3
            alVolver: function () { inicio.ir(0) }
        }
    }
}

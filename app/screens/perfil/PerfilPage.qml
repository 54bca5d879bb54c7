import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Zelvo

// The "Perfil" section: who is signed in, the account's state, and the ways to change the name, manage
// blocked people, open the service's pages, sign out and delete the account. Its data is a PerfilEstado.
Page {
    id: pagina

    property bool activa: false
    // No page is pushed over the home screen: the section's keys act only then.
    property bool alFrente: true
    readonly property bool teclasActivas: activa && alFrente
    property var alVolver: null
    readonly property alias estado: estado

    objectName: "PerfilPage"
    clip: true
    background: Rectangle {
        color: Estilo.fondo
    }

    PerfilEstado {
        id: estado

        activa: pagina.activa
    }

    Shortcut {
        sequences: [StandardKey.Refresh, "Ctrl+R"]
        enabled: pagina.teclasActivas
        onActivated: estado.cargar()
    }

    component BotonIcono: ToolButton {
        property string icono

        display: AbstractButton.IconOnly
        icon.source: "qrc:/Zelvo/assets/iconos/" + icono + ".svg"
        icon.color: Estilo.enSuperficie
        icon.width: 22
        icon.height: 22
        ToolTip.visible: hovered
        ToolTip.delay: 500
        ToolTip.text: text

        AnilloFoco {}
    }

    // One line of the list: an icon, the title with an optional detail under it, and an icon at the end.
    component Linea: ItemDelegate {
        id: linea

        property string icono
        property string detalle
        property string iconoFinal
        property bool peligro: false
        readonly property color tinta: peligro ? Estilo.error : Estilo.enSuperficie

        Layout.fillWidth: true
        leftPadding: 16
        rightPadding: 16
        topPadding: 12
        bottomPadding: 12
        Accessible.description: detalle

        contentItem: RowLayout {
            spacing: 16

            IconImage {
                source: linea.icono ? "qrc:/Zelvo/assets/iconos/" + linea.icono + ".svg" : ""
                sourceSize: Qt.size(22, 22)
                color: linea.peligro ? Estilo.error : Estilo.enSuperficieVariante
            }

            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true

                Label {
                    objectName: "titulo"
                    text: linea.text
                    color: linea.tinta
                    font.pixelSize: 15
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }

                Label {
                    objectName: "detalle"
                    visible: linea.detalle !== ""
                    text: linea.detalle
                    color: Estilo.enSuperficieVariante
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
            }

            IconImage {
                visible: linea.iconoFinal !== ""
                source: linea.iconoFinal ? "qrc:/Zelvo/assets/iconos/" + linea.iconoFinal + ".svg" : ""
                sourceSize: Qt.size(20, 20)
                color: Estilo.enSuperficieVariante
            }
        }
    }

    header: ToolBar {
        Material.background: Estilo.superficie
        Material.foreground: Estilo.enSuperficie

        RowLayout {
            anchors.fill: parent
            spacing: 4

            BotonIcono {
                objectName: "volver"
                icono: "atras"
                text: "Volver a Archivos"
                onClicked: if (typeof pagina.alVolver === "function") pagina.alVolver()
            }

            Label {
                text: "Perfil"
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: Estilo.enSuperficie
                Layout.fillWidth: true
            }

            BotonIcono {
                objectName: "actualizar"
                icono: "actualizar"
                text: "Actualizar"
                onClicked: estado.cargar()
            }
        }
    }

    Flickable {
        id: desplazable

        objectName: "desplazable"
        anchors.fill: parent
        contentWidth: width
        contentHeight: columna.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: columna

            objectName: "columna"
            width: Math.min(640, desplazable.width - 32)
            x: (desplazable.width - width) / 2
            y: 24
            spacing: 8

            Rectangle {
                objectName: "avatar"
                implicitWidth: 88
                implicitHeight: 88
                radius: 44
                color: Estilo.oscuro ? "#24325A" : "#E3EBFF"
                Layout.alignment: Qt.AlignHCenter

                Label {
                    objectName: "inicial"
                    anchors.centerIn: parent
                    text: estado.inicial
                    font.pixelSize: 36
                    font.bold: true
                    color: "#3B6CF6"
                }
            }

            Label {
                objectName: "nombre"
                text: estado.nombre
                font.pixelSize: 24
                font.bold: true
                color: Estilo.enSuperficie
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Layout.topMargin: 8
            }

            Label {
                objectName: "correo"
                visible: estado.hayPerfil
                text: estado.correo
                color: Estilo.enSuperficieVariante
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WrapAnywhere
                Layout.fillWidth: true
            }

            Label {
                objectName: "error"
                visible: estado.hayError
                text: estado.error
                color: Estilo.error
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }

            BusyIndicator {
                objectName: "cargando"
                visible: !estado.hayPerfil && !estado.hayError
                running: visible
                Layout.alignment: Qt.AlignHCenter
            }

            Rectangle {
                objectName: "tarjetaEliminacion"
                visible: estado.textoEliminacion !== ""
                radius: 16
                color: Estilo.contenedorError
                implicitHeight: filaEliminacion.implicitHeight + 32
                Layout.fillWidth: true
                Layout.topMargin: 12

                ColumnLayout {
                    id: filaEliminacion

                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 12

                    Label {
                        objectName: "textoEliminacion"
                        text: estado.textoEliminacion
                        font.weight: Font.DemiBold
                        color: Estilo.enContenedorError
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }

                    Button {
                        id: botonCancelar

                        objectName: "cancelarEliminacion"
                        text: "Cancelar la eliminación"
                        highlighted: true
                        Material.accent: Estilo.error
                        onClicked: estado.cancelarEliminacion()

                        contentItem: Label {
                            text: botonCancelar.text
                            font: botonCancelar.font
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: Estilo.oscuro ? "#601410" : "white"
                        }
                    }
                }
            }

            Pane {
                objectName: "datos"
                visible: estado.hayPerfil
                padding: 0
                Layout.fillWidth: true
                Layout.topMargin: 12

                background: Rectangle {
                    radius: 16
                    color: Estilo.superficie
                }

                ColumnLayout {
                    width: parent.width
                    spacing: 0

                    Linea {
                        objectName: "lineaNombre"
                        text: "Nombre"
                        detalle: estado.nombre
                        icono: "persona"
                        iconoFinal: "lapiz"
                        onClicked: estado.cambiarNombre()
                    }

                    Linea {
                        objectName: "lineaEmpresa"
                        text: "Empresa"
                        detalle: estado.textoEmpresa
                        icono: "personas"
                        // Nothing to do on it.
                        hoverEnabled: false
                        down: false
                    }

                    ColumnLayout {
                        objectName: "plan"
                        spacing: 6
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        Layout.topMargin: 12
                        Layout.bottomMargin: 12

                        RowLayout {
                            spacing: 16

                            IconImage {
                                source: "qrc:/Zelvo/assets/iconos/servidor.svg"
                                sourceSize: Qt.size(22, 22)
                                color: Estilo.enSuperficieVariante
                            }

                            ColumnLayout {
                                spacing: 2
                                Layout.fillWidth: true

                                Label {
                                    objectName: "tituloPlan"
                                    text: estado.tituloPlan
                                    font.pixelSize: 15
                                    color: Estilo.enSuperficie
                                    Layout.fillWidth: true
                                }

                                Label {
                                    objectName: "espacio"
                                    text: estado.textoEspacio
                                    color: Estilo.enSuperficieVariante
                                    Layout.fillWidth: true
                                }
                            }
                        }

                        ProgressBar {
                            objectName: "barra"
                            visible: estado.conBarra
                            from: 0
                            to: 1
                            value: estado.fraccion
                            Material.accent: estado.cercaDelLimite ? Estilo.error : Estilo.primario
                            Layout.fillWidth: true
                            Layout.leftMargin: 38
                        }

                        Label {
                            objectName: "restante"
                            visible: estado.cercaDelLimite
                            text: estado.textoRestante
                            color: Estilo.error
                            wrapMode: Text.WordWrap
                            Layout.fillWidth: true
                            Layout.leftMargin: 38
                        }
                    }

                    Linea {
                        objectName: "lineaClave"
                        text: "Contraseña y verificación en dos pasos"
                        detalle: estado.textoDosPasos
                        icono: "candado"
                        iconoFinal: "abrir_fuera"
                        onClicked: estado.web("/profile")
                    }
                }
            }

            Pane {
                objectName: "enlaces"
                padding: 0
                Layout.fillWidth: true
                Layout.topMargin: 8

                background: Rectangle {
                    radius: 16
                    color: Estilo.superficie
                }

                ColumnLayout {
                    width: parent.width
                    spacing: 0

                    Linea {
                        objectName: "lineaBloqueados"
                        text: "Personas bloqueadas"
                        icono: "bloqueo"
                        iconoFinal: "chevron"
                        onClicked: estado.abrirBloqueados()
                    }

                    Linea {
                        objectName: "lineaPrivacidad"
                        text: "Privacidad"
                        icono: "candado"
                        iconoFinal: "abrir_fuera"
                        onClicked: estado.web("/privacidad")
                    }

                    Linea {
                        objectName: "lineaTerminos"
                        text: "Términos"
                        icono: "documento"
                        iconoFinal: "abrir_fuera"
                        onClicked: estado.web("/terminos")
                    }

                    MenuSeparator {
                        Layout.fillWidth: true
                    }

                    Linea {
                        objectName: "cerrarSesion"
                        text: "Cerrar sesión"
                        icono: "salir"
                        onClicked: estado.cerrarSesion()
                    }

                    Linea {
                        objectName: "eliminarCuenta"
                        visible: estado.eliminable
                        text: "Eliminar mi cuenta"
                        icono: "persona_quitar"
                        peligro: true
                        onClicked: estado.abrirEliminar()
                    }
                }
            }
        }
    }
}

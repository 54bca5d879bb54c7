import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvo

// The column at the bottom right of the files screen: "Nueva carpeta", and below it "Subir".
ColumnLayout {
    id: botones

    required property ArchivosEstado estado

    spacing: 12

    RoundButton {
        id: nuevaCarpeta

        objectName: "botonNuevaCarpeta"
        // It stays usable while an upload runs.
        enabled: botones.estado.puedeEscribir
        implicitWidth: 48
        implicitHeight: 48
        icon.source: "qrc:/Zelvo/assets/iconos/carpeta_nueva.svg"
        icon.width: 22
        icon.height: 22
        // Disabled (the root of "Compartidos"), icon and fill fade as Material's disabled controls do.
        icon.color: enabled ? Estilo.enContenedorPrimario
                            : Qt.rgba(Estilo.enSuperficie.r, Estilo.enSuperficie.g, Estilo.enSuperficie.b, 0.38)
        Material.background: enabled ? Estilo.contenedorPrimario
                                     : Qt.rgba(Estilo.enSuperficie.r, Estilo.enSuperficie.g, Estilo.enSuperficie.b, 0.12)
        ToolTip.visible: hovered
        ToolTip.delay: 500
        ToolTip.text: "Nueva carpeta"
        Accessible.name: "Nueva carpeta"

        AnilloFoco {}
        onClicked: botones.estado.nuevaCarpeta()
        Layout.alignment: Qt.AlignRight
    }

    BotonMarca {
        objectName: "botonSubir"
        implicitWidth: 150
        etiqueta: "Subir"
        icono: "qrc:/Zelvo/assets/iconos/nube_subir.svg"
        ocupado: botones.estado.haySubida
        alPulsar: botones.estado.puedeEscribir ? function () {
            botones.estado.subir()
        } : null
        Accessible.name: "Subir"
        Layout.alignment: Qt.AlignRight
    }
}

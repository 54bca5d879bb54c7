// The files screen with its sync chip and panel over the local service at the build's address, for the
// screenshots. Signs in, and with MODO "verde", "azul" or "rojo" switches synchronizing on for CARPETA and
// waits for a status of that colour ("azul" and "rojo" need the service to stall or refuse uploads);
// "apagado" leaves it off. With PANEL "1" the sync panel opens. The window is titled "Zelvo" once the
// picture is ready.
// Usage: zelvo_sync_captura CORREO CLAVE CARPETA MODO PANEL
#include "comun/esperar.h"
#include "platform/almacen_seguro.h"
#include "platform/plataforma.h"
#include "screens/archivos/archivos_estado.h"
#include "screens/archivos/visor_estado.h"
#include "screens/estilo.h"
#include "service/api.h"
#include "sync/sincronizador.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(ZelvoPlugin)

namespace {

const char* kVentana = R"qml(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelvo

ApplicationWindow {
    id: ventana

    property bool listo: false
    readonly property alias estado: pagina.estado

    title: listo ? "Zelvo" : "Zelvo (preparando)"
    width: 900
    height: 640
    visible: true
    color: Estilo.fondo
    font.capitalization: Font.MixedCase
    Material.accent: Estilo.acento
    Material.primary: Estilo.primario
    Material.foreground: Estilo.enSuperficie
    Material.background: Estilo.fondo

    ArchivosPage {
        id: pagina

        anchors.fill: parent
        activa: true
    }

    Binding {
        target: Estilo
        property: "oscuro"
        value: ventana.Material.theme === Material.Dark
    }
}
)qml";

bool colorListo(const QString& modo, const QString& estado) {
    if (modo == QLatin1String("verde"))
        return estado.startsWith(QLatin1String("Al día")) || estado.contains(QLatin1String("subido"));
    if (modo == QLatin1String("azul")) return estado.startsWith(QLatin1String("Subiendo"));
    if (modo == QLatin1String("rojo")) return estado.startsWith(QLatin1String("Error"));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication aplicacion(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "uso: %s CORREO CLAVE CARPETA MODO PANEL\n", argv[0]);
        return 2;
    }
    const QString carpeta = QString::fromUtf8(argv[3]);
    const QString modo = QString::fromUtf8(argv[4]);
    const bool panel = QByteArray(argv[5]) == "1";
    QQuickStyle::setStyle(QStringLiteral("Material"));
    AlmacenMemoria almacen;
    Plataforma::i().almacen = &almacen;
    Api& api = Api::i();
    prueba::esperar(api.login(QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2])));
    prueba::esperar(api.guardarPref(QStringLiteral("sync_ruta"), carpeta));
    if (modo != QLatin1String("apagado")) prueba::esperar(activarSincronizacion());

    QQmlApplicationEngine motor;
    motor.addImportPath(QStringLiteral("qrc:/"));
    motor.addImageProvider(QStringLiteral("marca"), new ProveedorMarca);
    motor.addImageProvider(QStringLiteral("visor"), new ProveedorVisor);
    motor.loadData(kVentana);
    if (motor.rootObjects().isEmpty()) return 1;
    QObject* ventana = motor.rootObjects().first();
    auto* estado = ventana->property("estado").value<ArchivosEstado*>();

    QTimer reloj;
    bool recargado = false;
    QObject::connect(&reloj, &QTimer::timeout, [&] {
        const auto s = Sincronizador::activo;
        if (!colorListo(modo, s ? s->estado() : QString()) || estado->cargando()) return;
        // Once, so that a file just uploaded shows its check mark.
        if (!recargado) {
            recargado = true;
            estado->cargar();
            return;
        }
        reloj.stop();
        if (panel) estado->abrirPanelSync();
        QTimer::singleShot(800, ventana, [ventana] { ventana->setProperty("listo", true); });
    });
    reloj.start(200);
    return aplicacion.exec();
}

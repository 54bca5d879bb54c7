// The files screen in one window over the local service, put in one state of its uploads for the
// screenshots: "soltar" (files dragged over it), "subida" (a large file going up) or "carpeta" (the
// question before a large dropped folder). The window is titled "Zelvo".
// Usage: zelvo_subidas_captura BASE CORREO CLAVE ESCENA
#include "comun/esperar.h"
#include "platform/almacen_seguro.h"
#include "platform/plataforma.h"
#include "screens/archivos/archivos_estado.h"
#include "service/api.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(ZelvoPlugin)

namespace {

const char* kVentana = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelvo

ApplicationWindow {
    id: ventana

    title: "Zelvo"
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
        objectName: "pagina"
        anchors.fill: parent
        activa: true
    }

    CapaDialogos {
        anchors.fill: parent
        z: 1
    }

    Binding {
        target: Estilo
        property: "oscuro"
        value: ventana.Material.theme === Material.Dark
    }
}
)";

void escribir(const QString& ruta, qint64 bytes) {
    QDir().mkpath(QFileInfo(ruta).path());
    QFile f(ruta);
    if (f.open(QIODevice::WriteOnly)) f.resize(bytes);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication aplicacion(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "uso: %s BASE CORREO CLAVE ESCENA\n", argv[0]);
        return 2;
    }
    QQuickStyle::setStyle(QStringLiteral("Material"));
    AlmacenMemoria almacen;
    Plataforma::i().almacen = &almacen;
    QNetworkAccessManager red;
    Api api(QUrl(QString::fromUtf8(argv[1])), &red, &almacen);
    prueba::esperar(api.login(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3])));
    const QString escena = QString::fromUtf8(argv[4]);

    QQmlApplicationEngine motor;
    motor.addImportPath(QStringLiteral("qrc:/"));
    motor.loadData(kVentana);
    if (motor.rootObjects().isEmpty()) return 1;
    auto* pagina = motor.rootObjects().first()->findChild<QObject*>(QStringLiteral("pagina"));
    auto* estado = pagina ? pagina->property("estado").value<ArchivosEstado*>() : nullptr;
    if (!estado) return 1;
    // The screen's own client is the build's; this one talks to the service given.
    estado->api = &api;
    estado->cargar();

    QTemporaryDir dir;
    QTimer::singleShot(1500, estado, [&] {
        if (escena == QLatin1String("soltar")) {
            estado->arrastre(true);
        } else if (escena == QLatin1String("subida")) {
            escribir(dir.filePath(QStringLiteral("Planos de la obra.dwg")), qint64(48) << 20);
            escribir(dir.filePath(QStringLiteral("Presupuesto.xlsx")), 2 << 20);
            escribir(dir.filePath(QStringLiteral("Fotos.zip")), 40 << 20);
            estado->soltar({dir.filePath(QStringLiteral("Planos de la obra.dwg")),
                            dir.filePath(QStringLiteral("Presupuesto.xlsx")),
                            dir.filePath(QStringLiteral("Fotos.zip"))});
        } else {
            for (int k = 0; k < 340; ++k)
                escribir(dir.filePath(QStringLiteral("Fotos de la obra/foto%1.jpg").arg(k)), 3 << 20);
            estado->soltar({dir.filePath(QStringLiteral("Fotos de la obra"))});
        }
    });
    return aplicacion.exec();
}

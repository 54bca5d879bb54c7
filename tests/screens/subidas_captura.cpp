// The files screen in one window over the local service, put in one state of its uploads for the
// screenshots: "soltar" (files dragged over it), "subida" (a large file going up) or "carpeta" (the
// question before a large dropped folder, with files the rules leave out). The window is titled "Zelvo" once
// that state shows. Usage: zelvo_subidas_captura BASE CORREO CLAVE ESCENA
#include "captura.h"
#include "screens/archivos/archivos_estado.h"
#include "screens/archivos/subida.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(ZelvoPlugin)

namespace {

void escribir(const QString& ruta, qint64 bytes) {
    QDir().mkpath(QFileInfo(ruta).path());
    QFile f(ruta);
    if (f.open(QIODevice::WriteOnly)) f.resize(bytes);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication aplicacion(argc, argv);
    if (!captura::argumentos(argc, argv, 4, "BASE CORREO CLAVE ESCENA")) return 2;
    const QString escena = QString::fromUtf8(argv[4]);
    captura::Captura c(QString::fromUtf8(argv[1]));
    if (!c.entrar(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]))) return 1;
    ArchivosEstado* estado = c.mostrarArchivos(900, 640, true);
    if (!estado) return 1;
    if (!captura::hasta([estado] { return !estado->cargando(); })) return captura::fallar("no cargó");

    QTemporaryDir dir;
    if (escena == QLatin1String("soltar")) {
        estado->arrastre(true);
        c.cuando([estado] { return estado->property("arrastrando").toBool(); }, "mostrar la capa");
    } else if (escena == QLatin1String("subida")) {
        escribir(dir.filePath(QStringLiteral("Planos de la obra.dwg")), qint64(48) << 20);
        escribir(dir.filePath(QStringLiteral("Presupuesto.xlsx")), 2 << 20);
        escribir(dir.filePath(QStringLiteral("Fotos.zip")), 40 << 20);
        estado->soltar({dir.filePath(QStringLiteral("Planos de la obra.dwg")),
                        dir.filePath(QStringLiteral("Presupuesto.xlsx")),
                        dir.filePath(QStringLiteral("Fotos.zip"))});
        // With the speed and the time left, which show after the first seconds of sending; a service that
        // holds the body from the start sends nothing to measure, and then the bar alone is shown.
        QElapsedTimer desde;
        desde.start();
        c.cuando(
            [estado, desde] {
                return estado->haySubida() &&
                       (estado->progresoSubida()->detalle().contains(u'/') || desde.hasExpired(10000));
            },
            "mostrar la subida");
    } else if (escena == QLatin1String("carpeta")) {
        for (int k = 0; k < 340; ++k)
            escribir(dir.filePath(QStringLiteral("Fotos de la obra/foto%1.jpg").arg(k)), 3 << 20);
        // And what the sync folder's rules leave out, which the question counts.
        for (const char* basura : {".DS_Store", "Thumbs.db", "~$presupuesto.xlsx", "visor/node_modules/a.js",
                                   "visor/node_modules/b.js", "visor/index.html"})
            escribir(dir.filePath(QStringLiteral("Fotos de la obra/") + QLatin1String(basura)), 100);
        estado->soltar({dir.filePath(QStringLiteral("Fotos de la obra"))});
        c.cuando([&c] { return captura::emergenteAbierta(c.ventana()) != nullptr; }, "preguntar");
    } else {
        return captura::fallar("no sé mostrar", escena);
    }
    return aplicacion.exec();
}

/*
 * Tells the macOS extension about status changes and decorates the sync folder by running system
 * tools through the shared executor. The assets are embedded in the client, where osascript cannot
 * open them, so they are first written to a temporary folder as ordinary files. Exceptions stop
 * the remaining steps and go no further than these methods.
 */
#include "finder_mac.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Copies one of the client's assets into `carpeta` under `nombre`; the copy's path.
QString volcar(const QString& carpeta, const QString& recurso, const QString& nombre) {
    QFile origen(QStringLiteral(":/Zelvo/") + recurso);
    if (!origen.open(QIODevice::ReadOnly)) throw std::runtime_error("recurso");
    const QString ruta = carpeta + u'/' + nombre;
    QFile destino(ruta);
    // The flush brings buffered write errors to light here, before another program is given the
    // path.
    if (!destino.open(QIODevice::WriteOnly) || destino.write(origen.readAll()) < 0 || !destino.flush())
        throw std::runtime_error("copia");
    return ruta;
}

} // namespace

QString AvisoFinderMac::archivoEstado() const {
    const QString hogar = qEnvironmentVariableIsSet("HOME") ? qEnvironmentVariable("HOME") : QDir::homePath();
    return hogar + QStringLiteral("/Library/Application Support/app.qn.zelvo/finder.json");
}

QCoro::Task<> AvisoFinderMac::avisar() {
    const QStringList argumentos{QStringLiteral("-p"), QStringLiteral("app.qn.zelvo.finder")};
    try {
        co_await _ejecutor.ejecutar(QStringLiteral("notifyutil"), argumentos);
    } catch (...) {
        // The extension notices the new file by its own periodic check.
    }
}

QCoro::Task<> DecoradorMac::decorar(QString ruta) {
    try {
        // mkpath also succeeds when the folder already exists.
        if (!QDir().mkpath(ruta)) co_return;
        QTemporaryDir temporal(QDir::tempPath() + QStringLiteral("/zelvo_finderXXXXXX"));
        if (!temporal.isValid()) co_return;
        // Left behind when a step fails.
        temporal.setAutoRemove(false);
        const QString marca =
            volcar(temporal.path(), QStringLiteral("assets/marca.png"), QStringLiteral("marca.png"));
        const QString icono = volcar(temporal.path(), QStringLiteral("assets/macos/scripts/icono_carpeta.js"),
                                     QStringLiteral("icono.js"));
        const QStringList argsIcono{QStringLiteral("-l"), QStringLiteral("JavaScript"), icono, ruta, marca};
        // Awaited before going on, because the script reads files from the temporary folder. A
        // non-zero exit code does not throw, so the sidebar step still runs.
        co_await _ejecutor.ejecutar(QStringLiteral("osascript"), argsIcono);
        const QString barra = volcar(temporal.path(), QStringLiteral("assets/macos/scripts/barra_lateral.js"),
                                     QStringLiteral("barra.js"));
        const QStringList argsBarra{QStringLiteral("-l"), QStringLiteral("JavaScript"), barra, ruta};
        co_await _ejecutor.ejecutar(QStringLiteral("osascript"), argsBarra);
        // Reached once both scripts have ended, whatever their exit codes.
        QDir(temporal.path()).removeRecursively();
    } catch (...) {
    }
}

#include "ejecutor_qt.h"

#include "platform/errores.h"

#include <QCoroProcess>
#include <QProcess>
#include <QStandardPaths>

QCoro::Task<int> EjecutorQt::ejecutar(QString programa, QStringList argumentos) {
    const QString ruta = programa.contains(u'/') ? programa : QStandardPaths::findExecutable(programa);
    if (ruta.isEmpty()) throw ErrorPlataforma(QStringLiteral("PROCESO"), programa);
    QProcess proceso;
    proceso.setStandardOutputFile(QProcess::nullDevice());
    proceso.setStandardErrorFile(QProcess::nullDevice());
    proceso.setStandardInputFile(QProcess::nullDevice());
    // Arguments go as a list, never through a shell: a name is never read as an option or a command.
    if (!co_await qCoro(proceso).start(ruta, argumentos, QIODevice::ReadOnly))
        throw ErrorPlataforma(QStringLiteral("PROCESO"), programa);
    co_await qCoro(proceso).waitForFinished(std::chrono::milliseconds(-1));
    co_return proceso.exitStatus() == QProcess::NormalExit ? proceso.exitCode() : -1;
}

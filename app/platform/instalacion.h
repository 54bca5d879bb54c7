#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Where the running client is installed, and the means to replace it: the updater's door to the
// desktop. Tests put a fake here.
class Instalacion {
public:
    virtual ~Instalacion() = default;
    // The running executable's path, symbolic links resolved.
    virtual QString ejecutable() const = 0;
    // The install tree that holds the executable at `ruta`, or nothing when the client must not replace
    // itself from there (a build tree, a system-wide install, a mounted image, ...).
    virtual std::optional<QString> appDe(const QString& ruta) const = 0;
    virtual qint64 pid() const = 0;
    // Starts a program that outlives the client; false when it could not be started.
    virtual bool iniciarSeparado(const QString& programa, const QStringList& argumentos) = 0;
};

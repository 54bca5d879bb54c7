#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// Where the file-manager extension reads the sync status, and how it hears that the file changed.
class AvisoFinder {
public:
    virtual ~AvisoFinder() = default;
    // Absolute path of the status file.
    virtual QString archivoEstado() const = 0;
    // Tells the extension to read the status file again. Never fails.
    virtual QCoro::Task<> avisar() = 0;
};

// Gives the sync folder its icon and its place in the file manager's sidebar. Never fails.
class DecoradorCarpeta {
public:
    virtual ~DecoradorCarpeta() = default;
    virtual QCoro::Task<> decorar(QString ruta) = 0;
};

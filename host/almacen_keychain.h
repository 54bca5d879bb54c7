#pragma once

#include "platform/almacen_seguro.h"

// The desktop's secret store (Secret Service on Linux, the keychain on macOS), one service name for
// the whole program. Never falls back to a plain file.
class AlmacenKeychain : public AlmacenSeguro {
public:
    AlmacenKeychain(QString servicio, QStringList claves);

    QCoro::Task<std::optional<QString>> leer(QString clave) override;
    QCoro::Task<> escribir(QString clave, QString valor) override;
    QCoro::Task<> borrar(QString clave) override;
    QCoro::Task<> borrarTodo() override;

private:
    QString _servicio;
    QStringList _claves;
};

#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

// The operating system's secure key-value store. Every operation may fail with ErrorPlataforma
// (code "ALMACEN") when no store can be reached; a missing key is not a failure.
class AlmacenSeguro {
public:
    virtual ~AlmacenSeguro() = default;
    virtual QCoro::Task<std::optional<QString>> leer(QString clave) = 0;
    virtual QCoro::Task<> escribir(QString clave, QString valor) = 0;
    virtual QCoro::Task<> borrar(QString clave) = 0;
    // Deletes every key the program keeps.
    virtual QCoro::Task<> borrarTodo() = 0;
};

// Kept in memory only; for tests. `disponible = false` makes it behave like an unreachable store.
class AlmacenMemoria : public AlmacenSeguro {
public:
    QCoro::Task<std::optional<QString>> leer(QString clave) override;
    QCoro::Task<> escribir(QString clave, QString valor) override;
    QCoro::Task<> borrar(QString clave) override;
    QCoro::Task<> borrarTodo() override;

    QMap<QString, QString> datos;
    bool disponible = true;

private:
    void _comprobar() const;
};

// The text an ErrorPlataforma("ALMACEN") carries, so that every store says the same.
QString mensajeAlmacenAusente();

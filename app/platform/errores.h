#pragma once

#include <QString>
#include <exception>

// Failure of a desktop service (secure store, browser sign-in session, ...). `codigo` is stable and
// checked by callers ("CANCELED" means the person backed out); `mensaje` may be empty.
class ErrorPlataforma : public std::exception {
public:
    ErrorPlataforma(QString codigo, QString mensaje = {})
        : codigo(std::move(codigo)), mensaje(std::move(mensaje)), _what(this->codigo.toUtf8()) {}
    const char* what() const noexcept override { return _what.constData(); }

    QString codigo;
    QString mensaje;

private:
    QByteArray _what;
};

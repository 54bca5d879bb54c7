#pragma once

#include <QNetworkReply>
#include <QString>
#include <exception>

// A failed service call as the person is told of it.
class ApiError : public std::exception {
public:
    explicit ApiError(QString mensaje, int estadoHttp = 0, bool expirada = false)
        : mensaje(std::move(mensaje)), estadoHttp(estadoHttp), expirada(expirada),
          _what(this->mensaje.toUtf8()) {}
    const char* what() const noexcept override { return _what.constData(); }

    QString mensaje;
    int estadoHttp;
    bool expirada;

private:
    QByteArray _what;
};

// No answer from the service: refused, reset, unreachable, TLS failure or time-out.
class ErrorRed : public std::exception {
public:
    ErrorRed(QNetworkReply::NetworkError codigo, QString mensaje)
        : codigo(codigo), mensaje(std::move(mensaje)), _what(this->mensaje.toUtf8()) {}
    const char* what() const noexcept override { return _what.constData(); }

    QNetworkReply::NetworkError codigo;
    QString mensaje;

private:
    QByteArray _what;
};

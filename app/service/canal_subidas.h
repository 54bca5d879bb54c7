#pragma once

#include "api.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QUrl>

class QTcpSocket;

// Sends requests whose body is read from a device (uploads) over HTTP/1.1 connections of its own, on the
// thread that owns it. Qt's network access manager hands such a body to its network thread 16 KiB at a
// time, one round trip between the threads each, and reads the answer's headers one byte per system
// call; for many uploads in a row that costs more than the bytes themselves. Here the body goes out in
// large writes, the answer comes in with one read, and a connection the service keeps open serves the
// next upload.
class CanalSubidas : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CanalSubidas() override;

    // Sends `peticion` to `url` with `peticion.dispositivo` as the body. Throws ErrorRed when no complete
    // answer arrives, SubidaCancelada when its EnvioSubida stops it. Like Qt, a request whose connection
    // closes before any byte of the answer is sent once more on a new connection, from the start of the
    // body (which the body may refuse).
    QCoro::Task<Respuesta> enviar(QUrl url, Peticion peticion);

    // Connections kept for the next request.
    int libres() const;

private:
    struct Conexion {
        QTcpSocket* socket = nullptr;
        bool reusada = false;
    };
    Conexion _tomar(const QUrl& url);
    void _guardar(const QString& clave, QTcpSocket* socket);

    QMultiHash<QString, QTcpSocket*> _libres;
};

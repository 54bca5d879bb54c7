#include "instancia_unica.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr qsizetype kMaximoMensaje = 64 * 1024;

// The peer must be the same user, whatever the socket file's permissions say.
bool mismoUsuario(QLocalSocket* s) {
    ucred cred{};
    socklen_t largo = sizeof cred;
    if (getsockopt(static_cast<int>(s->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &largo) != 0)
        return false;
    return cred.uid == getuid();
}
} // namespace

InstanciaUnica::InstanciaUnica(QString ruta, QObject* parent) : QObject(parent), _ruta(std::move(ruta)) {
    _servidor.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_servidor, &QLocalServer::newConnection, this, &InstanciaUnica::_aceptar);
}

QString InstanciaUnica::rutaPorDefecto() {
    QString carpeta = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (carpeta.isEmpty()) carpeta = QDir::tempPath();
    return carpeta + QStringLiteral("/app.qn.zelvo.zelvo-%1.sock").arg(getuid());
}

bool InstanciaUnica::enviar(const QByteArray& mensaje, int esperaMs) {
    QLocalSocket s;
    s.connectToServer(_ruta);
    if (!s.waitForConnected(esperaMs)) return false;
    s.write(mensaje + '\n');
    if (!s.waitForBytesWritten(esperaMs)) return false;
    // The running one closes once it has read the whole line.
    s.waitForDisconnected(esperaMs);
    return true;
}

bool InstanciaUnica::escuchar() {
    // listen() would replace a live socket file, so a running instance is asked first.
    QLocalSocket prueba;
    prueba.connectToServer(_ruta);
    if (prueba.waitForConnected(500)) return false;
    if (_servidor.listen(_ruta)) return true;
    // A socket left by a process that died: nobody answers on it, so it can go.
    if (_servidor.serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(_ruta);
        return _servidor.listen(_ruta);
    }
    return false;
}

void InstanciaUnica::_aceptar() {
    while (QLocalSocket* s = _servidor.nextPendingConnection()) {
        if (!mismoUsuario(s)) {
            s->abort();
            s->deleteLater();
            continue;
        }
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            if (!s->canReadLine()) {
                if (s->bytesAvailable() > kMaximoMensaje) s->abort();
                return;
            }
            const QByteArray linea = s->readLine(kMaximoMensaje).trimmed();
            s->disconnectFromServer();
            emit mensajeRecibido(linea);
        });
    }
}

#include "instancia_unica.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <algorithm>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qsizetype kMaximoMensaje = 64 * 1024;

// The peer must be the expected user, whatever the socket file's permissions say.
bool esDelUsuario(QLocalSocket* s, uid_t usuario) {
    ucred cred{};
    socklen_t largo = sizeof cred;
    if (getsockopt(static_cast<int>(s->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &largo) != 0)
        return false;
    return cred.uid == usuario;
}

bool esPrivada(const std::optional<EstadoCarpeta>& e, uid_t uid) {
    return e && S_ISDIR(e->modo) && e->dueno == uid && (e->modo & 07777) == 0700;
}
} // namespace

QByteArray mensajeMostrar(const QString& ficha) {
    const QByteArray m("mostrar");
    return ficha.isEmpty() ? m : m + ' ' + ficha.toUtf8();
}

std::optional<QString> fichaDeMostrar(const QByteArray& mensaje) {
    if (mensaje == "mostrar") return QString();
    if (!mensaje.startsWith("mostrar ")) return std::nullopt;
    const QByteArray ficha = mensaje.mid(8);
    // Compositors issue short printable words; anything else is dropped, the window still shown.
    const bool llana = !ficha.isEmpty() && ficha.size() <= 256 &&
                       std::all_of(ficha.begin(), ficha.end(), [](char c) { return c > ' ' && c < 127; });
    return llana ? QString::fromLatin1(ficha) : QString();
}

std::optional<EstadoCarpeta> lstatCarpeta(const QString& ruta) {
    struct stat st {};
    if (::lstat(QFile::encodeName(ruta).constData(), &st) != 0) return std::nullopt;
    return EstadoCarpeta{st.st_uid, st.st_mode};
}

QString carpetaPrivada(const QString& runtime, const QString& respaldo, uid_t uid, const LeerCarpeta& leer) {
    // lstat: a link is not a folder, so a link to someone else's folder is never followed.
    if (!runtime.isEmpty() && esPrivada(leer(runtime), uid)) return runtime;
    if (respaldo.isEmpty()) return {};
    // mkdir fails on anything already there; what is there is then judged as it is, never repaired.
    ::mkdir(QFile::encodeName(respaldo).constData(), 0700);
    return esPrivada(leer(respaldo), uid) ? respaldo : QString();
}

InstanciaUnica::InstanciaUnica(QString ruta, QObject* parent)
    : QObject(parent), _ruta(std::move(ruta)), _usuario(getuid()) {
    _servidor.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_servidor, &QLocalServer::newConnection, this, &InstanciaUnica::_aceptar);
}

QString InstanciaUnica::rutaPorDefecto() {
    // Never a shared folder such as /tmp itself: anyone could listen there first and be handed the
    // browser's return address.
    const uid_t uid = getuid();
    const QString carpeta = carpetaPrivada(qEnvironmentVariable("XDG_RUNTIME_DIR"),
                                           QDir::tempPath() + QStringLiteral("/zelvo-%1").arg(uid), uid);
    if (carpeta.isEmpty()) return {};
    return carpeta + QStringLiteral("/app.qn.zelvo.zelvo-%1.sock").arg(uid);
}

bool InstanciaUnica::enviar(const QByteArray& mensaje, int esperaMs) {
    if (_ruta.isEmpty()) return false;
    QLocalSocket s;
    s.connectToServer(_ruta);
    if (!s.waitForConnected(esperaMs)) return false;
    // Whoever listens there gets the message only when it is the same user.
    if (!esDelUsuario(&s, _usuario)) {
        s.abort();
        return false;
    }
    s.write(mensaje + '\n');
    if (!s.waitForBytesWritten(esperaMs)) return false;
    // The running one closes once it has read the whole line.
    s.waitForDisconnected(esperaMs);
    return true;
}

bool InstanciaUnica::escuchar() {
    if (_ruta.isEmpty()) return false;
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
        if (!esDelUsuario(s, _usuario)) {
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

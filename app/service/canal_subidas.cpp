/*
 * Runs uploads as a coroutine on top of socket signals. enviar builds the head, gets a socket from
 * _tomar and gives both to an Intercambio, which writes head and body, feeds incoming bytes to a
 * LectorRespuesta and finishes a promise with one outcome. enviar wakes on that promise and turns
 * the outcome into an answer, a second attempt or an exception. A socket belongs either to _libres
 * or to the running enviar, and the signal handlers of one holder are cut before the other takes
 * over.
 */
#include "canal_subidas.h"

#include "../platform/errores.h"
#include "canal_subidas_respuesta.h"

#include <QCoroFuture>
#include <QNetworkReply>
#include <QPromise>
#include <QTcpSocket>
#include <algorithm>
#include <utility>
#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#include <QSslSocket>
#endif

namespace {

// Bytes of the body read ahead of the connection, and read from the device at a time: enough to keep
// the connection full, little enough that a file of any size costs a small buffer.
constexpr qint64 kVentana = 512 * 1024;
constexpr qint64 kTrozo = 256 * 1024;
// Connections kept open per service.
constexpr int kLibresMaximo = 6;

QString claveDe(const QUrl& url) {
    const bool seguro = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return url.scheme().toLower() + u' ' + url.host() + u' ' + QString::number(url.port(seguro ? 443 : 80));
}

// Translates socket errors so that callers deal with a single set of codes. Those without a case
// become UnknownNetworkError, and the socket's own text still goes along in _textoError.
QNetworkReply::NetworkError errorRedDe(QAbstractSocket::SocketError e) {
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// One request and its answer on one connection, driven by the socket's signals.
class Intercambio {
public:
    // ninguno means the exchange is still running. The handlers test for it, so signals that
    // arrive after the end do nothing.
    enum class Fin { ninguno, respuesta, reintentar, error, cancelado };

    // `socket` is either a kept connection (`reusada`) or a new one, connected here once its signals are
    // heard, so that nothing it reports at once is lost.
    Intercambio(QTcpSocket* socket, bool reusada, const QUrl& url, QByteArray cabeza, Peticion& p)
        : _s(socket), _reusada(reusada), _cuerpo(p.dispositivo.get()), _envio(p.envio),
          _salida(std::move(cabeza)) {
        // Taken while _salida holds just the head; _llenar later appends body bytes to the same
        // buffer.
        _cabezaPendiente = _salida.size();
        _total = _cuerpo->size();
        // Must come before the branches below, which can end the exchange inside the constructor.
        _promesa.start();
        _conexiones << QObject::connect(_s, &QIODevice::readyRead, _s, [this] { _leer(); });
        _conexiones << QObject::connect(_s, &QIODevice::bytesWritten, _s, [this](qint64 n) { _escrito(n); });
        _conexiones << QObject::connect(_s, &QAbstractSocket::errorOccurred, _s,
                                        [this](QAbstractSocket::SocketError e) { _fallo(e); });
        _conexiones << QObject::connect(_s, &QAbstractSocket::disconnected, _s,
                                        [this] { _fallo(QAbstractSocket::RemoteHostClosedError); });
#if QT_CONFIG(ssl)
        // With TLS the request waits for the finished handshake, not for the bare TCP connection.
        if (auto* ssl = qobject_cast<QSslSocket*>(_s)) {
            _conexiones << QObject::connect(ssl, &QSslSocket::encrypted, _s, [this] { _empezar(); });
        } else
#endif
        {
            // In a build without TLS support the else above is gone and this block runs
            // unconditionally.
            _conexiones << QObject::connect(_s, &QAbstractSocket::connected, _s, [this] { _empezar(); });
        }
        if (_envio) {
            _conexiones << QObject::connect(_envio.data(), &EnvioSubida::cancelado, _s,
                                            [this] { _terminar(Fin::cancelado); });
        }
        // The signal may have been emitted before anyone listened, so the state is checked as
        // well. A kept socket will not emit connected or encrypted again, hence the direct start
        // for it.
        if (_envio && _envio->esCancelado()) {
            _terminar(Fin::cancelado);
        } else if (reusada) {
            _empezar();
        } else {
            _conectar(url);
        }
    }

    // The handlers capture this object, and the socket can outlive it in _libres, so they have to
    // be cut here.
    ~Intercambio() {
        for (const auto& c : std::as_const(_conexiones))
            QObject::disconnect(c);
    }

    QFuture<void> hecho() {
        return _promesa.future();
    }
    Fin fin() const {
        return _fin;
    }
    // The connection may carry the next request.
    bool reusable() const {
        return _fin == Fin::respuesta && _reusable;
    }
    Respuesta& respuesta() {
        return _respuesta;
    }
    QNetworkReply::NetworkError error() const {
        return _error;
    }
    const QString& textoError() const {
        return _textoError;
    }

private:
    void _conectar(const QUrl& url) {
        const bool seguro = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        const quint16 puerto = quint16(url.port(seguro ? 443 : 80));
        if (!seguro) {
            _s->connectToHost(url.host(), puerto);
            // If the connection is already up, this starts at once; a later connected signal is
            // harmless because _empezar acts only once.
            if (_s->state() == QAbstractSocket::ConnectedState) _empezar();
            return;
        }
#if QT_CONFIG(ssl)
        if (auto* ssl = qobject_cast<QSslSocket*>(_s)) {
            QSslConfiguration conf = ssl->sslConfiguration();
            // The head is written as HTTP/1.1 text, so no other protocol may be negotiated.
            conf.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
            ssl->setSslConfiguration(conf);
            ssl->connectToHostEncrypted(url.host(), puerto);
            return;
        }
#endif
        // Reached for https when the socket cannot do TLS. The exchange fails instead of falling
        // back to plain text.
        _error = QNetworkReply::ProtocolUnknownError;
        _textoError = QStringLiteral("Conexión segura no disponible");
        _terminar(Fin::error);
    }

    void _empezar() {
        if (_fin != Fin::ninguno || _empezado) return;
        _empezado = true;
        // A kept connection has had it since its first request.
        if (!_reusada) _s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        _llenar();
        // Starts the first write without waiting for the event loop. This is not inside a
        // bytesWritten report, which is the case that _llenar has to avoid.
        _s->flush();
        // readyRead announces new data only, so what is already buffered is read here.
        if (_s->bytesAvailable() > 0) _leer();
    }

    // Keeps up to a window of the body queued on the connection.
    void _llenar() {
        // The limit is tested before each piece is read, so the queue can pass the window by less
        // than one piece: with 511 KiB waiting, another 256 KiB is still added, giving 767 KiB.
        while (_fin == Fin::ninguno && _leido < _total && _s->bytesToWrite() + _salida.size() < kVentana) {
            const qint64 quiero = std::min(kTrozo, _total - _leido);
            const qsizetype antes = _salida.size();
            _salida.resize(antes + quiero);
            const qint64 n = _cuerpo->read(_salida.data() + antes, quiero);
            // Zero counts as a failure too. If the device had 100 bytes at the start and ends
            // after 60, the length already announced can no longer be met, so the exchange ends.
            if (n <= 0) {
                _salida.clear();
                _error = QNetworkReply::UnknownContentError;
                _textoError = n < 0 && !_cuerpo->errorString().isEmpty()
                                  ? _cuerpo->errorString()
                                  : QStringLiteral("El archivo cambió mientras se subía.");
                _terminar(Fin::error);
                return;
            }
            // A read may return less than asked; the unused tail of the buffer is cut off so that
            // it is not sent as body.
            _salida.resize(antes + n);
            _leido += n;
        }
        // Never flushed here: a flush while the socket reports bytes written would swallow the report
        // of what it writes, and nothing would ask for more.
        if (!_salida.isEmpty()) {
            _s->write(_salida);
            _salida.clear();
        }
    }

    void _escrito(qint64 n) {
        if (_fin != Fin::ninguno) return;
        // The head goes first; what follows it is the body.
        const qint64 deCabeza = std::min(n, _cabezaPendiente);
        _cabezaPendiente -= deCabeza;
        _enviados += n - deCabeza;
        // Progress follows what the socket has written, not what was read from the device. If a
        // slot cancels the upload here, _llenar finds _fin set and reads no more.
        if (_envio && n > deCabeza) emit _envio->progreso(_enviados, _total);
        _llenar();
    }

    void _leer() {
        if (_fin != Fin::ninguno) return;
        const QByteArray llegado = _s->readAll();
        // An empty read must not set _algoRecibido, which would rule out a second attempt.
        if (llegado.isEmpty()) return;
        _algoRecibido = true;
        _seguirLector(_lector.agregar(llegado));
    }

    void _seguirLector(LectorRespuesta::Estado e) {
        switch (e) {
        case LectorRespuesta::Estado::falta:
            return;
        case LectorRespuesta::Estado::completa:
            return _completa();
        case LectorRespuesta::Estado::invalida:
            return _protocolo();
        case LectorRespuesta::Estado::cortada:
            return _cerrada();
        }
    }

    // A complete answer is returned even if part of the body is still unsent; only the reuse of
    // the connection is lost. Bytes beyond the answer prevent reuse too.
    void _completa() {
        _respuesta.estado = _lector.codigo();
        _respuesta.cuerpo = std::move(_lector.cuerpo());
        _respuesta.tipo = _lector.tipo();
        _respuesta.ubicacion = _lector.ubicacion();
        // An answer that came before the whole body went out ends this connection's use.
        _reusable = _lector.seguir() && !_lector.sobrante() && _leido == _total && _s->bytesToWrite() == 0 &&
                    _cabezaPendiente == 0;
        _terminar(Fin::respuesta);
    }

    void _protocolo() {
        _error = QNetworkReply::ProtocolFailure;
        _textoError = QStringLiteral("Respuesta HTTP no válida");
        _terminar(Fin::error);
    }

    // A close before the request started is an error, not a reason to retry. So is a close after
    // part of an answer, since the service had then begun to respond to the request.
    void _cerrada() {
        // Nothing of the answer came: the request may go again on a new connection.
        if (!_algoRecibido && _empezado) return _terminar(Fin::reintentar);
        _error = QNetworkReply::RemoteHostClosedError;
        _textoError = QStringLiteral("La conexión se cerró antes de la respuesta completa");
        _terminar(Fin::error);
    }

    // The last bytes are read before the error is judged, because an answer can arrive together
    // with the close, for instance when the service refuses an upload and hangs up.
    void _fallo(QAbstractSocket::SocketError e) {
        if (_fin != Fin::ninguno) return;
        const QByteArray resto = _s->readAll();
        if (!resto.isEmpty()) {
            _algoRecibido = true;
            _lector.agregar(resto);
        }
        // A close is not a failure by itself: the reader decides whether what it holds is a whole
        // answer.
        if (e == QAbstractSocket::RemoteHostClosedError) return _seguirLector(_lector.cerrar());
        // Failures while connecting, such as a refused connection, come before _empezado is set
        // and are therefore reported, not retried.
        if (!_algoRecibido && _empezado && !_lector.cabezaLeida()) {
            // A connection that broke while the request went out, as a kept one closed by the service.
            _terminar(Fin::reintentar);
            return;
        }
        _error = errorRedDe(e);
        _textoError = _s->errorString();
        _terminar(Fin::error);
    }

    // The first outcome wins. Finishing the promise is what resumes enviar, so results such as
    // _respuesta and _error must be filled in before this call.
    void _terminar(Fin fin) {
        if (_fin != Fin::ninguno) return;
        _fin = fin;
        _promesa.finish();
    }

    // Not owned: enviar deletes the socket or keeps it for later.
    QTcpSocket* _s;
    const bool _reusada;
    // Borrowed from the Peticion, which enviar holds for as long as the exchange lives.
    QIODevice* _cuerpo;
    // Turns null if the EnvioSubida is destroyed; the upload then goes on without reporting
    // progress.
    QPointer<EnvioSubida> _envio;
    QList<QMetaObject::Connection> _conexiones;
    QPromise<void> _promesa;
    Fin _fin = Fin::ninguno;

    QByteArray _salida; // the head, then the next piece of the body
    // Head bytes the socket has not yet reported as written.
    qint64 _cabezaPendiente = 0;
    qint64 _total = 0;
    // Body bytes taken from the device; it runs ahead of _enviados by what is still queued.
    qint64 _leido = 0;
    qint64 _enviados = 0;
    bool _empezado = false;

    LectorRespuesta _lector;
    // Never reset: one received byte is enough to forbid sending the request again.
    bool _algoRecibido = false;
    bool _reusable = false;
    Respuesta _respuesta;
    QNetworkReply::NetworkError _error = QNetworkReply::NoError;
    QString _textoError;
};

QByteArray cabezaDe(const QUrl& url, const Peticion& p, qint64 largo) {
    QByteArray ruta = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (ruta.isEmpty()) ruta = "/";
    QByteArray anfitrion = url.host(QUrl::FullyEncoded).toUtf8();
    // An IPv6 host needs brackets, or its colons would be confused with the one before the port:
    // ::1 becomes [::1].
    if (anfitrion.contains(':')) anfitrion = '[' + anfitrion + ']';
    // port() is -1 when the URL names none, and the Host line then carries no port.
    if (url.port() >= 0) anfitrion += ':' + QByteArray::number(url.port());
    QByteArray cabeza = p.metodo + ' ' + ruta + " HTTP/1.1\r\nHost: " + anfitrion + "\r\n";
    bool conLargo = false;
    for (const auto& [nombre, valor] : p.cabeceras) {
        // A header that would split the request is never sent.
        if (nombre.contains('\r') || nombre.contains('\n') || valor.contains('\r') || valor.contains('\n'))
            continue;
        // The caller's value is replaced by the size of the device, so the announced length
        // matches the body. If the caller gave no such header, it is added after the loop.
        if (nombre.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            conLargo = true;
            cabeza += "Content-Length: " + QByteArray::number(largo) + "\r\n";
            continue;
        }
        // Already written above from the URL; a second one would make the request invalid.
        if (nombre.compare("Host", Qt::CaseInsensitive) == 0) continue;
        cabeza += nombre + ": " + valor + "\r\n";
    }
    if (!conLargo) cabeza += "Content-Length: " + QByteArray::number(largo) + "\r\n";
    return cabeza + "\r\n";
}

} // namespace

CanalSubidas::~CanalSubidas() {
    // A socket closing as it goes says so; nobody must hear it in the middle of this.
    const auto libres = std::exchange(_libres, {});
    for (QTcpSocket* s : libres) {
        QObject::disconnect(s, nullptr, this, nullptr);
        delete s;
    }
}

int CanalSubidas::libres() const {
    return int(_libres.size());
}

CanalSubidas::Conexion CanalSubidas::_tomar(const QUrl& url) {
    const QString clave = claveDe(url);
    // take returns null once no socket is left under the key, which ends the loop. Stale ones met
    // on the way are discarded.
    while (QTcpSocket* s = _libres.take(clave)) {
        // Cuts the handlers set by _guardar; otherwise each reuse would add another set of them.
        QObject::disconnect(s, nullptr, this, nullptr);
        // Anything waiting on a kept connection is not the answer to what comes next.
        if (s->state() == QAbstractSocket::ConnectedState && s->bytesAvailable() == 0) return {s, true};
        s->deleteLater();
    }
#if QT_CONFIG(ssl)
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return {new QSslSocket, false};
#endif
    // Also the result for https in a build without TLS support, where _conectar then refuses to go
    // on.
    return {new QTcpSocket, false};
}

// Takes ownership of the socket. The limit counts per key, so a seventh idle connection to the
// same service is deleted, while other services are unaffected.
void CanalSubidas::_guardar(const QString& clave, QTcpSocket* s) {
    if (_libres.count(clave) >= kLibresMaximo) {
        s->deleteLater();
        return;
    }
    _libres.insert(clave, s);
    // A kept connection the service closes, or that says anything unasked, is dropped.
    auto soltar = [this, s] {
        // One close can emit both errorOccurred and disconnected. The second call no longer finds
        // the socket and does nothing.
        for (auto it = _libres.begin(); it != _libres.end(); ++it) {
            if (it.value() == s) {
                _libres.erase(it);
                s->deleteLater();
                return;
            }
        }
    };
    connect(s, &QAbstractSocket::disconnected, this, soltar);
    connect(s, &QAbstractSocket::errorOccurred, this, soltar);
    connect(s, &QIODevice::readyRead, this, soltar);
}

// Both arguments are taken by value so that they live in the coroutine across its suspensions; the
// exchange points into p.
QCoro::Task<Respuesta> CanalSubidas::enviar(QUrl url, Peticion p) {
    // The channel may be destroyed during the wait; this pointer tells, before _libres is touched
    // again.
    QPointer<CanalSubidas> yo(this);
    const QString clave = claveDe(url);
    const qint64 largo = p.dispositivo->size();
    const QByteArray cabeza = cabezaDe(url, p, largo);
    // Two attempts at most: reintentar leads to another round when intento is 0 and to an
    // exception when it is 1.
    for (int intento = 0;; ++intento) {
        if (intento > 0 && !p.dispositivo->seek(0)) {
            throw ErrorRed(QNetworkReply::ContentReSendError, p.dispositivo->errorString());
        }
        // On the first attempt seek is called only if the position is not 0, so a device that
        // cannot seek still works when it stands at its start.
        if (!p.dispositivo->isOpen() ||
            (intento == 0 && p.dispositivo->pos() != 0 && !p.dispositivo->seek(0)))
            throw ErrorRed(QNetworkReply::UnknownContentError, p.dispositivo->errorString());
        const Conexion c = _tomar(url);
        // The socket is deleted however the coroutine ends, unless it is kept for the next request.
        std::unique_ptr<QTcpSocket, void (*)(QTcpSocket*)> socket(c.socket, [](QTcpSocket* s) {
            s->abort();
            s->deleteLater();
        });
        // Declared after socket and so destroyed before it: the handlers are gone by the time
        // abort makes the socket report its closing.
        auto x = std::make_unique<Intercambio>(c.socket, c.reusada, url, cabeza, p);
        co_await x->hecho();
        if (!yo) throw ErrorRed(QNetworkReply::OperationCanceledError, QStringLiteral("cancelado"));
        switch (x->fin()) {
        case Intercambio::Fin::respuesta: {
            Respuesta r = std::move(x->respuesta());
            // The answer records the Authorization value its own request was sent with, which may
            // no longer be the current one.
            for (const auto& [nombre, valor] : p.cabeceras)
                if (nombre.compare("Authorization", Qt::CaseInsensitive) == 0) r.autorizacion = valor;
            if (x->reusable()) {
                // The handlers of the exchange must be cut before _guardar attaches its own.
                // release() then keeps the deleter from closing a connection that is now in
                // _libres.
                x.reset();
                _guardar(clave, socket.release());
            }
            co_return r;
        }
        case Intercambio::Fin::cancelado:
            throw SubidaCancelada();
        case Intercambio::Fin::reintentar:
            // Leaving this round destroys the exchange and its socket; the next one rewinds the
            // body first.
            if (intento == 0) continue;
            throw ErrorRed(QNetworkReply::RemoteHostClosedError,
                           QStringLiteral("La conexión se cerró antes de la respuesta"));
        default:
            throw ErrorRed(x->error(), x->textoError());
        }
    }
}

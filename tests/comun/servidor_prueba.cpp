/*
 * Serves HTTP to tests. Bytes gather on each socket until a request is whole; it is then recorded
 * in recibidas and given to manejador, whose answer goes out at once, after a delay or when soltar
 * runs. All of this happens in event loop callbacks, so a test must keep its loop turning to be
 * served.
 */
#include "servidor_prueba.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <utility>

namespace prueba {

ServidorPrueba::ServidorPrueba(Manejador m, QObject* parent) : QObject(parent), manejador(std::move(m)) {
    // Port 0 lets the system pick a free port, which base reads back.
    _servidor.listen(QHostAddress::LocalHost, 0);
    connect(&_servidor, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = _servidor.nextPendingConnection()) {
            ++_abiertas;
            connect(s, &QTcpSocket::disconnected, this, [this] { --_abiertas; });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QTcpSocket::readyRead, this, [this, s] { _atender(s); });
        }
    });
}

QString ServidorPrueba::base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(_servidor.serverPort());
}

void ServidorPrueba::_atender(QTcpSocket* s) {
    QByteArray buffer = s->property("buffer").toByteArray() + s->readAll();
    s->setProperty("buffer", buffer);
    const auto finCab = buffer.indexOf("\r\n\r\n");
    if (finCab < 0) return;
    PeticionRecibida p;
    const QList<QByteArray> lineas = buffer.left(finCab).split('\n');
    const QList<QByteArray> primera = lineas.value(0).trimmed().split(' ');
    p.metodo = primera.value(0);
    p.ruta = primera.value(1);
    for (qsizetype k = 1; k < lineas.size(); ++k) {
        const auto dos = lineas[k].indexOf(':');
        if (dos > 0)
            p.cabeceras.insert(lineas[k].left(dos).trimmed().toLower(), lineas[k].mid(dos + 1).trimmed());
    }
    // A missing length counts as no body. With the blank line at 60 and a length of 10, the
    // request is whole at 74 bytes; until then the buffer waits for the next readyRead.
    const qsizetype largo = p.cabeceras.value("content-length", "0").toLongLong();
    if (buffer.size() < finCab + 4 + largo) return;
    p.cuerpo = buffer.mid(finCab + 4, largo);
    s->setProperty("buffer", QByteArray());
    recibidas.append(p);

    const RespuestaPrueba r = manejador ? manejador(p) : RespuestaPrueba{404, {}, {}};
    if (r.colgar) return;
    // A held answer can outlive its socket, which is deleted after disconnecting; the QPointer is
    // then null and the answer is dropped.
    auto contestar = [s = QPointer<QTcpSocket>(s), r] {
        if (!s) return;
        if (r.cortar) {
            s->abort();
            return;
        }
        QByteArray salida = "HTTP/1.1 " + QByteArray::number(r.estado) + " X\r\n";
        for (const auto& [n, v] : r.cabeceras)
            salida += n + ": " + v + "\r\n";
        salida += "Content-Length: " + QByteArray::number(r.cuerpo.size()) + "\r\nConnection: close\r\n\r\n" +
                  r.cuerpo;
        s->write(salida);
        s->disconnectFromHost();
    };
    if (r.retener) {
        _retenidas.append(contestar);
    } else if (r.demoraMs > 0) {
        QTimer::singleShot(r.demoraMs, s, contestar);
    } else {
        contestar();
    }
}

void ServidorPrueba::soltar() {
    // The list is emptied before sending, so the loop walks its own copy and retenidas restarts
    // from 0.
    const auto pendientes = std::exchange(_retenidas, {});
    for (const auto& contestar : pendientes)
        contestar();
}

} // namespace prueba

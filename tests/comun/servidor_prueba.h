#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QTcpServer>
#include <functional>

namespace prueba {

struct PeticionRecibida {
    QByteArray metodo;
    QByteArray ruta;                        // path and query as sent
    QMap<QByteArray, QByteArray> cabeceras; // names in lower case
    QByteArray cuerpo;
};

struct RespuestaPrueba {
    int estado = 200;
    QByteArray cuerpo;
    QList<QPair<QByteArray, QByteArray>> cabeceras;
    int demoraMs = 0;     // wait before answering
    bool cortar = false;  // drop the connection instead of answering
    bool colgar = false;  // never answer
    bool retener = false; // answer only when the test calls soltar()

    static RespuestaPrueba json(int estado, const QByteArray& cuerpo) {
        return {estado, cuerpo, {{"Content-Type", "application/json"}}};
    }
};

// A small HTTP/1.1 server on 127.0.0.1 on the test's own event loop, for exact and odd answers.
class ServidorPrueba : public QObject {
    Q_OBJECT
public:
    using Manejador = std::function<RespuestaPrueba(const PeticionRecibida&)>;

    explicit ServidorPrueba(Manejador manejador = {}, QObject* parent = nullptr);
    QString base() const;
    quint16 puerto() const { return _servidor.serverPort(); }
    void cerrar() { _servidor.close(); }
    // Sends the answers held back so far, in the order they were asked for.
    void soltar();
    qsizetype retenidas() const { return _retenidas.size(); }
    // Connections of clients not yet closed.
    int abiertas() const { return _abiertas; }

    Manejador manejador;
    QList<PeticionRecibida> recibidas;

private:
    void _atender(class QTcpSocket* s);
    QTcpServer _servidor;
    QList<std::function<void()>> _retenidas;
    int _abiertas = 0;
};

} // namespace prueba

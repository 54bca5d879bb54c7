#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Reads the service's answer to one request on an HTTP/1.1 connection from the bytes as they arrive, in
// pieces of any size: the status line and headers (after any interim 1xx answers), then a body sized by
// Content-Length, in chunks, or up to the end of the connection. It knows nothing of sockets, so that the
// same bytes always give the same answer however the network cut them.
class LectorRespuesta {
public:
    enum class Estado {
        falta,    // the answer is not complete yet
        completa, // a whole answer was read
        invalida, // what came is not an HTTP answer
        cortada,  // the connection closed before the answer was complete
    };

    // An answer's head longer than `cabezaMaxima` bytes is not an answer.
    explicit LectorRespuesta(qsizetype cabezaMaxima = 64 * 1024) : _cabezaMaxima(cabezaMaxima) {}

    // Adds what arrived. Bytes after a finished answer are only noted (see sobrante()).
    Estado agregar(QByteArrayView llegado);
    // The service closed the connection: an answer with neither a length nor chunks ends here, any other
    // that is not complete is cut.
    Estado cerrar();

    Estado estado() const { return _estado; }
    // The status line and headers of the final answer were read.
    bool cabezaLeida() const { return _cabezaLeida; }
    // Meaningful once complete.
    int codigo() const { return _codigo; }
    const QByteArray& tipo() const { return _tipo; }
    const QByteArray& ubicacion() const { return _ubicacion; }
    QByteArray& cuerpo() { return _cuerpo; }
    // The service keeps the connection open after this answer.
    bool seguir() const { return _seguir; }
    // Bytes came after the end of the answer: the connection is out of step.
    bool sobrante() const { return _sobrante; }

private:
    void _analizar(bool cerrada);
    bool _leerCabeza(QByteArrayView cabeza);
    void _nuevaCabeza();
    bool _leerTrozos();
    void _terminar(Estado e) {
        if (_estado == Estado::falta) _estado = e;
    }

    qsizetype _cabezaMaxima;
    Estado _estado = Estado::falta;
    QByteArray _entrada;
    bool _cabezaLeida = false;
    bool _troceado = false;
    bool _finTrozos = false;
    bool _seguir = true;
    bool _sobrante = false;
    qint64 _largo = -1;
    int _codigo = 0;
    QByteArray _tipo;
    QByteArray _ubicacion;
    QByteArray _cuerpo;
};

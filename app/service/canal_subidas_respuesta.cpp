#include "canal_subidas_respuesta.h"

#include <QList>
#include <utility>

LectorRespuesta::Estado LectorRespuesta::agregar(QByteArrayView llegado) {
    if (llegado.isEmpty()) return _estado;
    if (_estado != Estado::falta) {
        if (_estado == Estado::completa) _sobrante = true;
        return _estado;
    }
    _entrada.append(llegado);
    _analizar(false);
    return _estado;
}

LectorRespuesta::Estado LectorRespuesta::cerrar() {
    if (_estado == Estado::falta) _analizar(true);
    return _estado;
}

void LectorRespuesta::_analizar(bool cerrada) {
    for (;;) {
        if (!_cabezaLeida) {
            const qsizetype fin = _entrada.indexOf("\r\n\r\n");
            // The limit holds for the head however it came: the end of a head that is still missing
            // may begin in the last three bytes.
            if (fin > _cabezaMaxima || (fin < 0 && _entrada.size() - 3 > _cabezaMaxima))
                return _terminar(Estado::invalida);
            if (fin < 0) {
                if (cerrada) _terminar(Estado::cortada);
                return;
            }
            if (!_leerCabeza(_entrada.left(fin))) return _terminar(Estado::invalida);
            _entrada.remove(0, fin + 4);
            // An interim answer (100 Continue) is followed by the real one.
            if (_codigo >= 100 && _codigo < 200) {
                _nuevaCabeza();
                continue;
            }
            _cabezaLeida = true;
        }
        if (_troceado) {
            if (_leerTrozos()) return _terminar(Estado::completa);
            if (cerrada) _terminar(Estado::cortada);
            return;
        }
        if (_largo >= 0) {
            if (_entrada.size() < _largo) {
                if (cerrada) _terminar(Estado::cortada);
                return;
            }
            _cuerpo = _entrada.left(_largo);
            _sobrante = _entrada.size() > _largo;
            _entrada.clear();
            return _terminar(Estado::completa);
        }
        // Neither a length nor chunks: the answer ends with the connection.
        if (cerrada) {
            _cuerpo = std::exchange(_entrada, {});
            _seguir = false;
            return _terminar(Estado::completa);
        }
        return;
    }
}

bool LectorRespuesta::_leerCabeza(QByteArrayView cabeza) {
    const QList<QByteArray> lineas = cabeza.toByteArray().split('\n');
    const QByteArray primera = lineas.value(0).trimmed();
    const QList<QByteArray> partes = primera.split(' ');
    if (partes.size() < 2 || !partes[0].startsWith("HTTP/1.")) return false;
    bool ok = false;
    _codigo = partes[1].toInt(&ok);
    if (!ok || _codigo < 100 || _codigo > 999) return false;
    _seguir = partes[0] != "HTTP/1.0";
    for (qsizetype k = 1; k < lineas.size(); ++k) {
        const QByteArray linea = lineas[k].trimmed();
        const qsizetype dos = linea.indexOf(':');
        if (dos <= 0) continue;
        const QByteArray nombre = linea.left(dos).trimmed().toLower();
        const QByteArray valor = linea.mid(dos + 1).trimmed();
        if (nombre == "content-length") {
            _largo = valor.toLongLong(&ok);
            if (!ok || _largo < 0) return false;
        } else if (nombre == "transfer-encoding") {
            _troceado = valor.toLower().contains("chunked");
        } else if (nombre == "connection") {
            const QByteArray v = valor.toLower();
            if (v.contains("close")) _seguir = false;
            if (v.contains("keep-alive")) _seguir = true;
        } else if (nombre == "content-type") {
            _tipo = valor;
        } else if (nombre == "location") {
            _ubicacion = valor;
        }
    }
    if (_troceado) _largo = -1;
    // These never have a body, whatever their headers say.
    if (_codigo == 204 || _codigo == 304) {
        _troceado = false;
        _largo = 0;
    }
    return true;
}

void LectorRespuesta::_nuevaCabeza() {
    _codigo = 0;
    _tipo.clear();
    _ubicacion.clear();
    _largo = -1;
    _troceado = false;
}

// Chunked transfer coding; true once the last chunk and the trailer are in.
bool LectorRespuesta::_leerTrozos() {
    for (;;) {
        if (_finTrozos) {
            // Trailer lines up to an empty one.
            for (;;) {
                const qsizetype fin = _entrada.indexOf("\r\n");
                if (fin < 0) return false;
                const bool vacia = fin == 0;
                _entrada.remove(0, fin + 2);
                if (vacia) {
                    _sobrante = !_entrada.isEmpty();
                    return true;
                }
            }
        }
        const qsizetype fin = _entrada.indexOf("\r\n");
        if (fin < 0) return false;
        QByteArray linea = _entrada.left(fin);
        if (const qsizetype pc = linea.indexOf(';'); pc >= 0) linea.truncate(pc);
        bool ok = false;
        const qint64 largo = linea.trimmed().toLongLong(&ok, 16);
        if (!ok || largo < 0) {
            _terminar(Estado::invalida);
            return false;
        }
        if (largo == 0) {
            _entrada.remove(0, fin + 2);
            _finTrozos = true;
            continue;
        }
        // Compared without adding to the size the service gave, which may be as large as the type allows.
        const qsizetype datos = fin + 2;
        if (_entrada.size() - datos - 2 < largo) return false;
        // A chunk not followed by its line end was sized wrong: what follows cannot be trusted.
        if (QByteArrayView(_entrada).sliced(datos + largo, 2) != "\r\n") {
            _terminar(Estado::invalida);
            return false;
        }
        _cuerpo += QByteArrayView(_entrada).sliced(datos, largo);
        _entrada.remove(0, datos + largo + 2);
    }
}

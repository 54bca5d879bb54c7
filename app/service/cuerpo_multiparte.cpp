#include "cuerpo_multiparte.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Quotes, CR and LF cannot stand inside a quoted header parameter; they travel percent-encoded as
// browsers send them.
QByteArray parametro(const QString& valor) {
    QByteArray salida;
    // Going byte by byte is sound in UTF-8: multi-byte characters use only bytes from 0x80 up, so
    // none is mistaken for a quote or line end. A name like a"b becomes a%22b.
    for (char c : valor.toUtf8()) {
        if (c == '"') {
            salida += "%22";
        } else if (c == '\r') {
            salida += "%0D";
        } else if (c == '\n') {
            salida += "%0A";
        } else {
            salida += c;
        }
    }
    return salida;
}

} // namespace

CuerpoMultiparte::CuerpoMultiparte(const QList<QPair<QString, QString>>& campos, const QString& campoArchivo,
                                   const QString& nombreArchivo) {
    quint32 azar[6];
    QRandomGenerator::system()->fillRange(azar);
    // Six 32-bit words are 24 bytes, so 48 hex digits after the prefix: 54 characters, within the
    // 70 a boundary may have. The contents are not searched for it; its randomness is what keeps
    // the two from colliding.
    _limite = "zelvo-" + QByteArray(reinterpret_cast<const char*>(azar), sizeof azar).toHex();
    for (const auto& [nombre, valor] : campos) {
        _cabeza += "--" + _limite + "\r\nContent-Disposition: form-data; name=\"" + parametro(nombre) +
                   "\"\r\n\r\n" + valor.toUtf8() + "\r\n";
    }
    _cabeza += "--" + _limite + "\r\nContent-Disposition: form-data; name=\"" + parametro(campoArchivo) +
               "\"; filename=\"" + parametro(nombreArchivo) +
               "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    // The leading CRLF belongs to the delimiter, so the file part ends exactly at its last byte.
    _cola = "\r\n--" + _limite + "--\r\n";
}

CuerpoMultiparte::~CuerpoMultiparte() = default;

QString CuerpoMultiparte::noEsArchivoNormal() {
    return QStringLiteral("no es un archivo normal");
}

bool CuerpoMultiparte::desdeArchivo(const QString& ruta) {
    const QByteArray nativa = QFile::encodeName(ruta);
    const auto fallar = [this](const QString& motivo) {
        setErrorString(motivo);
        return false;
    };
    const auto fallarErrno = [&] { return fallar(QString::fromLocal8Bit(std::strerror(errno))); };
    // The kind before any open: reading a named pipe waits for a writer, a socket cannot be opened, and
    // opening a device may do something.
    struct stat datos {};
    if (::stat(nativa.constData(), &datos) != 0) return fallarErrno();
    if (!S_ISREG(datos.st_mode)) return fallar(noEsArchivoNormal());
    // Without waiting all the same, since the path may name something else by now; the open file then
    // gives its kind, length and time in one look.
    const int fd = ::open(nativa.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fallarErrno();
    if (::fstat(fd, &datos) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return fallarErrno();
    }
    const int banderas = ::fcntl(fd, F_GETFL);
    if (!S_ISREG(datos.st_mode) || banderas < 0 || ::fcntl(fd, F_SETFL, banderas & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return fallar(noEsArchivoNormal());
    }
    auto archivo = std::make_unique<QFile>();
    if (!archivo->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fallar(archivo->errorString());
    }
    _ruta = nativa;
    _largoArchivo = qint64(datos.st_size);
    _modificadoArchivo = {qint64(datos.st_mtim.tv_sec), qint64(datos.st_mtim.tv_nsec)};
    _archivo = std::move(archivo);
    _memoria.clear();
    return _abrir();
}

void CuerpoMultiparte::desdeMemoria(QByteArray datos) {
    _archivo.reset();
    _memoria = std::move(datos);
    _largoArchivo = _memoria.size();
    _abrir();
}

// Unbuffered, so the position Qt asks for is always the one readData works from.
bool CuerpoMultiparte::_abrir() {
    _pos = 0;
    return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 CuerpoMultiparte::size() const {
    return _cabeza.size() + _largoArchivo + _cola.size();
}

// The length was announced when the request started. Sending the file again (a resend after a
// dropped connection) is only right when it is still the file that was measured.
bool CuerpoMultiparte::_archivoIntacto() const {
    if (!_archivo) return true;
    struct stat ahora {};
    if (::stat(_ruta.constData(), &ahora) != 0) return false;
    return qint64(ahora.st_size) == _largoArchivo &&
           std::pair{qint64(ahora.st_mtim.tv_sec), qint64(ahora.st_mtim.tv_nsec)} == _modificadoArchivo;
}

bool CuerpoMultiparte::seek(qint64 pos) {
    if (pos < 0 || pos > size()) return false;
    // Only a move backwards sends bytes again, so going forward or staying put skips the check.
    if (pos < _pos && !_archivoIntacto()) {
        setErrorString(QStringLiteral("El archivo cambió mientras se subía."));
        return false;
    }
    if (!QIODevice::seek(pos)) return false;
    _pos = pos;
    return true;
}

qint64 CuerpoMultiparte::readData(char* data, qint64 maxSize) {
    qint64 leidos = 0;
    const qint64 finCabeza = _cabeza.size();
    const qint64 finArchivo = finCabeza + _largoArchivo;
    // One call may cross stretches: with a head of 200 bytes, 300 asked for at position 150 give
    // 50 from the head and 250 from the file.
    while (leidos < maxSize && _pos < size()) {
        const qint64 quiero = maxSize - leidos;
        qint64 n = 0;
        if (_pos < finCabeza) {
            n = std::min(quiero, finCabeza - _pos);
            std::memcpy(data + leidos, _cabeza.constData() + _pos, static_cast<size_t>(n));
        } else if (_pos < finArchivo) {
            const qint64 dentro = _pos - finCabeza;
            // Bounded by the measured length, so bytes appended to the file later are not sent.
            n = std::min(quiero, finArchivo - _pos);
            if (_archivo) {
                // In a straight read the file is already in place, and no seek is made.
                if (_archivo->pos() != dentro && !_archivo->seek(dentro)) {
                    setErrorString(_archivo->errorString());
                    return -1;
                }
                n = _archivo->read(data + leidos, n);
                // A file that shrank would leave the announced length unfilled.
                if (n <= 0) {
                    setErrorString(n < 0 ? _archivo->errorString()
                                         : QStringLiteral("El archivo cambió mientras se subía."));
                    return -1;
                }
            } else {
                std::memcpy(data + leidos, _memoria.constData() + dentro, static_cast<size_t>(n));
            }
        } else {
            const qint64 dentro = _pos - finArchivo;
            n = std::min(quiero, qint64(_cola.size()) - dentro);
            std::memcpy(data + leidos, _cola.constData() + dentro, static_cast<size_t>(n));
        }
        leidos += n;
        _pos += n;
    }
    return leidos;
}

#include "archivo_durable.h"

#include "sincronizador.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

[[noreturn]] void fallar(const QString& ruta, int error) {
    throw ErrorSincronizacion(
        QStringLiteral("No se pudo escribir %1 (%2)")
            .arg(QFileInfo(ruta).fileName(), QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace

void escribirDurable(const QString& ruta, const QString& temporal, const std::string& texto, bool duradero) {
    const QString carpeta = QFileInfo(ruta).absolutePath();
    if (!QDir().mkpath(carpeta)) fallar(carpeta, errno ? errno : EACCES);
    const QByteArray tmp = QFile::encodeName(temporal);
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fallar(ruta, errno);
    const char* datos = texto.data();
    size_t falta = texto.size();
    while (falta > 0) {
        const ssize_t n = ::write(fd, datos, falta);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            ::unlink(tmp.constData());
            fallar(ruta, error);
        }
        datos += n;
        falta -= size_t(n);
    }
    if (duradero && ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(tmp.constData());
        fallar(ruta, error);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tmp.constData());
        fallar(ruta, error);
    }
    if (::rename(tmp.constData(), QFile::encodeName(ruta).constData()) != 0) {
        const int error = errno;
        ::unlink(tmp.constData());
        fallar(ruta, error);
    }
    if (duradero) {
        // The rename itself reaches the disk with the folder's entry.
        const int dir = ::open(QFile::encodeName(carpeta).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
}

void anadirTextoJson(std::string& salida, const QString& texto) {
    const QByteArray utf8 = texto.toUtf8();
    anadirTextoJson(salida, std::string_view(utf8.constData(), size_t(utf8.size())));
}

void anadirTextoJson(std::string& salida, std::string_view utf8) {
    static const char* const kHex = "0123456789abcdef";
    salida += '"';
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            salida += "\\\"";
            break;
        case '\\':
            salida += "\\\\";
            break;
        case '\b':
            salida += "\\b";
            break;
        case '\f':
            salida += "\\f";
            break;
        case '\n':
            salida += "\\n";
            break;
        case '\r':
            salida += "\\r";
            break;
        case '\t':
            salida += "\\t";
            break;
        default:
            if (u < 0x20) {
                salida += "\\u00";
                salida += kHex[u >> 4];
                salida += kHex[u & 0xF];
            } else {
                salida += c;
            }
        }
    }
    salida += '"';
}

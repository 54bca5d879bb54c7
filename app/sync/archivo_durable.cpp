#include "archivo_durable.h"

#include "sincronizador.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

[[noreturn]] void fallar(const QString& ruta, int error) {
    throw ErrorSincronizacion(
        QStringLiteral("No se pudo escribir %1 (%2)")
            .arg(QFileInfo(ruta).fileName(), QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace

bool crearCarpetaPropia(const QString& ruta) {
    const QByteArray nativa = QFile::encodeName(ruta);
    if (::mkdir(nativa.constData(), 0700) == 0) return true;
    if (errno == ENOENT) {
        const QString padre = QFileInfo(ruta).absolutePath();
        if (padre == ruta || !QDir().mkpath(padre)) {
            if (!errno) errno = EACCES;
            return false;
        }
        if (::mkdir(nativa.constData(), 0700) == 0) return true;
    }
    if (errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(nativa.constData(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        if (::stat(nativa.constData(), &st) != 0) return false;
        if (S_ISDIR(st.st_mode)) return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    // Made before this client kept it private; a failure here (not its owner) leaves it usable.
    if ((st.st_mode & 07777) != 0700) ::chmod(nativa.constData(), 0700);
    return true;
}

int crearArchivoPropio(const QString& ruta, int banderas) {
    const QByteArray nativa = QFile::encodeName(ruta);
    // A leftover of an interrupted write, or something planted at the name: gone first, so that the
    // file made is new and its mode is the one given here.
    if (::unlink(nativa.constData()) != 0 && errno != ENOENT) return -1;
    const int fd =
        ::open(nativa.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | banderas, 0600);
    if (fd < 0) return -1;
    // The umask may take bits away, never add them; the owner must be able to write all the same.
    ::fchmod(fd, 0600);
    return fd;
}

std::optional<QByteArray> leerArchivoNormal(const QString& ruta) {
    const int fd = ::open(QFile::encodeName(ruta).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile archivo;
    if (!archivo.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes = archivo.readAll();
    if (archivo.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

void escribirDurable(const QString& ruta, const QString& temporal, const std::string& texto, bool duradero) {
    EscrituraDurable escritura(ruta, temporal, duradero);
    escritura.anadir(texto);
    escritura.terminar();
}

EscrituraDurable::EscrituraDurable(QString ruta, QString temporal, bool duradero)
    : _ruta(std::move(ruta)), _temporal(std::move(temporal)), _carpeta(QFileInfo(_ruta).absolutePath()),
      _duradero(duradero) {
    errno = 0;
    if (!crearCarpetaPropia(_carpeta)) fallar(_carpeta, errno ? errno : EACCES);
    _fd = crearArchivoPropio(_temporal);
    if (_fd < 0) fallar(_ruta, errno);
}

void EscrituraDurable::soltar() {
    // With kPieza at 1048576, a buffer of 524288 bytes or more is given room for 1179648 once.
    if (_texto.size() >= kPieza) {
        _escribir();
    } else if (_texto.size() >= kPieza / 2 && _texto.capacity() < kPieza + kPieza / 8) {
        // A large text: room for a piece and the entry that passes it, so that the buffer never doubles
        // to two pieces. Small files never get here.
        _texto.reserve(kPieza + kPieza / 8);
    }
}

EscrituraDurable::~EscrituraDurable() {
    if (_fd >= 0) {
        ::close(_fd);
        ::unlink(QFile::encodeName(_temporal).constData());
    }
}

// The error comes in as a value because close and unlink may overwrite errno. Setting _fd to -1
// keeps the destructor from closing the same number again.
void EscrituraDurable::_fallar(int error) {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
    ::unlink(QFile::encodeName(_temporal).constData());
    fallar(_ruta, error);
}

void EscrituraDurable::anadir(std::string_view parte) {
    if (_texto.size() + parte.size() < kPieza) {
        _texto += parte;
        return;
    }
    // What was buffered goes first to keep the order; the new part is then written without being
    // copied into the buffer. With 1000000 bytes waiting, a part of 48576 reaches the limit and
    // takes this path.
    _escribir();
    _escribir(parte);
}

void EscrituraDurable::_escribir() {
    _escribir(_texto);
    _texto.clear();
}

void EscrituraDurable::_escribir(std::string_view parte) {
    const char* datos = parte.data();
    size_t falta = parte.size();
    while (falta > 0) {
        // A write may accept fewer bytes than asked, so the loop moves on by n; a signal before
        // any byte was written just repeats the call.
        const ssize_t n = ::write(_fd, datos, falta);
        if (n < 0) {
            if (errno == EINTR) continue;
            _fallar(errno);
        }
        datos += n;
        falta -= size_t(n);
    }
}

void EscrituraDurable::terminar(const std::function<void(const QString& temporal)>& antes) {
    _escribir();
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (_duradero && ::fsync(_fd) != 0) _fallar(errno);
    const QByteArray tmp = QFile::encodeName(_temporal);
    // The descriptor is given up even when close fails, so from here on the destructor does
    // nothing and each failure removes the temporary file itself.
    if (::close(std::exchange(_fd, -1)) != 0) {
        const int error = errno;
        ::unlink(tmp.constData());
        fallar(_ruta, error);
    }
    if (antes) {
        try {
            antes(_temporal);
        } catch (...) {
            ::unlink(tmp.constData());
            throw;
        }
    }
    if (::rename(tmp.constData(), QFile::encodeName(_ruta).constData()) != 0) {
        const int error = errno;
        ::unlink(tmp.constData());
        fallar(_ruta, error);
    }
    if (_duradero) {
        // The rename itself reaches the disk with the folder's entry.
        const int dir = ::open(QFile::encodeName(_carpeta).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
        // Where char is signed, bytes from 0x80 up would be negative and pass the control test
        // below; as unsigned they are copied unchanged.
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
                // Byte 0x1b gives the digits 1 and b, after the two fixed zeros.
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

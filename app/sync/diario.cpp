#include "diario.h"

#include "archivo_durable.h"
#include "en_hilo.h"
#include "sincronizador.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fallar(const QString& ruta, int error) {
    throw ErrorSincronizacion(
        QStringLiteral("No se pudo escribir %1 (%2)")
            .arg(QFileInfo(ruta).fileName(), QString::fromLocal8Bit(std::strerror(error))));
}

void asegurarCarpeta(const QString& ruta) {
    const int dir = ::open(QFile::encodeName(QFileInfo(ruta).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is passed over silently, so only the file's own flush can
    // report a failure.
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

} // namespace

Descriptor::~Descriptor() {
    ::close(fd);
}

void anadirATodo(int fd, const std::string& texto, const QString& ruta) {
    const char* datos = texto.data();
    size_t falta = texto.size();
    while (falta > 0) {
        const ssize_t n = ::write(fd, datos, falta);
        if (n < 0) {
            if (errno == EINTR) continue;
            fallar(ruta, errno);
        }
        // A write may take only part: of 100 bytes with 60 written, the next round sends the last
        // 40.
        datos += n;
        falta -= size_t(n);
    }
}

void Diario::empezar(std::string identidad, const DiarioLeido& leido) {
    _fd.reset();
    _identidad = std::move(identidad);
    _existenteValido = leido.valido;
    _finValido = leido.finValido;
    _registros = leido.valido ? leido.registros : 0;
    _error = nullptr;
}

void Diario::_abrir() {
    const QByteArray ruta = QFile::encodeName(_ruta);
    if (_existenteValido) {
        // Never waits on a pipe put at its name; only the regular file that was read is appended to.
        const int fd = ::open(ruta.constData(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            auto abierto = std::make_shared<Descriptor>(fd);
            struct stat st {};
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
                if (::fcntl(fd, F_SETFL, O_APPEND) != 0) fallar(_ruta, errno);
                // Written before this client kept it private.
                if ((st.st_mode & 07777) != 0600) ::fchmod(fd, 0600);
                // A line torn by a crash would swallow the next record.
                if (::ftruncate(fd, off_t(_finValido)) != 0) fallar(_ruta, errno);
                _fd = std::move(abierto);
                return;
            }
        } else if (errno != ENOENT && errno != ENXIO && errno != ELOOP) {
            fallar(_ruta, errno);
        }
    }
    errno = 0;
    if (!crearCarpetaPropia(QFileInfo(_ruta).absolutePath())) fallar(_ruta, errno ? errno : EACCES);
    const int fd = crearArchivoPropio(_ruta, O_APPEND);
    if (fd < 0) fallar(_ruta, errno);
    auto abierto = std::make_shared<Descriptor>(fd);
    anadirATodo(fd, lineaCabecera(_identidad), _ruta);
    _fd = std::move(abierto);
    _existenteValido = true;
    _registros = 0;
    _carpetaSinAsegurar = true;
}

void Diario::anotar(const std::string& linea) {
    // Comes before the `_error` check: after a failure that preceded the fold, these records still
    // reach the next journal.
    if (_plegando) {
        _posteriores += linea;
        ++_nPosteriores;
    }
    if (_error) return;
    try {
        if (!_fd) _abrir();
        anadirATodo(_fd->fd, linea, _ruta);
        ++_registros;
    } catch (...) {
        _error = std::current_exception();
        _errorEnPliegue = _plegando;
        // The rest of a torn line must not join the next record.
        _fd.reset();
        _existenteValido = false;
    }
}

QCoro::Task<> Diario::asegurar() {
    if (_error) std::rethrow_exception(_error);
    if (!_fd) co_return;
    // This shared copy keeps the descriptor open while the thread flushes, even if a fold or a
    // failed append resets `_fd` meanwhile.
    auto fd = _fd;
    const bool carpeta = std::exchange(_carpetaSinAsegurar, false);
    const QString ruta = _ruta;
    auto vaciar = [fd, carpeta, ruta] {
        if (::fsync(fd->fd) != 0) fallar(ruta, errno);
        if (carpeta) asegurarCarpeta(ruta);
    };
    co_await enHilo(std::move(vaciar));
}

std::shared_ptr<Descriptor> Diario::empezarPliegue() {
    _plegando = true;
    _posteriores.clear();
    _nPosteriores = 0;
    _errorEnPliegue = false;
    return _error ? nullptr : _fd;
}

void Diario::cancelarPliegue() {
    _plegando = false;
    _posteriores.clear();
    _nPosteriores = 0;
}

void Diario::terminarPliegue(const std::string& identidad) {
    _plegando = false;
    _identidad = identidad;
    // A record that could not be appended during the fold is in neither file: the next fold takes it.
    if (_errorEnPliegue) {
        _posteriores.clear();
        return;
    }
    const QByteArray ruta = QFile::encodeName(_ruta);
    if (_nPosteriores == 0) {
        ::unlink(ruta.constData());
        _fd.reset();
        _existenteValido = false;
        _registros = 0;
        _error = nullptr;
        return;
    }
    // The records made meanwhile start the next journal. Until it replaces the old one, the old one
    // (which holds them too, and the fold mark) stays valid for the new index.
    const QString temporal = _ruta + QStringLiteral(".tmp");
    const QByteArray tmp = QFile::encodeName(temporal);
    const int fd = crearArchivoPropio(temporal, O_APPEND);
    if (fd < 0) return;
    auto nuevo = std::make_shared<Descriptor>(fd);
    try {
        anadirATodo(fd, lineaCabecera(identidad) + _posteriores, temporal);
    } catch (...) {
        ::unlink(tmp.constData());
        return;
    }
    if (::rename(tmp.constData(), ruta.constData()) != 0) {
        ::unlink(tmp.constData());
        return;
    }
    _fd = std::move(nuevo);
    _existenteValido = true;
    _registros = _nPosteriores;
    _error = nullptr;
    _carpetaSinAsegurar = true;
    _posteriores.clear();
}

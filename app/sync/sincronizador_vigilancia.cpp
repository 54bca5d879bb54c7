#include "en_hilo.h"
#include "sincronizador.h"
#include "vigilancia.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

#if defined(Q_OS_LINUX)
#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace {

#if defined(Q_OS_LINUX)
// IN_ONLYDIR makes the kernel refuse a path that is not a folder, which also covers one replaced
// by a file after it was listed.
constexpr uint32_t kMascara = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                              IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

struct Anadidas {
    QHash<int, QString> rutas;
    bool lleno = false;
};

// Adds a watch on the folder `ruta` alone. Links are not followed, except when `esRaiz`: the sync
// folder itself may well be a link to a folder on another disk.
bool anadirUna(int fd, const QString& ruta, bool esRaiz, Anadidas& salida, int& restantes) {
    if (salida.lleno) return false;
    // A negative `restantes` means no limit and is never counted down. With 2, the root and one
    // child get watches and the third folder sets `lleno`, which ends the rest of the walk.
    if (restantes == 0) {
        salida.lleno = true;
        return false;
    }
    const uint32_t mascara = esRaiz ? kMascara & ~uint32_t(IN_DONT_FOLLOW) : kMascara;
    const int wd = inotify_add_watch(fd, QFile::encodeName(ruta).constData(), mascara);
    if (wd < 0) {
        // Out of watches or of kernel memory, the next folder would fail as well, so the walk
        // stops. Another error, such as a folder just deleted, costs only that folder and what is
        // under it.
        if (errno == ENOSPC || errno == ENOMEM) salida.lleno = true;
        return false;
    }
    if (restantes > 0) --restantes;
    salida.rutas.insert(wd, ruta);
    return true;
}

// Adds a watch on `ruta` and on every folder under it that a pass would enter.
void anadirArbol(int fd, const QString& ruta, bool esRaiz, Anadidas& salida, int& restantes) {
    // The watch comes before the listing: a subfolder created in between then shows up as an
    // event, in the listing, or both. Listing first would leave a gap in which it is missed.
    if (!anadirUna(fd, ruta, esRaiz, salida, restantes)) return;
    DIR* dir = opendir(QFile::encodeName(ruta).constData());
    if (!dir) return;
    QStringList hijas;
    while (dirent* e = readdir(dir)) {
        // Some file systems do not tell the type. Those entries stay as candidates, and adding the
        // watch sorts out the ones that are not folders.
        if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
        const QString nombre = QFile::decodeName(e->d_name);
        if (nombre == QLatin1String(".") || nombre == QLatin1String("..")) continue;
        if (Sincronizador::ignorado(nombre)) continue;
        hijas.append(ruta + u'/' + nombre);
    }
    // Closed before going down, so a deep tree does not hold one open descriptor per level.
    closedir(dir);
    for (const QString& hija : hijas) {
        if (Sincronizador::regenerable(hija)) continue;
        anadirArbol(fd, hija, false, salida, restantes);
    }
}
#endif

} // namespace

Vigilancia::Vigilancia(QString carpeta, std::function<void()> alCambiar)
    : _carpeta(std::move(carpeta)), _alCambiar(std::move(alCambiar)) {}

Vigilancia::~Vigilancia() {
#if defined(Q_OS_LINUX)
    // The notifier goes first, since it must not outlive the descriptor it listens on. Closing
    // that descriptor releases its watches in the kernel.
    _aviso.reset();
    if (_fd >= 0) ::close(_fd);
#endif
}

QCoro::Task<bool> Vigilancia::empezar() {
#if defined(Q_OS_LINUX)
    _fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (_fd < 0) co_return false;
    const int fd = _fd;
    const QString raiz = _carpeta;
    const int limite = limitePruebas;
    auto trabajo = [fd, raiz, limite] {
        Anadidas salida;
        int restantes = limite;
        anadirArbol(fd, raiz, true, salida, restantes);
        return salida;
    };
    const Anadidas anadidas = co_await enHilo(std::move(trabajo));
    _lleno = _lleno || anadidas.lleno;
    for (auto it = anadidas.rutas.cbegin(); it != anadidas.rutas.cend(); ++it)
        _registrar(it.key(), it.value());
    if (_rutas.isEmpty()) {
        _porRuta.clear();
        ::close(_fd);
        _fd = -1;
        co_return false;
    }
    _aviso = std::make_unique<QSocketNotifier>(_fd, QSocketNotifier::Read);
    connect(_aviso.get(), &QSocketNotifier::activated, this, [this] { _leer(); });
    co_return true;
#else
    co_return false;
#endif
}

void Vigilancia::vigilarTambien(const QStringList& carpetas) {
#if defined(Q_OS_LINUX)
    if (_fd < 0) return;
    Anadidas salida;
    int restantes = limitePruebas < 0 ? -1 : std::max(0, limitePruebas - int(_rutas.size()));
    for (const QString& carpeta : carpetas) {
        if (_porRuta.count(carpeta)) continue;
        // The scan listed the folders under it too: one watch each is enough.
        anadirUna(_fd, carpeta, carpeta == _carpeta, salida, restantes);
        if (salida.lleno) break;
    }
    _lleno = _lleno || salida.lleno;
    for (auto it = salida.rutas.cbegin(); it != salida.rutas.cend(); ++it)
        _registrar(it.key(), it.value());
#else
    Q_UNUSED(carpetas)
#endif
}

void Vigilancia::_anadir(const QString& ruta) {
#if defined(Q_OS_LINUX)
    Anadidas salida;
    int restantes = limitePruebas < 0 ? -1 : std::max(0, limitePruebas - int(_rutas.size()));
    anadirArbol(_fd, ruta, ruta == _carpeta, salida, restantes);
    _lleno = _lleno || salida.lleno;
    for (auto it = salida.rutas.cbegin(); it != salida.rutas.cend(); ++it)
        _registrar(it.key(), it.value());
#else
    Q_UNUSED(ruta)
#endif
}

void Vigilancia::_quitarBajo(const QString& ruta) {
#if defined(Q_OS_LINUX)
    // The folder itself, then everything under it: "a/…" sorts after "a", "a-b" and "a.c" and before
    // "ab", so the range starts at "a/" and ends where the prefix does.
    if (const auto it = _porRuta.find(ruta); it != _porRuta.end()) {
        // A kernel watch follows the folder, not its name, so after a move it would go on
        // reporting under the old path. The IN_IGNORED this call causes finds the number already
        // gone in `_olvidar`.
        inotify_rm_watch(_fd, it->second);
        _rutas.remove(it->second);
        _porRuta.erase(it);
    }
    const QString prefijo = ruta + u'/';
    auto it = _porRuta.lower_bound(prefijo);
    while (it != _porRuta.end() && it->first.startsWith(prefijo)) {
        inotify_rm_watch(_fd, it->second);
        _rutas.remove(it->second);
        it = _porRuta.erase(it);
    }
#else
    Q_UNUSED(ruta)
#endif
}

// The kernel gives a folder one watch however it is reached: a watch that meets a new path forgets
// the old one.
void Vigilancia::_registrar(int wd, const QString& ruta) {
    if (const auto previa = _rutas.constFind(wd); previa != _rutas.cend() && *previa != ruta) {
        const auto it = _porRuta.find(*previa);
        if (it != _porRuta.end() && it->second == wd) _porRuta.erase(it);
    }
    // The path now belongs to another folder, for instance one deleted and created again: if it
    // had watch 3 and comes with 9, then 3 is dropped from the kernel and from `_rutas` before 9
    // takes its place.
    if (const auto otra = _porRuta.find(ruta); otra != _porRuta.end() && otra->second != wd) {
#if defined(Q_OS_LINUX)
        inotify_rm_watch(_fd, otra->second);
#endif
        _rutas.remove(otra->second);
    }
    _rutas.insert(wd, ruta);
    _porRuta[ruta] = wd;
}

void Vigilancia::_olvidar(int wd) {
    const auto it = _rutas.constFind(wd);
    if (it == _rutas.cend()) return;
    const auto porRuta = _porRuta.find(*it);
    // The path may already have a newer watch by the time the old one's notice arrives; that entry
    // must stay.
    if (porRuta != _porRuta.end() && porRuta->second == wd) _porRuta.erase(porRuta);
    _rutas.erase(it);
}

int Vigilancia::sinVigilar(const QStringList& carpetas) const {
    int n = 0;
    for (const QString& carpeta : carpetas)
        n += _porRuta.count(carpeta) == 0;
    return n;
}

QStringList Vigilancia::rutas() const {
    QStringList salida;
    salida.reserve(qsizetype(_porRuta.size()));
    for (const auto& [ruta, wd] : _porRuta)
        salida.append(ruta);
    return salida;
}

// The kernel names a file opened without a name (O_TMPFILE, as QSaveFile writes) "#<inode>" in its
// events; it is named by a later event of its own, and no entry of that name is there.
bool Vigilancia::_sinNombre(int wd, const QString& nombre) const {
    if (nombre.size() < 2 || nombre.front() != u'#') return false;
    for (qsizetype i = 1; i < nombre.size(); ++i)
        if (!nombre[i].isDigit()) return false;
    const auto padre = _rutas.constFind(wd);
    return padre != _rutas.cend() && !QFileInfo::exists(*padre + u'/' + nombre);
}

void Vigilancia::_leer() {
#if defined(Q_OS_LINUX)
    alignas(inotify_event) char bufer[16 * 1024];
    bool hubo = false;
    for (;;) {
        const ssize_t n = ::read(_fd, bufer, sizeof bufer);
        if (n <= 0) break;
        for (ssize_t k = 0; k < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(bufer + k);
            k += ssize_t(sizeof(inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                hubo = true;
                _anadir(_carpeta);
                continue;
            }
            if (ev->mask & IN_IGNORED) {
                hubo = true;
                _olvidar(ev->wd);
                continue;
            }
            // A name no pass would look at (the client's own .directory and index, temporary files) is
            // no change: switching on, which writes them, would otherwise start a second pass.
            const QString nombre = ev->len > 0 ? QFile::decodeName(ev->name) : QString();
            if (ev->len > 0 && (Sincronizador::ignorado(nombre) || _sinNombre(ev->wd, nombre))) continue;
            hubo = true;
            if (!(ev->mask & IN_ISDIR) || ev->len == 0) continue;
            const auto padre = _rutas.constFind(ev->wd);
            if (padre == _rutas.cend()) continue;
            const QString ruta = *padre + u'/' + nombre;
            if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
                if (!Sincronizador::ignorado(nombre) && !Sincronizador::regenerable(ruta)) _anadir(ruta);
            } else if (ev->mask & IN_MOVED_FROM) {
                _quitarBajo(ruta);
            }
        }
    }
    if (hubo && _alCambiar) _alCambiar();
#endif
}

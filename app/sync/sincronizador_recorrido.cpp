/*
 * Walks a folder tree through open directory descriptors and hands its regular files to a
 * callback, leaving out ignored names and folders that tools can rebuild. One recursive template
 * does the walking; listing, candidate gathering and measuring differ in the callback they pass,
 * and a false from it ends the whole walk. The skip rules exist twice, on descriptors for the walk
 * and on paths for other callers, so a change to one form has to be made in the other too.
 */
#include "en_hilo.h"
#include "sincronizador.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Holds its own copy of the name, because the dirent that readdir returns may be overwritten by
// the next call.
struct Entrada {
    std::string nombre;
    unsigned char tipo;
};

bool existeEn(int dirfd, const char* nombre) {
    struct stat st;
    return fstatat(dirfd, nombre, &st, 0) == 0;
}

// The marker of a virtual environment is a file: a folder of that name says nothing about its parent.
bool hayMarcaPython(int dirfd) {
    struct stat st;
    return fstatat(dirfd, "pyvenv.cfg", &st, 0) == 0 && S_ISREG(st.st_mode);
}

QString ultimaParte(const QString& ruta) {
    const qsizetype corte = ultimoSeparador(ruta);
    return corte < 0 ? ruta : ruta.mid(corte + 1);
}

// `Sincronizador::ignorado` for one listed name, without building a text for the common ASCII case.
bool ignoradoRapido(const std::string& nombre) {
    if (nombre.empty()) return false;
    if (nombre[0] == '.') return true;
    bool ascii = true;
    for (const char c : nombre)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    // Lower-casing beyond ASCII needs decoded text, so such names take the slower path.
    if (!ascii) return Sincronizador::ignorado(QFile::decodeName(nombre.c_str()));
    std::string bajo = nombre;
    for (char& c : bajo)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    const auto termina = [&](std::string_view fin) { return bajo.ends_with(fin); };
    return bajo == "icon\r" || bajo.starts_with("~$") || termina(".tmp") || termina(".part") ||
           termina(".crdownload") || bajo == "thumbs.db" || bajo == "desktop.ini";
}

// The folder rules of the scan, on an open folder and the folder that holds it.
bool regenerableFd(const QString& nombre, int padre, int carpeta) {
    if (nombre == QLatin1String("node_modules") || nombre == QLatin1String("__pycache__")) return true;
    if (hayMarcaPython(carpeta)) return true;
    // The markers for vendor lie beside it, in `padre`, while pyvenv.cfg lies inside the folder
    // itself. Without a marker, vendor is walked like an ordinary folder.
    if (nombre == QLatin1String("vendor"))
        for (const char* marca : {"composer.json", "go.mod", "Gemfile"})
            if (existeEn(padre, marca)) return true;
    return false;
}

struct SinCarpetas {
    void operator()(const std::string&) const {}
};

// Walks the folder open at `fd` (which it closes), whose path is `ruta`. `alArchivo(fdCarpeta, nombre,
// ruta)` returns false to stop; then so does this. `alEntrar(ruta)` hears of every folder walked.
template <typename F, typename C = SinCarpetas>
bool recorrerFd(int fd, const std::string& ruta, F& alArchivo, const C& alEntrar = {}) {
    // On success the stream owns `fd` and closedir releases it. On failure `fd` is still ours to
    // close, and true lets the walk go on with the sibling folders.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return true;
    }
    alEntrar(ruta);
    // The whole listing first, then its entries.
    std::vector<Entrada> lista;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
            continue;
        lista.push_back({e->d_name, e->d_type});
    }
    // Borrowed from `dir`: valid only until closedir, so a callback must not keep or close it.
    const int propio = dirfd(dir);
    const std::string base = ruta.ends_with('/') ? ruta : ruta + '/';
    bool seguir = true;
    for (const Entrada& e : lista) {
        if (ignoradoRapido(e.nombre)) continue;
        unsigned char tipo = e.tipo;
        // Some file systems don't report a type in the listing. Whatever is neither file nor
        // folder becomes DT_LNK here, which no branch below handles, so it is skipped.
        if (tipo == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(propio, e.nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            tipo = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
        }
        if (tipo == DT_REG) {
            if (!alArchivo(propio, e.nombre, base + e.nombre)) {
                seguir = false;
                break;
            }
        } else if (tipo == DT_DIR) {
            // Opening relative to the parent's descriptor keeps the walk in this tree even if a
            // folder above is renamed meanwhile. O_NOFOLLOW makes the open fail if the entry was
            // replaced by a link after the listing.
            const int hijo =
                openat(propio, e.nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (hijo < 0) continue; // unreadable or gone: nothing from it
            if (regenerableFd(QFile::decodeName(e.nombre.c_str()), propio, hijo)) {
                ::close(hijo);
                continue;
            }
            // The call takes over `hijo` and closes it. A stop leaves by break, not return, so
            // each level still reaches its closedir.
            if (!recorrerFd(hijo, base + e.nombre, alArchivo, alEntrar)) {
                seguir = false;
                break;
            }
        }
    }
    closedir(dir);
    return seguir;
}

// The folder itself is opened through a link if it is one; below it no link is followed.
template <typename F, typename C = SinCarpetas>
void recorrerRuta(const QString& carpeta, F& alArchivo, const C& alEntrar = {}) {
    const QByteArray ruta = QFile::encodeName(carpeta);
    const int fd = ::open(ruta.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    recorrerFd(fd, ruta.toStdString(), alArchivo, alEntrar);
}

// Drops what is below a microsecond: 12 s and 345678999 ns give 12345678.
qint64 microsegundos(const struct stat& st) {
    return qint64(st.st_mtim.tv_sec) * 1'000'000 + st.st_mtim.tv_nsec / 1000;
}

} // namespace

bool Sincronizador::ignorado(const QString& nombre) {
    bool inicio = true;
    for (const QChar c : nombre) {
        // `inicio` is true at the start and after each separator, so a dot at the head of any
        // component counts: "docs/.git/config" is ignored, "a.b/c" is not. The rules below look at
        // the last component alone.
        if (inicio && c == u'.') return true;
        inicio = esSeparador(c);
    }
    const QString bajo = ultimaParte(nombre).toLower();
    if (bajo == QLatin1String("icon\r")) return true;
    if (bajo.startsWith(QLatin1String("~$"))) return true;
    for (const char* fin : {".tmp", ".part", ".crdownload"})
        if (bajo.endsWith(QLatin1String(fin))) return true;
    return bajo == QLatin1String("thumbs.db") || bajo == QLatin1String("desktop.ini");
}

bool Sincronizador::regenerable(const QString& carpeta) {
    const QString nombre = ultimaParte(carpeta);
    if (nombre == QLatin1String("node_modules") || nombre == QLatin1String("__pycache__")) return true;
    if (QFileInfo(carpeta + QStringLiteral("/pyvenv.cfg")).isFile()) return true;
    if (nombre == QLatin1String("vendor")) {
        // Keeps the final separator: "/p/vendor" leaves "/p/", ready for the marker's name.
        const QString padre = carpeta.left(carpeta.size() - nombre.size());
        for (const char* marca : {"composer.json", "go.mod", "Gemfile"})
            if (QFileInfo::exists(padre + QLatin1String(marca))) return true;
    }
    return false;
}

void Sincronizador::recorrer(const QString& carpeta, const std::function<bool(const QString&)>& alArchivo) {
    auto adaptador = [&](int, const std::string&, const std::string& ruta) {
        return alArchivo(QFile::decodeName(ruta.c_str()));
    };
    recorrerRuta(carpeta, adaptador);
}

std::shared_ptr<std::vector<Candidato>> Sincronizador::explorar(const QString& carpeta,
                                                                QStringList* carpetas) {
    auto lista = std::make_shared<std::vector<Candidato>>();
    auto& salida = *lista;
    // Counted in encoded bytes, since the walk builds its paths as bytes. "/datos" gives 6 + 1 =
    // 7, which cuts "/datos/a/b.txt" to "a/b.txt"; a folder already ending in a slash adds
    // nothing.
    const qsizetype prefijo = QFile::encodeName(carpeta).size() + (carpeta.endsWith(u'/') ? 0 : 1);
    auto alArchivo = [&](int dirfd, const std::string& nombre, const std::string& ruta) {
        Candidato c;
        c.relativa = QFile::decodeName(ruta.c_str() + prefijo);
        struct stat st;
        // If the file vanished or changed kind since the listing, the candidate is still added,
        // without size, time or the `regular` mark.
        if (fstatat(dirfd, nombre.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) {
            c.regular = true;
            c.tam = st.st_size;
            c.modUs = microsegundos(st);
        }
        salida.push_back(std::move(c));
        return true;
    };
    if (carpetas) {
        // A folder is appended before those under it, so the root comes first.
        auto alEntrar = [carpetas](const std::string& ruta) {
            carpetas->append(QFile::decodeName(ruta.c_str()));
        };
        recorrerRuta(carpeta, alArchivo, alEntrar);
    } else {
        recorrerRuta(carpeta, alArchivo);
    }
    return lista;
}

QCoro::Task<Medida> Sincronizador::medir(QString ruta) {
    auto trabajo = [ruta] {
        Medida m;
        auto alArchivo = [&](int dirfd, const std::string& nombre, const std::string&) {
            struct stat st;
            if (fstatat(dirfd, nombre.c_str(), &st, 0) == 0) m.bytes += st.st_size;
            ++m.archivos;
            // Stops at the 20000th file, so a count of 20000 means at least that many, and `bytes`
            // covers just the files counted. One whose stat fails counts but adds no bytes.
            return m.archivos < 20000;
        };
        recorrerRuta(ruta, alArchivo);
        return m;
    };
    co_return co_await enHilo(std::move(trabajo));
}

// The files screen's uploads: picked files, dropped files and folders, the running upload with its
// progress and cancel, and new folders.
#include "../../platform/escritorio.h"
#include "../../platform/plataforma.h"
#include "../../platform/tiempos.h"
#include "../../service/api.h"
#include "../../sync/en_hilo.h"
#include "../../sync/sincronizador.h"
#include "../comun/dialogos.h"
#include "archivos_estado.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimer>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Above either, a dropped folder is only sent after the person agrees.
constexpr qint64 kArchivosSinPreguntar = 300;
// The first factor is cast so the product is computed in 64 bits: 2147483648 is one more than a
// 32-bit int can hold. Both limits are inclusive, so 300 files go up unasked and 301 ask.
constexpr qint64 kBytesSinPreguntar = qint64(2) * 1024 * 1024 * 1024;

// Progress reaches the view at most this often; every file's start and end shows at once.
constexpr qint64 kMsEntreProgresos = 100;

// Shown when something is dropped at the root of the shared scope, the one place where
// puedeEscribir() is false.
const QString kDesdeCompartidos = QStringLiteral("Para subir aquí, entre primero a una carpeta compartida.");

// Why one file did not go up, as its message says it.
QString motivoDe(const std::exception_ptr& fallo) {
    // An exception_ptr cannot be inspected directly, so it is rethrown and the catch clauses pick
    // the text. The pointer must not be null.
    try {
        std::rethrow_exception(fallo);
    } catch (const ApiError& e) {
        return e.mensaje;
    } catch (const ErrorArchivo&) {
        return QStringLiteral("no se pudo leer");
    } catch (...) {
        return QStringLiteral("error de conexión");
    }
}

// Tells the person's own cancel apart from a failure, so the upload loop can end without counting
// or reporting an error.
bool esCancelacion(const std::exception_ptr& fallo) {
    try {
        std::rethrow_exception(fallo);
    } catch (const SubidaCancelada&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Neither the service's answer nor the local file: the connection failed.
bool esDeConexion(const std::exception_ptr& fallo) {
    try {
        std::rethrow_exception(fallo);
    } catch (const ApiError&) {
        return false;
    } catch (const ErrorArchivo&) {
        return false;
    } catch (const SubidaCancelada&) {
        return false;
    } catch (...) {
        return true;
    }
}

// Only an ApiError can carry the expired mark; a read or connection failure gives false and the
// upload goes on with the next file.
bool esExpirada(const std::exception_ptr& fallo) {
    try {
        std::rethrow_exception(fallo);
    } catch (const ApiError& e) {
        return e.expirada;
    } catch (...) {
        return false;
    }
}

// A free coroutine with parameters by value: its frame keeps its own copies, so it does not depend
// on the captures of the lambda that starts it.
QCoro::Task<> crearCarpetaEn(Api* api, DestinoSubida destino, QString nombre) {
    co_await api->crearCarpeta(destino.carpetaId, nombre, destino.ambito);
}

// Minutes are rounded up below an hour and cut down above it: 61 s gives "2 min", 3599 s gives "60
// min" and 3661 s gives "1 h 1 min".
QString duracion(qint64 segundos) {
    if (segundos < 60) return QStringLiteral("%1 s").arg(segundos);
    if (segundos < 3600) return QStringLiteral("%1 min").arg((segundos + 59) / 60);
    return QStringLiteral("%1 h %2 min").arg(segundos / 3600).arg((segundos % 3600) / 60);
}

const QString kNoNormal = QStringLiteral("no es un archivo normal");
const QString kIlegible = QStringLiteral("no se pudo leer");

// What a picked or dropped path is, as lstat tells it: nothing is opened to find out, and it runs off the
// event loop, where a path on a dead network mount may hold it for good.
struct Clase {
    enum { archivo, carpeta, otra, ausente } tipo = ausente;
    qint64 tam = 0;
};

Clase claseDe(const QString& ruta) {
    const QByteArray c = QFile::encodeName(ruta);
    struct stat st;
    if (::lstat(c.constData(), &st) != 0) return {};
    // A link the person picked or dropped stands for what it names.
    if (S_ISLNK(st.st_mode) && ::stat(c.constData(), &st) != 0) return {};
    if (S_ISREG(st.st_mode)) return {Clase::archivo, qint64(st.st_size)};
    if (S_ISDIR(st.st_mode)) return {Clase::carpeta, 0};
    return {Clase::otra, 0};
}

QList<Clase> clasesDe(const QStringList& rutas) {
    QList<Clase> clases;
    clases.reserve(rutas.size());
    for (const QString& ruta : rutas)
        clases.append(claseDe(ruta));
    return clases;
}

// One entry found in a dropped tree: a file to send, or one refused with its reason.
struct Hallado {
    QString relativa;
    qint64 tam = 0;
    QString rechazo;
};

// A dropped folder as the walk found it, off the event loop.
struct Arbol {
    bool leida = false;
    QStringList carpetas; // the folder itself first, each before its sub-folders
    std::vector<Hallado> archivos;
    qint64 subibles = 0; // files to send, and their bytes
    qint64 bytes = 0;
    Omitidos omitidos;
};

bool esPuntoOPadre(const char* n) {
    return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

// The kind of an entry of an open folder, without following a link; DT_UNKNOWN when it is gone.
unsigned char tipoDe(int dirfd, const char* nombre, unsigned char dado) {
    if (dado != DT_UNKNOWN) return dado;
    struct stat st;
    if (fstatat(dirfd, nombre, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    if (S_ISREG(st.st_mode)) return DT_REG;
    if (S_ISDIR(st.st_mode)) return DT_DIR;
    if (S_ISLNK(st.st_mode)) return DT_LNK;
    return DT_FIFO; // any other kind: what matters is that it is not a file
}

// Every entry under a folder left out, folders aside, for the count of what stays behind. Links are not
// followed.
qint64 contarDentro(int fd) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    qint64 n = 0;
    std::vector<std::string> hijas;
    while (dirent* e = readdir(dir)) {
        if (esPuntoOPadre(e->d_name)) continue;
        if (tipoDe(dirfd(dir), e->d_name, e->d_type) == DT_DIR) {
            hijas.emplace_back(e->d_name);
        } else {
            ++n;
        }
    }
    for (const std::string& hija : hijas) {
        const int h = openat(dirfd(dir), hija.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (h >= 0) n += contarDentro(h);
    }
    closedir(dir);
    return n;
}

// The sync folder's walk and rules, keeping count of what they leave out and telling what is neither a
// file nor a folder, or cannot be read, rather than skipping it. Closes `fd`.
void recorrerSoltada(int fd, const QString& ruta, const QString& relativa, Arbol& a) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    a.carpetas << ruta;
    struct Entrada {
        std::string nombre;
        unsigned char tipo;
    };
    // The whole listing first, then its entries.
    std::vector<Entrada> lista;
    while (dirent* e = readdir(dir)) {
        if (esPuntoOPadre(e->d_name)) continue;
        lista.push_back({e->d_name, e->d_type});
    }
    const int propio = dirfd(dir);
    for (const Entrada& e : lista) {
        const QString nombre = QFile::decodeName(e.nombre.c_str());
        const QString rel = relativa.isEmpty() ? nombre : relativa + u'/' + nombre;
        const unsigned char tipo = tipoDe(propio, e.nombre.c_str(), e.tipo);
        if (tipo == DT_UNKNOWN) continue; // gone since the listing
        if (Sincronizador::ignorado(nombre)) {
            qint64 cuantos = 1;
            if (tipo == DT_DIR) {
                const int h =
                    openat(propio, e.nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                cuantos = h >= 0 ? contarDentro(h) : 0;
            }
            const bool oculto = nombre.startsWith(u'.') || nombre.contains(QLatin1String("\\."));
            (oculto ? a.omitidos.ocultos : a.omitidos.temporales) += cuantos;
            continue;
        }
        if (tipo == DT_REG) {
            struct stat st;
            if (fstatat(propio, e.nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!S_ISREG(st.st_mode)) {
                a.archivos.push_back({rel, 0, kNoNormal});
                continue;
            }
            a.archivos.push_back({rel, qint64(st.st_size), {}});
            ++a.subibles;
            a.bytes += st.st_size;
        } else if (tipo == DT_DIR) {
            const int h = openat(propio, e.nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (h < 0) {
                a.archivos.push_back({rel, 0, kIlegible});
                continue;
            }
            const QString hija = ruta + u'/' + nombre;
            if (Sincronizador::regenerable(hija)) {
                a.omitidos.regenerables += contarDentro(h);
                if (!a.omitidos.carpetas.contains(nombre)) a.omitidos.carpetas << nombre;
                continue;
            }
            recorrerSoltada(h, hija, rel, a);
        } else if (tipo == DT_LNK) {
            ++a.omitidos.enlaces;
        } else {
            a.archivos.push_back({rel, 0, kNoNormal});
        }
    }
    closedir(dir);
}

// The dropped folder itself is opened through a link if it is one; below it no link is followed.
Arbol arbolDe(const QString& ruta) {
    Arbol a;
    const int fd =
        ::open(QFile::encodeName(ruta).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return a;
    recorrerSoltada(fd, ruta, QString(), a);
    a.leida = !a.carpetas.isEmpty();
    return a;
}

// Cancels the request under way. One whose body has all gone out may already be stored: its answer is
// awaited a while, and only then is the request dropped and the file told as perhaps uploaded.
void detenerEnvio(const std::shared_ptr<Subida>& s) {
    EnvioSubida* envio = s->envio;
    if (!envio) return;
    if (!s->cuerpoEnviado) {
        envio->cancelar();
        return;
    }
    auto* espera = new QTimer(envio);
    espera->setSingleShot(true);
    QObject::connect(espera, &QTimer::timeout, envio, [s, envio] {
        s->sinRespuesta = true;
        envio->cancelar();
    });
    espera->start(Tiempos::i().respuestaTrasCancelar);
}

} // namespace

// ---- Subidas ----

Subidas& Subidas::i() {
    // Created on first use and never deleted, so it stays valid for whatever still refers to it
    // while the program shuts down.
    static Subidas* unica = new Subidas;
    return *unica;
}

// Counts running uploads, so the signal marks only the step from none to one; a second upload
// starting meanwhile stays silent.
void Subidas::empezar() {
    if (_corriendo++ == 0) emit enCursoCambiado(true);
}

void Subidas::terminar() {
    // An unmatched call is ignored; otherwise the count would go negative and the next empezar()
    // would not announce itself.
    if (_corriendo == 0) return;
    if (--_corriendo == 0) emit enCursoCambiado(false);
}

// Last part of a path, ignoring trailing separators: "/a/fotos/" gives "fotos", a bare name comes
// back whole and "/" gives an empty text. The backslash counts as a separator only on Windows,
// since elsewhere it may be part of a name.
QString nombreDeRuta(const QString& ruta) {
    QString limpia = ruta;
#ifdef Q_OS_WIN
    const auto separador = [](QChar c) { return c == u'/' || c == u'\\'; };
#else
    const auto separador = [](QChar c) { return c == u'/'; };
#endif
    while (limpia.size() > 1 && separador(limpia.back()))
        limpia.chop(1);
    for (qsizetype k = limpia.size() - 1; k >= 0; --k)
        if (separador(limpia[k])) return limpia.mid(k + 1);
    return limpia;
}

// ---- Omitidos ----

void Omitidos::sumar(const Omitidos& otros) {
    ocultos += otros.ocultos;
    temporales += otros.temporales;
    regenerables += otros.regenerables;
    enlaces += otros.enlaces;
    for (const QString& c : otros.carpetas)
        if (!carpetas.contains(c)) carpetas << c;
}

QString Omitidos::detalle() const {
    QStringList partes;
    if (ocultos > 0) partes << QStringLiteral("%1 oculto(s)").arg(ocultos);
    if (temporales > 0) partes << QStringLiteral("%1 temporal(es) o de sistema").arg(temporales);
    if (regenerables > 0) {
        // In a fixed order: the walk meets them in the order of each listing.
        QStringList ordenadas = carpetas;
        ordenadas.sort();
        QStringList nombres;
        for (const QString& c : std::as_const(ordenadas))
            nombres << QStringLiteral("«%1»").arg(c);
        partes << QStringLiteral("%1 de carpeta(s) regenerable(s) (%2)")
                      .arg(regenerables)
                      .arg(nombres.join(", "));
    }
    if (enlaces > 0) partes << QStringLiteral("%1 enlace(s)").arg(enlaces);
    if (partes.size() < 2) return partes.join(QString());
    const QString ultima = partes.takeLast();
    return partes.join(QStringLiteral(", ")) + QStringLiteral(" y ") + ultima;
}

// ---- ProgresoSubida ----

void ProgresoSubida::poner(qint64 enviados, qint64 total, qint64 ms, bool cancelando) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    enviados = std::clamp<qint64>(enviados, 0, std::max<qint64>(total, 0));
    _fraccion = total > 0 ? double(enviados) / double(total) : 0.0;
    // Rounded down, so 999 of 1000 bytes reads "99 %" and not 100.
    _detalle = QStringLiteral("%1 %").arg(int(std::floor(_fraccion * 100)));
    // Speed waits until enough time has passed to mean something, and needs at least one byte sent
    // because it divides the rest. With 4000000 of 10000000 bytes sent in 2000 ms, the speed is
    // 2000000 per second and 3 s are left.
    if (ms >= msVelocidad && enviados > 0) {
        const double porSegundo = double(enviados) * 1000.0 / double(ms);
        const qint64 quedan = qint64(std::ceil(double(total - enviados) / porSegundo));
        _detalle += QStringLiteral(" · %1/s · quedan %2").arg(peso(qint64(porSegundo)), duracion(quedan));
    }
    _cancelando = cancelando;
    emit cambiado();
}

void ProgresoSubida::vaciar() {
    _fraccion = 0;
    _detalle.clear();
    _cancelando = false;
    emit cambiado();
}

// ---- ArchivosEstado: uploads ----

QString ArchivosEstado::destinoSoltar() const {
    return _ruta.isEmpty() ? tituloAmbito() : _ruta.last().nombre;
}

DestinoSubida ArchivosEstado::_destino() const {
    // A snapshot of folder and scope. Callers take it before their first co_await, so browsing
    // elsewhere meanwhile does not redirect what was asked for.
    return {carpetaId(), _ambito};
}

void ArchivosEstado::arrastre(bool encima) {
    if (encima == _arrastrando) return;
    _arrastrando = encima;
    emit cambiado();
}

void ArchivosEstado::soltar(const QStringList& rutas) {
    // Cleared before any early return, so the drop highlight goes away even when the drop is
    // refused.
    arrastre(false);
    if (!puedeEscribir()) {
        _aviso(kDesdeCompartidos, true);
        return;
    }
    QStringList validas;
    for (const QString& ruta : rutas)
        if (!ruta.isEmpty()) validas << ruta;
    if (validas.isEmpty()) return;
    _subirRutas(std::move(validas));
}

void ArchivosEstado::cancelarSubida() {
    if (!_subida || _subida->cancelada) return;
    _subida->cancelada = true;
    _progresoDe(_enCursoSubida, true);
    // Aborted on the next turn: the request's end resumes the upload, which must not run inside the
    // caller.
    if (_subida->envio)
        QMetaObject::invokeMethod(
            _subida->envio.data(), [s = _subida] { detenerEnvio(s); }, Qt::QueuedConnection);
}

QCoro::Task<> ArchivosEstado::_subir() {
    QPointer<ArchivosEstado> yo(this);
    SelectorArchivos* selector = Plataforma::i().selector;
    if (!selector || !puedeEscribir()) co_return;
    // Where the person was when they asked to upload, whatever they browse while picking.
    const DestinoSubida destino = _destino();
    // Named: GCC 12 destroys a temporary inside a co_await expression twice.
    const QString titulo = QStringLiteral("Seleccione archivos para subir");
    const QStringList rutas = co_await selector->elegirArchivos(titulo);
    if (!yo || rutas.isEmpty()) co_return;
    auto clasificar = [rutas] { return clasesDe(rutas); };
    const QList<Clase> clases = co_await enHilo(std::move(clasificar));
    if (!yo) co_return;
    QList<Subida::Archivo> archivos;
    for (qsizetype k = 0; k < rutas.size(); ++k) {
        Subida::Archivo a;
        a.nombre = QFileInfo(rutas[k]).fileName();
        a.ruta = rutas[k];
        a.tam = clases[k].tam;
        a.destino = destino;
        a.porRuta = false;
        if (clases[k].tipo == Clase::ausente) a.rechazo = kIlegible;
        if (clases[k].tipo == Clase::carpeta || clases[k].tipo == Clase::otra) a.rechazo = kNoNormal;
        archivos.append(std::move(a));
    }
    _encolar({}, std::move(archivos));
}

QCoro::Task<> ArchivosEstado::_subirRutas(QStringList rutas) {
    QPointer<ArchivosEstado> yo(this);
    const DestinoSubida destino = _destino();
    rutas.removeAll(QString());
    auto clasificar = [rutas] { return clasesDe(rutas); };
    const QList<Clase> clases = co_await enHilo(std::move(clasificar));
    if (!yo) co_return;
    QList<Subida::Carpeta> carpetas;
    QList<Subida::Archivo> archivos;
    Omitidos omitidos;
    for (qsizetype k = 0; k < rutas.size(); ++k) {
        const QString& ruta = rutas[k];
        if (clases[k].tipo == Clase::carpeta) {
            co_await _agregarCarpeta(ruta, destino, carpetas, archivos, omitidos);
            if (!yo) co_return;
            continue;
        }
        Subida::Archivo a;
        a.nombre = nombreDeRuta(ruta);
        a.ruta = ruta;
        a.tam = clases[k].tam;
        a.destino = destino;
        if (clases[k].tipo == Clase::ausente) a.rechazo = kIlegible;
        if (clases[k].tipo == Clase::otra) a.rechazo = kNoNormal;
        archivos.append(std::move(a));
    }
    _encolar(std::move(carpetas), std::move(archivos), omitidos);
}

QCoro::Task<bool> ArchivosEstado::_agregarCarpeta(QString ruta, DestinoSubida destino,
                                                  QList<Subida::Carpeta>& carpetas,
                                                  QList<Subida::Archivo>& archivos, Omitidos& omitidos) {
    QPointer<ArchivosEstado> yo(this);
    while (ruta.size() > 1 && ruta.endsWith(u'/'))
        ruta.chop(1);
    const QString nombre = nombreDeRuta(ruta);
    // One walk tells the question and what is sent.
    auto recorrido = [ruta] { return arbolDe(ruta); };
    const Arbol arbol = co_await enHilo(std::move(recorrido));
    if (!yo) co_return false;
    if (!arbol.leida) {
        // The folder vanished or cannot be read: it is reported like a file that cannot be read.
        Subida::Archivo a;
        a.nombre = nombre;
        a.ruta = ruta;
        a.destino = destino;
        a.rechazo = kIlegible;
        archivos.append(std::move(a));
        co_return true;
    }
    const qint64 fuera = arbol.omitidos.total();
    if (arbol.subibles > kArchivosSinPreguntar || arbol.bytes > kBytesSinPreguntar || fuera > 0) {
        Confirmacion c;
        c.titulo = QStringLiteral("¿Subir esta carpeta?");
        c.texto =
            QStringLiteral("%1: %2 archivo(s) (%3).").arg(nombre).arg(arbol.subibles).arg(peso(arbol.bytes));
        // What the sync folder's rules leave behind is never left silently.
        if (fuera > 0)
            c.texto += QStringLiteral("\nQuedarán fuera %1 archivo(s): %2.")
                           .arg(fuera)
                           .arg(arbol.omitidos.detalle());
        c.aceptar = QStringLiteral("Subir");
        const bool si = co_await _dialogos().confirmar(c);
        if (!yo || !si) co_return false;
    }
    omitidos.sumar(arbol.omitidos);

    QHash<QString, int> indices;
    const int primera = int(carpetas.size());
    for (const QString& carpeta : arbol.carpetas) {
        Subida::Carpeta c;
        c.destino = destino;
        if (indices.isEmpty()) {
            c.nombre = nombre;
        } else {
            const qsizetype corte = carpeta.lastIndexOf(u'/');
            c.nombre = carpeta.mid(corte + 1);
            c.padre = indices.value(carpeta.left(corte), primera);
        }
        indices.insert(indices.isEmpty() ? ruta : carpeta, int(carpetas.size()));
        carpetas.append(std::move(c));
    }
    for (const Hallado& hallado : arbol.archivos) {
        Subida::Archivo a;
        a.ruta = ruta + u'/' + hallado.relativa;
        const qsizetype corte = a.ruta.lastIndexOf(u'/');
        a.nombre = a.ruta.mid(corte + 1);
        a.tam = hallado.tam;
        a.destino = destino;
        a.rechazo = hallado.rechazo;
        a.carpeta = indices.value(a.ruta.left(corte), primera);
        archivos.append(std::move(a));
    }
    // Empty folders are made too, once the files are in.
    Subida::Archivo cierre;
    cierre.cierreDesde = primera;
    cierre.cierreHasta = int(carpetas.size());
    archivos.append(std::move(cierre));
    co_return true;
}

void ArchivosEstado::_encolar(QList<Subida::Carpeta> carpetas, QList<Subida::Archivo> archivos,
                              const Omitidos& omitidos) {
    if (archivos.isEmpty()) return;
    const bool nueva = !_subida;
    if (nueva) _subida = std::make_shared<Subida>();
    Subida& s = *_subida;
    s.omitidos.sumar(omitidos);
    const int desplazamiento = int(s.carpetas.size());
    for (auto& c : carpetas) {
        if (c.padre >= 0) c.padre += desplazamiento;
        s.carpetas.append(std::move(c));
    }
    for (auto& a : archivos) {
        if (a.carpeta >= 0) a.carpeta += desplazamiento;
        if (a.cierreDesde >= 0) {
            a.cierreDesde += desplazamiento;
            a.cierreHasta += desplazamiento;
        } else {
            ++s.n;
            s.total += a.tam;
        }
        s.archivos.append(std::move(a));
    }
    if (nueva) {
        _correrSubida(_subida);
        return;
    }
    // The running upload now counts the added files.
    if (s.i > 0 && _textoSubida) {
        const qsizetype dos = _textoSubida->indexOf(QStringLiteral(": "));
        _textoSubida = QStringLiteral("Subiendo %1 de %2").arg(s.i).arg(s.n) + _textoSubida->mid(dos);
    }
    _progresoDe(_enCursoSubida, true);
    emit cambiado();
}

void ArchivosEstado::_progresoDe(qint64 enCurso, bool forzar) {
    // Stored even when the view is not told yet, so the next tick shows the latest value.
    _enCursoSubida = enCurso;
    // A QTimer repeats by default, so this is true only on the first call and the timer is set up
    // and connected once.
    if (!_relojProgreso.isSingleShot()) {
        _relojProgreso.setSingleShot(true);
        _relojProgreso.setInterval(kMsEntreProgresos);
        connect(&_relojProgreso, &QTimer::timeout, this, [this] {
            if (!_subida) return;
            // A stalled connection sends nothing: speed and time left still change as time passes.
            if (_progresoPendiente || _marcaProgreso.elapsed() >= 1000) _aplicarProgreso();
            _relojProgreso.start();
        });
    }
    // While the timer runs, values are only kept: after one shown at 0 ms, those at 30 and 70 ms
    // wait, and the tick at 100 ms shows the last.
    if (!forzar && _relojProgreso.isActive()) {
        _progresoPendiente = true;
        return;
    }
    _aplicarProgreso();
    _relojProgreso.start();
}

void ArchivosEstado::_aplicarProgreso() {
    _progresoPendiente = false;
    _marcaProgreso.start();
    if (!_subida) return;
    const Subida& s = *_subida;
    // Bytes of files already dealt with plus those of the current one; time counts as 0 until the
    // upload's clock has started.
    _progresoSubida.poner(s.hechos + _enCursoSubida, s.total, s.reloj.isValid() ? s.reloj.elapsed() : 0,
                          s.cancelada);
}

QCoro::Task<std::optional<QString>> ArchivosEstado::_carpetaDeSubida(std::shared_ptr<Subida> s, int k) {
    // Gives the id of folder `k`, creating missing ancestors first by calling itself on the
    // parent. Both the id and a failure are remembered, so each folder is requested at most once
    // however many files it holds.
    QPointer<ArchivosEstado> yo(this);
    // A copy: the task takes what it returns by moving it, and the id stays for the next file.
    if (std::optional<QString> hecha = s->carpetas[k].id) co_return hecha;
    if (s->carpetas[k].fallo) co_return std::nullopt;
    std::optional<QString> padre = s->carpetas[k].destino.carpetaId;
    if (const int p = s->carpetas[k].padre; p >= 0) {
        padre = co_await _carpetaDeSubida(s, p);
        // Its parent's failure was already told.
        if (!padre) {
            // An empty text still counts as a failure, so the folder is neither tried nor reported
            // later.
            s->carpetas[k].fallo = QString();
            co_return std::nullopt;
        }
    }
    if (!yo || s->cancelada) co_return std::nullopt;
    // Copied because files dropped during the wait can grow the list and move its elements, which
    // would leave a reference dangling.
    const Subida::Carpeta carpeta = s->carpetas[k];
    std::exception_ptr fallo;
    try {
        s->carpetas[k].id = co_await _api().crearCarpeta(padre, carpeta.nombre, carpeta.destino.ambito);
    } catch (...) {
        fallo = std::current_exception();
    }
    if (!fallo) {
        std::optional<QString> hecha = s->carpetas[k].id;
        co_return hecha;
    }
    s->carpetas[k].fallo = motivoDe(fallo);
    // Ends the whole upload: the loop tests this before it takes the next entry.
    if (esExpirada(fallo)) s->expirada = true;
    if (!yo) co_return std::nullopt;
    _manejar(fallo);
    if (!yo) co_return std::nullopt;
    _aviso(carpeta.nombre + QStringLiteral(": ") + *s->carpetas[k].fallo, true);
    co_return std::nullopt;
}

QCoro::Task<> ArchivosEstado::_correrSubida(std::shared_ptr<Subida> s) {
    QPointer<ArchivosEstado> yo(this);
    Subidas::i().empezar();
    s->reloj.start();
    while (yo && !s->cancelada && !s->expirada && s->siguiente < s->archivos.size()) {
        const Subida::Archivo a = s->archivos[s->siguiente++];
        if (a.cierreDesde >= 0) {
            for (int k = a.cierreDesde; k < a.cierreHasta && yo && !s->cancelada && !s->expirada; ++k)
                co_await _carpetaDeSubida(s, k);
            continue;
        }
        ++s->i;
        _textoSubida = QStringLiteral("Subiendo %1 de %2: %3").arg(s->i).arg(s->n).arg(a.nombre);
        _progresoDe(0, true);
        emit cambiado();

        if (!a.rechazo.isEmpty()) {
            ++s->fallidos;
            s->hechos += a.tam;
            _aviso(a.nombre + QStringLiteral(": ") + a.rechazo, true);
            if (!yo) break;
            continue;
        }

        std::optional<QString> carpeta = a.destino.carpetaId;
        if (a.carpeta >= 0) {
            carpeta = co_await _carpetaDeSubida(s, a.carpeta);
            if (!yo || s->cancelada) break;
            if (!carpeta) {
                // Its folder could not be made; that failure was told once for all its files.
                ++s->fallidos;
                s->hechos += a.tam;
                continue;
            }
        }

        EnvioSubida envio;
        s->envio = &envio;
        s->cuerpoEnviado = false;
        s->sinRespuesta = false;
        QObject::connect(&envio, &EnvioSubida::progreso, &envio,
                         [yo, tam = a.tam, sub = s.get()](qint64 enviados, qint64 total) {
                             // A second try on a new connection starts the body again.
                             sub->cuerpoEnviado = total > 0 && enviados >= total;
                             if (!yo || total <= 0) return;
                             // The body is a little more than the file: its part headers count in proportion.
                             yo->_progresoDe(qint64(double(enviados) / double(total) * double(tam)));
                         });
        std::exception_ptr fallo;
        const QPointer<EnvioSubida> control(&envio);
        try {
            if (a.porRuta) {
                co_await _api().subirRuta(carpeta, a.ruta, a.nombre, a.destino.ambito, control);
            } else {
                const ArchivoElegido elegido{a.nombre, a.ruta, {}};
                co_await _api().subir(carpeta, elegido, a.destino.ambito, control);
            }
        } catch (...) {
            fallo = std::current_exception();
        }
        s->envio = nullptr;
        s->hechos += a.tam;
        if (!yo) break;
        _enCursoSubida = 0;
        if (!fallo) {
            ++s->subidos;
            continue;
        }
        if (esCancelacion(fallo)) {
            if (s->sinRespuesta) s->quizas = a.nombre;
            break;
        }
        ++s->fallidos;
        // An expired sign-in stops the files still to send: each would only fail the same way.
        if (esExpirada(fallo)) s->expirada = true;
        // A connection lost once the whole body was out may have lost only the answer.
        QString motivo = motivoDe(fallo);
        if (s->cuerpoEnviado && esDeConexion(fallo)) motivo += QStringLiteral("; puede haberse subido");
        _manejar(fallo);
        if (!yo) break;
        _aviso(a.nombre + QStringLiteral(": ") + motivo, true);
    }
    Subidas::i().terminar();
    if (!yo) co_return;
    if (_subida == s) _subida.reset();
    _textoSubida.reset();
    _relojProgreso.stop();
    _progresoSubida.vaciar();
    emit cambiado();
    const qint64 fuera = s->omitidos.total();
    const QString dejados =
        fuera > 0 ? QStringLiteral(", %1 dejado(s) fuera: %2").arg(fuera).arg(s->omitidos.detalle())
                  : QString();
    if (s->cancelada) {
        QString texto = QStringLiteral("Subida cancelada: %1 archivo(s) subido(s)").arg(s->subidos);
        if (!s->quizas.isEmpty()) texto += QStringLiteral("; «%1» puede haberse subido").arg(s->quizas);
        _aviso(texto + dejados);
    } else if (s->subidos > 0 || fuera > 0) {
        _aviso(QStringLiteral("%1 archivo(s) subido(s)").arg(s->subidos) + dejados);
    }
    // Someone who hid the window hears of a long upload from the desktop.
    auto& plataforma = Plataforma::i();
    if (s->n > 1 && plataforma.ventana && !plataforma.ventana->visible() && plataforma.notificador) {
        QString texto = QStringLiteral("%1 de %2 archivo(s) subido(s)").arg(s->subidos).arg(s->n);
        if (s->fallidos > 0) texto += QStringLiteral(", %1 con error").arg(s->fallidos);
        if (!s->quizas.isEmpty()) texto += QStringLiteral("; «%1» puede haberse subido").arg(s->quizas);
        if (fuera > 0) texto += QStringLiteral(", %1 dejado(s) fuera").arg(fuera);
        plataforma.notificador->notificar(
            s->cancelada ? QStringLiteral("Subida cancelada") : QStringLiteral("Subida terminada"), texto);
    }
    if (!s->expirada) _cargar();
}

QCoro::Task<> ArchivosEstado::_nuevaCarpeta() {
    QPointer<ArchivosEstado> yo(this);
    if (!puedeEscribir()) co_return;
    // Fixed before the dialog opens, so the folder is created where the person asked for it.
    const DestinoSubida destino = _destino();
    PedidoTexto pedido;
    pedido.titulo = QStringLiteral("Nueva carpeta");
    pedido.boton = QStringLiteral("Crear");
    const auto respuesta = co_await _dialogos().pedirTexto(pedido);
    if (!yo || !respuesta) co_return;
    const QString nombre = respuesta->trimmed();
    // A name of spaces only is treated like a cancel.
    if (nombre.isEmpty()) co_return;
    std::function<QCoro::Task<>()> operacion = [api = &_api(), destino, nombre] {
        return crearCarpetaEn(api, destino, nombre);
    };
    const QString exito = QStringLiteral("Carpeta «%1» creada").arg(nombre);
    co_await _accion(std::move(operacion), exito);
}

// The files screen's uploads: picked files, dropped files and folders, the running upload with its
// progress and cancel, and new folders.
#include "../../platform/escritorio.h"
#include "../../platform/plataforma.h"
#include "../../service/api.h"
#include "../../sync/en_hilo.h"
#include "../../sync/sincronizador.h"
#include "../comun/dialogos.h"
#include "archivos_estado.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QHash>
#include <cmath>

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

// A folder of a dropped tree and the files under it, found off the event loop.
struct Arbol {
    std::shared_ptr<std::vector<Candidato>> archivos;
    QStringList carpetas; // the folder itself first, each before its sub-folders
};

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
    // The flag alone stops the queue, since the upload loop tests it between files and folders;
    // the abort below only shortens the file under way.
    _subida->cancelada = true;
    // Forced, so the view shows the cancelling state at once instead of at the next tick.
    _progresoDe(_enCursoSubida, true);
    // Aborted on the next turn: the request's end resumes the upload, which must not run inside the
    // caller.
    if (_subida->envio)
        QMetaObject::invokeMethod(
            _subida->envio.data(), [envio = _subida->envio] { envio->cancelar(); }, Qt::QueuedConnection);
}

QCoro::Task<> ArchivosEstado::_subir() {
    // The screen can be destroyed while a coroutine is suspended, so `yo` is tested after a wait
    // before any member is touched.
    QPointer<ArchivosEstado> yo(this);
    SelectorArchivos* selector = Plataforma::i().selector;
    if (!selector || !puedeEscribir()) co_return;
    // Where the person was when they asked to upload, whatever they browse while picking.
    const DestinoSubida destino = _destino();
    // Named: GCC 12 destroys a temporary inside a co_await expression twice.
    const QString titulo = QStringLiteral("Seleccione archivos para subir");
    const QStringList rutas = co_await selector->elegirArchivos(titulo);
    if (!yo || rutas.isEmpty()) co_return;
    QList<Subida::Archivo> archivos;
    for (const QString& ruta : rutas) {
        const QFileInfo info(ruta);
        Subida::Archivo a;
        a.nombre = info.fileName();
        a.ruta = ruta;
        a.tam = info.size();
        a.destino = destino;
        // Makes the upload loop send it with subir(), as a picked file, instead of subirRuta().
        a.porRuta = false;
        archivos.append(std::move(a));
    }
    _encolar({}, std::move(archivos));
}

// Gathers everything dropped before queueing any of it, so the upload starts after the last
// folder's question is answered. A declined folder adds nothing and the other paths still go.
QCoro::Task<> ArchivosEstado::_subirRutas(QStringList rutas) {
    QPointer<ArchivosEstado> yo(this);
    const DestinoSubida destino = _destino();
    QList<Subida::Carpeta> carpetas;
    QList<Subida::Archivo> archivos;
    for (const QString& ruta : rutas) {
        if (ruta.isEmpty()) continue;
        const QFileInfo info(ruta);
        if (info.isDir()) {
            co_await _agregarCarpeta(ruta, destino, carpetas, archivos);
            if (!yo) co_return;
            continue;
        }
        Subida::Archivo a;
        a.nombre = nombreDeRuta(ruta);
        a.ruta = ruta;
        a.tam = info.size();
        a.destino = destino;
        archivos.append(std::move(a));
    }
    _encolar(std::move(carpetas), std::move(archivos));
}

QCoro::Task<bool> ArchivosEstado::_agregarCarpeta(QString ruta, DestinoSubida destino,
                                                  QList<Subida::Carpeta>& carpetas,
                                                  QList<Subida::Archivo>& archivos) {
    // Positions stored here refer to the caller's lists; _encolar later shifts them to the running
    // upload's. False means that nothing was added, because the person declined or the screen is
    // gone.
    QPointer<ArchivosEstado> yo(this);
    // Later steps join and look up paths as `ruta` plus "/", so a trailing slash would leave the
    // files without their folder.
    while (ruta.size() > 1 && ruta.endsWith(u'/'))
        ruta.chop(1);
    const QString nombre = nombreDeRuta(ruta);
    const Medida medida = co_await Sincronizador::medir(ruta);
    if (!yo) co_return false;
    if (medida.archivos > kArchivosSinPreguntar || medida.bytes > kBytesSinPreguntar) {
        Confirmacion c;
        c.titulo = QStringLiteral("¿Subir esta carpeta?");
        c.texto = QStringLiteral("%1: %2 archivo(s) (%3).")
                      .arg(nombre)
                      .arg(medida.archivos)
                      .arg(peso(medida.bytes));
        c.aceptar = QStringLiteral("Subir");
        const bool si = co_await _dialogos().confirmar(c);
        if (!yo || !si) co_return false;
    }
    // The same walk and the same junk rules as the sync folder.
    auto recorrido = [ruta] {
        Arbol a;
        a.archivos = Sincronizador::explorar(ruta, &a.carpetas);
        return a;
    };
    const Arbol arbol = co_await enHilo(std::move(recorrido));
    if (!yo) co_return false;

    // Maps each folder's path to its position in `carpetas`. If 3 folders are already listed,
    // dropping /d/fotos puts it at 3 and /d/fotos/2024 at 4 with parent 3; the file
    // /d/fotos/2024/a.jpg then gets folder 4.
    QHash<QString, int> indices;
    const int primera = int(carpetas.size());
    for (const QString& carpeta : arbol.carpetas) {
        Subida::Carpeta c;
        c.destino = destino;
        // The walk lists the dropped folder first. It keeps no parent, so it is created directly
        // in the destination.
        if (indices.isEmpty()) {
            c.nombre = nombre;
        } else {
            const qsizetype corte = carpeta.lastIndexOf(u'/');
            c.nombre = carpeta.mid(corte + 1);
            c.padre = indices.value(carpeta.left(corte), primera);
        }
        // The first entry is keyed by `ruta` itself, because the file paths below are built from
        // it. Parents must be inserted before their children, or the lookup above falls back to
        // the dropped folder.
        indices.insert(indices.isEmpty() ? ruta : carpeta, int(carpetas.size()));
        carpetas.append(std::move(c));
    }
    if (indices.isEmpty()) {
        // The folder vanished or cannot be read: it is reported like a file that cannot be read.
        Subida::Archivo a;
        a.nombre = nombre;
        a.ruta = ruta;
        a.destino = destino;
        archivos.append(std::move(a));
        co_return true;
    }
    for (const Candidato& hallado : *arbol.archivos) {
        Subida::Archivo a;
        a.ruta = ruta + u'/' + hallado.relativa;
        const qsizetype corte = a.ruta.lastIndexOf(u'/');
        a.nombre = a.ruta.mid(corte + 1);
        a.tam = hallado.tam;
        a.destino = destino;
        a.carpeta = indices.value(a.ruta.left(corte), primera);
        archivos.append(std::move(a));
    }
    // Empty folders are made too, once the files are in.
    Subida::Archivo cierre;
    // A closing entry, not a file: it covers the half-open range of this tree's folders. Folders
    // are otherwise created when their first file needs them, so this catches those that hold
    // none.
    cierre.cierreDesde = primera;
    cierre.cierreHasta = int(carpetas.size());
    archivos.append(std::move(cierre));
    co_return true;
}

void ArchivosEstado::_encolar(QList<Subida::Carpeta> carpetas, QList<Subida::Archivo> archivos) {
    if (archivos.isEmpty()) return;
    // With an upload already running the new entries join its queue, so only one loop sends files
    // for this screen.
    const bool nueva = !_subida;
    if (nueva) _subida = std::make_shared<Subida>();
    Subida& s = *_subida;
    // Positions in the batch start at 0 and must move past the folders already queued. With 5
    // queued, parent 0 becomes 5, folder 1 becomes 6 and a closing range 0 to 2 becomes 5 to 7.
    // Negative values mean none and stay as they are.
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
            // Closing entries are left out of the count and the total, which cover files only.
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
        // The first ": " precedes the file name, even if the name contains another, so "Subiendo 1
        // de 2: a.txt" becomes "Subiendo 1 de 5: a.txt".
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
    // Goes by position and re-reads the size each time, so entries that _encolar adds during a
    // wait are picked up.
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

        std::optional<QString> carpeta = a.destino.carpetaId;
        if (a.carpeta >= 0) {
            carpeta = co_await _carpetaDeSubida(s, a.carpeta);
            if (!yo || s->cancelada) break;
            if (!carpeta) {
                // Its folder could not be made; that failure was told once for all its files.
                ++s->fallidos;
                // A skipped file's bytes count as done, or the bar could not reach the end.
                s->hechos += a.tam;
                continue;
            }
        }

        // Lives in this coroutine's frame for one file; `s->envio` lets cancelarSubida() reach it
        // while the request runs.
        EnvioSubida envio;
        s->envio = &envio;
        // Scales the request's bytes to the file's size: 600 of 1200 sent for a 1000-byte file
        // counts as 500.
        QObject::connect(&envio, &EnvioSubida::progreso, &envio,
                         [yo, tam = a.tam](qint64 enviados, qint64 total) {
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
        // The file is now part of `hechos`; keeping its bytes here as well would count it twice.
        _enCursoSubida = 0;
        if (!fallo) {
            ++s->subidos;
            continue;
        }
        if (esCancelacion(fallo)) break;
        ++s->fallidos;
        // An expired sign-in stops the files still to send: each would only fail the same way.
        if (esExpirada(fallo)) s->expirada = true;
        _manejar(fallo);
        if (!yo) break;
        _aviso(a.nombre + QStringLiteral(": ") + motivoDe(fallo), true);
    }
    // Runs even when the screen is gone, to balance empezar(); otherwise the app would go on
    // showing an upload in progress.
    Subidas::i().terminar();
    if (!yo) co_return;
    if (_subida == s) _subida.reset();
    _textoSubida.reset();
    // The timer restarts itself on each tick while an upload exists, so it is stopped explicitly.
    _relojProgreso.stop();
    _progresoSubida.vaciar();
    emit cambiado();
    if (s->cancelada) {
        _aviso(QStringLiteral("Subida cancelada: %1 archivo(s) subido(s)").arg(s->subidos));
    } else if (s->subidos > 0) {
        _aviso(QStringLiteral("%1 archivo(s) subido(s)").arg(s->subidos));
    }
    // Someone who hid the window hears of a long upload from the desktop.
    auto& plataforma = Plataforma::i();
    // A single file gives no desktop notice, and neither does a visible window; both platform
    // pointers may be null.
    if (s->n > 1 && plataforma.ventana && !plataforma.ventana->visible() && plataforma.notificador) {
        QString texto = QStringLiteral("%1 de %2 archivo(s) subido(s)").arg(s->subidos).arg(s->n);
        if (s->fallidos > 0) texto += QStringLiteral(", %1 con error").arg(s->fallidos);
        plataforma.notificador->notificar(
            s->cancelada ? QStringLiteral("Subida cancelada") : QStringLiteral("Subida terminada"), texto);
    }
    // Reloads so the new files appear, also after a cancel, since some may have gone up. With an
    // expired sign-in the reload is skipped.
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

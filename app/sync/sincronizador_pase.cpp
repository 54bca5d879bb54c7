#include "../platform/tiempos.h"
#include "en_hilo.h"
#include "sincronizador.h"
#include "vigilancia.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct Sincronizador::Pase {
    QDateTime inicio;
    // Taken from the front as uploads start: what was taken is freed, so a first pass of 100,000 files
    // does not keep the whole list until it ends.
    std::deque<Candidato> pendientes;
    size_t total = 0;
    int subidos = 0;
    int fallos = 0;
    int hechos = 0;
    int desdeGuardado = 0;
    std::optional<QString> ultimoFallo;
    std::optional<QString> errorParada;
    std::exception_ptr errorGrave; // the index could not be written: the pass ends
    QStringList subiendo;
    // Folder look-ups started ahead of the uploads that need them; the pass ends after them.
    std::vector<QCoro::Task<>> adelantos;
};

namespace {

qint64 milisegundos(qint64 us) {
    return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

bool coincide(const EntradaIndice& entrada, qint64 tam, qint64 modMs) {
    return entrada.tam() == tam && entrada.mod() == modMs;
}

std::optional<QString> idDe(const EntradaIndice* entrada) {
    return entrada ? entrada->id() : std::nullopt;
}

QString ultimaParte(const QString& ruta) {
    const qsizetype corte = ultimoSeparador(ruta);
    return corte < 0 ? ruta : ruta.mid(corte + 1);
}

// The folder part of a relative path, without a copy; empty at the root.
QStringView vistaDir(const QString& relativa) {
    return QStringView(relativa).left(std::max<qsizetype>(ultimoSeparador(relativa), 0));
}

QString primeraParte(const QString& ruta) {
    for (qsizetype k = 0; k < ruta.size(); ++k)
        if (esSeparador(ruta[k])) return ruta.left(k);
    return ruta;
}

QString textoDeFallo(std::exception_ptr fallo) {
    try {
        std::rethrow_exception(fallo);
    } catch (const ApiError& e) {
        return e.mensaje;
    } catch (const ErrorRed& e) {
        return e.mensaje;
    } catch (const ErrorSincronizacion& e) {
        return e.mensaje;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("fallo desconocido");
    }
}

// Why a file could not go up when the service never said: looked at without opening it for good,
// so that a pipe put in its place cannot hold the pass.
QString motivoLocal(const QString& ruta) {
    const QByteArray r = QFile::encodeName(ruta);
    struct stat st {};
    if (::lstat(r.constData(), &st) != 0) return QStringLiteral("El archivo ya no está en la carpeta.");
    if (!S_ISREG(st.st_mode)) return QStringLiteral("Ya no es un archivo que se pueda subir.");
    const int fd = ::open(r.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return QStringLiteral("No se puede leer el archivo.");
    ::close(fd);
    return QStringLiteral("No se pudo subir el archivo.");
}

} // namespace

void Sincronizador::pausar(std::optional<QDateTime> hasta) {
    if (_detenido) return;
    _pausa = true;
    _pausaHasta = hasta;
    if (_espera) _espera->stop();
    _otraVez = false;
    if (!_finPausa) {
        _finPausa = new QTimer(this);
        _finPausa->setSingleShot(true);
        connect(_finPausa, &QTimer::timeout, this, [this] { _alVencerPausa(); });
    }
    _finPausa->stop();
    if (hasta) _alVencerPausa();
    const auto pase = _paseEnCurso.lock();
    if (_ocupado && pase && !pase->subiendo.isEmpty())
        _ponerEstado(QStringLiteral("Subiendo %1 archivo(s) ya empezado(s) · luego en pausa")
                         .arg(pase->subiendo.size()));
    else if (!_ocupado)
        _ponerEstado(textoPausa(_pausaHasta, QDateTime::currentDateTime()));
}

QString Sincronizador::_dirDe(const QString& relativa) {
    const QStringView dir = vistaDir(relativa);
    return dir.isEmpty() ? QString() : dir.toString();
}

QCoro::Task<> Sincronizador::sincronizar() {
    auto yo = shared_from_this();
    // Paused: whoever asked (a timer, the watch, a button) gets nothing; resuming starts a pass.
    if (_pausa) co_return;
    if (_ocupado) {
        _otraVez = true;
        co_return;
    }
    _ocupado = true;
    // This pass sees every change so far: a change timer still running would only repeat it.
    if (_espera) _espera->stop();
    _resumen = ResumenPase{};
    static quint64 pases = 0;
    _resumen.numero = ++pases;
    _fallosPase.clear();
    std::exception_ptr fallo;
    try {
        co_await _pase();
    } catch (...) {
        fallo = std::current_exception();
    }
    if (fallo) _ponerEstado(QStringLiteral("Error: ") + textoDeFallo(fallo));
    _paseEnCurso.reset();
    // A state put off to keep the cadence goes out now, as the pass left it.
    if (_diferida && _diferida->isActive()) co_await _publicarFinder();
    _ocupado = false;
    _fallosPrevios = std::move(_fallosPase);
    _fallosPase.clear();
    if (activo.get() == this && !_detenido) emit avisos().paseTerminado(_resumen);
    // What the pass left is in the activity list; the line now says why nothing moves.
    if (_pausa && !_detenido) _ponerEstado(textoPausa(_pausaHasta, QDateTime::currentDateTime()));
    if (_otraVez && !_detenido && !_pausa) {
        _otraVez = false;
        _programar(_espera);
    }
}

QCoro::Task<> Sincronizador::_pase() {
    _ponerEstado(QStringLiteral("Revisando…"));
    auto pase = std::make_shared<Pase>();
    const qint64 inicioUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    pase->inicio = QDateTime::fromMSecsSinceEpoch(inicioUs / 1000);

    const QString raiz = carpeta;
    // Moved or deleted under the client: a pass would find nothing and call that up to date.
    if (!QFileInfo(raiz).isDir()) {
        _resumen.carpetaPerdida = true;
        throw ErrorSincronizacion(QStringLiteral("No se encuentra la carpeta ") + raiz);
    }
    // A folder can stop being left out without an event the watch hears: the scan tells it the folders.
    auto recorridas = _vigilancia ? std::make_shared<QStringList>() : nullptr;
    auto explorarTodo = [raiz, recorridas] { return explorar(raiz, recorridas.get()); };
    auto hallados = co_await enHilo(std::move(explorarTodo));
    if (_vigilancia && recorridas) {
        _vigilancia->vigilarTambien(*recorridas);
        _contarSinVigilar(*recorridas);
    }

    {
        std::vector<Candidato> elegidos = _seleccionar(std::move(*hallados), inicioUs);
        hallados.reset();
        pase->total = elegidos.size();
        pase->pendientes.assign(std::make_move_iterator(elegidos.begin()),
                                std::make_move_iterator(elegidos.end()));
    }
    _paseEnCurso = pase;
    _listados.clear();

    auto t1 = _trabajador(shared_from_this(), pase);
    auto t2 = _trabajador(shared_from_this(), pase);
    auto t3 = _trabajador(shared_from_this(), pase);
    co_await t1;
    co_await t2;
    co_await t3;
    for (auto& adelanto : pase->adelantos)
        co_await adelanto;
    pase->adelantos.clear();
    _listados.clear();
    try {
        co_await _esperarPliegue();
    } catch (...) {
        if (!pase->errorGrave) pase->errorGrave = std::current_exception();
    }
    if (pase->errorGrave) std::rethrow_exception(pase->errorGrave);

    if (_cambios != _guardadoEn || !QFile::exists(_indice())) co_await _guardarIndice();
    co_await _publicarFinder();

    const qsizetype total = qsizetype(pase->total);
    if (pase->subidos > 0 || pase->fallos > 0) {
        EventoActividad e;
        e.tipo = EventoActividad::Tipo::pase;
        e.hora = QDateTime::currentMSecsSinceEpoch();
        e.subidos = pase->subidos;
        e.fallos = pase->fallos;
        actividad().anotar(std::move(e));
    }
    const QString hora = pase->inicio.toString(QStringLiteral("HH:mm"));
    if (pase->errorParada) {
        _ponerEstado(
            QStringLiteral("Error: %1 (%2 pendiente(s))").arg(*pase->errorParada).arg(total - pase->subidos));
    } else if (pase->fallos > 0) {
        _ponerEstado(QStringLiteral("Error: %1 (%2 pendiente(s))").arg(*pase->ultimoFallo).arg(pase->fallos));
    } else if (pase->subidos > 0) {
        _ponerEstado(QStringLiteral("%1 archivo(s) subido(s) · %2").arg(pase->subidos).arg(hora));
    } else {
        _ponerEstado(QStringLiteral("Al día · ") + hora);
    }
}

std::vector<Candidato> Sincronizador::_seleccionar(std::vector<Candidato> hallados, qint64 inicioUs) {
    // What goes is moved to the front of the scan's own list, which then becomes the list of the pass:
    // a first pass of 100,000 files holds one list of them, not two.
    size_t cuantos = 0;
    QHash<QString, std::pair<qint64, qint64>> futuros;
    for (Candidato& c : hallados) {
        if (!c.regular) continue;
        const qint64 modMs = milisegundos(c.modUs);
        const EntradaIndice* entrada = _archivos.buscar(c.relativa);
        const bool sinCambios = entrada && coincide(*entrada, c.tam, modMs);
        if ((inicioUs - c.modUs) / 1'000'000 < 2) {
            // Maybe still being written. A time in the future says nothing about that: such a file
            // goes once the next pass finds it unchanged, so that it is neither skipped for good nor
            // the cause of a pass every few seconds.
            bool asentado = false;
            if (c.modUs > inicioUs) {
                const auto previo = _futuros.constFind(c.relativa);
                asentado = sinCambios || (previo != _futuros.cend() && *previo == std::pair{c.tam, c.modUs});
                futuros.insert(c.relativa, {c.tam, c.modUs});
            }
            if (!asentado) {
                _otraVez = true;
                continue;
            }
        }
        if (c.tam == 0 || sinCambios) continue;
        if (&hallados[cuantos] != &c) hallados[cuantos] = std::move(c);
        ++cuantos;
    }
    _futuros = std::move(futuros);
    hallados.resize(cuantos);
    if (hallados.capacity() > 2 * cuantos + 64) hallados.shrink_to_fit();
    return hallados;
}

QCoro::Task<> Sincronizador::_trabajador(std::shared_ptr<Sincronizador> yo, std::shared_ptr<Pase> p) {
    const size_t total = p->total;
    for (;;) {
        if (p->errorParada || p->errorGrave || _detenido || _pausa) co_return;
        if (p->pendientes.empty()) co_return;
        const Candidato c = std::move(p->pendientes.front());
        p->pendientes.pop_front();
        const QString nombre = ultimaParte(c.relativa);
        _adelantarCarpeta(*p, _dirDe(c.relativa));
        p->subiendo.append(c.relativa);
        _ponerEstado(
            total == 1 ? QStringLiteral("Subiendo %1…").arg(nombre)
                       : QStringLiteral("Subiendo %1 de %2 · %3").arg(p->hechos + 1).arg(total).arg(nombre));
        if (p->subiendo.size() == 1 || total < kPendientesMuchos) co_await _publicarEnPase(p);
        const std::optional<QString> anterior = idDe(_archivos.buscar(c.relativa));

        std::exception_ptr fallo;
        try {
            const QString ruta = (carpeta.endsWith(u'/') ? carpeta : carpeta + u'/') + c.relativa;
            const QString id = co_await _subir(c.relativa, ruta, nombre);
            // The previous copy goes only once the new one is in; never the new one itself.
            if (anterior && *anterior != id) {
                try {
                    co_await _api.eliminar(*anterior);
                } catch (...) {
                }
            }
            const bool nueva = !_archivos.contiene(c.relativa);
            _anotarArchivo(c.relativa, EntradaIndice(id.toStdString(), c.tam, milisegundos(c.modUs)));
            if (nueva) _clavesFinder.anadir(c.relativa);
            ++p->subidos;
            EventoActividad e;
            e.tipo = EventoActividad::Tipo::subido;
            e.hora = QDateTime::currentMSecsSinceEpoch();
            e.relativa = c.relativa;
            e.tam = c.tam;
            actividad().anotar(std::move(e));
            if (++p->desdeGuardado >= 25) {
                p->desdeGuardado = 0;
                try {
                    co_await _asegurarIndice();
                } catch (...) {
                    p->errorGrave = std::current_exception();
                }
                if (!p->errorGrave) co_await _publicarEnPase(p);
            }
        } catch (...) {
            fallo = std::current_exception();
        }
        if (fallo) {
            ++p->fallos;
            QString motivo;
            try {
                std::rethrow_exception(fallo);
            } catch (const ApiError& e) {
                p->ultimoFallo = e.mensaje;
                motivo = e.mensaje;
                if (e.expirada) {
                    p->errorParada = e.mensaje;
                } else if (e.estadoHttp == 413 && e.mensaje.contains(QLatin1String("espacio"))) {
                    p->errorParada =
                        QStringLiteral("Sin espacio en su plan. Libere espacio o mejore el plan.");
                    _resumen.planLleno = true;
                }
            } catch (const ErrorRed&) {
                p->errorParada = QStringLiteral("Sin conexión");
                motivo = *p->errorParada;
            } catch (...) {
                p->ultimoFallo = QStringLiteral("No se pudo subir ") + nombre;
                motivo = motivoLocal(carpeta + u'/' + c.relativa);
            }
            _anotarFallo(c.relativa, motivo);
        }
        p->subiendo.removeOne(c.relativa);
        ++p->hechos;
        if (_pausa && !p->subiendo.isEmpty())
            _ponerEstado(QStringLiteral("Subiendo %1 archivo(s) ya empezado(s) · luego en pausa")
                             .arg(p->subiendo.size()));
    }
}

void Sincronizador::_anotarFallo(const QString& relativa, const QString& motivo) {
    EventoActividad e;
    e.tipo = EventoActividad::Tipo::fallo;
    e.hora = QDateTime::currentMSecsSinceEpoch();
    e.relativa = relativa;
    e.motivo = motivo;
    ++_resumen.fallos;
    _fallosPase.insert(relativa, motivo);
    if (_fallosPrevios.value(relativa) != motivo) {
        if (++_resumen.fallosNuevos == 1) _resumen.primerFallo = e.nombre() + QStringLiteral(": ") + motivo;
    }
    actividad().anotar(std::move(e));
}

void Sincronizador::_contarSinVigilar(const QStringList& recorridas) {
    if (!_vigilancia->limiteAlcanzado()) return;
    _sinVigilar = _vigilancia->sinVigilar(recorridas);
    if (_sinVigilar > 0 && !_limiteDicho && activo.get() == this) {
        _limiteDicho = true;
        emit avisos().limiteVigilancia(_sinVigilar, _resumen.numero);
    }
}

// A moment of the pass that publishes the status. Small passes publish at every moment; large ones at
// most once per interval, so that the file is not rewritten for every few uploads: a moment that comes
// too soon is published when the interval is over, with the state of then.
QCoro::Task<> Sincronizador::_publicarEnPase(std::shared_ptr<Pase> p) {
    if (p->total < kPendientesMuchos || _faltaParaPublicar() == 0) {
        co_await _publicarFinder(false, p->subiendo);
        co_return;
    }
    if (_diferida && _diferida->isActive()) co_return;
    if (!_diferida) {
        _diferida = new QTimer(this);
        _diferida->setSingleShot(true);
        connect(_diferida, &QTimer::timeout, this, [this] { _alVencerDiferida(); });
    }
    _diferida->start(std::chrono::milliseconds(_faltaParaPublicar()));
}

// Milliseconds until a large pass may publish again; a publication still being written counts as
// just made.
qint64 Sincronizador::_faltaParaPublicar() const {
    const qint64 intervalo = Tiempos::i().publicacionFinder.count();
    if (_publicando > 0) return intervalo;
    if (!_ultimaPublicacion.isValid()) return 0;
    return std::max<qint64>(0, intervalo - _ultimaPublicacion.elapsed());
}

void Sincronizador::_alVencerDiferida() {
    const auto pase = _paseEnCurso.lock();
    if (!pase || _detenido) return;
    if (const qint64 falta = _faltaParaPublicar(); falta > 0) {
        _diferida->start(std::chrono::milliseconds(falta));
        return;
    }
    [](std::shared_ptr<Sincronizador> yo, QStringList subiendo) -> QCoro::Task<> {
        co_await yo->_publicarFinder(false, std::move(subiendo));
    }(shared_from_this(), pase->subiendo);
}

QCoro::Task<QString> Sincronizador::_subir(QString relativa, QString ruta, QString nombre) {
    const QString dir = _dirDe(relativa);
    bool reintentar = false;
    try {
        const auto id = co_await _carpetaDe(dir);
        co_return co_await _remoto->subirRuta(id, ruta, nombre);
    } catch (const ApiError& e) {
        if (e.estadoHttp != 404 || dir.isEmpty()) throw;
        reintentar = true;
    }
    Q_ASSERT(reintentar);
    // The remote folder is gone: forget every cached folder under the same top-level folder.
    const QString cabeza = primeraParte(dir);
    _listados.clear();
    for (const QString& clave : _carpetas.claves())
        if (primeraParte(clave) == cabeza) _olvidarCarpeta(clave);
    const auto id = co_await _carpetaDe(dir);
    co_return co_await _remoto->subirRuta(id, ruta, nombre);
}

// Starts the look-up of the next folder the pass will upload into, while the uploads into this one go
// on: otherwise all three workers wait for its listing and creation at each new folder. At most one
// folder ahead, so a pass that stops leaves at most one folder made for nothing.
void Sincronizador::_adelantarCarpeta(Pase& pase, const QString& dir) {
    constexpr size_t kMirar = 64;
    const size_t hasta = std::min(pase.pendientes.size(), kMirar);
    for (size_t k = 0; k < hasta; ++k) {
        // Compared in place: the files of the current folder, which come first, cost no copy.
        const QString& relativa = pase.pendientes[k].relativa;
        if (vistaDir(relativa) == dir) continue;
        QString siguiente = _dirDe(relativa);
        if (siguiente.isEmpty() || _carpetas.contiene(siguiente) || _enCurso.contains(siguiente)) return;
        // A failure here is not the pass's: the upload that needs the folder looks it up again.
        auto adelanto = [](std::shared_ptr<Sincronizador> yo, QString relativa) -> QCoro::Task<> {
            try {
                co_await yo->_carpetaDe(std::move(relativa));
            } catch (...) {
            }
        }(shared_from_this(), std::move(siguiente));
        std::erase_if(pase.adelantos, [](const QCoro::Task<>& t) { return t.isReady(); });
        pase.adelantos.push_back(std::move(adelanto));
        return;
    }
}

QCoro::Task<std::optional<QString>> Sincronizador::_carpetaDe(QString relativa) {
    if (relativa.isEmpty()) co_return std::nullopt;
    if (const QString* id = _carpetas.buscar(relativa)) co_return *id;
    QFuture<std::optional<QString>> futuro;
    if (const auto it = _enCurso.constFind(relativa); it != _enCurso.cend()) {
        futuro = *it;
    } else {
        QPromise<std::optional<QString>> promesa;
        futuro = promesa.future();
        promesa.start();
        _enCurso.insert(relativa, futuro);
        _buscarCarpeta(relativa, std::move(promesa));
    }
    co_return co_await futuro;
}

QCoro::Task<> Sincronizador::_buscarCarpeta(QString relativa, QPromise<std::optional<QString>> promesa) {
    auto yo = shared_from_this();
    std::exception_ptr fallo;
    try {
        const QString dirPadre = _dirDe(relativa);
        const auto padre = co_await _carpetaDe(dirPadre);
        const QString nombre = ultimaParte(relativa);
        while (!_listados.contains(dirPadre)) {
            // One listing of a parent at a time; when it fails, the next look-up tries its own.
            if (const auto it = _listando.constFind(dirPadre); it != _listando.cend()) {
                QFuture<void> otro = *it;
                co_await otro;
                continue;
            }
            QPromise<void> listado;
            listado.start();
            _listando.insert(dirPadre, listado.future());
            QList<ZelvoItem> items;
            std::exception_ptr falloListado;
            try {
                items = co_await _remoto->listar(padre);
            } catch (...) {
                falloListado = std::current_exception();
            }
            _listando.remove(dirPadre);
            listado.finish();
            if (falloListado) std::rethrow_exception(falloListado);
            // The first folder of each name counts.
            QHash<QString, QString>& carpetas = _listados[dirPadre];
            for (const ZelvoItem& item : items)
                if (item.esCarpeta && !carpetas.contains(item.nombre)) carpetas.insert(item.nombre, item.id);
        }
        std::optional<QString> id;
        if (const auto it = _listados.constFind(dirPadre); it != _listados.cend())
            if (const auto hallada = it->constFind(nombre); hallada != it->cend()) id = *hallada;
        if (!id) {
            id = co_await _remoto->crearCarpeta(padre, nombre);
            _listados[dirPadre].insert(nombre, *id);
        }
        _anotarCarpeta(relativa, *id);
        _enCurso.remove(relativa);
        promesa.addResult(id);
    } catch (...) {
        fallo = std::current_exception();
    }
    if (fallo) {
        _enCurso.remove(relativa);
        promesa.setException(fallo);
    }
    promesa.finish();
}

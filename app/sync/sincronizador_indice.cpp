#include "archivo_durable.h"
#include "en_hilo.h"
#include "indice_archivo.h"
#include "sincronizador.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QFile>
#include <unistd.h>

using nlohmann::ordered_json;

namespace {

struct Carga {
    IndiceLeido indice;
    DiarioLeido diario;
    std::string identidad;
};

std::string_view vista(const QByteArray& b) {
    return {b.constData(), size_t(b.size())};
}

// The identity of a file's content, read through a mapping: the page cache holds what was just written.
std::string identidadDeArchivo(const QString& ruta) {
    QFile archivo(ruta);
    if (!archivo.open(QIODevice::ReadOnly))
        throw ErrorSincronizacion(QStringLiteral("No se pudo leer indice.json"));
    const qint64 tam = archivo.size();
    if (tam > 0) {
        if (const uchar* datos = archivo.map(0, tam)) {
            std::string identidad =
                identidadIndice(std::string_view(reinterpret_cast<const char*>(datos), size_t(tam)));
            archivo.unmap(const_cast<uchar*>(datos));
            return identidad;
        }
    }
    const QByteArray bytes = archivo.readAll();
    if (archivo.error() != QFileDevice::NoError || bytes.size() != tam)
        throw ErrorSincronizacion(QStringLiteral("No se pudo leer indice.json"));
    return identidadIndice(vista(bytes));
}

} // namespace

QString Sincronizador::_indice() const {
    return carpeta + QStringLiteral("/.zelvo/indice.json");
}

QString Sincronizador::_diarioIndice() const {
    return carpeta + QStringLiteral("/.zelvo/indice.diario");
}

QCoro::Task<> Sincronizador::_cargarIndice() {
    auto yo = shared_from_this();
    const QString ruta = _indice();
    const QString rutaDiario = _diarioIndice();
    auto leer = [ruta, rutaDiario] {
        auto carga = std::make_shared<Carga>();
        const auto bytes = leerArchivoNormal(ruta);
        carga->indice = bytes ? leerIndice(vista(*bytes)) : IndiceLeido{};
        carga->identidad = identidadIndice(bytes ? std::optional(vista(*bytes)) : std::nullopt);
        if (const auto diario = leerArchivoNormal(rutaDiario))
            carga->diario = aplicarDiario(carga->indice, vista(*diario), carga->identidad);
        return carga;
    };
    const auto carga = co_await enHilo(std::move(leer));
    IndiceLeido& leido = carga->indice;
    if (leido.version) _version = *leido.version;
    _archivos = std::move(leido.archivos);
    _carpetas = std::move(leido.carpetas);
    _diario.empezar(carga->identidad, carga->diario);
    // A complete index of this version, without records beside it, is on disk as it would be written.
    if (!(leido.completo && _version == 2 && carga->diario.registros == 0)) ++_cambios;
    if (_version < 2) {
        _version = 2;
        co_await _repararPrimeraLetra();
    }
}

QCoro::Task<> Sincronizador::_guardarIndice() {
    auto yo = shared_from_this();
    // One writer of the temporary file at a time; the others wait their turn.
    while (_guardando)
        co_await qCoro(this, &Sincronizador::_guardadoTerminado);
    _guardando = true;
    const quint64 cambios = _cambios;
    // Blocks shared with the maps: uploads go on while the text is built elsewhere.
    auto archivos = _archivos.instantanea();
    auto carpetas = _carpetas.instantanea();
    const int version = _version;
    auto marcar = _diario.empezarPliegue();
    const QString ruta = _indice();
    const QString rutaDiario = _diarioIndice();
    auto escribir = [ruta, rutaDiario, version, archivos = std::move(archivos),
                     carpetas = std::move(carpetas), marcar = std::move(marcar)] {
        // Written in pieces: the text of a large index is never whole in memory.
        EscrituraDurable escritura(ruta, ruta + QStringLiteral(".tmp"), true);
        escribirIndice(version, archivos, carpetas, escritura.texto(), [&] { escritura.soltar(); });
        std::string identidad;
        escritura.terminar([&](const QString& temporal) {
            identidad = identidadDeArchivo(temporal);
            // Marked before the index is replaced: after a crash in between, the journal (which may
            // hold records newer than this text) still counts for the new index.
            if (marcar) {
                anadirATodo(marcar->fd, lineaPliegue(identidad), rutaDiario);
                if (::fsync(marcar->fd) != 0)
                    throw ErrorSincronizacion(QStringLiteral("No se pudo escribir indice.diario"));
            }
        });
        return identidad;
    };
    std::string identidad;
    try {
        identidad = co_await enHilo(std::move(escribir));
    } catch (...) {
        _diario.cancelarPliegue();
        _guardando = false;
        emit _guardadoTerminado();
        throw;
    }
    _diario.terminarPliegue(identidad);
    _guardadoEn = cambios;
    _guardando = false;
    emit _guardadoTerminado();
}

void Sincronizador::_anotarArchivo(const QString& relativa, EntradaIndice entrada) {
    _diario.anotar(lineaArchivo(relativa, entrada));
    _archivos.poner(relativa, std::move(entrada));
    ++_cambios;
}

void Sincronizador::_anotarCarpeta(const QString& relativa, const QString& id) {
    _diario.anotar(lineaCarpeta(relativa, id));
    _carpetas.poner(relativa, id);
    ++_cambios;
}

void Sincronizador::_olvidarCarpeta(const QString& relativa) {
    if (!_carpetas.quitar(relativa)) return;
    _diario.anotar(lineaSinCarpeta(relativa));
    ++_cambios;
}

QCoro::Task<> Sincronizador::_asegurarIndice() {
    auto yo = shared_from_this();
    if (_falloPliegue) std::rethrow_exception(std::exchange(_falloPliegue, nullptr));
    co_await _diario.asegurar();
    // Each fold writes the whole index; a quarter of it between folds keeps that constant per record.
    // Uploads need not wait for it: the journal just flushed holds their records until the new index
    // is in place. One fold at a time; one that is being written takes what it took, and the journal
    // the rest.
    const qint64 umbral = std::max<qint64>(1000, (_archivos.size() + _carpetas.size()) / 4);
    if (_guardando || _diario.registros() < umbral) co_return;
    _pliegue.emplace([](std::weak_ptr<Sincronizador> debil) -> QCoro::Task<> {
        // A local, not the parameter: it goes when the fold ends, not when its task is dropped.
        const auto sincronizador = debil.lock();
        if (!sincronizador) co_return;
        try {
            co_await sincronizador->_guardarIndice();
        } catch (...) {
            sincronizador->_falloPliegue = std::current_exception();
        }
    }(weak_from_this()));
}

QCoro::Task<> Sincronizador::_esperarPliegue() {
    auto yo = shared_from_this();
    if (_pliegue) {
        QCoro::Task<> pliegue = std::move(*_pliegue);
        _pliegue.reset();
        co_await pliegue;
    }
    if (_falloPliegue) std::rethrow_exception(std::exchange(_falloPliegue, nullptr));
}

QSet<QString> Sincronizador::idsSubidos() const {
    QSet<QString> ids;
    _archivos.paraCada([&](const QString&, const EntradaIndice& entrada) {
        if (auto id = entrada.id()) ids.insert(std::move(*id));
    });
    return ids;
}

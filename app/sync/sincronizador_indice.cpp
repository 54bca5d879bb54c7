#include "archivo_durable.h"
#include "en_hilo.h"
#include "sincronizador.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QFile>

using nlohmann::ordered_json;

namespace {

// The index as read from its file, before it replaces the synchronizer's maps.
struct IndiceLeido {
    std::optional<int> version; // reached before any failure
    bool completo = false;
    MapaOrdenado<ordered_json> archivos;
    MapaOrdenado<QString> carpetas;
};

IndiceLeido leerIndice(const QString& ruta) {
    IndiceLeido salida;
    QFile archivo(ruta);
    if (!archivo.open(QIODevice::ReadOnly)) return salida;
    const QByteArray bytes = archivo.readAll();
    ordered_json datos;
    try {
        datos = ordered_json::parse(bytes.cbegin(), bytes.cend());
    } catch (...) {
        return salida;
    }
    if (!datos.is_object()) return salida;
    const auto v = datos.find("v");
    if (v == datos.end() || v->is_null()) {
        salida.version = 1;
    } else if (v->is_number_integer()) {
        salida.version = v->get<int>();
    } else {
        return salida;
    }
    const auto archivos = datos.find("archivos");
    if (archivos == datos.end() || !archivos->is_object()) return salida;
    const auto carpetas = datos.find("carpetas");
    if (carpetas == datos.end() || !carpetas->is_object()) return salida;
    for (const auto& [clave, id] : carpetas->items()) {
        if (!id.is_string()) return salida;
        salida.carpetas.poner(QString::fromStdString(clave), QString::fromStdString(id.get<std::string>()));
    }
    for (auto& [clave, entrada] : archivos->items())
        salida.archivos.poner(QString::fromStdString(clave), std::move(entrada));
    salida.completo = true;
    return salida;
}

void anadirCadena(std::string& texto, const QString& cadena) {
    anadirTextoJson(texto, cadena);
}

} // namespace

QString Sincronizador::_indice() const {
    return carpeta + QStringLiteral("/.zelvo/indice.json");
}

QCoro::Task<> Sincronizador::_cargarIndice() {
    auto yo = shared_from_this();
    const QString ruta = _indice();
    auto leer = [ruta] { return std::make_shared<IndiceLeido>(leerIndice(ruta)); };
    const auto leido = co_await enHilo(std::move(leer));
    if (leido->version) _version = *leido->version;
    if (leido->completo) {
        _archivos = std::move(leido->archivos);
        _carpetas = std::move(leido->carpetas);
    } else {
        _archivos.vaciar();
        _carpetas.vaciar();
    }
    // A complete index of this version is already on disk as it would be written.
    if (!(leido->completo && _version == 2)) ++_cambios;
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
    std::string texto;
    texto.reserve(size_t(_archivos.size()) * 96 + 64);
    texto += "{\"v\":" + std::to_string(_version) + ",\"archivos\":{";
    bool primero = true;
    _archivos.paraCada([&](const QString& clave, const ordered_json& entrada) {
        if (!std::exchange(primero, false)) texto += ',';
        anadirCadena(texto, clave);
        texto += ':';
        texto += entrada.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    });
    texto += "},\"carpetas\":{";
    primero = true;
    _carpetas.paraCada([&](const QString& clave, const QString& id) {
        if (!std::exchange(primero, false)) texto += ',';
        anadirCadena(texto, clave);
        texto += ':';
        anadirCadena(texto, id);
    });
    texto += "}}";
    const QString ruta = _indice();
    auto escribir = [ruta, texto = std::move(texto)] {
        escribirDurable(ruta, ruta + QStringLiteral(".tmp"), texto, true);
    };
    try {
        co_await enHilo(std::move(escribir));
    } catch (...) {
        _guardando = false;
        emit _guardadoTerminado();
        throw;
    }
    _guardadoEn = cambios;
    _guardando = false;
    emit _guardadoTerminado();
}

QSet<QString> Sincronizador::idsSubidos() const {
    QSet<QString> ids;
    _archivos.paraCada([&](const QString&, const ordered_json& entrada) {
        if (!entrada.is_object()) return;
        const auto id = entrada.find("id");
        if (id != entrada.end()) ids.insert(textoDe(*id));
    });
    return ids;
}

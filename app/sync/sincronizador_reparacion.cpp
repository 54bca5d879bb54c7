#include "sincronizador.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

using nlohmann::ordered_json;

namespace {

QString primeraParte(const QString& clave) {
    const qsizetype corte = clave.indexOf(u'/');
    return corte < 0 ? clave : clave.left(corte);
}

bool mismoArchivo(const QString& ruta, const EntradaIndice& entrada) {
    struct stat st;
    if (::stat(QFile::encodeName(ruta).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto tam = entrada.tam();
    const auto mod = entrada.mod();
    if (!tam || !mod) return false;
    const qint64 us = qint64(st.st_mtim.tv_sec) * 1'000'000 + st.st_mtim.tv_nsec / 1000;
    const qint64 ms = us >= 0 ? us / 1000 : -((-us + 999) / 1000);
    return *tam == qint64(st.st_size) && *mod == ms;
}

} // namespace

// Indexes of the first format may hold keys whose top-level component lost its first letter. A key is
// changed only when the local folder proves it: the short form does not exist, the full name does,
// and for files the size and time match the entry exactly.
QCoro::Task<> Sincronizador::_repararPrimeraLetra() {
    auto yo = shared_from_this();
    QHash<QString, QString> cortos;
    const QDir raiz(carpeta);
    const QFileInfoList entradas = raiz.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& info : entradas) {
        const QString nombre = info.fileName();
        if (nombre.size() < 2) continue;
        const QString corto = nombre.mid(1);
        if (!QFileInfo::exists(carpeta + u'/' + corto)) cortos.insert(corto, nombre);
    }
    const auto bueno = [&](const QString& clave) -> std::optional<QString> {
        const qsizetype corte = clave.indexOf(u'/');
        const QString cabeza = corte < 0 ? clave : clave.left(corte);
        const QString resto = corte < 0 ? QString() : clave.mid(corte);
        const auto it = cortos.constFind(cabeza);
        if (it == cortos.cend()) return std::nullopt;
        return *it + resto;
    };

    bool cambio = false;
    QSet<QString> reparadas;
    for (const QString& clave : _archivos.claves()) {
        const auto corregida = bueno(clave);
        if (!corregida || _archivos.contiene(*corregida)) continue;
        const EntradaIndice entrada = *_archivos.buscar(clave);
        if (!mismoArchivo(carpeta + u'/' + *corregida, entrada)) continue;
        _archivos.quitar(clave);
        _archivos.poner(*corregida, entrada);
        reparadas.insert(primeraParte(clave));
        cambio = true;
    }
    for (const QString& clave : _carpetas.claves()) {
        const auto corregida = bueno(clave);
        if (!corregida || _carpetas.contiene(*corregida)) continue;
        if (!reparadas.contains(primeraParte(clave))) continue;
        const QString id = *_carpetas.buscar(clave);
        _carpetas.quitar(clave);
        _carpetas.poner(*corregida, id);
        cambio = true;
        if (!clave.contains(u'/')) {
            try {
                co_await _api.renombrar(id, *corregida);
            } catch (...) {
                // The folder keeps its short name; uploads reach it by its id all the same.
            }
        }
    }
    if (cambio) {
        _clavesFinder.invalidar();
        ++_cambios;
        co_await _guardarIndice();
    }
}

#include "../platform/finder.h"
#include "../platform/plataforma.h"
#include "archivo_durable.h"
#include "sincronizador.h"

#include <QCoreApplication>
#include <QDir>

using nlohmann::ordered_json;

namespace {

void anadirCadena(std::string& texto, const QString& cadena) {
    anadirTextoJson(texto, cadena);
}

void anadirLista(std::string& texto, const QStringList& lista) {
    texto += '[';
    for (qsizetype k = 0; k < lista.size(); ++k) {
        if (k) texto += ',';
        anadirCadena(texto, lista[k]);
    }
    texto += ']';
}

} // namespace

QString Sincronizador::_archivoFinder() {
    if (auto* finder = Plataforma::i().finder) return finder->archivoEstado();
    const QString hogar = qEnvironmentVariableIsSet("HOME") ? qEnvironmentVariable("HOME") : QDir::homePath();
    return hogar + QStringLiteral("/Library/Application Support/app.qn.zelvo/finder.json");
}

QCoro::Task<> Sincronizador::_publicarFinder(bool apagar, QStringList subiendo) {
    auto yo = shared_from_this();
    if (activo.get() != this) co_return;
    // After "off" was published, a pass still ending must not bring the badges back.
    if (_detenido && !apagar) co_return;
    AvisoFinder* aviso = Plataforma::i().finder;
    if (!aviso) co_return;
    try {
        std::string texto;
        if (apagar) {
            texto = "{\"raiz\":null}";
        } else {
            QString raiz =
                QDir::isAbsolutePath(carpeta) ? carpeta : QDir::current().absoluteFilePath(carpeta);
            while (raiz.size() > 1 && (raiz.endsWith(u'/') || raiz.endsWith(u'\\')))
                raiz.chop(1);
            texto.reserve(size_t(_archivos.size()) * 48 + 64);
            texto += "{\"raiz\":";
            anadirCadena(texto, raiz);
            texto += ",\"subidos\":";
            texto += '[';
            bool primero = true;
            _archivos.paraCada([&](const QString& clave, const ordered_json&) {
                if (!std::exchange(primero, false)) texto += ',';
                anadirCadena(texto, clave);
            });
            texto += ']';
            texto += ",\"subiendo\":";
            anadirLista(texto, subiendo);
            texto += '}';
        }
        // Written beside it and renamed over it: a reader never sees a mix of two publications.
        const QString ruta = aviso->archivoEstado();
        escribirDurable(ruta, ruta + QStringLiteral(".%1.tmp").arg(QCoreApplication::applicationPid()), texto,
                        false);
    } catch (...) {
        co_return;
    }
    try {
        co_await aviso->avisar();
    } catch (...) {
    }
}

QCoro::Task<> prepararCarpetaEnFinder(QString ruta) {
    try {
        if (!QDir().mkpath(ruta)) co_return;
        if (auto* decorador = Plataforma::i().decorador) co_await decorador->decorar(ruta);
    } catch (...) {
    }
}

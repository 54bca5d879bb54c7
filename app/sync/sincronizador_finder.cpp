#include "../platform/finder.h"
#include "../platform/plataforma.h"
#include "archivo_durable.h"
#include "en_hilo.h"
#include "sincronizador.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QTimer>
#include <condition_variable>
#include <mutex>

// Orders the writes of the status file: each runs on a thread of its own, and they land in the order
// they were asked for, so the last one asked for is the one that stays.
struct CanalFinder {
    std::mutex cerrojo;
    std::condition_variable turno;
    quint64 pedidas = 0;  // event loop only
    quint64 escritas = 0; // under `cerrojo`
};

namespace {

// One publication as taken on the event loop; built into text and written on another thread.
struct Publicacion {
    std::shared_ptr<CanalFinder> canal;
    quint64 orden = 0;
    QString ruta;
    bool apagar = false;
    QString raiz;
    ClavesPublicadas::Instantanea subidos;
    QStringList subiendo;
};

void anadirLista(std::string& texto, const QStringList& lista) {
    texto += '[';
    for (qsizetype k = 0; k < lista.size(); ++k) {
        if (k) texto += ',';
        anadirTextoJson(texto, lista[k]);
    }
    texto += ']';
}

void escribir(const Publicacion& p, CanalFinder& canal) {
    std::unique_lock cerrojo(canal.cerrojo);
    canal.turno.wait(cerrojo, [&] { return canal.escritas + 1 == p.orden; });
    // The next one's turn comes whatever happens to this one.
    struct Paso {
        CanalFinder& canal;
        quint64 orden;
        ~Paso() {
            canal.escritas = orden;
            canal.turno.notify_all();
        }
    } paso{canal, p.orden};
    // Written beside it and renamed over it: a reader never sees a mix of two publications. The text
    // goes out in pieces as it is made.
    EscrituraDurable escritura(
        p.ruta, p.ruta + QStringLiteral(".%1.tmp").arg(QCoreApplication::applicationPid()), false);
    std::string& texto = escritura.texto();
    if (p.apagar) {
        texto = "{\"raiz\":null}";
    } else {
        texto += "{\"raiz\":";
        anadirTextoJson(texto, p.raiz);
        texto += ",\"subidos\":[";
        p.subidos.escribir(texto, [&] { escritura.soltar(); });
        texto += "],\"subiendo\":";
        anadirLista(texto, p.subiendo);
        texto += '}';
    }
    escritura.terminar();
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
    // This one carries a newer state than any that was put off.
    if (_diferida) _diferida->stop();
    if (!_canalFinder) _canalFinder = std::make_shared<CanalFinder>();
    auto publicacion = std::make_shared<Publicacion>();
    Publicacion& p = *publicacion;
    p.canal = _canalFinder;
    p.orden = ++_canalFinder->pedidas;
    p.ruta = aviso->archivoEstado();
    p.apagar = apagar;
    if (!apagar) {
        QString raiz = QDir::isAbsolutePath(carpeta) ? carpeta : QDir::current().absoluteFilePath(carpeta);
        while (raiz.size() > 1 && esSeparador(raiz.back()))
            raiz.chop(1);
        p.raiz = raiz;
        _clavesFinder.ajustar(_archivos);
        p.subidos = _clavesFinder.tomar();
        p.subiendo = std::move(subiendo);
    }
    ++_publicando;
    bool escrita = false;
    QFuture<void> escritura;
    bool enOtroHilo = false;
    try {
        escritura = enHilo([publicacion] { escribir(*publicacion, *publicacion->canal); });
        enOtroHilo = true;
    } catch (...) {
        // No thread to be had: its turn must still come, or every later publication waits for ever.
        try {
            escribir(p, *p.canal);
            escrita = true;
        } catch (...) {
        }
    }
    if (enOtroHilo) {
        try {
            co_await escritura;
            escrita = true;
        } catch (...) {
        }
    }
    // A file manager channel replaced meanwhile (tests do) is not told.
    if (escrita && Plataforma::i().finder == aviso) {
        try {
            co_await aviso->avisar();
        } catch (...) {
        }
    }
    --_publicando;
    _ultimaPublicacion.start();
}

QCoro::Task<> prepararCarpetaEnFinder(QString ruta) {
    try {
        if (!QDir().mkpath(ruta)) co_return;
        if (auto* decorador = Plataforma::i().decorador) co_await decorador->decorar(ruta);
    } catch (...) {
    }
}

// The synchronizer's own side of the benchmarks run by bench/sincronizador.sh; each mode prints the
// seconds it took as "segundos=S".
//   generar DIR CARPETAS ARCHIVOS_POR_CARPETA   a tree of small files, all a day old
//   planos DIR N BYTES                          N files of BYTES bytes directly in DIR, a day old
//   recorrido DIR                               the scan and the selection of a pass (empty index)
//   indexar DIR                                 records every file of DIR in its index
//   pase DIR                                    loads the index and runs one pass ("Al día"); the
//                                               script times the whole process
//   subida BASE CORREO CLAVE DIR                one pass that uploads every file of DIR
//   primera BASE CORREO CLAVE DIR               switches synchronizing on for DIR (load, watch, scan,
//                                               first pass) with a 10 ms timer running, and reports
//                                               how late its ticks came and how far the memory grew
//                                               over the idle figure taken after signing in
#include "sync/sincronizador.h"

#include "memoria.h"
#include "platform/almacen_seguro.h"
#include "platform/finder.h"
#include "platform/plataforma.h"
#include "service/api.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The status file in a throwaway folder; no one to notify.
struct FinderBanco : AvisoFinder {
    QTemporaryDir dir;
    QString archivoEstado() const override { return dir.path() + QStringLiteral("/finder.json"); }
    QCoro::Task<> avisar() override { co_return; }
};

void archivo(const QByteArray& ruta, int bytes, const timespec& cuando) {
    const int fd = ::open(ruta.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::exit(3);
    static const QByteArray relleno(1 << 16, 'z');
    if (::write(fd, relleno.constData(), size_t(bytes)) != bytes) std::exit(3);
    const timespec tiempos[2] = {cuando, cuando};
    ::futimens(fd, tiempos);
    ::close(fd);
}

timespec ayer() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    t.tv_sec -= 86400;
    return t;
}

qint64 ahoraUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The event loop's responsiveness: a 10 ms timer whose ticks note how much later than due they came.
class Latidos {
public:
    void empezar() {
        _temporizador.setTimerType(Qt::PreciseTimer);
        _temporizador.setInterval(10);
        QObject::connect(&_temporizador, &QTimer::timeout, [this] {
            const qint64 ahora = _reloj.nsecsElapsed();
            if (_anterior >= 0) _tarde.push_back(std::max<double>(0, (ahora - _anterior) / 1e6 - 10));
            _anterior = ahora;
        });
        _reloj.start();
        _temporizador.start();
    }
    void parar() { _temporizador.stop(); }
    // latidos, tarde más de 50 ms, más de 500 ms, percentil 99 y máximo (ms)
    QString resumen() {
        std::vector<double> t = _tarde;
        std::sort(t.begin(), t.end());
        const auto mas = [&](double ms) {
            return std::count_if(t.begin(), t.end(), [ms](double x) { return x > ms; });
        };
        const double p99 = t.empty() ? 0 : t[std::min(t.size() - 1, size_t(t.size() * 0.99))];
        return QStringLiteral("latidos=%1 tarde50=%2 tarde500=%3 p99_ms=%4 max_ms=%5")
            .arg(t.size())
            .arg(mas(50))
            .arg(mas(500))
            .arg(p99, 0, 'f', 1)
            .arg(t.empty() ? 0 : t.back(), 0, 'f', 1);
    }

private:
    QTimer _temporizador;
    QElapsedTimer _reloj;
    qint64 _anterior = -1;
    std::vector<double> _tarde;
};

// One of three upload loops sharing `siguiente`, for the client's plain upload rate.
QCoro::Task<> subirVarios(Api* api, QStringList* rutas, int* siguiente) {
    while (*siguiente < rutas->size()) {
        const QString ruta = (*rutas)[(*siguiente)++];
        co_await api->subirRuta(std::nullopt, ruta, QFileInfo(ruta).fileName());
    }
}

QCoro::Task<> correr(QStringList args, int* salida) {
    QNetworkAccessManager red;
    AlmacenMemoria almacen;
    FinderBanco finder;
    Plataforma::i().finder = &finder;
    const QString modo = args.value(1);
    try {
        QElapsedTimer reloj;
        if (modo == QLatin1String("generar")) {
            const QByteArray raiz = QFile::encodeName(args[2]);
            const int carpetas = args[3].toInt(), porCarpeta = args[4].toInt();
            const timespec t = ayer();
            for (int c = 0; c < carpetas; ++c) {
                const QByteArray arriba = raiz + "/grupo " + QByteArray::number(c / 100);
                ::mkdir(arriba.constData(), 0755);
                const QByteArray carpeta = arriba + "/carpeta " + QByteArray::number(c);
                ::mkdir(carpeta.constData(), 0755);
                for (int k = 0; k < porCarpeta; ++k)
                    archivo(carpeta + "/archivo " + QByteArray::number(k) + ".txt", 100 + (c * 7 + k) % 1900,
                            t);
            }
            std::printf("segundos=0\n");
        } else if (modo == QLatin1String("planos")) {
            const QByteArray raiz = QFile::encodeName(args[2]);
            const timespec t = ayer();
            for (int k = 0; k < args[3].toInt(); ++k)
                archivo(raiz + "/plano " + QByteArray::number(k) + ".bin", args[4].toInt(), t);
            std::printf("segundos=0\n");
        } else if (modo == QLatin1String("recorrido")) {
            Api api(QUrl(QStringLiteral("http://127.0.0.1:9")), &red, &almacen);
            auto s = Sincronizador::crear(args[2], api);
            reloj.start();
            auto hallados = Sincronizador::explorar(s->carpeta);
            const size_t archivos = hallados->size();
            const auto pendientes = s->_seleccionar(std::move(*hallados), ahoraUs());
            const double segundos = reloj.nsecsElapsed() / 1e9;
            std::printf("segundos=%.4f archivos=%zu pendientes=%zu\n", segundos, archivos, pendientes.size());
        } else if (modo == QLatin1String("indexar")) {
            Api api(QUrl(QStringLiteral("http://127.0.0.1:9")), &red, &almacen);
            auto s = Sincronizador::crear(args[2], api);
            const auto hallados = Sincronizador::explorar(s->carpeta);
            qint64 n = 0;
            for (const Candidato& c : *hallados)
                s->_archivos.poner(c.relativa, nlohmann::ordered_json{{"id", std::to_string(++n)},
                                                                      {"tam", c.tam},
                                                                      {"mod", c.modUs / 1000}});
            co_await s->_guardarIndice();
            std::printf("segundos=0 archivos=%lld\n", n);
        } else if (modo == QLatin1String("pase") || modo == QLatin1String("subida")) {
            const bool subida = modo == QLatin1String("subida");
            Api api(QUrl(subida ? args[2] : QStringLiteral("http://127.0.0.1:9")), &red, &almacen);
            if (subida) co_await api.login(args[3], args[4]);
            auto s = Sincronizador::crear(subida ? args[5] : args[2], api);
            Sincronizador::activo = s;
            co_await s->_cargarIndice();
            reloj.start();
            co_await s->sincronizar();
            const double segundos = reloj.nsecsElapsed() / 1e9;
            std::printf("segundos=%.4f estado=%s\n", segundos,
                        s->estado().toUtf8().replace(' ', '_').constData());
            Sincronizador::activo.reset();
        } else if (modo == QLatin1String("primera")) {
            Api api(QUrl(args[2]), &red, &almacen);
            QElapsedTimer fuera;
            fuera.start();
            co_await api.login(args[3], args[4]);
            const double ingreso = fuera.nsecsElapsed() / 1e9;
            // Idle: signed in, nothing synchronized yet. The peak counts from here.
            reiniciarPico();
            const long reposo = estadoKiB("VmRSS:");
            Latidos latidos;
            latidos.empezar();
            Actividad::apagada = qEnvironmentVariableIsSet("ZELVO_SIN_ACTIVIDAD");
            auto s = Sincronizador::crear(args[5], api);
            Sincronizador::activo = s;
            reloj.start();
            co_await s->iniciar();
            const double segundos = reloj.nsecsElapsed() / 1e9;
            latidos.parar();
            const long pico = estadoKiB("VmHWM:");
            const QByteArray estado = s->estado().toUtf8().replace(' ', '_');
            const qint64 archivos = qint64(s->_archivos.size());
            fuera.restart();
            co_await s->detener();
            Sincronizador::activo.reset();
            s.reset();
            const double parada = fuera.nsecsElapsed() / 1e9;
            std::printf("segundos=%.4f estado=%s archivos=%lld %s reposo_kib=%ld pico_kib=%ld crece_kib=%ld "
                        "ingreso_s=%.3f parada_s=%.3f\n",
                        segundos, estado.constData(), archivos, qPrintable(latidos.resumen()), reposo, pico,
                        pico - reposo, ingreso, parada);
            std::fflush(stdout);
        } else if (modo == QLatin1String("directa")) {
            Api api(QUrl(args[2]), &red, &almacen);
            co_await api.login(args[3], args[4]);
            QStringList rutas;
            for (const QFileInfo& f : QDir(args[5]).entryInfoList(QDir::Files))
                rutas << f.absoluteFilePath();
            int siguiente = 0;
            reloj.start();
            auto a = subirVarios(&api, &rutas, &siguiente);
            auto b = subirVarios(&api, &rutas, &siguiente);
            auto c = subirVarios(&api, &rutas, &siguiente);
            co_await a;
            co_await b;
            co_await c;
            std::printf("segundos=%.4f\n", reloj.nsecsElapsed() / 1e9);
        } else {
            throw std::runtime_error("modo desconocido");
        }
        *salida = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvo_bench_sincronizador: %s\n", e.what());
        *salida = 1;
    }
    Plataforma::i().finder = nullptr;
    QCoreApplication::exit(*salida);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int salida = 1;
    // Started from inside the loop, so that a mode that never waits still ends it.
    QTimer::singleShot(0, &app, [&] { correr(app.arguments(), &salida); });
    return app.exec() == 0 ? salida : 1;
}

// The files screen listing a large folder and a small one, in one run: from the moment the listing's
// answer has arrived to the first frame that shows it, and how much the client's memory grows with the
// large one. Run by archivos_listado.sh against a zelvo-servicio of its own.
// Usage: zelvo_bench_archivos BASE [VUELTAS]   (BASE: the service's address; ana's demo account is used)
#include "platform/almacen_seguro.h"
#include "platform/plataforma.h"
#include "screens/archivos/archivos_estado.h"
#include "screens/estilo.h"
#include "service/api.h"
#include "service/zelvo_item.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(ZelvoPlugin)

namespace {

using Reloj = std::chrono::steady_clock;

// Resident memory of this process, in MB.
double residenteMb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& linea : f.readAll().split('\n'))
        if (linea.startsWith("VmRSS:")) return linea.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Spins the event loop until `listo` or the limit.
bool girarHasta(const std::function<bool()>& listo, int limiteMs = 120000) {
    QElapsedTimer t;
    t.start();
    while (!listo()) {
        if (t.elapsed() > limiteMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

struct Medidor : QObject {
    ArchivosEstado* estado = nullptr;
    QQuickWindow* ventana = nullptr;
    std::atomic<long long> ultimoCuadro{0};
    Reloj::time_point respuesta, modelo;
    bool hayRespuesta = false;
    std::vector<double> hastaModelo;

    long long ahora() const { return Reloj::now().time_since_epoch().count(); }

    // Opens the folder and gives the milliseconds from the listing's answer to the first frame drawn
    // after it; -1 when it did not come.
    double abrir(const QString& id, const QString& nombre, int esperados) {
        ZelvoItem carpeta;
        carpeta.id = id;
        carpeta.nombre = nombre;
        carpeta.esCarpeta = true;
        hayRespuesta = false;
        estado->_abrirCarpeta(carpeta);
        if (!girarHasta([&] { return hayRespuesta; })) return -1;
        const long long desde = respuesta.time_since_epoch().count();
        if (!girarHasta([&] { return ultimoCuadro.load() > desde && !estado->cargando(); })) return -1;
        if (estado->items().size() != esperados) {
            std::fprintf(stderr, "la carpeta %s tiene %lld elementos, no %d\n", qPrintable(nombre),
                         static_cast<long long>(estado->items().size()), esperados);
            return -1;
        }
        hastaModelo.push_back(std::chrono::duration<double, std::milli>(modelo - respuesta).count());
        const double ms = std::chrono::duration<double, std::milli>(
                              Reloj::time_point(Reloj::duration(ultimoCuadro.load())) - respuesta)
                              .count();
        // Back to the scope root, and its frame, before the next measure.
        estado->irA(0);
        girarHasta([&] { return !estado->cargando(); });
        const long long vuelta = ahora();
        girarHasta([&] { return ultimoCuadro.load() > vuelta; }, 5000);
        return ms;
    }
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "uso: zelvo_bench_archivos BASE [VUELTAS]\n");
        return 2;
    }
    const int vueltas = args.size() > 2 ? std::max(1, args[2].toInt()) : 5;

    AlmacenMemoria almacen;
    Plataforma::i().almacen = &almacen;
    QNetworkAccessManager red;
    Api api(QUrl(args[1]), &red, &almacen);
    Medidor m;
    QObject::connect(&red, &QNetworkAccessManager::finished, &m, [&m](QNetworkReply* r) {
        if (r->url().path() == QLatin1String("/api/files") && r->url().hasQuery()) {
            m.respuesta = Reloj::now();
            m.hayRespuesta = true;
        }
    });

    bool ingresado = false;
    auto ingresar = [&]() -> QCoro::Task<> {
        co_await api.login(QStringLiteral("ana@zelvo.test"), QStringLiteral("ana-demo"));
        ingresado = true;
    };
    ingresar();
    if (!girarHasta([&] { return ingresado; }, 30000)) {
        std::fprintf(stderr, "no se pudo ingresar\n");
        return 1;
    }

    // The two folders, filled with folders through the service, a few requests at a time.
    QString grande, pequeno;
    bool lleno = false, fallo = false;
    auto llenar = [&]() -> QCoro::Task<> {
        try {
            const QString sello = QString::number(QDateTime::currentMSecsSinceEpoch());
            grande = co_await api.crearCarpeta(std::nullopt, QStringLiteral("Banco grande ") + sello);
            pequeno = co_await api.crearCarpeta(std::nullopt, QStringLiteral("Banco pequeño ") + sello);
            int pendientes = 0, hechos = 0;
            const int total = 10000 + 100;
            for (int i = 0; i < total; ++i) {
                const QString dentro = i < 10000 ? grande : pequeno;
                const QString nombre = QStringLiteral("Carpeta %1").arg(i, 5, 10, QLatin1Char('0'));
                ++pendientes;
                [](Api& api, QString dentro, QString nombre, int& pendientes, int& hechos,
                   bool& fallo) -> QCoro::Task<> {
                    try {
                        co_await api.crearCarpeta(dentro, nombre);
                    } catch (...) {
                        fallo = true;
                    }
                    --pendientes;
                    ++hechos;
                }(api, dentro, nombre, pendientes, hechos, fallo);
                while (pendientes >= 16 && !fallo) {
                    QTimer t;
                    t.setSingleShot(true);
                    t.start(1);
                    co_await t;
                }
                if (fallo) break;
            }
            while (pendientes > 0) {
                QTimer t;
                t.setSingleShot(true);
                t.start(5);
                co_await t;
            }
            (void)hechos;
        } catch (...) {
            fallo = true;
        }
        lleno = true;
    };
    llenar();
    if (!girarHasta([&] { return lleno; }, 900000) || fallo) {
        std::fprintf(stderr, "no se pudieron crear las carpetas\n");
        return 1;
    }

    // The large listing's text read into items two ways, on this thread: straight from the text, and
    // through a document of the whole answer first.
    {
        QNetworkRequest pedido(QUrl(args[1] + QStringLiteral("/api/files?carpeta_id=") + grande));
        pedido.setRawHeader("Authorization", "Bearer " + api.token.value_or(QString()).toUtf8());
        QNetworkReply* r = red.get(pedido);
        girarHasta([r] { return r->isFinished(); }, 60000);
        const QByteArray cuerpo = r->readAll();
        r->deleteLater();
        const QString base = baseDeEnlaces(QUrl(args[1]));
        const std::string_view texto(cuerpo.constData(), size_t(cuerpo.size()));
        std::vector<double> directa, documento;
        for (int i = 0; i < std::max(3, vueltas); ++i) {
            QElapsedTimer t;
            t.start();
            auto a = ZelvoItem::listaDeTexto(texto, base);
            if (a) ordenar(*a);
            directa.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            auto b = ZelvoItem::listaDe(Json::parse(texto.begin(), texto.end()), base);
            ordenar(b);
            documento.push_back(t.nsecsElapsed() / 1e6);
            if (!a || a->size() != 10000 || b.size() != 10000) {
                std::fprintf(stderr, "la lista grande no se leyó entera\n");
                return 1;
            }
        }
        std::printf(
            "lectura de la respuesta grande (%.1f MB) con orden: %.1f ms directa, %.1f ms por documento\n",
            cuerpo.size() / 1e6, mediana(directa), mediana(documento));
    }

    // The page as the home screen shows it, with the service client set before its first load.
    QQuickWindow ventana;
    ventana.resize(1100, 720);
    QQmlEngine motor;
    motor.addImportPath(QStringLiteral("qrc:/"));
    motor.addImageProvider(QStringLiteral("marca"), new ProveedorMarca);
    QQmlComponent componente(&motor, QUrl(QStringLiteral("qrc:/Zelvo/screens/archivos/ArchivosPage.qml")));
    auto* pagina = qobject_cast<QQuickItem*>(componente.beginCreate(motor.rootContext()));
    if (!pagina) {
        std::fprintf(stderr, "%s\n", qPrintable(componente.errorString()));
        return 1;
    }
    m.estado = pagina->findChild<ArchivosEstado*>();
    m.estado->api = &api;
    QObject::connect(m.estado->modelo(), &QAbstractItemModel::modelReset, &m,
                     [&m] { m.modelo = Reloj::now(); });
    pagina->setProperty("activa", true);
    componente.completeCreate();
    pagina->setParentItem(ventana.contentItem());
    pagina->setSize(QSizeF(1100, 720));
    QObject::connect(
        &ventana, &QQuickWindow::frameSwapped, &m, [&m] { m.ultimoCuadro = m.ahora(); },
        Qt::DirectConnection);
    ventana.show();
    girarHasta([&] { return !m.estado->cargando() && m.ultimoCuadro.load() > 0; });

    // One of each first: the code paths and caches warm up before anything counts.
    m.abrir(pequeno, QStringLiteral("pequeña"), 100);
    m.hastaModelo.clear();
    const double antes = residenteMb();
    double pico = antes;
    std::vector<double> tGrande, tPequeno;
    for (int i = 0; i < vueltas; ++i) {
        tPequeno.push_back(m.abrir(pequeno, QStringLiteral("pequeña"), 100));
        tGrande.push_back(m.abrir(grande, QStringLiteral("grande"), 10000));
        pico = std::max(pico, residenteMb());
    }
    if (std::count(tGrande.begin(), tGrande.end(), -1) || std::count(tPequeno.begin(), tPequeno.end(), -1)) {
        std::fprintf(stderr, "una medida no terminó\n");
        return 1;
    }
    const double g = mediana(tGrande), p = mediana(tPequeno);
    std::vector<double> mg, mp;
    for (size_t i = 0; i < m.hastaModelo.size(); ++i)
        (i % 2 == 0 ? mp : mg).push_back(m.hastaModelo[i]);
    std::printf("de la respuesta a los elementos en el modelo: %.1f ms (100), %.1f ms (10000)\n", mediana(mp),
                mediana(mg));
    std::printf("listado de 100 elementos: %.1f ms (mediana de %d)\n", p, vueltas);
    std::printf("listado de 10000 elementos: %.1f ms (mediana de %d)\n", g, vueltas);
    std::printf("razón 10000 / 100: %.2fx (objetivo <= 3x)\n", p > 0 ? g / p : 0.0);
    std::printf("memoria: %.1f MB antes, %.1f MB con el listado grande: +%.1f MB (objetivo <= 60 MB)\n",
                antes, pico, pico - antes);
    return 0;
}

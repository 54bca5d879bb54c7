// The files screen listing a large folder and a small one, in one run: from the moment the listing's
// answer has arrived to the first frame that shows it, and how much the client's memory grows with the
// large one. Run by archivos_listado.sh against a zelvo-servicio of its own.
// Usage: zelvo_bench_archivos BASE [VUELTAS]   (BASE: the service's address; ana's demo account is used)
#include "memoria.h"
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
    return std::max(0L, estadoKiB("VmRSS:")) / 1024.0;
}

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Reads JSON and keeps nothing: what tokenizing alone costs.
struct SoloTokens {
    using Cadena = Json::string_t;
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Cadena&) { return true; }
    bool string(Cadena&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(Cadena&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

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
    std::atomic<long long> primerCuadro{0}; // the first frame after `ultimaSincronia`
    std::atomic<long long> marcaModelo{0};
    std::atomic<long long> ultimaSincronia{0}; // polish done, the scene about to be synchronized
    Reloj::time_point respuesta, antesDelModelo, modelo;
    bool hayRespuesta = false;
    std::vector<double> hastaModelo;
    // The large case split, in ms from the answer: items handed to the screen (read, built, sorted and
    // back on this thread), model reset done, delegates laid out (scene synchronized), frame shown.
    struct Tramos {
        double entregados, reiniciado, sincronizado, cuadro;
    };
    std::vector<Tramos> tramos, tramosPequeno;
    std::vector<double> desdeClic, desdeClicPequeno; // the same frame, in ms from the click

    long long ahora() const { return Reloj::now().time_since_epoch().count(); }

    // Opens the folder and gives the milliseconds from the listing's answer to the first frame drawn
    // after it; -1 when it did not come.
    double abrir(const QString& id, const QString& nombre, int esperados) {
        ZelvoItem carpeta;
        carpeta.id = id;
        carpeta.nombre = nombre;
        carpeta.esCarpeta = true;
        hayRespuesta = false;
        // What the person waits for starts at the click, before the request leaves.
        const auto clic = Reloj::now();
        estado->_abrirCarpeta(carpeta);
        if (!girarHasta([&] { return hayRespuesta; })) return -1;
        // Shown: the load is over (its model reset done), the scene was synchronized after that reset,
        // and a frame of that scene reached the screen. A frame already under way at the reset does not
        // count, nor does a later one.
        if (!girarHasta([&] {
                return !estado->cargando() && ultimaSincronia.load() > marcaModelo.load() &&
                       primerCuadro.load() > ultimaSincronia.load();
            }))
            return -1;
        if (estado->items().size() != esperados) {
            std::fprintf(stderr, "la carpeta %s tiene %lld elementos, no %d\n", qPrintable(nombre),
                         static_cast<long long>(estado->items().size()), esperados);
            return -1;
        }
        const auto desdeRespuesta = [this](Reloj::time_point t) {
            return std::chrono::duration<double, std::milli>(t - respuesta).count();
        };
        const auto enReloj = [](long long t) { return Reloj::time_point(Reloj::duration(t)); };
        hastaModelo.push_back(desdeRespuesta(modelo));
        const double ms = desdeRespuesta(enReloj(primerCuadro.load()));
        (esperados == 10000 ? tramos : tramosPequeno)
            .push_back({desdeRespuesta(antesDelModelo), desdeRespuesta(modelo),
                        desdeRespuesta(enReloj(ultimaSincronia.load())), ms});
        (esperados == 10000 ? desdeClic : desdeClicPequeno)
            .push_back(
                std::chrono::duration<double, std::milli>(enReloj(primerCuadro.load()) - clic).count());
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
        // The direct reading split: the generic tokenizer alone, the reader without the sort, the sort.
        std::vector<double> tokens, lectura, orden;
        for (int i = 0; i < std::max(3, vueltas); ++i) {
            QElapsedTimer t;
            t.start();
            SoloTokens nada;
            Json::sax_parse(texto.begin(), texto.end(), &nada);
            tokens.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            auto a = ZelvoItem::listaDeTexto(texto, base);
            lectura.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            ordenar(*a);
            orden.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("  de ello: solo tokens %.1f ms, lectura a elementos %.1f ms, orden %.1f ms\n",
                    mediana(tokens), mediana(lectura), mediana(orden));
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
    QObject::connect(m.estado->modelo(), &QAbstractItemModel::modelAboutToBeReset, &m,
                     [&m] { m.antesDelModelo = Reloj::now(); });
    QObject::connect(m.estado->modelo(), &QAbstractItemModel::modelReset, &m, [&m] {
        m.modelo = Reloj::now();
        m.marcaModelo = m.modelo.time_since_epoch().count();
    });
    pagina->setProperty("activa", true);
    componente.completeCreate();
    pagina->setParentItem(ventana.contentItem());
    pagina->setSize(QSizeF(1100, 720));
    QObject::connect(
        &ventana, &QQuickWindow::frameSwapped, &m,
        [&m] {
            m.ultimoCuadro = m.ahora();
            if (m.primerCuadro.load() < m.ultimaSincronia.load()) m.primerCuadro = m.ultimoCuadro.load();
        },
        Qt::DirectConnection);
    // The first synchronization after the reset: the one whose frame shows the new listing.
    QObject::connect(
        &ventana, &QQuickWindow::beforeSynchronizing, &m,
        [&m] {
            if (m.ultimaSincronia.load() < m.marcaModelo.load()) m.ultimaSincronia = m.ahora();
        },
        Qt::DirectConnection);
    ventana.show();
    girarHasta([&] { return !m.estado->cargando() && m.ultimoCuadro.load() > 0; });

    // One of each first: the code paths and caches warm up before anything counts.
    m.abrir(pequeno, QStringLiteral("pequeña"), 100);
    m.hastaModelo.clear();
    m.tramosPequeno.clear();
    m.desdeClicPequeno.clear();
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
    const auto imprimirTramos = [](const std::vector<Medidor::Tramos>& lista, int n) {
        std::vector<double> entregados, reiniciado, sincronizado, cuadro;
        for (const auto& t : lista) {
            entregados.push_back(t.entregados);
            reiniciado.push_back(t.reiniciado);
            sincronizado.push_back(t.sincronizado);
            cuadro.push_back(t.cuadro);
        }
        std::printf(
            "%d desde la respuesta (medianas): elementos entregados %.1f ms, modelo reiniciado %.1f ms, "
            "vista preparada %.1f ms, primer cuadro %.1f ms\n",
            n, mediana(entregados), mediana(reiniciado), mediana(sincronizado), mediana(cuadro));
    };
    imprimirTramos(m.tramosPequeno, 100);
    imprimirTramos(m.tramos, 10000);
    std::printf("listado de 100 elementos: %.1f ms (mediana de %d)\n", p, vueltas);
    std::printf("listado de 10000 elementos: %.1f ms (mediana de %d)\n", g, vueltas);
    std::printf("razón 10000 / 100: %.2fx (objetivo <= 3x)\n", p > 0 ? g / p : 0.0);
    const double cg = mediana(m.desdeClic), cp = mediana(m.desdeClicPequeno);
    std::printf("desde el clic: %.1f ms (100), %.1f ms (10000), razón %.2fx\n", cp, cg,
                cp > 0 ? cg / cp : 0.0);
    std::printf("memoria: %.1f MB antes, %.1f MB con el listado grande: +%.1f MB (objetivo <= 60 MB)\n",
                antes, pico, pico - antes);
    return 0;
}

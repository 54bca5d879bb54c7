// The synchronizer's life: switching on and off with the stored choices, never two at once, the watch
// over the whole tree (new folders included, or none at all), the change timer, requests during a
// pass, a stop during a pass, the service dropping mid-pass, the file-manager status, the tray.
#include "arbol.h"
#include "comun/esperar.h"
#include "comun/plataforma_falsa.h"
#include "comun/servidor_prueba.h"
#include "platform/almacen_seguro.h"
#include "platform/tiempos.h"
#include "service/api.h"
#include "shell/bandeja.h"
#include "shell/main.h"
#include "sync/sincronizador.h"
#include "sync/vigilancia.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSaveFile>
#include <QtTest>
#include <set>

using namespace prueba;
using namespace std::chrono_literals;

namespace {

// A store that answers on a later turn of the loop, so that two activations really overlap.
struct AlmacenLento : AlmacenMemoria {
    QCoro::Task<std::optional<QString>> leer(QString clave) override {
        QTimer t;
        t.start(20ms);
        co_await t;
        co_return co_await AlmacenMemoria::leer(clave);
    }
};
AlmacenLento almacen;

struct DecoradorFalso : DecoradorCarpeta {
    QStringList rutas;
    QCoro::Task<> decorar(QString ruta) override {
        rutas << ruta;
        co_return;
    }
};

// The service as the synchronizer needs it: empty listings, new ids, uploads that can be slowed down
// or cut after a number of them.
struct Servicio {
    int subidas = 0;
    int cortarTras = -1;
    int demoraMs = 0;
    ServidorPrueba servidor{[this](const PeticionRecibida& p) {
        if (p.metodo == "GET") return RespuestaPrueba::json(200, "[]");
        if (p.ruta == "/api/files/upload") {
            if (cortarTras >= 0 && subidas >= cortarTras) return RespuestaPrueba{0, {}, {}, 0, true};
            auto r = RespuestaPrueba::json(200, "{\"id\":\"u" + QByteArray::number(++subidas) + "\"}");
            r.demoraMs = demoraMs;
            return r;
        }
        return RespuestaPrueba::json(200,
                                     "{\"id\":\"c" + QByteArray::number(servidor.recibidas.size()) + "\"}");
    }};
    QNetworkAccessManager red;
    AlmacenMemoria almacenApi;
    Api api{QUrl(servidor.base()), &red, &almacenApi};
    Servicio() { api.token = QStringLiteral("t"); }
};

// One synchronizer running as the active one, its passes counted.
struct Activo {
    QTemporaryDir dir;
    FinderFalso finder{dir.path()};
    std::shared_ptr<Sincronizador> s;
    int pases = 0;
    QStringList estados;
    Activo(Api& api) {
        s = Sincronizador::crear(dir.path() + "/Zelvo", api);
        Sincronizador::activo = s;
        QObject::connect(s.get(), &Sincronizador::estadoCambiado, [this](const QString& e) {
            estados << e;
            if (e == QStringLiteral("Revisando…")) ++pases;
        });
    }
    ~Activo() {
        if (s) {
            esperar(s->detener());
            // A pass under way ends on its own after a stop; the fixture must outlive it.
            QElapsedTimer reloj;
            reloj.start();
            while (s->_ocupado && reloj.elapsed() < 10000)
                girarBucle(10);
            QObject::disconnect(s.get(), &Sincronizador::estadoCambiado, nullptr, nullptr);
        }
        Sincronizador::activo.reset();
    }
    void iniciar() {
        esperar(s->iniciar());
        QVERIFY(s->estado().startsWith("Al día") || s->estado().contains("subido"));
    }
};

bool quieto(const Sincronizador& s) {
    return !s._ocupado;
}

} // namespace

class TstCiclo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        Plataforma::i().almacen = &almacen;
        Plataforma::i().decorador = &_decorador;
        Tiempos::i().esperaCambios = 250ms;
        qputenv("HOME", QFile::encodeName(_hogar.path()));
    }
    void init() {
        Tiempos::i().periodoSincronizacion = 300'000ms;
        Tiempos::i().publicacionFinder = 1000ms;
        Vigilancia::limitePruebas = -1;
    }

    void encenderApagarYPreferencias() {
        FinderFalso finder(_hogar.path());
        almacen.datos.clear();
        _decorador.rutas.clear();
        // Two activations at once build one synchronizer.
        auto a = activarSincronizacion();
        auto b = activarSincronizacion();
        esperar(std::move(a));
        esperar(std::move(b));
        QVERIFY(Sincronizador::activo);
        const QString defecto = _hogar.path() + "/Zelvo";
        QCOMPARE(Sincronizador::activo->carpeta, defecto);
        QTRY_COMPARE(_decorador.rutas, QStringList{defecto});
        QCOMPARE(almacen.datos.value("pref_sync"), QStringLiteral("1"));
        QTRY_VERIFY(Sincronizador::activo->estado().startsWith("Al día · "));
        QVERIFY(QFileInfo(defecto).isDir());
        QCOMPARE(leerJson(finder.ruta)["raiz"], defecto.toStdString());

        // Off from the panel: the choice goes, the file manager hears "off".
        const int avisos = finder.avisos;
        esperar(desactivarSincronizacion());
        QVERIFY(!Sincronizador::activo);
        QVERIFY(!almacen.datos.contains("pref_sync"));
        QCOMPARE(leerTodo(finder.ruta), QByteArray(R"({"raiz":null})"));
        QCOMPARE(finder.avisos, avisos + 1);

        // Changing the folder while off only stores it.
        const QString otra = _hogar.path() + "/Otra carpeta ñ";
        esperar(cambiarCarpetaSincronizada(otra));
        QVERIFY(!Sincronizador::activo);
        QCOMPARE(almacen.datos.value("pref_sync_ruta"), otra);
        QVERIFY(!QFileInfo::exists(otra));

        // While on, it starts again in the new folder; the old one is left as it was.
        esperar(activarSincronizacion());
        auto primero = Sincronizador::activo;
        QCOMPARE(primero->carpeta, otra);
        QTRY_VERIFY(primero->estado().startsWith("Al día · "));
        const QString tercera = _hogar.path() + "/Tercera";
        esperar(cambiarCarpetaSincronizada(tercera));
        QVERIFY(Sincronizador::activo && Sincronizador::activo != primero);
        QCOMPARE(Sincronizador::activo->carpeta, tercera);
        QCOMPARE(primero->estado(), QStringLiteral("Detenido"));
        QCOMPARE(almacen.datos.value("pref_sync"), QStringLiteral("1"));

        // An expired session stops it and keeps the choice.
        esperar(app::alExpirarSesion());
        QVERIFY(!Sincronizador::activo);
        QCOMPARE(almacen.datos.value("pref_sync"), QStringLiteral("1"));
        QTRY_VERIFY(quieto(*primero));
    }

    void carpetaImposible() {
        Servicio servicio;
        QTemporaryDir dir;
        escribir(dir.path(), "archivo");
        auto s = Sincronizador::crear(dir.path() + "/archivo/Zelvo", servicio.api);
        QVERIFY_THROWS_EXCEPTION(ErrorSincronizacion, esperar(s->iniciar()));
        QCOMPARE(s->estado(), QStringLiteral("Detenido"));
    }

    void rafagaDeCambiosUnSoloPase() {
        Servicio servicio;
        Activo a(servicio.api);
        a.iniciar();
        QCOMPARE(a.pases, 1);
        QElapsedTimer reloj;
        reloj.start();
        qint64 ultimo = 0;
        for (int k = 0; k < 10; ++k) {
            escribir(a.s->carpeta, QStringLiteral("r%1.txt").arg(k));
            ultimo = reloj.elapsed();
            QTest::qWait(60);
        }
        QTRY_COMPARE_WITH_TIMEOUT(a.pases, 2, 3000);
        QVERIFY(reloj.elapsed() - ultimo >= 250);
        QTRY_VERIFY(quieto(*a.s));
        QCOMPARE(servicio.subidas, 10);
        // A quiet folder starts nothing: the index write of the pass is not a change.
        QTest::qWait(800);
        QCOMPARE(a.pases, 2);
    }

    void carpetasNuevasVigiladas() {
        Servicio servicio;
        Activo a(servicio.api);
        a.iniciar();
        QVERIFY(QDir().mkpath(a.s->carpeta + "/nueva/honda"));
        QTRY_COMPARE_WITH_TIMEOUT(a.pases, 2, 3000);
        QTRY_VERIFY(quieto(*a.s));
        QTest::qWait(400);
        escribir(a.s->carpeta, "nueva/honda/dato.txt");
        QTRY_COMPARE_WITH_TIMEOUT(a.pases, 3, 3000);
        QTRY_VERIFY(a.s->_archivos.contiene("nueva/honda/dato.txt"));
        // A folder moved in from elsewhere is watched too.
        QTemporaryDir fuera;
        escribir(fuera.path(), "traida/x.txt");
        QTRY_VERIFY(quieto(*a.s));
        QVERIFY(QFile::rename(fuera.path() + "/traida", a.s->carpeta + "/traida"));
        QTRY_VERIFY_WITH_TIMEOUT(a.s->_archivos.contiene("traida/x.txt"), 3000);
        QTRY_VERIFY(quieto(*a.s));
        QTest::qWait(400);
        escribir(a.s->carpeta, "traida/y.txt");
        QTRY_VERIFY_WITH_TIMEOUT(a.s->_archivos.contiene("traida/y.txt"), 3000);
    }

    // A sync folder that is a link to a folder on another disk: the root is followed, and only the root.
    void carpetaQueEsUnEnlace() {
        Servicio servicio;
        Activo a(servicio.api);
        QTemporaryDir otroDisco, fuera;
        escribir(otroDisco.path(), "ya.txt");
        QVERIFY(QFile::link(otroDisco.path(), a.s->carpeta));
        QVERIFY(QFile::link(fuera.path(), otroDisco.path() + "/enlace"));
        a.iniciar();
        QCOMPARE(a.pases, 1);
        QVERIFY(a.s->_archivos.contiene("ya.txt"));
        QCOMPARE(a.s->_archivos.size(), 1);

        escribir(a.s->carpeta, "nuevo.txt");
        QTRY_COMPARE_WITH_TIMEOUT(a.pases, 2, 3000);
        QTRY_VERIFY(a.s->_archivos.contiene("nuevo.txt"));
        QTRY_VERIFY(quieto(*a.s));
        QVERIFY(QDir().mkpath(otroDisco.path() + "/sub"));
        QTRY_COMPARE_WITH_TIMEOUT(a.pases, 3, 3000);
        QTRY_VERIFY(quieto(*a.s));
        QTest::qWait(400);
        escribir(otroDisco.path(), "sub/hondo.txt");
        QTRY_VERIFY_WITH_TIMEOUT(a.s->_archivos.contiene("sub/hondo.txt"), 3000);
        QTRY_VERIFY(quieto(*a.s));

        // What changes behind a link inside the tree starts nothing.
        QTest::qWait(400);
        const int pases = a.pases;
        escribir(fuera.path(), "ajeno.txt");
        QTest::qWait(800);
        QCOMPARE(a.pases, pases);
    }

    // A folder left out of the watch because it was a virtual environment, a dependency folder or
    // hidden, and then no longer is: changes in it start passes once a scan has walked it.
    void carpetaQueDejaDeSerRegenerable_data() {
        QTest::addColumn<QStringList>("antes");
        QTest::addColumn<QStringList>("cambio"); // a path to delete, or a path and its new name
        QTest::addColumn<QString>("carpeta");
        QTest::newRow("pyvenv.cfg borrado")
            << QStringList{"env/pyvenv.cfg", "env/a.txt"} << QStringList{"env/pyvenv.cfg"} << "env";
        QTest::newRow("go.mod borrado")
            << QStringList{"p/go.mod", "p/vendor/a.txt"} << QStringList{"p/go.mod"} << "p/vendor";
        QTest::newRow("oculta renombrada")
            << QStringList{".borrador/a.txt"} << QStringList{".borrador", "borrador"} << "borrador";
    }
    void carpetaQueDejaDeSerRegenerable() {
        QFETCH(QStringList, antes);
        QFETCH(QStringList, cambio);
        QFETCH(QString, carpeta);
        Servicio servicio;
        Activo a(servicio.api);
        for (const QString& r : antes)
            escribir(a.s->carpeta, r);
        a.iniciar();
        QVERIFY(!a.s->_archivos.contiene(carpeta + "/a.txt"));
        const QString origen = a.s->carpeta + u'/' + cambio[0];
        if (cambio.size() == 1)
            QVERIFY(QFile::remove(origen));
        else
            QVERIFY(QFile::rename(origen, a.s->carpeta + u'/' + cambio[1]));
        // The next scan, whatever starts it, takes the folder in.
        QTRY_VERIFY(quieto(*a.s));
        esperar(a.s->sincronizar());
        QTRY_VERIFY(quieto(*a.s));
        QVERIFY(a.s->_archivos.contiene(carpeta + "/a.txt"));
        QTest::qWait(400);
        QTRY_VERIFY(quieto(*a.s));
        const int pases = a.pases;
        escribir(a.s->carpeta, carpeta + "/despues.txt");
        QTRY_VERIFY_WITH_TIMEOUT(a.pases > pases, 3000);
        QTRY_VERIFY(a.s->_archivos.contiene(carpeta + "/despues.txt"));
    }

    void sinVigilanciaSigueConElTemporizador() {
        Vigilancia::limitePruebas = 0;
        Tiempos::i().periodoSincronizacion = 400ms;
        Servicio servicio;
        Activo a(servicio.api);
        a.iniciar();
        escribir(a.s->carpeta, "tarde.txt");
        QTRY_VERIFY_WITH_TIMEOUT(a.s->_archivos.contiene("tarde.txt"), 3000);
        // Only the timer starts passes: about one each period, no busy loop.
        const int pases = a.pases;
        QTest::qWait(1000);
        QVERIFY(a.pases - pases <= 3);
    }

    void limiteAlcanzadoAMedias() {
        Vigilancia::limitePruebas = 2;
        Servicio servicio;
        QTemporaryDir dir;
        for (const char* c : {"a/x", "b/x", "c/x"})
            escribir(dir.path() + "/Zelvo", c);
        Vigilancia v(dir.path() + "/Zelvo", [] {});
        QVERIFY(esperar(v.empezar()));
        QCOMPARE(v.vigiladas(), 2);
    }

    // What the client itself leaves in the folder (the folder's .directory, written through a temporary
    // file, and the index's hidden folder) and other ignored names are no change to upload; a file the
    // person saves is, also when it arrives by a rename from an ignored name.
    void vigilanciaSinCambiosPropios() {
        QTemporaryDir dir;
        const QString carpeta = dir.path() + "/Zelvo";
        escribir(carpeta, "ya.txt");
        int cambios = 0;
        Vigilancia v(carpeta, [&] { ++cambios; });
        QVERIFY(esperar(v.empezar()));
        QSaveFile directorio(carpeta + "/.directory");
        QVERIFY(directorio.open(QIODevice::WriteOnly));
        directorio.write("[Desktop Entry]\nIcon=/tmp/marca.png\n");
        QVERIFY(directorio.commit());
        escribir(carpeta, ".zelvo/indice.json");
        escribir(carpeta, "~$borrador.docx");
        escribir(carpeta, "bajando.part");
        QFile::remove(carpeta + "/bajando.part");
        // Nothing to wait for but the absence of a call: the kernel hands these events over at once.
        QVERIFY(!QTest::qWaitFor([&] { return cambios > 0; }, 1500));
        escribir(carpeta, "informe.txt.part");
        QVERIFY(QFile::rename(carpeta + "/informe.txt.part", carpeta + "/informe.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(cambios > 0, 10000);
    }

    void pedidosDuranteUnPase() {
        Servicio servicio;
        servicio.demoraMs = 150;
        Activo a(servicio.api);
        a.iniciar();
        for (int k = 0; k < 3; ++k)
            escribir(a.s->carpeta, QStringLiteral("p%1").arg(k));
        auto pase = a.s->sincronizar();
        QVERIFY(a.s->_ocupado);
        for (int k = 0; k < 5; ++k)
            esperar(a.s->sincronizar()); // returns at once
        esperar(std::move(pase));
        QCOMPARE(a.pases, 2);
        QTRY_COMPARE_WITH_TIMEOUT(a.pases, 3, 2000);
        QTRY_VERIFY(quieto(*a.s));
        QTest::qWait(600);
        QCOMPARE(a.pases, 3);
    }

    void detenerDuranteUnPase() {
        Servicio servicio;
        servicio.demoraMs = 100;
        Activo a(servicio.api);
        a.iniciar();
        for (int k = 0; k < 10; ++k)
            escribir(a.s->carpeta, QStringLiteral("d%1").arg(k));
        auto pase = a.s->sincronizar();
        QTRY_VERIFY(a.estados.last().startsWith("Subiendo"));
        esperar(a.s->detener());
        QCOMPARE(leerTodo(a.finder.ruta), QByteArray(R"({"raiz":null})"));
        esperar(std::move(pase));
        // Uploads under way finished; no other file was taken, and nothing follows.
        QVERIFY(servicio.subidas >= 1 && servicio.subidas <= 3);
        QCOMPARE(a.s->_archivos.size(), servicio.subidas);
        QCOMPARE(leerJson(a.s->carpeta + "/.zelvo/indice.json")["archivos"].size(), size_t(servicio.subidas));
        QCOMPARE(a.s->estado(), QStringLiteral("%1 archivo(s) subido(s) · ").arg(servicio.subidas) +
                                    QTime::currentTime().toString("HH:mm"));
        QCOMPARE(leerTodo(a.finder.ruta), QByteArray(R"({"raiz":null})"));
        const int pases = a.pases;
        QTest::qWait(500);
        QCOMPARE(a.pases, pases);
    }

    void servicioCaidoEnMedio() {
        Servicio servicio;
        servicio.cortarTras = 5;
        Activo a(servicio.api);
        for (int k = 0; k < 30; ++k)
            escribir(a.s->carpeta, QStringLiteral("m%1.txt").arg(k));
        esperar(a.s->iniciar());
        QCOMPARE(a.s->estado(), QStringLiteral("Error: Sin conexión (25 pendiente(s))"));
        QCOMPARE(a.s->_archivos.size(), 5);
        servicio.cortarTras = -1;
        esperar(a.s->sincronizar());
        QVERIFY2(a.s->estado().startsWith("25 archivo(s) subido(s)"), qPrintable(a.s->estado()));
        QCOMPARE(servicio.subidas, 30);
    }

    void publicacionesDelEstado() {
        Servicio servicio;
        Activo a(servicio.api);
        QStringList vistos;
        struct Espia : FinderFalso {
            QStringList* vistos;
            Espia(const QString& d, QStringList* v) : FinderFalso(d), vistos(v) {}
            QCoro::Task<> avisar() override {
                *vistos << QString::fromUtf8(leerTodo(ruta));
                co_return;
            }
        } espia(a.dir.path(), &vistos);
        for (int k = 0; k < 5; ++k)
            escribir(a.s->carpeta, QStringLiteral("e%1.txt").arg(k));
        esperar(a.s->iniciar());
        // Start: nothing in the index yet; each of the 5 uploads shows while in flight; the end.
        QCOMPARE(vistos.first(),
                 QStringLiteral(R"({"raiz":"%1","subidos":[],"subiendo":[]})").arg(a.s->carpeta));
        for (int k = 0; k < 5; ++k) {
            const QString nombre = QStringLiteral("e%1.txt").arg(k);
            bool visto = false;
            for (const QString& v : vistos)
                visto |= QJsonDocument::fromJson(v.toUtf8())["subiendo"].toArray().contains(nombre);
            QVERIFY2(visto, qPrintable(nombre));
        }
        const auto ultimo = leerJson(espia.ruta);
        QCOMPARE(ultimo["subidos"].size(), size_t(5));
        QCOMPARE(ultimo["subiendo"], nlohmann::ordered_json::array());
        // Only the status file itself is left in its folder.
        QCOMPARE(QDir(QFileInfo(espia.ruta).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"finder.json"});

        // One that is no longer the active synchronizer writes nothing.
        const QByteArray antes = leerTodo(espia.ruta);
        Sincronizador::activo.reset();
        escribir(a.s->carpeta, "otro.txt");
        esperar(a.s->sincronizar());
        QVERIFY(a.s->_archivos.contiene("otro.txt"));
        QCOMPARE(leerTodo(espia.ruta), antes);
        esperar(a.s->detener());
        QCOMPARE(leerTodo(espia.ruta), antes);
        a.s.reset();
    }

    // The status for the file manager: at every moment of a small pass; at most once per interval in a
    // large one, whose last state still goes out at the end.
    void cadenciaDelEstado_data() {
        QTest::addColumn<int>("archivos");
        QTest::addColumn<int>("intervaloMs");
        QTest::addColumn<int>("demoraMs");
        QTest::newRow("19: cada subida, sin límite") << 19 << 60'000 << 0;
        QTest::newRow("20: nada entre el inicio y el final") << 20 << 60'000 << 0;
        QTest::newRow("120: una vez por intervalo") << 120 << 250 << 15;
    }
    void cadenciaDelEstado() {
        QFETCH(int, archivos);
        QFETCH(int, intervaloMs);
        QFETCH(int, demoraMs);
        Tiempos::i().publicacionFinder = std::chrono::milliseconds(intervaloMs);
        Servicio servicio;
        servicio.demoraMs = demoraMs;
        Activo a(servicio.api);
        struct Vista {
            qint64 ms;
            nlohmann::ordered_json estado;
        };
        std::vector<Vista> vistas;
        QElapsedTimer reloj;
        reloj.start();
        struct Espia : FinderFalso {
            std::function<void()> alAvisar;
            using FinderFalso::FinderFalso;
            QCoro::Task<> avisar() override {
                alAvisar();
                co_return;
            }
        } espia(a.dir.path());
        espia.alAvisar = [&] { vistas.push_back({reloj.elapsed(), leerJson(espia.ruta)}); };
        for (int k = 0; k < archivos; ++k)
            escribir(a.s->carpeta, QStringLiteral("c%1.txt").arg(k, 3, 10, QLatin1Char('0')));
        esperar(a.s->iniciar());
        QCOMPARE(servicio.subidas, archivos);

        QVERIFY(vistas.size() >= 2);
        QCOMPARE(vistas.front().estado["subidos"].size(), size_t(0));
        QCOMPARE(vistas.back().estado["subidos"].size(), size_t(archivos));
        QCOMPARE(vistas.back().estado["subiendo"], nlohmann::ordered_json::array());
        const std::vector<Vista> enMedio(vistas.begin() + 1, vistas.end() - 1);
        if (archivos < 20) {
            // One per upload start, each showing what is in flight; every file showed while it went up.
            QCOMPARE(int(enMedio.size()), archivos);
            std::set<std::string> vistos;
            for (const Vista& v : enMedio) {
                QVERIFY(!v.estado["subiendo"].empty());
                for (const auto& nombre : v.estado["subiendo"])
                    vistos.insert(nombre.get<std::string>());
            }
            QCOMPARE(int(vistos.size()), archivos);
        } else if (intervaloMs > 10'000) {
            QCOMPARE(int(enMedio.size()), 0);
        } else {
            // Badges lag by at most the interval: the pass lasts longer, so some in-flight set showed.
            QVERIFY(!enMedio.empty());
            QVERIFY(std::any_of(enMedio.begin(), enMedio.end(),
                                [](const Vista& v) { return !v.estado["subiendo"].empty(); }));
            for (size_t k = 1; k + 1 < vistas.size(); ++k)
                QVERIFY2(vistas[k].ms - vistas[k - 1].ms >= intervaloMs,
                         qPrintable(
                             QStringLiteral("%1 ms tras la anterior").arg(vistas[k].ms - vistas[k - 1].ms)));
        }
    }

    // The index's paths in the status, in the index's order, across a loaded index, a replaced entry
    // (which keeps its place) and new ones.
    void subidosEnElOrdenDelIndice() {
        Servicio servicio;
        Activo a(servicio.api);
        nlohmann::ordered_json indice{{"v", 2},
                                      {"archivos", nlohmann::ordered_json::object()},
                                      {"carpetas", nlohmann::ordered_json::object()}};
        const int viejos = int(ClavesPublicadas::kBloque) - 14;
        for (int k = 0; k < viejos; ++k) {
            const std::string clave = "viejo/" + std::to_string(k) + (k == 500 ? "/editado.txt" : ".txt");
            indice["archivos"][clave] = {{"id", "v" + std::to_string(k)}, {"tam", 1}, {"mod", 1}};
        }
        escribir(a.s->carpeta, "viejo/500/editado.txt", "ya no mide 1");
        for (int k = 0; k < 30; ++k)
            escribir(a.s->carpeta, QStringLiteral("nuevo/%1 \"ñ\".txt").arg(k));
        QDir().mkpath(a.s->carpeta + "/.zelvo");
        QFile f(a.s->carpeta + "/.zelvo/indice.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(indice.dump()));
        f.close();

        esperar(a.s->iniciar());
        QCOMPARE(servicio.subidas, 31);
        QStringList publicados;
        const auto estado = leerJson(a.finder.ruta);
        for (const auto& clave : estado["subidos"])
            publicados << QString::fromStdString(clave.get<std::string>());
        QCOMPARE(publicados.size(), viejos + 30);
        QCOMPARE(publicados, a.s->_archivos.claves());
        QCOMPARE(publicados.at(500), QStringLiteral("viejo/500/editado.txt"));
    }

    // A folder that moves out takes its watches with it, and only its own: names that share its
    // beginning stay watched.
    void carpetaQueSaleSeLlevaSusVigilancias() {
        QTemporaryDir dir, fuera;
        const QString raiz = dir.path() + "/Zelvo";
        for (const char* c : {"a/x/f", "a/y/z/f", "a-b/f", "a.c/f", "ab/f", "b/a/f"})
            escribir(raiz, c);
        int cambios = 0;
        Vigilancia v(raiz, [&] { ++cambios; });
        QVERIFY(esperar(v.empezar()));
        const auto bajo = [&](const QStringList& rel) {
            QStringList r{raiz};
            for (const QString& x : rel)
                r << raiz + u'/' + x;
            r.sort();
            return r;
        };
        QCOMPARE(v.rutas(), bajo({"a", "a/x", "a/y", "a/y/z", "a-b", "a.c", "ab", "b", "b/a"}));
        QVERIFY(QFile::rename(raiz + "/a", fuera.path() + "/a"));
        QTRY_COMPARE(v.rutas(), bajo({"a-b", "a.c", "ab", "b", "b/a"}));
        QCOMPARE(v.vigiladas(), 6);
        // What happens in the folder that left starts nothing.
        girarBucle(100);
        cambios = 0;
        escribir(fuera.path(), "a/y/z/g");
        girarBucle(200);
        QCOMPARE(cambios, 0);
        // Moved back, it is watched again under its new name.
        QVERIFY(QFile::rename(fuera.path() + "/a", raiz + "/b/vuelta"));
        QTRY_COMPARE(v.rutas(), bajo({"a-b", "a.c", "ab", "b", "b/a", "b/vuelta", "b/vuelta/x", "b/vuelta/y",
                                      "b/vuelta/y/z"}));
    }

    void bandejaSigueAlSincronizador() {
        EscritorioFalso escritorio;
        Bandeja& b = Bandeja::i();
        esperar(b.iniciar());
        Servicio servicio;
        auto a = std::make_unique<Activo>(servicio.api);
        emit Sincronizador::avisos().cambio();
        QCOMPARE(escritorio.bandeja.menu.first().etiqueta, QStringLiteral("Carpeta Zelvo: Detenido"));
        const int menus = escritorio.bandeja.menus;
        a->iniciar();
        QVERIFY(escritorio.bandeja.menus >= menus + 2); // "Revisando…", then the result
        QCOMPARE(escritorio.bandeja.menu.first().etiqueta,
                 QStringLiteral("Carpeta Zelvo: ") + a->s->estado());
        QVERIFY(!escritorio.bandeja.menu.at(3).desactivado);

        escritorio.bandeja.alPulsarItem("carpeta");
        QCOMPARE(escritorio.abridor.abiertas, QList<QUrl>{QUrl::fromLocalFile(a->s->carpeta)});
        escribir(a->s->carpeta, "ahora.txt");
        escritorio.bandeja.alPulsarItem("sync");
        QTRY_VERIFY(a->s->_archivos.contiene("ahora.txt"));

        // Quitting during an upload stops the synchronizer before the process ends; a second request
        // (the menu again, or Ctrl+Q) while it stops changes nothing.
        auto s = a->s;
        servicio.demoraMs = 200;
        for (int k = 0; k < 6; ++k)
            escribir(a->s->carpeta, QStringLiteral("tarde%1.txt").arg(k));
        escritorio.bandeja.alPulsarItem("sync");
        QTRY_VERIFY(a->estados.last().startsWith("Subiendo"));
        escritorio.bandeja.alPulsarItem("salir");
        escritorio.bandeja.alPulsarItem("salir");
        escritorio.ventana.alPedirSalida();
        QTRY_COMPARE(escritorio.proceso.salidas, QList<int>{0});
        QTest::qWait(400);
        QCOMPARE(escritorio.proceso.salidas, QList<int>{0});
        QCOMPARE(escritorio.ventana.llamadas.count(QStringLiteral("destruir")), 1);
        // The uploads under way ended; nothing else was taken.
        QVERIFY(s->_archivos.size() < 7);
        QCOMPARE(leerTodo(a->finder.ruta), QByteArray(R"({"raiz":null})"));

        esperar(desactivarSincronizacion(false));
        QCOMPARE(escritorio.bandeja.menu.first().etiqueta, QStringLiteral("Carpeta Zelvo: apagada"));
        QVERIFY(escritorio.bandeja.menu.at(3).desactivado);
        a->s.reset();
    }

    // The places the client itself uses, however the chosen path reaches them: home written with a
    // closing slash, a dot, a link; a parent of home; the folder of the status file; the updater's
    // image folders, whose clean-up at start takes any "zelvo_act*" in the temporary folder.
    void carpetaQueChocaConLugaresPropios_data() {
        QTest::addColumn<QString>("ruta");
        QTest::addColumn<bool>("prohibida");
        QTest::newRow("hogar, escrito sin su barra") << "casa/ana" << true;
        QTest::newRow("hogar con punto") << "casa/ana/." << true;
        QTest::newRow("hogar con ..") << "casa/ana/Zelvo/.." << true;
        QTest::newRow("enlace al hogar") << "a_ana" << true;
        QTest::newRow("carpeta que tiene el hogar") << "casa" << true;
        QTest::newRow("dentro del hogar") << "casa/ana/Zelvo" << false;
        QTest::newRow("vecina del hogar") << "casa/ana2" << false;
        QTest::newRow("carpeta de datos") << "datos/estado" << true;
        QTest::newRow("carpeta que tiene la de datos") << "datos" << true;
        QTest::newRow("enlace a la de datos") << "a_datos" << true;
        QTest::newRow("dentro de la de datos") << "datos/estado/propia" << false;
        QTest::newRow("carpeta de una imagen") << "tmp/zelvo_actAb12Cd" << true;
        QTest::newRow("nombre que la limpieza toma") << "tmp/Zelvo_Actas" << true;
        QTest::newRow("dentro de una carpeta de imagen") << "tmp/zelvo_act123/fotos" << true;
        QTest::newRow("por un enlace al temporal") << "a_tmp/zelvo_actas/fotos" << true;
        QTest::newRow("otra del temporal") << "tmp/zelvo-actas" << false;
        QTest::newRow("zelvo_act fuera del temporal") << "casa/ana/zelvo_actas" << false;
    }
    void carpetaQueChocaConLugaresPropios() {
        QFETCH(QString, ruta);
        QFETCH(bool, prohibida);
        QTemporaryDir raiz;
        const QString r = raiz.path();
        for (const char* c :
             {"casa/ana/Zelvo", "casa/ana2", "datos/estado/propia", "tmp/zelvo_actAb12Cd", "tmp/Zelvo_Actas",
              "tmp/zelvo_act123/fotos", "tmp/zelvo_actas/fotos", "tmp/zelvo-actas", "casa/ana/zelvo_actas"})
            QVERIFY(QDir().mkpath(r + '/' + c));
        QVERIFY(QFile::link(r + "/casa/ana", r + "/a_ana"));
        QVERIFY(QFile::link(r + "/datos/estado", r + "/a_datos"));
        QVERIFY(QFile::link(r + "/tmp", r + "/a_tmp"));
        FinderFalso finder(r + "/datos"); // the status file: datos/estado/finder.json
        const QByteArray hogar = qgetenv("HOME"), temporal = qgetenv("TMPDIR");
        qputenv("HOME", QFile::encodeName(r + "/casa/ana/"));
        qputenv("TMPDIR", QFile::encodeName(r + "/tmp"));
        const bool resultado = Sincronizador::rutaProhibida(r + '/' + ruta);
        qputenv("HOME", hogar);
        if (temporal.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", temporal);
        QCOMPARE(resultado, prohibida);
    }

private:
    QTemporaryDir _hogar;
    DecoradorFalso _decorador;
};

QTEST_GUILESS_MAIN(TstCiclo)
#include "tst_ciclo.moc"

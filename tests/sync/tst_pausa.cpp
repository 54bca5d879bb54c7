// Steering the synchronizer against zelvo-servicio: a pause in the middle of a large pass and its end,
// the pause across a restart, what the activity list records for each kind of failure, the desktop
// notices a pass gives, the watch limit told once, a missing folder and a pass on request after a
// failed one.
#include "arbol.h"
#include "comun/esperar.h"
#include "comun/plataforma_falsa.h"
#include "e2e/servicio_local.h"
#include "platform/almacen_seguro.h"
#include "platform/tiempos.h"
#include "service/api.h"
#include "shell/bandeja_avisos.h"
#include "sync/sincronizador.h"
#include "sync/vigilancia.h"

#include <QNetworkAccessManager>
#include <QtTest>

using namespace prueba;
using namespace std::chrono_literals;

namespace {

int subidas(const QList<PeticionRecibida>& ps) {
    int n = 0;
    for (const auto& p : ps)
        n += p.metodo == "POST" && p.ruta == "/api/files/upload";
    return n;
}

// The events of a kind, oldest first.
QList<EventoActividad> deTipo(Sincronizador& s, EventoActividad::Tipo tipo) {
    QList<EventoActividad> salida;
    for (const auto& e : s.actividad().eventos())
        if (e.tipo == tipo) salida << e;
    return salida;
}

struct Carpeta {
    QTemporaryDir dir;
    FinderFalso finder{dir.path()};
    std::shared_ptr<Sincronizador> s;
    explicit Carpeta(Api& api) {
        s = Sincronizador::crear(dir.path() + QStringLiteral("/Zelvo"), api);
        QDir().mkpath(s->carpeta);
        Sincronizador::activo = s;
    }
    ~Carpeta() {
        if (Sincronizador::activo == s) Sincronizador::activo.reset();
    }
    QString pasar() {
        esperar(s->sincronizar(), 60000);
        return s->estado();
    }
};

} // namespace

class TstPausa : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        Tiempos::i().esperaCambios = 200ms;
        qputenv("HOME", QFile::encodeName(_hogar.path()));
        Plataforma::i().almacen = &_almacen;
        _servicio = std::make_unique<ServicioLocal>();
        _ana = std::make_unique<Sesion>(*_servicio, "ana@zelvo.test", "ana-demo");
    }
    void init() {
        Tiempos::i().periodoSincronizacion = 300'000ms;
        Vigilancia::limitePruebas = -1;
        _servicio->olvidar();
        // Each notice a minute after the last: the rate is the subject of one test only.
        AvisosEscritorio::i().reloj = [this] { return _reloj += 61'000; };
    }
    void cleanup() { _servicio->control("DELETE", "/_control/fallos"); }

    // A pause while a pass of 2,000 files uploads: no upload starts after it, the ones under way end
    // and are recorded; neither the periodic timer nor the watch starts a pass; resuming starts one at
    // once, which uploads the rest: every file once.
    void pausaEnMedioDeUnPaseGrande() {
        Carpeta c(*_ana->api);
        constexpr int kArchivos = 2000;
        for (int k = 0; k < kArchivos; ++k)
            escribir(c.s->carpeta, QStringLiteral("d%1/f%2.txt").arg(k % 20).arg(k), QByteArray::number(k));
        qsizetype alPausar = -1;
        QObject::connect(c.s.get(), &Sincronizador::estadoCambiado, [&](const QString& e) {
            if (alPausar >= 0 || !e.startsWith("Subiendo ") || c.s->_archivos.size() < 300) return;
            alPausar = c.s->_archivos.size();
            c.s->pausar(std::nullopt);
        });
        Tiempos::i().periodoSincronizacion = 100ms;
        auto tarea = c.s->iniciar();
        QTRY_VERIFY_WITH_TIMEOUT(c.s->estado() == QStringLiteral("En pausa") && !c.s->_ocupado, 120000);
        const qsizetype enPausa = c.s->_archivos.size();
        // Only those under way when it came (three workers) went on.
        QVERIFY2(enPausa - alPausar <= 3, qPrintable(QStringLiteral("%1 → %2").arg(alPausar).arg(enPausa)));
        QCOMPARE(subidas(_servicio->peticiones()), int(enPausa));
        // What went up before the pause is in the list, the pass's end too.
        QCOMPARE(c.s->actividad().eventos().back().tipo, EventoActividad::Tipo::pase);
        QCOMPARE(c.s->actividad().eventos().back().subidos, int(enPausa));

        // Changes and the periodic timer (every 100 ms now) start nothing while paused.
        escribir(c.s->carpeta, QStringLiteral("nuevo.txt"), "nuevo");
        girarBucle(1500);
        QCOMPARE(c.s->estado(), QStringLiteral("En pausa"));
        QCOMPARE(subidas(_servicio->peticiones()), int(enPausa));

        c.s->reanudar();
        // At once, not at the next tick.
        QCOMPARE(c.s->estado(), QStringLiteral("Revisando…"));
        QTRY_VERIFY_WITH_TIMEOUT(c.s->_archivos.size() == kArchivos + 1 && !c.s->_ocupado, 120000);
        QCOMPARE(subidas(_servicio->peticiones()), kArchivos + 1);
        QHash<QString, int> veces;
        for (const auto& item : esperar(_ana->api->listar(std::nullopt)))
            ++veces[item.nombre];
        QCOMPARE(veces.value("nuevo.txt"), 1);
        for (int k = 0; k < 20; ++k)
            QCOMPARE(veces.value(QStringLiteral("d%1").arg(k)), 1);
        Tiempos::i().periodoSincronizacion = 300'000ms;
        esperar(c.s->detener());
        esperar(std::move(tarea), 60000);
    }

    // The pause is stored: a client started again (an activation after the last one ended) is still
    // paused until the same time and starts no pass; a pause until resumed likewise; one whose time
    // went by is over. Resuming forgets it, and switching off from the panel does too.
    void pausaTrasReiniciar() {
        _almacen.datos.clear();
        QTemporaryDir dir;
        esperar(Api::i().guardarPref("sync_ruta", dir.path() + "/Zelvo"));
        FinderFalso finder(dir.path());
        QSignalSpy pases(&Sincronizador::avisos(), &AvisosSincronizacion::paseTerminado);
        esperar(activarSincronizacion());
        QTRY_VERIFY(pases.size() == 1);

        esperar(pausarSincronizacion(std::chrono::seconds(3600)));
        const auto hasta = Sincronizador::activo->pausaHasta();
        QVERIFY(hasta);
        QVERIFY(qAbs(QDateTime::currentDateTime().secsTo(*hasta) - 3600) <= 2);
        QCOMPARE(Sincronizador::activo->estado(),
                 Sincronizador::textoPausa(hasta, QDateTime::currentDateTime()));
        QVERIFY(Sincronizador::activo->estado().startsWith("En pausa hasta "));

        esperar(desactivarSincronizacion(false));
        QVERIFY2(_almacen.datos.contains("pref_sync_pausa"), qPrintable(_almacen.datos.keys().join(',')));
        esperar(activarSincronizacion());
        QVERIFY(Sincronizador::activo->enPausa());
        QCOMPARE(Sincronizador::activo->pausaHasta()->toMSecsSinceEpoch(), hasta->toMSecsSinceEpoch());
        girarBucle(300);
        QCOMPARE(pases.size(), 1);
        QVERIFY(Sincronizador::activo->estado().startsWith("En pausa hasta "));

        esperar(pausarSincronizacion(std::nullopt));
        esperar(desactivarSincronizacion(false));
        esperar(activarSincronizacion());
        QCOMPARE(Sincronizador::activo->estado(), QStringLiteral("En pausa"));
        QVERIFY(!Sincronizador::activo->pausaHasta());

        // A pause that ended while the client was not running.
        esperar(desactivarSincronizacion(false));
        esperar(
            Api::i().guardarPref("sync_pausa", QString::number(QDateTime::currentMSecsSinceEpoch() - 1000)));
        esperar(activarSincronizacion());
        QVERIFY(!Sincronizador::activo->enPausa());
        QTRY_VERIFY(pases.size() == 2);

        esperar(pausarSincronizacion(std::nullopt));
        esperar(reanudarSincronizacion());
        QVERIFY(!_almacen.datos.contains("pref_sync_pausa"));
        QTRY_VERIFY(pases.size() == 3);
        esperar(pausarSincronizacion(std::nullopt));
        esperar(desactivarSincronizacion(true));
        QVERIFY(!_almacen.datos.contains("pref_sync_pausa"));
    }

    // A pause for a while ends by itself with a pass.
    void pausaConFinSeReanuda() {
        Carpeta c(*_ana->api);
        escribir(c.s->carpeta, "a.txt");
        c.s->pausar(QDateTime::currentDateTime().addMSecs(400));
        QVERIFY(c.s->estado().startsWith("En pausa hasta las "));
        QVERIFY(c.pasar().startsWith("En pausa")); // a request while paused does nothing
        QVERIFY(c.s->_archivos.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(c.s->estado().startsWith("1 archivo(s) subido(s)"), 15000);
        QVERIFY(!c.s->enPausa());
    }

    // Each kind of failure lands in the list with its reason, beside the file that went up and the
    // pass's end; the list reads the same after a restart. A pass's notice gives the count and the
    // first reason, once: the same failures again are not news. A full plan has its own notice, a
    // click on one opens the window on the panel, and the switch silences them.
    void fallosConSuMotivoYAvisos() {
        EscritorioFalso escritorio;
        AvisosEscritorio& avisos = AvisosEscritorio::i();
        avisos.iniciar();
        qint64 reloj = 1'000'000;
        avisos.reloj = [&reloj] { return reloj; };
        QSignalSpy panel(&Sincronizador::avisos(), &AvisosSincronizacion::panelPedido);

        Carpeta c(*_ana->api);
        escribir(c.s->carpeta, "Fotos/ok.txt", "12345");
        escribir(c.s->carpeta, "línea\nnueva.txt");
        escribir(c.s->carpeta, "cerrado.txt");
        QVERIFY(QFile::setPermissions(c.s->carpeta + "/cerrado.txt", QFileDevice::WriteOwner));
        {
            SinPrivilegios sin;
            QVERIFY(c.pasar().startsWith("Error: "));
        }
        const auto subido = deTipo(*c.s, EventoActividad::Tipo::subido);
        QCOMPARE(subido.size(), 1);
        QCOMPARE(subido[0].relativa, QStringLiteral("Fotos/ok.txt"));
        QCOMPARE(subido[0].carpeta(), QStringLiteral("Fotos"));
        QCOMPARE(subido[0].tam, 5);
        QMap<QString, QString> motivos;
        for (const auto& e : deTipo(*c.s, EventoActividad::Tipo::fallo))
            motivos.insert(e.relativa, e.motivo);
        QCOMPARE(motivos.value("línea\nnueva.txt"),
                 QStringLiteral("El nombre no puede contener caracteres de control."));
        QCOMPARE(motivos.value("cerrado.txt"), QStringLiteral("No se puede leer el archivo."));
        QCOMPARE(c.s->actividad().eventos().back().tipo, EventoActividad::Tipo::pase);
        QCOMPARE(c.s->actividad().eventos().back().subidos, 1);
        QCOMPARE(c.s->actividad().eventos().back().fallos, 2);

        QCOMPARE(escritorio.notificador.avisos.size(), 1);
        QCOMPARE(escritorio.notificador.avisos[0].first, QStringLiteral("No se pudieron subir 2 archivo(s)"));
        QVERIFY(escritorio.notificador.avisos[0].second.endsWith(
                    ": El nombre no puede contener caracteres de control.") ||
                escritorio.notificador.avisos[0].second ==
                    QStringLiteral("cerrado.txt: No se puede leer el archivo."));
        escritorio.notificador.clics[0]();
        QVERIFY(escritorio.ventana.llamadas.contains("mostrar"));
        QCOMPARE(panel.size(), 1);

        // The same failures a minute later: nothing new to say.
        reloj += 61'000;
        {
            SinPrivilegios sin;
            c.pasar();
        }
        QCOMPARE(escritorio.notificador.avisos.size(), 1);

        // A full plan.
        QVERIFY(QFile::remove(c.s->carpeta + "/línea\nnueva.txt"));
        QVERIFY(QFile::remove(c.s->carpeta + "/cerrado.txt"));
        _servicio->control("POST", "/_control/cuota", {{"correo", "ana@zelvo.test"}, {"bytes", 1024}});
        escribir(c.s->carpeta, "grande.bin", QByteArray(4096, 'g'));
        reloj += 61'000;
        QVERIFY(c.pasar().startsWith("Error: Sin espacio en su plan."));
        _servicio->control("POST", "/_control/cuota", {{"correo", "ana@zelvo.test"}, {"bytes", 1LL << 40}});
        const auto fallos = deTipo(*c.s, EventoActividad::Tipo::fallo);
        QCOMPARE(fallos.back().relativa, QStringLiteral("grande.bin"));
        QVERIFY2(fallos.back().motivo.contains("espacio"), qPrintable(fallos.back().motivo));
        QCOMPARE(escritorio.notificador.avisos.size(), 2);
        QCOMPARE(escritorio.notificador.avisos[1],
                 qMakePair(QStringLiteral("Su plan está lleno"),
                           QStringLiteral("Sin espacio en su plan. Libere espacio o mejore el plan.")));

        // No connection: a client whose service is not there.
        {
            QNetworkAccessManager red;
            AlmacenMemoria almacen;
            Api lejos{QUrl(QStringLiteral("http://127.0.0.1:9")), &red, &almacen};
            lejos.token = QStringLiteral("x");
            Carpeta sin(lejos);
            escribir(sin.s->carpeta, "a.txt");
            QCOMPARE(sin.pasar(), QStringLiteral("Error: Sin conexión (1 pendiente(s))"));
            const auto f = deTipo(*sin.s, EventoActividad::Tipo::fallo);
            QCOMPARE(f.size(), 1);
            QCOMPARE(f[0].motivo, QStringLiteral("Sin conexión"));
            // Switched off: the rules would allow it, the person does not.
            reloj += 61'000;
            esperar(avisos.ponerActivos(false));
            escribir(sin.s->carpeta, "b.txt");
            sin.pasar();
            QCOMPARE(escritorio.notificador.avisos.size(), 2);
            esperar(avisos.ponerActivos(true));
        }

        // Read again as a new start would.
        const auto antes = c.s->actividad().eventos();
        Actividad otra(c.s->actividad().archivo());
        otra.cargar();
        QVERIFY(otra.eventos() == antes);
        // In the data folder, never in the synced one.
        QVERIFY(!otra.archivo().startsWith(c.s->carpeta + u'/'));
        QVERIFY(otra.archivo().startsWith(QFileInfo(c.finder.ruta).path() + u'/'));
    }

    // The watch limit reached (here a limit of two watches): the passes count the folders left
    // unwatched, the person is told once, by a notice too, however many passes follow.
    void limiteDeVigilancia_data() {
        QTest::addColumn<int>("limite");
        QTest::addColumn<int>("sinVigilar");
        QTest::newRow("dos") << 2 << 3;
        QTest::newRow("ninguna") << 0 << 5;
        QTest::newRow("sin límite") << -1 << 0;
    }
    void limiteDeVigilancia() {
        QFETCH(int, limite);
        QFETCH(int, sinVigilar);
        EscritorioFalso escritorio;
        AvisosEscritorio::i().iniciar();
        Vigilancia::limitePruebas = limite;
        Carpeta c(*_ana->api);
        for (const char* r : {"a/1.txt", "b/2.txt", "c/3.txt", "c/d/4.txt"})
            escribir(c.s->carpeta, r);
        QSignalSpy dicho(&Sincronizador::avisos(), &AvisosSincronizacion::limiteVigilancia);
        auto tarea = c.s->iniciar();
        esperar(std::move(tarea), 60000);
        QCOMPARE(c.s->carpetasSinVigilar(), sinVigilar);
        c.pasar();
        QCOMPARE(dicho.size(), sinVigilar > 0 ? 1 : 0);
        if (sinVigilar > 0) {
            QCOMPARE(dicho[0][0].toInt(), sinVigilar);
            QCOMPARE(escritorio.notificador.avisos.size(), 1);
            QCOMPARE(escritorio.notificador.avisos[0].first,
                     QStringLiteral("Zelvo no vigila %1 carpeta(s)").arg(sinVigilar));
            QVERIFY(escritorio.notificador.avisos[0].second.contains("cada 5 minutos"));
        }
        QVERIFY(comandoLimiteVigilancia().contains("fs.inotify.max_user_watches="));
        esperar(c.s->detener());
    }

    // The folder moved away under the client: the pass says so instead of "up to date", does not make
    // an empty folder in its place, and the notice tells where it was.
    void carpetaMovida() {
        EscritorioFalso escritorio;
        AvisosEscritorio::i().iniciar();
        Carpeta c(*_ana->api);
        escribir(c.s->carpeta, "a.txt");
        QVERIFY(c.pasar().startsWith("1 archivo(s)"));
        QVERIFY(QDir().rename(c.s->carpeta, c.dir.path() + "/Otra"));
        QCOMPARE(c.pasar(), QStringLiteral("Error: No se encuentra la carpeta ") + c.s->carpeta);
        QVERIFY(!QFileInfo::exists(c.s->carpeta));
        QVERIFY(!escritorio.notificador.avisos.isEmpty());
        QCOMPARE(escritorio.notificador.avisos.last().first,
                 QStringLiteral("No se encuentra su carpeta Zelvo"));
        QVERIFY(
            escritorio.notificador.avisos.last().second.startsWith(c.s->carpeta + " se movió o se borró."));
    }

    // After a failed pass a request starts a pass at once; a change timer armed meanwhile is dropped
    // by it, so no second pass follows.
    void sincronizarAhoraTrasUnFallo() {
        QNetworkAccessManager red;
        AlmacenMemoria almacen;
        Api lejos{QUrl(QStringLiteral("http://127.0.0.1:9")), &red, &almacen};
        lejos.token = QStringLiteral("x");
        Carpeta c(lejos);
        escribir(c.s->carpeta, "a.txt");
        Tiempos::i().esperaCambios = 600ms;
        auto tarea = c.s->iniciar();
        esperar(std::move(tarea), 60000);
        QCOMPARE(c.s->estado(), QStringLiteral("Error: Sin conexión (1 pendiente(s))"));
        QStringList estados;
        QObject::connect(c.s.get(), &Sincronizador::estadoCambiado, [&](const QString& e) { estados << e; });
        escribir(c.s->carpeta, "b.txt"); // the watch arms the change timer
        girarBucle(100);
        auto ahora = c.s->sincronizar();
        QCOMPARE(c.s->estado(), QStringLiteral("Revisando…"));
        esperar(std::move(ahora), 30000);
        girarBucle(1500);
        QCOMPARE(estados.count(QStringLiteral("Revisando…")), 1);
        Tiempos::i().esperaCambios = 200ms;
        esperar(c.s->detener());
    }

private:
    QTemporaryDir _hogar;
    AlmacenMemoria _almacen;
    qint64 _reloj = 0;
    std::unique_ptr<ServicioLocal> _servicio;
    std::unique_ptr<Sesion> _ana;
};

QTEST_GUILESS_MAIN(TstPausa)
#include "tst_pausa.moc"

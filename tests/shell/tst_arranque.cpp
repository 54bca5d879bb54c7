// Start-up: the base address rule, the first screen chosen from the stored session, the expiry action
// leaving the sign-in screen as the only one, and signing out without waiting for the service.
#include "comun/esperar.h"
#include "comun/plataforma_falsa.h"
#include "comun/servidor_prueba.h"
#include "platform/almacen_seguro.h"
#include "platform/plataforma.h"
#include "platform/tiempos.h"
#include "screens/inicio_page.h"
#include "service/api.h"
#include "shell/configuracion.h"
#include "shell/main.h"
#include "shell/navegador.h"
#include "sync/sincronizador.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(ZelvoPlugin)

using namespace prueba;

namespace {
AlmacenMemoria almacen;
EscritorioFalso* escritorio = nullptr;

QQuickItem* navegadorDe(QQmlApplicationEngine& motor) {
    if (motor.rootObjects().isEmpty()) return nullptr;
    return motor.rootObjects().first()->findChild<QQuickItem*>(QStringLiteral("nav"));
}

QString pantallaActual(QQmlApplicationEngine& motor) {
    auto* nav = navegadorDe(motor);
    auto* actual = nav ? nav->property("currentItem").value<QQuickItem*>() : nullptr;
    return actual ? actual->objectName() : QString();
}
} // namespace

class TstArranque : public QObject {
    Q_OBJECT
private:
    QTemporaryDir hogar;

private slots:
    void initTestCase() {
        // The stored sync choice starts a real synchronizer: keep it in a throwaway home.
        QVERIFY(hogar.isValid());
        qputenv("HOME", hogar.path().toUtf8());
        qputenv("XDG_DATA_HOME", (hogar.path() + "/.local/share").toUtf8());
        Plataforma::i().almacen = &almacen;
        escritorio = new EscritorioFalso;
    }

    void direccionBase_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("valida");
        QTest::newRow("https") << "https://zelvo.app" << true;
        QTest::newRow("https con puerto y barra") << "https://api.zelvo.app:8443/" << true;
        QTest::newRow("http loopback") << "http://127.0.0.1:8470" << true;
        QTest::newRow("http 127.x") << "http://127.1.2.3" << true;
        QTest::newRow("http localhost") << "http://localhost:8470" << true;
        QTest::newRow("http ::1") << "http://[::1]:8470" << true;
        QTest::newRow("http fuera") << "http://zelvo.app" << false;
        QTest::newRow("http red local") << "http://192.168.1.10:8470" << false;
        QTest::newRow("http localhost falso") << "http://localhost.zelvo.app" << false;
        // The host as the resolver reads it: Qt turns short, hex and octal IPv4 forms into the address
        // the socket connects to, so 0127.0.0.1 is 87.0.0.1, not loopback.
        QTest::newRow("http 127.1") << "http://127.1" << true;
        QTest::newRow("http hexadecimal") << "http://0x7f.1" << true;
        QTest::newRow("http octal fuera") << "http://0127.0.0.1" << false;
        QTest::newRow("http IPv4 en IPv6") << "http://[::ffff:127.0.0.1]" << true;
        QTest::newRow("http localhost con punto") << "http://localhost." << false;
        QTest::newRow("http loopback como usuario") << "http://127.0.0.1@zelvo.app" << false;
        QTest::newRow("http loopback como subdominio") << "http://127.0.0.1.nip.io" << false;
        QTest::newRow("http host codificado") << "http://%31%32%37.0.0.1" << false;
        QTest::newRow("con ruta") << "https://zelvo.app/api" << false;
        QTest::newRow("con usuario") << "https://u:p@zelvo.app" << false;
        QTest::newRow("otro esquema") << "ftp://zelvo.app" << false;
        QTest::newRow("vacía") << "" << false;
    }
    void direccionBase() {
        QFETCH(QString, base);
        QFETCH(bool, valida);
        const auto problema = problemaDeBase(base);
        QCOMPARE(!problema.has_value(), valida);
        if (problema) QVERIFY(problema->contains(base));
    }

    void primeraPantallaYExpiracion() {
        almacen.datos = {{"token", "t1"}, {"nombre", "Ana"}, {"pref_sync", "1"}};
        QQmlApplicationEngine motor;
        esperar(app::main(motor));
        QCOMPARE(motor.rootObjects().size(), 1);
        // The tray came before the root, and the window was shown once loaded.
        QCOMPARE(escritorio->bandeja.tooltip, QStringLiteral("Zelvo"));
        QVERIFY(escritorio->bandeja.menus >= 1);
        QVERIFY(escritorio->ventana.prevenir);
        QCOMPARE(escritorio->ventana.llamadas.last(), QStringLiteral("mostrar"));
        QCOMPARE(motor.rootObjects().first()->property("title").toString(), QStringLiteral("Zelvo"));
        QCOMPARE(pantallaActual(motor), QStringLiteral("InicioPage"));
        QCOMPARE(Api::i().token, std::optional<QString>(QStringLiteral("t1")));
        QCOMPARE(Api::i().nombre, QStringLiteral("Ana"));
        // The files screen switched synchronizing on from the stored choice, in the default folder.
        QTRY_VERIFY(Sincronizador::activo);
        QCOMPARE(Sincronizador::activo->carpeta, hogar.path() + QStringLiteral("/Zelvo"));

        // A 401 to a call of the current session: the sign-in screen is all that is left.
        QVERIFY(Navegador::i().existe());
        Respuesta r;
        r.estado = 401;
        r.autorizacion = "Bearer t1";
        QVERIFY_THROWS_EXCEPTION(ApiError, Api::i()._json(r));
        QTRY_COMPARE(pantallaActual(motor), QStringLiteral("LoginPage"));
        QCOMPARE(navegadorDe(motor)->property("depth").toInt(), 1);
        QVERIFY(!Api::i().token);
        girarBucle(20);
        QCOMPARE(almacen.datos.value("pref_sync"), QStringLiteral("1")); // the choice survives expiry
    }

    void cerrarSesionNoEsperaAlServicio() {
        // A service that takes the request and never answers.
        ServidorPrueba servidor(
            [](const PeticionRecibida&) { return RespuestaPrueba{200, {}, {}, 0, false, true}; });
        QNetworkAccessManager red;
        Api api(QUrl(servidor.base()), &red, &almacen);
        Inicio::i().api = &api;
        const auto limite = std::chrono::milliseconds(500);
        Tiempos::i().avisoSalida = limite;

        almacen.datos = {{"token", "t2"}, {"nombre", "Ana"}, {"persona", "7"}, {"pref_sync", "1"}};
        QQmlApplicationEngine motor;
        esperar(app::main(motor));
        QCOMPARE(pantallaActual(motor), QStringLiteral("InicioPage"));
        QVERIFY(esperar(api.cargarSesion()));
        // What the service had been told when the sign-in screen was asked for.
        qsizetype avisadasAlVolver = -1;
        QObject contexto;
        QObject::connect(&Navegador::i(), &Navegador::reemplazarTodoPedido, &contexto,
                         [&] { avisadasAlVolver = servidor.recibidas.size(); });
        QElapsedTimer reloj;
        reloj.start();
        esperar(Inicio::i()._cerrarSesion());
        QCOMPARE(avisadasAlVolver, qsizetype(0));
        QVERIFY(!api.token);
        QVERIFY(almacen.datos.isEmpty()); // the sync choice goes too
        QTRY_COMPARE(pantallaActual(motor), QStringLiteral("LoginPage"));
        QCOMPARE(navegadorDe(motor)->property("depth").toInt(), 1);

        // The service is told afterwards with the token just forgotten, and given up on at the limit.
        QTRY_COMPARE(servidor.recibidas.size(), 1);
        const auto& p = servidor.recibidas.first();
        QCOMPARE(p.metodo + ' ' + p.ruta, QByteArray("POST /api/auth/logout"));
        QCOMPARE(p.cabeceras.value("authorization"), QByteArray("Bearer t2"));
        QTRY_COMPARE(servidor.abiertas(), 0);
        QVERIFY(reloj.elapsed() >= limite.count());
        QTRY_VERIFY(red.findChildren<QNetworkReply*>().isEmpty());

        Inicio::i().api = nullptr;
        Tiempos::i() = Tiempos();
    }

    // A hidden start builds no scene, yet the stored sync choice is taken up; the first real show builds
    // it, on the screen the session then calls for.
    void inicioOcultoSinEscena_data() {
        QTest::addColumn<bool>("expira");
        QTest::newRow("sesión vigente") << false;
        QTest::newRow("sesión expirada mientras tanto") << true;
    }
    void inicioOcultoSinEscena() {
        QFETCH(bool, expira);
        esperar(desactivarSincronizacion(false));
        almacen.datos = {{"token", "t3"}, {"nombre", "Ana"}, {"pref_sync", "1"}};
        QQmlApplicationEngine motor;
        escritorio->ventana.rechazarMostrar = true;
        esperar(app::main(motor));
        QVERIFY(motor.rootObjects().isEmpty());
        QVERIFY(!Navegador::i().existe());
        QTRY_VERIFY(Sincronizador::activo);
        QCOMPARE(Sincronizador::activo->carpeta, hogar.path() + QStringLiteral("/Zelvo"));
        if (expira) {
            Respuesta r;
            r.estado = 401;
            r.autorizacion = "Bearer t3";
            QVERIFY_THROWS_EXCEPTION(ApiError, Api::i()._json(r));
            QTRY_VERIFY(!Sincronizador::activo);
        }

        escritorio->ventana.rechazarMostrar = false;
        escritorio->ventana.mostrar();
        QCOMPARE(motor.rootObjects().size(), 1);
        QCOMPARE(pantallaActual(motor), expira ? QStringLiteral("LoginPage") : QStringLiteral("InicioPage"));
        escritorio->ventana.mostrar();
        QCOMPARE(motor.rootObjects().size(), 1);
        esperar(desactivarSincronizacion(false));
    }

    void sinSesionEmpiezaEnIngreso() {
        almacen.datos.clear();
        QQmlApplicationEngine motor;
        esperar(app::main(motor));
        QCOMPARE(pantallaActual(motor), QStringLiteral("LoginPage"));
        QVERIFY(!Api::i().token);
    }

    void almacenInalcanzableEmpiezaEnIngreso() {
        almacen.datos = {{"token", "t1"}};
        almacen.disponible = false;
        QQmlApplicationEngine motor;
        esperar(app::main(motor));
        almacen.disponible = true;
        QCOMPARE(pantallaActual(motor), QStringLiteral("LoginPage"));
    }
};

QTEST_MAIN(TstArranque)
#include "tst_arranque.moc"

// The sign-in screen's logic: what it sends, what it shows for every outcome, and what it leaves.
#include "comun/esperar.h"
#include "comun/servidor_prueba.h"
#include "platform/almacen_seguro.h"
#include "platform/errores.h"
#include "platform/plataforma.h"
#include "platform/sesion_navegador.h"
#include "screens/login_page.h"
#include "service/api.h"
#include "shell/navegador.h"

#include <QNetworkAccessManager>
#include <QtTest>

using namespace prueba;

namespace {

// Plays the browser in the sign-in flow. A session is counted before it fails or finishes, so
// sesiones also includes the attempts that throw. With no fallo set, the result is an empty URL.
struct NavegadorFalso : SesionNavegador {
    std::optional<ErrorPlataforma> fallo;
    int sesiones = 0;
    QCoro::Task<QUrl> autenticar(QUrl, QString, OpcionesNavegador) override {
        ++sesiones;
        // The co_return below makes this a coroutine, so the exception is kept in the task and
        // surfaces where the caller awaits it, not at the call itself.
        if (fallo) throw *fallo;
        co_return QUrl();
    }
    void cancelar() override {}
};

// Declaration order matters: api is built from the server's address and from pointers to red and
// almacen, and estado points to api. Members are destroyed in reverse, so each one goes before
// what it uses.
struct Entorno {
    ServidorPrueba servidor;
    QNetworkAccessManager red;
    AlmacenMemoria almacen;
    NavegadorFalso navegador;
    Api api{QUrl(servidor.base()), &red, &almacen};
    LoginEstado estado;
    // Listens to the shared Navegador. Since each test builds its own Entorno, the count starts at
    // zero.
    QSignalSpy navegaciones{&Navegador::i(), &Navegador::reemplazarTodoPedido};

    Entorno() {
        estado.api = &api;
        Plataforma::i().navegador = &navegador;
        Navegador::i().registrarRaiz();
    }
    ~Entorno() {
        // Runs before the members are destroyed, so the shared Plataforma does not keep a pointer
        // to a navegador that is gone.
        Plataforma::i().navegador = nullptr;
        Navegador::i().retirarRaiz();
    }
    void escribir(const QString& usuario, const QString& clave) {
        // Goes through the Qt property system by name. A misspelled name would compile and leave
        // the real field untouched.
        estado.setProperty("usuario", usuario);
        estado.setProperty("clave", clave);
    }
};

const QString kFaltan = QStringLiteral("Escriba su correo o documento y su contraseña.");

} // namespace

class TstLogin : public QObject {
    Q_OBJECT
private slots:
    void camposIncompletos_data() {
        QTest::addColumn<QString>("usuario");
        QTest::addColumn<QString>("clave");
        QTest::newRow("todo vacío") << ""
                                    << "";
        QTest::newRow("usuario de espacios") << "   "
                                             << "clave";
        QTest::newRow("sin clave") << "ana@zelvo.app"
                                   << "";
    }
    // A user name made of spaces counts as missing. The last check proves the attempt stops before
    // any request reaches the server.
    void camposIncompletos() {
        QFETCH(QString, usuario);
        QFETCH(QString, clave);
        Entorno e;
        e.escribir(usuario, clave);
        esperar(e.estado._entrarConClave());
        QCOMPARE(e.estado.error(), kFaltan);
        QVERIFY(!e.estado.cargando());
        QVERIFY(e.servidor.recibidas.isEmpty());
    }

    void ingresaYVaAlInicio() {
        Entorno e;
        // The user lookup is answered at once, while the sign-in reply waits 100 ms. That delay
        // keeps the task pending long enough for cargando to be seen as true.
        e.servidor.manejador = [](const PeticionRecibida& p) {
            if (p.ruta == "/api/user") return RespuestaPrueba::json(200, R"({"id":1})");
            auto r = RespuestaPrueba::json(200, R"({"token":"t","user":{"name":"Ana"}})");
            r.demoraMs = 100;
            return r;
        };
        e.escribir(QStringLiteral("  ana@zelvo.app "), QStringLiteral(" mi clave "));
        auto tarea = e.estado._entrarConClave();
        QVERIFY(e.estado.cargando()); // everything disabled while it runs
        QCOMPARE(e.estado.error(), QString());
        esperar(std::move(tarea));
        QVERIFY(!e.estado.cargando());
        // The user name is trimmed but the password keeps its spaces, as they may be part of it.
        // The first request is the one checked, since a lookup of /api/user may follow.
        QCOMPARE(e.servidor.recibidas.first().cuerpo,
                 QByteArray(R"({"username":"ana@zelvo.app","password":" mi clave "})"));
        QCOMPARE(e.navegaciones.size(), 1);
        QCOMPARE(e.navegaciones.first().first().toString(), QStringLiteral("InicioPage"));
    }

    void fallosDelServicio_data() {
        QTest::addColumn<int>("estado"); // 0 = the service is down
        QTest::addColumn<QByteArray>("cuerpo");
        QTest::addColumn<QString>("mensaje");
        QTest::newRow("clave incorrecta") << 400 << QByteArray(R"({"error":"Contraseña incorrecta"})")
                                          << QStringLiteral("Contraseña incorrecta");
        QTest::newRow("message") << 422 << QByteArray(R"({"message":"Cuenta bloqueada"})")
                                 << QStringLiteral("Cuenta bloqueada");
        // The body carries neither error nor message, so the expected text has to come from the
        // client.
        QTest::newRow("401") << 401 << QByteArray("{}")
                             << QStringLiteral("Su sesión expiró. Inicie sesión de nuevo.");
        QTest::newRow("sin conexión")
            << 0 << QByteArray() << QStringLiteral("Sin conexión con zelvo. Revise su internet.");
    }
    void fallosDelServicio() {
        QFETCH(int, estado);
        QFETCH(QByteArray, cuerpo);
        QFETCH(QString, mensaje);
        Entorno e;
        e.servidor.manejador = [&](const PeticionRecibida&) { return RespuestaPrueba::json(estado, cuerpo); };
        // With the server closed the handler is never reached, and status 0 is not sent as a
        // reply.
        if (estado == 0) e.servidor.cerrar();
        e.escribir(QStringLiteral("ana"), QStringLiteral("x"));
        esperar(e.estado._entrarConClave());
        QCOMPARE(e.estado.error(), mensaje);
        QVERIFY(!e.estado.cargando());
        QVERIFY(e.navegaciones.isEmpty());
    }

    void fallosDelNavegador_data() {
        QTest::addColumn<QString>("codigo");
        QTest::addColumn<QString>("mensaje");
        QTest::addColumn<QString>("mostrado");
        // A cancelled session shows nothing at all, whereas another code with an empty message
        // falls back to a general text.
        QTest::newRow("cancelado") << "CANCELED"
                                   << ""
                                   << "";
        QTest::newRow("con mensaje") << "TIMEOUT"
                                     << "Tardó demasiado."
                                     << "Tardó demasiado.";
        QTest::newRow("sin mensaje") << "NAVEGADOR"
                                     << ""
                                     << "No se pudo iniciar sesión.";
    }
    void fallosDelNavegador() {
        QFETCH(QString, codigo);
        QFETCH(QString, mensaje);
        QFETCH(QString, mostrado);
        Entorno e;
        e.estado.setProperty("usuario", QStringLiteral("sin efecto"));
        e.escribir(QString(), QString());
        esperar(e.estado._entrarConClave()); // leaves an error behind: a new attempt clears it
        e.navegador.fallo = ErrorPlataforma(codigo, mensaje);
        e.estado.entrarConNavegador();
        // entrarConNavegador hands back no task to wait for, so the end is detected by polling
        // cargando.
        QTRY_VERIFY(!e.estado.cargando());
        QCOMPARE(e.navegador.sesiones, 1);
        QCOMPARE(e.estado.error(), mostrado);
        QVERIFY(!e.estado.esperandoNavegador());
    }

    void pantallaCerradaNoCambiaNada() {
        Entorno e;
        e.servidor.manejador = [](const PeticionRecibida&) {
            auto r = RespuestaPrueba::json(500, R"({"error":"x"})");
            r.demoraMs = 100;
            return r;
        };
        // Created on the heap so that it can be destroyed while the reply is still pending. The
        // Api and the network manager belong to e and outlive it.
        auto* estado = new LoginEstado;
        estado->api = &e.api;
        estado->setProperty("usuario", QStringLiteral("ana"));
        estado->setProperty("clave", QStringLiteral("x"));
        estado->entrarConClave();
        delete estado;
        // The reply is due after 100 ms, so 300 ms of event loop lets it arrive with the screen
        // already gone. The request was sent, yet its outcome must not navigate or touch the
        // deleted object.
        girarBucle(300);
        QCOMPARE(e.servidor.recibidas.size(), 1);
        QVERIFY(e.navegaciones.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstLogin)
#include "tst_login.moc"

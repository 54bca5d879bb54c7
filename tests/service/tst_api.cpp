// The service client's shared conventions against a real HTTP server on loopback: decoding and
// failures, session expiry, storing a session, signing out, network failures.
#include "comun/esperar.h"
#include "comun/servidor_prueba.h"
#include "platform/almacen_seguro.h"
#include "platform/errores.h"
#include "platform/tiempos.h"
#include "service/api.h"

#include <QNetworkAccessManager>
#include <QtTest>

using namespace prueba;

namespace {

QCoro::Task<std::optional<Json>> llamar(Api* api, QString ruta) {
    Peticion p;
    p.ruta = ruta;
    p.cabeceras = api->_auth();
    const Respuesta r = co_await api->_enviar(std::move(p));
    co_return api->_json(r);
}

struct Entorno {
    ServidorPrueba servidor;
    QNetworkAccessManager red;
    AlmacenMemoria almacen;
    Api api{QUrl(servidor.base()), &red, &almacen};
    int expiraciones = 0;

    Entorno() {
        api.alExpirar = [this]() -> QCoro::Task<> {
            ++expiraciones;
            co_return;
        };
    }
};

} // namespace

class TstApi : public QObject {
    Q_OBJECT
private slots:
    void decodificar_data();
    void decodificar();
    void expiraUnaVezConVariasLlamadas();
    void respuestaDeTokenViejoNoCierraLaNueva();
    void ingresoConClave401NoEjecutaAccion();
    void guardarConservaOBorraPreferencias_data();
    void guardarConservaOBorraPreferencias();
    void guardarFallaSinAlmacen();
    void logoutTerminaSinSesionAunqueElServicioFalle_data();
    void logoutTerminaSinSesionAunqueElServicioFalle();
    void empresaActiva_data();
    void empresaActiva();
    void fallosDeRedNoSonApiError_data();
    void fallosDeRedNoSonApiError();
};

void TstApi::decodificar_data() {
    QTest::addColumn<int>("estado");
    QTest::addColumn<QByteArray>("tipo");
    QTest::addColumn<QByteArray>("cuerpo");
    QTest::addColumn<QString>("valor");   // dump of the result, "none" for none; empty when it fails
    QTest::addColumn<QString>("mensaje"); // ApiError text when it fails
    QTest::addColumn<int>("estadoError");

    const QByteArray js = "application/json";
    QTest::newRow("200 objeto") << 200 << js << QByteArray(R"({"a":1,"b":[true]})") << R"({"a":1,"b":[true]})"
                                << "" << 0;
    QTest::newRow("204 vacío") << 204 << QByteArray() << QByteArray() << "none"
                               << "" << 0;
    QTest::newRow("200 vacío") << 200 << js << QByteArray() << "none"
                               << "" << 0;
    QTest::newRow("302 sin cuerpo") << 302 << QByteArray() << QByteArray() << "none"
                                    << "" << 0;
    QTest::newRow("399 ilegible") << 399 << js << QByteArray("{no json") << "none"
                                  << "" << 0;
    QTest::newRow("400 error") << 400 << js << QByteArray(R"({"error":"Nombre inválido"})") << ""
                               << "Nombre inválido" << 400;
    QTest::newRow("error null usa message")
        << 422 << js << QByteArray(R"({"error":null,"message":"x"})") << ""
        << "x" << 422;
    QTest::newRow("error no texto") << 409 << js << QByteArray(R"({"error":12})") << ""
                                    << "12" << 409;
    QTest::newRow("lista") << 500 << js << QByteArray(R"(["a"])") << ""
                           << "Error del servidor (500)" << 500;
    QTest::newRow("objeto sin textos") << 404 << js << QByteArray(R"({"x":1})") << ""
                                       << "Error del servidor (404)" << 404;
    QTest::newRow("ilegible en error") << 503 << QByteArray("text/html") << QByteArray("<h1>caído</h1>") << ""
                                       << "Error del servidor (503)" << 503;
    QTest::newRow("vacío en error") << 413 << QByteArray() << QByteArray() << ""
                                    << "Error del servidor (413)" << 413;
    // Charsets: the same name in three encodings.
    QTest::newRow("json sin charset es UTF-8") << 200 << js << QByteArray("{\"n\":\"Jos\xc3\xa9\"}")
                                               << QString::fromUtf8("{\"n\":\"José\"}") << "" << 0;
    QTest::newRow("charset latin1") << 200 << QByteArray("application/json; charset=ISO-8859-1")
                                    << QByteArray("{\"n\":\"Jos\xe9\"}")
                                    << QString::fromUtf8("{\"n\":\"José\"}") << "" << 0;
    QTest::newRow("charset entre comillas")
        << 200 << QByteArray("application/json;charset=\"utf-8\"") << QByteArray("{\"n\":\"Jos\xc3\xa9\"}")
        << QString::fromUtf8("{\"n\":\"José\"}") << "" << 0;
    QTest::newRow("utf-16le") << 200 << QByteArray("application/json; charset=utf-16le")
                              << QByteArray("{\0\"\0n\0\"\0:\0\"\0\xe9\0\"\0}\0", 18)
                              << QString::fromUtf8("{\"n\":\"é\"}") << "" << 0;
    QTest::newRow("otro tipo es Latin-1")
        << 200 << QByteArray("text/plain") << QByteArray("{\"n\":\"Jos\xc3\xa9\"}")
        << QString::fromUtf8("{\"n\":\"JosÃ©\"}") << "" << 0;
    QTest::newRow("error en Latin-1") << 400 << QByteArray("application/json; charset=latin1")
                                      << QByteArray("{\"error\":\"Contrase\xf1"
                                                    "a incorrecta\"}")
                                      << "" << QString::fromUtf8("Contraseña incorrecta") << 400;
}

void TstApi::decodificar() {
    QFETCH(int, estado);
    QFETCH(QByteArray, tipo);
    QFETCH(QByteArray, cuerpo);
    QFETCH(QString, valor);
    QFETCH(QString, mensaje);
    QFETCH(int, estadoError);

    Entorno e;
    e.servidor.manejador = [&](const PeticionRecibida&) {
        RespuestaPrueba r{estado, cuerpo, {}};
        if (!tipo.isEmpty()) r.cabeceras.append({"Content-Type", tipo});
        return r;
    };
    e.api.token = QStringLiteral("t1");
    try {
        const auto resultado = esperar(llamar(&e.api, QStringLiteral("/api/x")));
        QVERIFY2(mensaje.isEmpty(), "debía fallar");
        QCOMPARE(resultado ? QString::fromStdString(resultado->dump()) : QStringLiteral("none"), valor);
    } catch (const ApiError& err) {
        QVERIFY2(!mensaje.isEmpty(), qPrintable(err.mensaje));
        QCOMPARE(err.mensaje, mensaje);
        QCOMPARE(err.estadoHttp, estadoError);
        QVERIFY(!err.expirada);
    }
    QCOMPARE(e.api.token, std::optional<QString>(QStringLiteral("t1")));
}

void TstApi::expiraUnaVezConVariasLlamadas() {
    Entorno e;
    e.servidor.manejador = [](const PeticionRecibida&) {
        auto r = RespuestaPrueba::json(401, R"({"error":"no"})");
        r.demoraMs = 50;
        return r;
    };
    e.api.token = QStringLiteral("t1");
    e.api.nombre = QStringLiteral("Ana");
    e.almacen.datos = {{"token", "t1"}, {"nombre", "Ana"}, {"persona", "7"}, {"pref_sync", "1"}};

    std::vector<QCoro::Task<std::optional<Json>>> tareas;
    for (int k = 0; k < 3; ++k)
        tareas.push_back(llamar(&e.api, QStringLiteral("/api/files")));
    for (auto& t : tareas) {
        try {
            esperar(std::move(t));
            QFAIL("debía fallar");
        } catch (const ApiError& err) {
            QCOMPARE(err.mensaje, QStringLiteral("Su sesión expiró. Inicie sesión de nuevo."));
            QCOMPARE(err.estadoHttp, 0);
            QVERIFY(err.expirada);
        }
    }
    QCOMPARE(e.servidor.recibidas.size(), 3);
    QCOMPARE(e.expiraciones, 1);
    QVERIFY(!e.api.token);
    QCOMPARE(e.api.nombre, QString());
    girarBucle(20);
    // Token and name go; the person and the preferences stay for the next sign-in.
    QCOMPARE(e.almacen.datos, (QMap<QString, QString>{{"persona", "7"}, {"pref_sync", "1"}}));
}

void TstApi::respuestaDeTokenViejoNoCierraLaNueva() {
    Entorno e;
    e.servidor.manejador = [](const PeticionRecibida& p) {
        if (p.ruta == "/api/lento") {
            auto r = RespuestaPrueba::json(401, "{}");
            r.demoraMs = 300;
            return r;
        }
        return RespuestaPrueba::json(200, R"({"id":7})");
    };
    e.api.token = QStringLiteral("viejo");
    auto lenta = llamar(&e.api, QStringLiteral("/api/lento"));
    esperar(e.api._guardar(QStringLiteral("nuevo"), QStringLiteral("Ana")));
    QVERIFY_THROWS_EXCEPTION(ApiError, esperar(std::move(lenta)));
    QCOMPARE(e.servidor.recibidas.first().cabeceras.value("authorization"), QByteArray("Bearer viejo"));
    QCOMPARE(e.api.token, std::optional<QString>(QStringLiteral("nuevo")));
    QCOMPARE(e.expiraciones, 0);
    girarBucle(20);
    QCOMPARE(e.almacen.datos.value("token"), QStringLiteral("nuevo"));
}

void TstApi::ingresoConClave401NoEjecutaAccion() {
    Entorno e;
    e.servidor.manejador = [](const PeticionRecibida&) {
        return RespuestaPrueba::json(401, R"({"error":"Credenciales"})");
    };
    try {
        esperar(e.api.login(QStringLiteral("ana"), QStringLiteral("x")));
        QFAIL("debía fallar");
    } catch (const ApiError& err) {
        QCOMPARE(err.mensaje, QStringLiteral("Su sesión expiró. Inicie sesión de nuevo."));
        QVERIFY(err.expirada);
    }
    QCOMPARE(e.expiraciones, 0);
    QVERIFY(e.almacen.datos.isEmpty());
    const auto& p = e.servidor.recibidas.first();
    QCOMPARE(p.metodo, QByteArray("POST"));
    QCOMPARE(p.ruta, QByteArray("/api/auth/login"));
    QCOMPARE(p.cabeceras.value("content-type"), QByteArray("application/json"));
    QCOMPARE(p.cabeceras.value("accept"), QByteArray("application/json"));
    QVERIFY(!p.cabeceras.contains("authorization"));
    QCOMPARE(p.cuerpo, QByteArray(R"({"username":"ana","password":"x"})"));
}

void TstApi::guardarConservaOBorraPreferencias_data() {
    QTest::addColumn<QByteArray>("respuesta"); // answer of /api/user; "colgar" = never answers
    QTest::addColumn<bool>("conserva");
    QTest::addColumn<QString>("persona"); // stored afterwards; empty = deleted

    QTest::newRow("misma persona") << QByteArray(R"({"id":7,"name":"Ana"})") << true << "7";
    QTest::newRow("misma persona por _id") << QByteArray(R"({"id":null,"_id":"7"})") << true << "7";
    QTest::newRow("otra persona") << QByteArray(R"({"id":8})") << false << "8";
    QTest::newRow("sin identificador") << QByteArray(R"({"name":"Ana"})") << false << "";
    QTest::newRow("cuerpo no JSON") << QByteArray("<html>") << false << "";
    QTest::newRow("estado de error") << QByteArray("500") << false << "";
    QTest::newRow("no contesta a tiempo") << QByteArray("colgar") << false << "";
}

void TstApi::guardarConservaOBorraPreferencias() {
    QFETCH(QByteArray, respuesta);
    QFETCH(bool, conserva);
    QFETCH(QString, persona);

    Tiempos::i().identidad = std::chrono::milliseconds(300);
    Entorno e;
    e.servidor.manejador = [&](const PeticionRecibida&) {
        if (respuesta == "colgar") return RespuestaPrueba{200, {}, {}, 0, false, true};
        if (respuesta == "500") return RespuestaPrueba::json(500, R"({"id":7})");
        return RespuestaPrueba::json(200, respuesta);
    };
    const QMap<QString, QString> prefs{{"pref_sync", "1"},
                                       {"pref_sync_ruta", "/home/ana/Zelvo"},
                                       {"pref_ia_permiso", "a|b"},
                                       {"pref_act_intento", "41"}};
    e.almacen.datos = prefs;
    e.almacen.datos.insert("persona", "7");

    QElapsedTimer reloj;
    reloj.start();
    esperar(e.api._guardar(QStringLiteral("tok"), QStringLiteral("Ana")));
    QVERIFY(reloj.elapsed() < 5000);
    Tiempos::i() = Tiempos();

    QCOMPARE(e.api.token, std::optional<QString>(QStringLiteral("tok")));
    QCOMPARE(e.api.nombre, QStringLiteral("Ana"));
    QCOMPARE(e.servidor.recibidas.first().cabeceras.value("authorization"), QByteArray("Bearer tok"));
    QMap<QString, QString> esperado{{"token", "tok"}, {"nombre", "Ana"}, {"pref_act_intento", "41"}};
    if (conserva) esperado = prefs, esperado.insert("token", "tok"), esperado.insert("nombre", "Ana");
    if (!persona.isEmpty()) esperado.insert("persona", persona);
    QCOMPARE(e.almacen.datos, esperado);
}

void TstApi::guardarFallaSinAlmacen() {
    Entorno e;
    e.almacen.disponible = false;
    e.servidor.manejador = [](const PeticionRecibida&) {
        return RespuestaPrueba::json(200, R"({"token":"secreto","user":{"name":"Ana"}})");
    };
    try {
        esperar(e.api.login(QStringLiteral("ana"), QStringLiteral("x")));
        QFAIL("debía fallar");
    } catch (const ErrorPlataforma& err) {
        QCOMPARE(err.codigo, QStringLiteral("ALMACEN"));
        QVERIFY(err.mensaje.contains(QStringLiteral("almacén seguro")));
        QVERIFY(!err.mensaje.contains(QStringLiteral("secreto")));
    }
    QVERIFY(!e.api.token);
    QCOMPARE(e.api.nombre, QString());
}

void TstApi::logoutTerminaSinSesionAunqueElServicioFalle_data() {
    QTest::addColumn<QString>("falla");
    QTest::newRow("contesta") << "";
    QTest::newRow("500") << "500";
    QTest::newRow("401") << "401";
    QTest::newRow("corta") << "cortar";
}

void TstApi::logoutTerminaSinSesionAunqueElServicioFalle() {
    QFETCH(QString, falla);
    Entorno e;
    e.servidor.manejador = [&](const PeticionRecibida&) {
        if (falla == "500") return RespuestaPrueba::json(500, "{}");
        if (falla == "401") return RespuestaPrueba::json(401, "{}");
        if (falla == "cortar") return RespuestaPrueba{0, {}, {}, 0, true};
        return RespuestaPrueba{204, {}, {}};
    };
    e.api.token = QStringLiteral("tok");
    e.api.nombre = QStringLiteral("Ana");
    for (const QString& clave : Api::clavesAlmacen())
        e.almacen.datos.insert(clave, "x");
    esperar(e.api.logout());
    QVERIFY(!e.api.token);
    QCOMPARE(e.api.nombre, QString());
    QVERIFY(e.almacen.datos.isEmpty());
    QCOMPARE(e.expiraciones, 0);
    // Qt sends once more when the connection drops before an answer; both are the same request.
    const auto enviadas = e.servidor.recibidas.size();
    QVERIFY(enviadas >= 1);
    const auto& p = e.servidor.recibidas.last();
    QCOMPARE(p.metodo + ' ' + p.ruta, QByteArray("POST /api/auth/logout"));
    QCOMPARE(p.cabeceras.value("authorization"), QByteArray("Bearer tok"));
    QVERIFY(p.cuerpo.isEmpty());

    // Signed out already: nothing is sent.
    esperar(e.api.logout());
    QCOMPARE(e.servidor.recibidas.size(), enviadas);
}

void TstApi::empresaActiva_data() {
    QTest::addColumn<int>("estado");
    QTest::addColumn<QByteArray>("cuerpo");
    QTest::addColumn<QString>("empresa"); // "none" for none
    QTest::addColumn<QString>("persona");

    QTest::newRow("con nombre") << 200 << QByteArray(R"({"id":3,"empresa":{"nombre":"Acme"}})") << "Acme"
                                << "3";
    QTest::newRow("sin nombre") << 200 << QByteArray(R"({"id":3,"empresa":{}})") << "Mi empresa"
                                << "3";
    QTest::newRow("empresa null") << 200 << QByteArray(R"({"_id":"u3","empresa":null})") << "none"
                                  << "u3";
    QTest::newRow("empresa no objeto") << 200 << QByteArray(R"({"empresa":"Acme"})") << "none"
                                       << "";
    QTest::newRow("error") << 500 << QByteArray(R"({"error":"x"})") << "none"
                           << "";
    QTest::newRow("expirada") << 401 << QByteArray("{}") << "none"
                              << "";
}

void TstApi::empresaActiva() {
    QFETCH(int, estado);
    QFETCH(QByteArray, cuerpo);
    QFETCH(QString, empresa);
    QFETCH(QString, persona);
    Entorno e;
    e.servidor.manejador = [&](const PeticionRecibida&) { return RespuestaPrueba::json(estado, cuerpo); };
    e.api.token = QStringLiteral("tok");
    const auto r = esperar(e.api.empresaActiva());
    QCOMPARE(r.value_or(QStringLiteral("none")), empresa);
    QCOMPARE(e.almacen.datos.value("persona"), persona);
    QCOMPARE(e.expiraciones, estado == 401 ? 1 : 0);
}

void TstApi::fallosDeRedNoSonApiError_data() {
    QTest::addColumn<QString>("caso");
    QTest::newRow("rechazada") << "rechazada";
    QTest::newRow("cortada") << "cortada";
    QTest::newRow("tiempo agotado") << "tiempo";
}

void TstApi::fallosDeRedNoSonApiError() {
    QFETCH(QString, caso);
    Entorno e;
    e.servidor.manejador = [&](const PeticionRecibida&) {
        if (caso == "cortada") return RespuestaPrueba{0, {}, {}, 0, true};
        return RespuestaPrueba{200, {}, {}, 0, false, true};
    };
    QUrl base(e.servidor.base());
    if (caso == "rechazada") e.servidor.cerrar();
    Peticion p;
    p.ruta = QStringLiteral("/api/user");
    if (caso == "tiempo") p.limite = std::chrono::milliseconds(200);
    try {
        esperar(e.api._enviar(p));
        QFAIL("debía fallar");
    } catch (const ErrorRed& err) {
        QVERIFY(!err.mensaje.isEmpty());
        if (caso == "tiempo") QCOMPARE(err.codigo, QNetworkReply::TimeoutError);
    }
}

QTEST_GUILESS_MAIN(TstApi)
#include "tst_api.moc"

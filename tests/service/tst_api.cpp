// The service client's shared conventions against a real HTTP server on loopback: decoding and
// failures, session expiry, storing a session, signing out, network failures.
#include "comun/esperar.h"
#include "comun/servidor_prueba.h"
#include "platform/almacen_seguro.h"
#include "platform/errores.h"
#include "platform/tiempos.h"
#include "service/api.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>
#include <memory>

using namespace prueba;

namespace {

// Goes through the client's own steps (_auth, _enviar, _json) with no particular call on top, so
// the tests see just the shared conventions. QCoro tasks start running when called, so the headers
// are taken from the token held at that moment; respuestaDeTokenViejoNoCierraLaNueva relies on it.
// The path comes by value because the coroutine outlives the caller's argument, and the client
// must outlive the task.
QCoro::Task<std::optional<Json>> llamar(Api* api, QString ruta) {
    Peticion p;
    p.ruta = ruta;
    p.cabeceras = api->_auth();
    const Respuesta r = co_await api->_enviar(std::move(p));
    co_return api->_json(r);
}

// A fresh server, network manager, store and client for one test or one data row, so nothing
// carries over between rows. The member order matters: the client is built last, from the server's
// address and pointers to the other two, and is destroyed first, while those are still alive.
struct Entorno {
    ServidorPrueba servidor;
    QNetworkAccessManager red;
    AlmacenMemoria almacen;
    Api api{QUrl(servidor.base()), &red, &almacen};
    int expiraciones = 0;

    Entorno() {
        // Counts how often the client runs its expiry action. The lambda keeps a pointer to this
        // object, so an Entorno has to stay where it was built and is not to be copied or moved.
        api.alExpirar = [this]() -> QCoro::Task<> {
            ++expiraciones;
            co_return;
        };
    }
};

} // namespace

// QtTest runs each slot once, or once per row when a slot of the same name ending in _data exists.
// A test scripts the server through its manejador, drives the client, then compares what reached
// the caller, what the client holds, what the store holds and what the server received.
// Tiempos::i() is shared by the whole process, so a test that shortens a limit assigns a default
// Tiempos afterwards.
class TstApi : public QObject {
    Q_OBJECT
private slots:
    void decodificar_data();
    void decodificar();
    void todoEstadoDeErrorEsApiError_data();
    void todoEstadoDeErrorEsApiError();
    void expiraUnaVezPorSesion();
    void respuestaDeTokenViejoNoCierraLaNueva();
    void ingresoConClave401NoEjecutaAccion();
    void guardarConservaOBorraPreferencias_data();
    void guardarConservaOBorraPreferencias();
    void guardarFallaSinAlmacen();
    void colgadasTerminanConSuDueno();
    void logoutTerminaSinSesionAunqueElServicioFalle_data();
    void logoutTerminaSinSesionAunqueElServicioFalle();
    void avisoDeSalidaNoDependeDelCliente();
    void empresaActiva_data();
    void empresaActiva();
    void empresaActivaTardiaNoEscribePersona_data();
    void empresaActivaTardiaNoEscribePersona();
    void fallosDeRedNoSonApiError_data();
    void fallosDeRedNoSonApiError();
};

// The line between success and failure runs between 399 and 400. Below it a body that is empty or
// unreadable counts as no result, so 399 with "{no json" gives "none". From 400 on the call
// throws, and the text comes from the body if it has one to offer, else from the status.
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
    // A null "error" counts as absent, so the text is looked for in "message" next.
    QTest::newRow("error null usa message")
        << 422 << js << QByteArray(R"({"error":null,"message":"x"})") << ""
        << "x" << 422;
    // An "error" that is not text is still shown, as its JSON form: the number 12 becomes "12".
    QTest::newRow("error no texto") << 409 << js << QByteArray(R"({"error":12})") << ""
                                    << "12" << 409;
    // An array has no named entries to take a text from, so the message falls back to the one
    // built from the status, here 500.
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
    // The single byte E9 is é in Latin-1 but is broken as UTF-8, so this row passes only if the
    // declared charset decides the decoding.
    QTest::newRow("charset latin1") << 200 << QByteArray("application/json; charset=ISO-8859-1")
                                    << QByteArray("{\"n\":\"Jos\xe9\"}")
                                    << QString::fromUtf8("{\"n\":\"José\"}") << "" << 0;
    QTest::newRow("charset entre comillas")
        << 200 << QByteArray("application/json;charset=\"utf-8\"") << QByteArray("{\"n\":\"Jos\xc3\xa9\"}")
        << QString::fromUtf8("{\"n\":\"José\"}") << "" << 0;
    // The length is given by hand because the literal holds zero bytes: nine characters of two
    // bytes each make 18. Without it the QByteArray would end at the first zero, just after the
    // brace.
    QTest::newRow("utf-16le") << 200 << QByteArray("application/json; charset=utf-16le")
                              << QByteArray("{\0\"\0n\0\"\0:\0\"\0\xe9\0\"\0}\0", 18)
                              << QString::fromUtf8("{\"n\":\"é\"}") << "" << 0;
    // The UTF-8 pair C3 A9 is expected as two characters, Ã and ©: without a charset, UTF-8 is
    // assumed for JSON alone.
    QTest::newRow("otro tipo es Latin-1")
        << 200 << QByteArray("text/plain") << QByteArray("{\"n\":\"Jos\xc3\xa9\"}")
        << QString::fromUtf8("{\"n\":\"JosÃ©\"}") << "" << 0;
    // The literal is split after \xf1 because a hex escape takes every hex digit that follows, and
    // the next letter, "a", is one.
    QTest::newRow("error en Latin-1") << 400 << QByteArray("application/json; charset=latin1")
                                      << QByteArray("{\"error\":\"Contrase\xf1"
                                                    "a incorrecta\"}")
                                      << "" << QString::fromUtf8("Contraseña incorrecta") << 400;
}

// An empty mensaje marks a row that must succeed. Both ways out check that mark, so neither an
// unexpected result nor an unexpected ApiError can pass.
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
    // No row here answers 401, so the session must be intact after every one of them, failures
    // included.
    QCOMPARE(e.api.token, std::optional<QString>(QStringLiteral("t1")));
}

void TstApi::todoEstadoDeErrorEsApiError_data() {
    QTest::addColumn<int>("estado");
    QTest::addColumn<QByteArray>("cabecera"); // an extra header line "Name: value", or empty
    QTest::addColumn<QByteArray>("cuerpo");

    // Qt turns some statuses into errors of its own (407 into a proxy error, 401 and 407 with a challenge
    // into a request for credentials): each must still reach the caller as the service's answer.
    for (int estado = 400; estado <= 599; ++estado) {
        if (estado == 401) continue; // the expiry, below
        QTest::addRow("%d", estado) << estado << QByteArray()
                                    << "{\"error\":\"e" + QByteArray::number(estado) + "\"}";
    }
    // Statuses past 599 belong to no HTTP class, yet they must be reported with their number and
    // the body's text like the others.
    QTest::newRow("600") << 600 << QByteArray() << QByteArray(R"({"error":"e600"})");
    QTest::newRow("999") << 999 << QByteArray() << QByteArray(R"({"error":"e999"})");
    QTest::newRow("407 sin cuerpo") << 407 << QByteArray() << QByteArray();
    QTest::newRow("407 con desafío") << 407 << QByteArray("Proxy-Authenticate: Basic realm=\"z\"")
                                     << QByteArray(R"({"error":"e407"})");
    QTest::newRow("401 con desafío") << 401 << QByteArray("WWW-Authenticate: Basic realm=\"z\"")
                                     << QByteArray(R"({"error":"e401"})");
    QTest::newRow("401") << 401 << QByteArray() << QByteArray();
}

void TstApi::todoEstadoDeErrorEsApiError() {
    QFETCH(int, estado);
    QFETCH(QByteArray, cabecera);
    QFETCH(QByteArray, cuerpo);

    Entorno e;
    e.servidor.manejador = [&](const PeticionRecibida&) {
        auto r = RespuestaPrueba::json(estado, cuerpo);
        // Splits "Name: value" at the first colon and skips the colon and the space after it: in
        // "WWW-Authenticate: Basic" the colon is at 16 and the value starts at 18. For an empty
        // column indexOf gives -1 and no header is added.
        if (const auto dos = cabecera.indexOf(':'); dos > 0)
            r.cabeceras.append({cabecera.left(dos), cabecera.mid(dos + 2)});
        return r;
    };
    e.api.token = QStringLiteral("t1");
    try {
        esperar(llamar(&e.api, QStringLiteral("/api/x")));
        QFAIL("debía fallar");
    } catch (const ApiError& err) {
        // An expired session is told by the expirada flag and has 0 as its status, not 401, so a
        // caller that looks only at estadoHttp will not recognise it.
        if (estado == 401) {
            QVERIFY(err.expirada);
            QCOMPARE(err.estadoHttp, 0);
            QCOMPARE(e.expiraciones, 1);
        } else {
            QCOMPARE(err.estadoHttp, estado);
            QCOMPARE(err.mensaje, cuerpo.isEmpty() ? QStringLiteral("Error del servidor (%1)").arg(estado)
                                                   : "e" + QString::number(estado));
            QVERIFY(!err.expirada);
        }
    } catch (const ErrorRed& err) {
        // A network error would mean that Qt kept the answer to itself. It is caught here so that
        // the failure shows its code and text.
        QFAIL(qPrintable(QStringLiteral("fallo de red %1: %2").arg(err.codigo).arg(err.mensaje)));
    }
    // One request exactly: a challenge for credentials must not lead to a second attempt.
    QCOMPARE(e.servidor.recibidas.size(), 1);
}

// The server holds back its 401 answers until soltar, so all the calls of a round are under way
// with the same token before the first of them fails. The path /api/user is answered at once
// because _guardar asks it who the person is.
void TstApi::expiraUnaVezPorSesion() {
    Entorno e;
    e.servidor.manejador = [](const PeticionRecibida& p) {
        if (p.ruta == "/api/user") return RespuestaPrueba::json(200, R"({"id":7})");
        auto r = RespuestaPrueba::json(401, R"({"error":"no"})");
        r.retener = true;
        return r;
    };
    // Several calls of one session fail together: the action runs once for that session. The same client
    // then holds a new session, whose expiry runs it once more.
    const auto expirarJuntas = [&e](int cuantas) {
        std::vector<QCoro::Task<std::optional<Json>>> tareas;
        for (int k = 0; k < cuantas; ++k)
            tareas.push_back(llamar(&e.api, QStringLiteral("/api/files")));
        // Releasing earlier could end the session while some calls were still on their way, and
        // the round would no longer test simultaneous failures.
        QTRY_COMPARE(e.servidor.retenidas(), qsizetype(cuantas));
        e.servidor.soltar();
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
    };
    e.api.token = QStringLiteral("t1");
    e.api.nombre = QStringLiteral("Ana");
    e.almacen.datos = {{"token", "t1"}, {"nombre", "Ana"}, {"persona", "7"}, {"pref_sync", "1"}};

    expirarJuntas(3);
    // A failed check inside the lambda returns from the lambda alone, so the test has to ask
    // whether it should stop.
    if (QTest::currentTestFailed()) return;
    QCOMPARE(e.servidor.recibidas.size(), 3);
    QCOMPARE(e.expiraciones, 1);
    QVERIFY(!e.api.token);
    QCOMPARE(e.api.nombre, QString());
    // The client's fields are compared right away, but the store only after the event loop has run
    // for a while, to let its clean-up finish.
    girarBucle(20);
    // Token and name go; the person and the preferences stay for the next sign-in.
    QCOMPARE(e.almacen.datos, (QMap<QString, QString>{{"persona", "7"}, {"pref_sync", "1"}}));

    esperar(e.api._guardar(QStringLiteral("t2"), QStringLiteral("Ana")));
    expirarJuntas(2);
    if (QTest::currentTestFailed()) return;
    // Two more calls failed, but they share one session, so the count goes from 1 to 2 and not to
    // 3.
    QCOMPARE(e.expiraciones, 2);
    QVERIFY(!e.api.token);
    QCOMPARE(e.servidor.recibidas.last().cabeceras.value("authorization"), QByteArray("Bearer t2"));
}

// The slow call leaves with the token "viejo" and gets its 401 after 300 ms, when _guardar has
// already put "nuevo" in place. Its caller still gets the ApiError, but the 401 belongs to a token
// no longer in use, so the new session, its stored token and the expiry count must stay untouched.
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

// A 401 with no session open is a failed sign-in. The caller gets the same error as for an expiry,
// not the service's own text, but the expiry action must not run since there was nothing to
// expire. The request carries no authorization header, and its body is compared byte by byte, so
// the order of the two fields counts.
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

// The store starts with person "7", and the preferences survive only if the service confirms that
// same person. The number 7 and the text "7" are equal here, and a null "id" gives way to "_id".
// When the person can't be learned, the preferences go as they would for somebody else, and the
// stored person is deleted too.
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

    // Shortened so that the row whose server never answers ends in about 300 ms. Storing the
    // session must succeed in that row as well; the bound of 5000 ms further down is loose and
    // only shows that the wait is limited.
    Tiempos::i().identidad = std::chrono::milliseconds(300);
    Entorno e;
    e.servidor.manejador = [&](const PeticionRecibida&) {
        if (respuesta == "colgar") return RespuestaPrueba{200, {}, {}, 0, false, true};
        // The body names the stored person on purpose: if the id were read in spite of the status,
        // the preferences would be kept and the row would fail.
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
    // pref_act_intento survives a change of person, unlike the other three preferences. For "otra
    // persona" the store ends with the new token and name, "41" and person "8"; for "misma
    // persona" it ends with all four preferences and person "7".
    QMap<QString, QString> esperado{{"token", "tok"}, {"nombre", "Ana"}, {"pref_act_intento", "41"}};
    if (conserva) esperado = prefs, esperado.insert("token", "tok"), esperado.insert("nombre", "Ana");
    if (!persona.isEmpty()) esperado.insert("persona", persona);
    QCOMPARE(e.almacen.datos, esperado);
}

// The service accepts the sign-in but the token can't be stored. The call must then fail as a
// whole, leaving no token or name in memory, and the error text must not contain the token it
// failed to store.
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
    QTest::newRow("no contesta") << "colgar";
}

// The local sign-out comes first and the notice to the service follows by itself, so no answer,
// error or silence can keep the session open. The server side is therefore checked only after the
// client and the store have been found empty.
void TstApi::logoutTerminaSinSesionAunqueElServicioFalle() {
    QFETCH(QString, falla);
    const auto limite = std::chrono::milliseconds(400);
    Tiempos::i().avisoSalida = limite;
    Entorno e;
    e.servidor.manejador = [&](const PeticionRecibida&) {
        if (falla == "500") return RespuestaPrueba::json(500, "{}");
        if (falla == "401") return RespuestaPrueba::json(401, "{}");
        // The true in fifth place drops the connection without an answer; the one in sixth place,
        // a line below, leaves the request unanswered.
        if (falla == "cortar") return RespuestaPrueba{0, {}, {}, 0, true};
        if (falla == "colgar") return RespuestaPrueba{200, {}, {}, 0, false, true};
        return RespuestaPrueba{204, {}, {}};
    };
    e.api.token = QStringLiteral("tok");
    e.api.nombre = QStringLiteral("Ana");
    // Every key the client says it uses is filled, so an empty store afterwards proves that each
    // of them was removed.
    for (const QString& clave : Api::clavesAlmacen())
        e.almacen.datos.insert(clave, "x");
    QElapsedTimer reloj;
    reloj.start();
    esperar(e.api.logout());
    // Signed out before the service has even been asked.
    QVERIFY(e.servidor.recibidas.isEmpty());
    QVERIFY(!e.api.token);
    QCOMPARE(e.api.nombre, QString());
    QVERIFY(e.almacen.datos.isEmpty());

    QTRY_VERIFY(!e.servidor.recibidas.isEmpty());
    const auto& p = e.servidor.recibidas.first();
    QCOMPARE(p.metodo + ' ' + p.ruta, QByteArray("POST /api/auth/logout"));
    QCOMPARE(p.cabeceras.value("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(p.cabeceras.value("accept"), QByteArray("application/json"));
    QVERIFY(p.cuerpo.isEmpty());
    // Whatever the answer, or none: the request ends, by the limit at the latest, and leaves nothing behind.
    QTRY_VERIFY(e.red.findChildren<QNetworkReply*>().isEmpty());
    QTRY_COMPARE(e.servidor.abiertas(), 0);
    // Only the unanswered request has nothing but the limit to end it, so only there must 400 ms
    // have passed.
    if (falla == "colgar") QVERIFY(reloj.elapsed() >= limite.count());
    // The notice answered with 401 must not count as an expiry, since the session was closed by
    // then.
    QCOMPARE(e.expiraciones, 0);
    Tiempos::i() = Tiempos();

    // Signed out already: nothing is sent.
    const auto enviadas = e.servidor.recibidas.size();
    esperar(e.api.logout());
    girarBucle(50);
    QCOMPARE(e.servidor.recibidas.size(), enviadas);
}

namespace {
// How a listing ended: its network error, NoError for an answer; none while it runs.
QCoro::Task<> anotarFin(QCoro::Task<QList<ZelvoItem>> tarea,
                        std::optional<QNetworkReply::NetworkError>* fin) {
    // The callers drop the task, so an exception that left this coroutine would reach nobody; the
    // ending is written to *fin instead, which must outlive the coroutine. Any exception other
    // than ErrorRed gets a code that the tests do not expect, so it can't pass for a cancellation.
    try {
        co_await tarea;
        *fin = QNetworkReply::NoError;
    } catch (const ErrorRed& e) {
        *fin = e.codigo;
    } catch (...) {
        *fin = QNetworkReply::UnknownNetworkError;
    }
}
} // namespace

// An Api::Dueno ties the calls started during its lifetime to an object, hence the inner braces
// around two of the listings. The open connections then count the steps: 3 at the start, 2 once
// the owner is gone, 0 once the client is gone.
void TstApi::colgadasTerminanConSuDueno() {
    // Three listings the server never answers: one owned by an object, one by nobody, one whose owner
    // outlives the client. Each ends, with the connection closed, when what it depends on goes.
    ServidorPrueba servidor([](const PeticionRecibida&) {
        RespuestaPrueba r;
        r.colgar = true;
        return r;
    });
    QNetworkAccessManager red;
    AlmacenMemoria almacen;
    auto api = std::make_unique<Api>(QUrl(servidor.base()), &red, &almacen);
    api->token = QStringLiteral("tok");
    // Kept in a unique_ptr, like the client, so that the test can destroy it halfway, while the
    // other owner lives to the end of the function.
    auto dueno = std::make_unique<QObject>();
    QObject duraderoObj;
    std::optional<QNetworkReply::NetworkError> propia, suelta, duradera;
    {
        Api::Dueno d(dueno.get());
        anotarFin(api->listar(std::nullopt), &propia);
    }
    anotarFin(api->listar(std::nullopt), &suelta);
    {
        Api::Dueno d(&duraderoObj);
        anotarFin(api->listar(std::nullopt), &duradera);
    }
    QCOMPARE(Api::Dueno::actual(), nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(servidor.abiertas(), 3, 15000);

    dueno.reset();
    // Checked without turning the event loop: destroying the owner must end its listing on the
    // spot, not some time later.
    QCOMPARE(propia, QNetworkReply::OperationCanceledError);
    QTRY_COMPARE_WITH_TIMEOUT(servidor.abiertas(), 2, 15000);
    // Gives the other two listings time to end by mistake before checking that they still run.
    girarBucle(100);
    QVERIFY(!suelta && !duradera);

    api.reset();
    QCOMPARE(suelta, QNetworkReply::OperationCanceledError);
    // This listing's owner is still alive, so it was the loss of the client that ended it.
    QCOMPARE(duradera, QNetworkReply::OperationCanceledError);
    QTRY_COMPARE_WITH_TIMEOUT(servidor.abiertas(), 0, 15000);
}

void TstApi::avisoDeSalidaNoDependeDelCliente() {
    // The notice outlives the client that sent it, and goes quietly with the network manager.
    Tiempos::i().avisoSalida = std::chrono::milliseconds(300);
    ServidorPrueba servidor(
        [](const PeticionRecibida&) { return RespuestaPrueba{200, {}, {}, 0, false, true}; });
    AlmacenMemoria almacen;
    // On the heap so that the two can be destroyed in a chosen order: first the client, while the
    // notice is on its way, then the manager that carries it.
    auto red = std::make_unique<QNetworkAccessManager>();
    auto api = std::make_unique<Api>(QUrl(servidor.base()), red.get(), &almacen);
    api->token = QStringLiteral("tok");
    esperar(api->logout());
    api.reset();
    QTRY_COMPARE(servidor.recibidas.size(), 1);
    QCOMPARE(servidor.recibidas.first().cabeceras.value("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(servidor.abiertas(), 1);
    red.reset();
    QTRY_COMPARE(servidor.abiertas(), 0);
    girarBucle(500); // past the limit: nothing left to fire
    Tiempos::i() = Tiempos();
}

// The person is stored even when there is no company, as "empresa null" shows with "u3". A company
// without a name gets the default text, while one that is not an object counts as none. Error
// answers also give none and store nobody.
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
    // The call turns the 401 into "none" for its caller, but the session has still expired and the
    // action must run.
    QCOMPARE(e.expiraciones, estado == 401 ? 1 : 0);
}

void TstApi::empresaActivaTardiaNoEscribePersona_data() {
    QTest::addColumn<QString>("entretanto");
    QTest::addColumn<QString>("persona"); // stored at the end; empty = none
    QTest::newRow("otro ingreso") << "ingreso"
                                  << "8";
    QTest::newRow("cierre de sesión") << "salida"
                                      << "";
}

// The request sent with the old token is held until the session has changed, then released. Its
// caller still gets "Acme", but the person 7 in that answer belongs to the old session: after
// another sign-in the store must keep "8", and after signing out it must have no person.
void TstApi::empresaActivaTardiaNoEscribePersona() {
    QFETCH(QString, entretanto);
    QFETCH(QString, persona);
    Entorno e;
    e.servidor.manejador = [](const PeticionRecibida& p) {
        if (p.cabeceras.value("authorization") == "Bearer viejo") {
            auto r = RespuestaPrueba::json(200, R"({"id":7,"empresa":{"nombre":"Acme"}})");
            r.retener = true;
            return r;
        }
        if (p.ruta == "/api/user") return RespuestaPrueba::json(200, R"({"id":8})");
        return RespuestaPrueba{204, {}, {}};
    };
    e.api.token = QStringLiteral("viejo");
    e.almacen.datos = {{"token", "viejo"}, {"persona", "7"}};
    auto tarde = e.api.empresaActiva();
    QTRY_COMPARE(e.servidor.retenidas(), qsizetype(1));
    if (entretanto == "ingreso") {
        esperar(e.api._guardar(QStringLiteral("nuevo"), QStringLiteral("Bruno")));
    } else {
        esperar(e.api.logout());
    }
    e.servidor.soltar();
    QCOMPARE(esperar(std::move(tarde)), std::optional<QString>(QStringLiteral("Acme")));
    QCOMPARE(e.almacen.datos.value("persona"), persona);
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
    // The server is closed before the request is sent, so the connection finds nobody listening.
    if (caso == "rechazada") e.servidor.cerrar();
    Peticion p;
    p.ruta = QStringLiteral("/api/user");
    if (caso == "tiempo") p.limite = std::chrono::milliseconds(200);
    try {
        esperar(e.api._enviar(p));
        QFAIL("debía fallar");
    } catch (const ErrorRed& err) {
        QVERIFY(!err.mensaje.isEmpty());
        // Only the time limit has its code pinned down; for a refused or dropped connection any
        // ErrorRed with a text will do.
        if (caso == "tiempo") QCOMPARE(err.codigo, QNetworkReply::TimeoutError);
    }
}

QTEST_GUILESS_MAIN(TstApi)
#include "tst_api.moc"

// Areas, the assistant and the account end to end against zelvo-servicio.
#include "comun/esperar.h"
#include "platform/almacen_seguro.h"
#include "platform/tiempos.h"
#include "service/api.h"
#include "servicio_local.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QtTest>

using namespace prueba;

// One service and one session of Ana serve all the tests. Whatever would end a session or schedule
// a deletion is done in a separate sign-in, so that Ana's stays valid to the end.
class TstE2eCuenta : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void areasDeLaEmpresa();
    void preguntaYConversaciones();
    void preguntaAtascadaVence();
    void nombreYPerfil();
    void bloquearYDesbloquear();
    void eliminarCuentaYCancelar();
    void cerrarSesionAnulaElToken();

private:
    // Has to outlive the session built on it; members are destroyed in reverse order, so it is
    // declared first.
    std::unique_ptr<ServicioLocal> _servicio;
    std::unique_ptr<Sesion> _ana;
};

void TstE2eCuenta::initTestCase() {
    _servicio = std::make_unique<ServicioLocal>();
    _ana = std::make_unique<Sesion>(*_servicio, "ana@zelvo.test", "ana-demo");
}

// Runs after each test and lifts armed faults before clearing the record, so the DELETE itself
// cannot remain as the newest request. No test here stops the service, so it can be asked without
// checking.
void TstE2eCuenta::cleanup() {
    _servicio->control("DELETE", "/_control/fallos");
    _servicio->olvidar();
}

void TstE2eCuenta::areasDeLaEmpresa() {
    Api& api = *_ana->api;
    auto lista = esperar(api.areas());
    QVERIFY(lista.gestionar);
    QVERIFY(lista.ia);
    // The demo company starts with two areas, of which Recursos humanos alone has leer set. The
    // test deletes what it creates and ends with two again.
    QCOMPARE(lista.areas.size(), 2);
    for (const Area& a : lista.areas)
        QCOMPARE(a.leer, a.nombre == QStringLiteral("Recursos humanos"));

    esperar(api.crearArea("Compras"));
    QCOMPARE(_servicio->ultima().cuerpo, QByteArray(R"({"nombre":"Compras"})"));
    lista = esperar(api.areas());
    QCOMPARE(lista.areas.size(), 3);
    // The new area may sit at either end of the list, depending on its order. If it is at neither,
    // the next check fails on the name.
    const Area compras = lista.areas.last().nombre == "Compras" ? lista.areas.last() : lista.areas.first();
    QCOMPARE(compras.nombre, QStringLiteral("Compras"));

    // Sends the opposite of the current value, so the later comparison cannot pass on a setting
    // that never changed.
    esperar(api.leerArea(compras.id, !compras.leer));
    QCOMPARE(_servicio->ultima().metodo, QByteArray("PATCH"));
    QCOMPARE(_servicio->ultima().ruta, "/api/areas/" + compras.id.toUtf8());
    for (const Area& a : esperar(api.areas()).areas)
        if (a.id == compras.id) QCOMPARE(a.leer, !compras.leer);

    QVERIFY(esperar(api.archivosDeArea(compras.id)).isEmpty());
    esperar(api.borrarArea(compras.id));
    QCOMPARE(_servicio->ultima().metodo, QByteArray("DELETE"));
    QCOMPARE(esperar(api.areas()).areas.size(), 2);

    // Someone who does not manage areas is told so by the service.
    Sesion bruno(*_servicio, "bruno@zelvo.test", "bruno-demo");
    // Bruno's list says that he may not manage, and the creation attempt shows that the service
    // enforces it and does not merely report it.
    QVERIFY(!esperar(bruno.api->areas()).gestionar);
    QVERIFY_THROWS_EXCEPTION(ApiError, esperar(bruno.api->crearArea("Otra")));
}

void TstE2eCuenta::preguntaYConversaciones() {
    Api& api = *_ana->api;
    QCOMPARE(esperar(api.proveedoresIa()), QStringList{"Motor de respuestas de Zelvo"});

    // With no area and no earlier conversation, both keys are still sent, as explicit nulls.
    const Json respuesta =
        esperar(api.preguntar(QString::fromUtf8("¿Quién es responsable de seguridad?"), std::nullopt));
    QCOMPARE(_servicio->ultima().cuerpo,
             QByteArray("{\"mensaje\":\"\xc2\xbfQui\xc3\xa9n es responsable de seguridad?\","
                        "\"conversacion_id\":null,\"area_id\":null}"));
    // Checked before indexing: reading a missing key from a const JSON object with [] is undefined
    // behaviour.
    QVERIFY(respuesta.contains("conversacion_id") && respuesta.contains("texto"));
    // Kept as JSON instead of text, so a number stays a number and a string keeps its quotes when
    // it is sent back.
    const Json conversacionId = respuesta["conversacion_id"];

    // A follow-up in the same conversation, limited to one area; the identifier goes back as it came.
    const QString area = esperar(api.areas()).areas.first().id;
    esperar(api.preguntar("Plan de obra", area, conversacionId));
    QCOMPARE(_servicio->ultima().cuerpo, QByteArray(R"({"mensaje":"Plan de obra","conversacion_id":)" +
                                                    QByteArray::fromStdString(conversacionId.dump()) +
                                                    R"(,"area_id":")" + area.toUtf8() + "\"}"));

    const Json lista = esperar(api.conversaciones());
    QVERIFY(lista.is_array() && !lista.empty());
    QCOMPARE(textoDe(lista[0]["id"]), textoDe(conversacionId));
    const Json conversacion = esperar(api.conversacion(textoDe(conversacionId)));
    // Two questions were asked in this conversation and each left a question and an answer, which
    // makes four messages, the first being the user's.
    QCOMPARE(conversacion["mensajes"].size(), 4u);
    QCOMPARE(conversacion["mensajes"][0]["rol"], "usuario");

    // The long answer text is not compared; the two ends of the body fix the identifier, the key
    // order and the reason.
    esperar(api.reportarRespuesta(conversacionId, textoDe(respuesta["texto"]), "incorrecta"));
    QVERIFY(_servicio->ultima().cuerpo.startsWith(
        "{\"conversacion_id\":" + QByteArray::fromStdString(conversacionId.dump()) + ",\"texto\":"));
    QVERIFY(_servicio->ultima().cuerpo.endsWith(R"(,"motivo":"incorrecta"})"));

    // Carla has no company, hence no assistant: the service's words reach the caller.
    Sesion carla(*_servicio, "carla@zelvo.test", "carla-demo");
    try {
        esperar(carla.api->preguntar("hola", std::nullopt));
        QFAIL("debía fallar");
    } catch (const ApiError& e) {
        QCOMPARE(e.estadoHttp, 403);
        QCOMPARE(e.mensaje, QString::fromUtf8("El asistente no está disponible para su cuenta."));
    }
}

// The client's limit of 400 ms runs out while the service holds its answer for 1500 ms. An error
// in under 1400 ms therefore shows that the client gave up by itself and did not wait for the
// reply.
void TstE2eCuenta::preguntaAtascadaVence() {
    // This limit is shared by the whole process, so it is set back to 110 seconds further down;
    // otherwise later questions would run under 400 ms.
    Tiempos::i().pregunta = std::chrono::milliseconds(400);
    _servicio->control("POST", "/_control/fallos",
                       {{"ruta", "/api/ia/chat"}, {"atascar_ms", 1500}, {"veces", 1}});
    Directa d(*_servicio, *_ana);
    QElapsedTimer reloj;
    reloj.start();
    try {
        esperar(d.api->preguntar("hola", std::nullopt));
        QFAIL("debía vencer");
    } catch (const ApiError& e) {
        QCOMPARE(e.mensaje, QStringLiteral("La respuesta tardó demasiado. Intente de nuevo."));
        // Zero because no HTTP status had arrived when the limit ran out.
        QCOMPARE(e.estadoHttp, 0);
    }
    QVERIFY2(reloj.elapsed() < 1400, qPrintable(QString::number(reloj.elapsed())));
    Tiempos::i().pregunta = std::chrono::milliseconds(110'000);
    // The late answer changes nothing: the session and the next question are fine.
    QVERIFY(d.api->token);
    // The stall was armed for a single request, so this question goes through normally on the same
    // client.
    QVERIFY(esperar(d.api->preguntar("Plan de obra", std::nullopt)).contains("texto"));
}

void TstE2eCuenta::nombreYPerfil() {
    Api& api = *_ana->api;
    // Expects the demo name, so this must run before anything renames Ana. The new name is left in
    // place; the last test only looks for the presence of a name.
    QCOMPARE(textoDe(esperar(api.perfil())["nombre"]), QString::fromUtf8("Ana Ríos"));
    esperar(api.guardarNombre(QString::fromUtf8("Ana María Ríos")));
    // The literal is split because the a after í is also a hex digit and would be taken as part of
    // the \xad escape.
    QCOMPARE(_servicio->ultima().cuerpo, QByteArray("{\"nombre\":\"Ana Mar\xc3\xad"
                                                    "a R\xc3\xados\"}"));
    // The accepted name has to reach three places: the client's memory, its store and the
    // service's profile.
    QCOMPARE(api.nombre, QString::fromUtf8("Ana María Ríos"));
    QCOMPARE(_ana->almacen->datos.value("nombre"), QString::fromUtf8("Ana María Ríos"));
    QCOMPARE(textoDe(esperar(api.perfil())["nombre"]), QString::fromUtf8("Ana María Ríos"));

    // A name the service refuses changes nothing here.
    QVERIFY_THROWS_EXCEPTION(ApiError, esperar(api.guardarNombre("")));
    QCOMPARE(api.nombre, QString::fromUtf8("Ana María Ríos"));
}

void TstE2eCuenta::bloquearYDesbloquear() {
    Api& api = *_ana->api;
    const auto compartidos = esperar(api.listar(std::nullopt, "compartido"));
    QCOMPARE(_servicio->ultima().ruta, QByteArray("/api/files?ambito=compartido"));
    QVERIFY(!compartidos.isEmpty());
    QVERIFY(!compartidos[0].propio);
    // Blocking is asked for with the identifier of a shared file, not of a person. The service
    // works out whose it is: the shared list empties and Bruno Paz appears among the blocked.
    esperar(api.bloquear(compartidos[0].id));
    QCOMPARE(_servicio->ultima().cuerpo, QByteArray(R"({"id":")" + compartidos[0].id.toUtf8() + "\"}"));
    QVERIFY(esperar(api.listar(std::nullopt, "compartido")).isEmpty());

    const Json bloqueados = esperar(api.bloqueados());
    QCOMPARE(bloqueados.size(), 1u);
    QCOMPARE(textoDe(bloqueados[0]["nombre"]), QStringLiteral("Bruno Paz"));
    // Undoing it takes the identifier from the blocked list, not the file's, and sends it in the
    // path. Ana is left with nobody blocked.
    esperar(api.desbloquear(textoDe(bloqueados[0]["id"])));
    QCOMPARE(_servicio->ultima().ruta, "/api/bloqueos/" + textoDe(bloqueados[0]["id"]).toUtf8());
    QVERIFY(esperar(api.bloqueados()).empty());
}

void TstE2eCuenta::eliminarCuentaYCancelar() {
    Sesion carla(*_servicio, "carla@zelvo.test", "carla-demo");
    Api& api = *carla.api;
    QVERIFY(esperar(api.perfil())["eliminar_en"].is_null());

    esperar(api.codigoEliminar());
    const auto pedido = _servicio->ultima();
    QCOMPARE(pedido.metodo, QByteArray("POST"));
    QCOMPARE(pedido.ruta, QByteArray("/api/cuenta/eliminar/codigo"));
    // A POST with nothing to send must not announce a content type either.
    QVERIFY(!pedido.cabeceras.contains("content-type"));
    QVERIFY(pedido.cuerpo.isEmpty());

    try {
        esperar(api.eliminarCuenta("000000"));
        QFAIL("un código equivocado debía fallar");
    } catch (const ApiError& e) {
        // A wrong code is an ordinary refusal and must not sign the person out: the same session
        // goes on to use the right one.
        QVERIFY(e.estadoHttp >= 400 && !e.expirada);
    }
    // The code is read through a test lever of the service and then typed back as the person
    // would.
    const auto codigo = Json::parse(
        _servicio->control("GET", "/_control/codigo?correo=carla@zelvo.test").cuerpo.toStdString());
    esperar(api.eliminarCuenta(QString::fromStdString(codigo["codigo"].get<std::string>())));
    QCOMPARE(_servicio->ultima().cuerpo,
             QByteArray(R"({"codigo":")" + QByteArray::fromStdString(codigo["codigo"]) + "\"}"));
    // Deletion is only scheduled: the account still answers, and eliminar_en has gone from null to
    // a number until the cancellation clears it.
    QVERIFY(esperar(api.perfil())["eliminar_en"].is_number());

    esperar(api.cancelarEliminacion());
    QCOMPARE(_servicio->ultima().metodo, QByteArray("DELETE"));
    QVERIFY(esperar(api.perfil())["eliminar_en"].is_null());
}

void TstE2eCuenta::cerrarSesionAnulaElToken() {
    Sesion otra(*_servicio, "ana@zelvo.test", "ana-demo");
    // Copied before logging out, since logout clears the client's own token at once.
    const QString viejo = *otra.api->token;
    esperar(otra.api->logout());
    QVERIFY(!otra.api->token);
    QVERIFY(otra.almacen->datos.isEmpty());
    // Told after the fact, and still told: the service no longer honours that token.
    QTRY_VERIFY(!_servicio->peticiones().isEmpty() && _servicio->ultima().ruta == "/api/auth/logout");
    // Waits until the manager has no reply left among its children, so the logout has been
    // answered before the old token is tried.
    QTRY_VERIFY(otra.red.findChildren<QNetworkReply*>().isEmpty());
    QCOMPARE(_servicio->ultima().cabeceras.value("authorization"), "Bearer " + viejo.toUtf8());
    // Puts the cancelled token back by hand; the client would otherwise have none to send, and the
    // refusal has to come from the service.
    otra.api->token = viejo;
    try {
        esperar(otra.api->perfil());
        QFAIL("debía fallar");
    } catch (const ApiError& e) {
        QVERIFY(e.expirada);
    }
    // Only that session ended.
    QVERIFY(esperar(_ana->api->perfil()).contains("nombre"));
}

// Gives the tests a QCoreApplication and its event loop, which the network calls and the service
// process need, without a display.
QTEST_GUILESS_MAIN(TstE2eCuenta)
#include "tst_e2e_cuenta.moc"

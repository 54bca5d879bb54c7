// The areas section and the page of one area's files against zelvo-servicio: managing areas, the
// switch's confirmation and its providers, failures, a person who does not manage, and the files.
#include "comun/esperar.h"
#include "comun/pantalla_prueba.h"
#include "screens/archivos/visuales.h"
#include "screens/areas/areas_estado.h"
#include "service/api.h"
#include "shell/navegador.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

using namespace prueba;

namespace {

// Gives a copy, so the area found stays usable after the screen reloads its list. The result is
// empty both when no list is loaded and when no area has that name. The first match wins. Cases
// that dereference it at once rely on the area being among the demo data.
std::optional<Area> buscar(const AreasEstado& e, const QString& nombre) {
    if (e.listaAreas())
        for (const Area& a : *e.listaAreas())
            if (a.nombre == nombre) return a;
    return std::nullopt;
}

} // namespace

// QObject comes first in the bases, as moc requires. The members used without a declaration here,
// such as _servicio, _ana, _dialogos and _nav, come from the privately inherited EntornoPantalla.
class TstAreas : public QObject, EntornoPantalla {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void crearYBorrar();
    void nombreAlLimiteEnCaracteres();
    void nombresQueNoSeEnvian_data();
    void nombresQueNoSeEnvian();
    void textoDeLosProveedores_data();
    void textoDeLosProveedores();
    void interruptorConfirmadoOCancelado();
    void interruptorQueFallaRecarga();
    void unaOperacionALaVez();
    void quienNoGestionaSoloAbre();
    void fallosDeCarga();
    void sesionExpiradaAlOperar();
    void archivosDelArea();
    void archivosDelAreaFallanYSeReintentan();

private:
    std::unique_ptr<AreasEstado> pantalla(Api& api);
};

void TstAreas::initTestCase() {
    empezar();
}

void TstAreas::init() {
    prepararCaso();
}

void TstAreas::cleanup() {
    // textoDeLosProveedores replaces the provider list in the service, so the usual one is put
    // back here. QtTest runs cleanup() after each data row too, and also when a check has failed.
    _servicio->control("POST", "/_control/proveedores", {{"proveedores", {"Motor de respuestas de Zelvo"}}});
    terminarCaso();
}

// Waits for either outcome of the first load. With cargadas() alone, fallosDeCarga could not get a
// screen whose load failed. A case that needs the list therefore cannot take it for granted from
// this call.
std::unique_ptr<AreasEstado> TstAreas::pantalla(Api& api) {
    return pantallaCargada<AreasEstado>(api, _dialogos.get(),
                                        [](const AreasEstado& e) { return e.cargadas() || e.hayError(); });
}

void TstAreas::crearYBorrar() {
    auto e = pantalla(*_ana->api);
    QVERIFY(e->gestionar());
    QVERIFY(buscar(*e, "Legal") && buscar(*e, "Recursos humanos"));
    const int antes = int(e->listaAreas()->size());

    // Spaces around the name are not sent; the dialog holds at most 60 characters with its counter.
    _dialogos->responder(QStringLiteral("  Compras  "));
    // Forgets the requests of the first load, so that the first one recorded below is the POST
    // itself.
    _servicio->olvidar();
    esperar(e->_crear());
    // A reference into the list of dialogs: it is read before the deletion below adds another
    // entry.
    const auto& pedido = _dialogos->pedidos.last();
    QCOMPARE(pedido.titulo, QStringLiteral("Nueva área"));
    QCOMPARE(pedido.boton, QStringLiteral("Crear"));
    QCOMPARE(pedido.maximo, 60);
    QVERIFY(pedido.contador);
    QCOMPARE(veces(_servicio->peticiones(), "POST", "/api/areas"), 1);
    QCOMPARE(_servicio->peticiones().first().cuerpo, QByteArray(R"({"nombre":"Compras"})"));
    // Reloaded before the message.
    QCOMPARE(_servicio->peticiones().last().ruta, QByteArray("/api/areas"));
    // One more than before shows that the list was replaced by the reloaded one and not added to
    // twice.
    QCOMPARE(e->listaAreas()->size(), antes + 1);
    // This copy is kept for its id, which is still needed for the DELETE path once the area is
    // gone from the list.
    const auto compras = buscar(*e, "Compras");
    QVERIFY(compras);
    QCOMPARE(_dialogos->avisos.last().texto, QStringLiteral("Área creada"));
    QVERIFY(!_dialogos->avisos.last().error);
    QVERIFY(!e->ocupado());

    _dialogos->responder(true);
    _servicio->olvidar();
    esperar(e->_borrar(*compras));
    const auto& confirmacion = _dialogos->pedidos.last();
    QCOMPARE(confirmacion.tipo, QStringLiteral("confirmar"));
    QCOMPARE(confirmacion.titulo, QStringLiteral("¿Borrar el área «Compras»?"));
    QCOMPARE(confirmacion.texto,
             QStringLiteral("Sus archivos quedan sin área y el asistente deja de usarlos. "
                            "Los archivos no se borran."));
    QCOMPARE(confirmacion.aceptar, QStringLiteral("Borrar área"));
    QCOMPARE(veces(_servicio->peticiones(), "DELETE", "/api/areas/" + compras->id.toUtf8()), 1);
    QVERIFY(!buscar(*e, "Compras"));
    QCOMPARE(_dialogos->avisos.last().texto, QStringLiteral("Área borrada"));

    // Cancelling the deletion sends nothing.
    const Area legal = *buscar(*e, "Legal");
    // Forgotten just before the cancelled deletion, so a count of zero below excludes a reload of
    // the list as well as a DELETE.
    _servicio->olvidar();
    _dialogos->responder(false);
    esperar(e->_borrar(legal));
    QCOMPARE(_servicio->peticiones().size(), 0);
    QVERIFY(buscar(*e, "Legal"));
}

// The dialog takes 60 characters; the service takes the same 60, however many bytes they are.
void TstAreas::nombreAlLimiteEnCaracteres() {
    auto e = pantalla(*_ana->api);
    // One such character takes two UTF-16 units and four bytes in UTF-8, so this name has a size()
    // of 120 and 240 bytes on the wire. A limit of 60 counted in either of those units would
    // refuse it.
    const QString nombre = QStringLiteral("\U0001F600").repeated(60);
    _dialogos->responder(nombre);
    esperar(e->_crear());
    QCOMPARE(_dialogos->avisos.last().texto, QStringLiteral("Área creada"));
    const auto area = buscar(*e, nombre);
    QVERIFY(area);
    // Removes the long name again, so the service keeps the areas it had before the case.
    _dialogos->responder(true);
    esperar(e->_borrar(*area));
    QVERIFY(!buscar(*e, nombre));
}

void TstAreas::nombresQueNoSeEnvian_data() {
    QTest::addColumn<QVariant>("respuesta");
    // An invalid QVariant stands for a dialog closed without an answer, which differs from the
    // next row, where the dialog was accepted with a QString.
    QTest::newRow("cancelado") << QVariant();
    QTest::newRow("vacío") << QVariant(QString());
    QTest::newRow("solo espacios") << QVariant(QStringLiteral("    "));
}

void TstAreas::nombresQueNoSeEnvian() {
    QFETCH(QVariant, respuesta);
    auto e = pantalla(*_ana->api);
    _servicio->olvidar();
    _dialogos->responder(respuesta);
    esperar(e->_crear());
    // The dialog must have been shown once. Otherwise a _crear() that returned at once would also
    // pass the checks below.
    QCOMPARE(_dialogos->cuantos("texto"), 1);
    QCOMPARE(_servicio->peticiones().size(), 0);
    QVERIFY(_dialogos->avisos.isEmpty());
    QVERIFY(!e->ocupado());
}

void TstAreas::textoDeLosProveedores_data() {
    QTest::addColumn<QJsonValue>("proveedores"); // null: the call fails
    QTest::addColumn<QString>("nombrados");
    QTest::newRow("uno") << QJsonValue(QJsonArray{"Motor A"}) << QStringLiteral("Motor A");
    QTest::newRow("varios") << QJsonValue(QJsonArray{"Motor A", "Motor B"})
                            << QStringLiteral("Motor A, Motor B");
    QTest::newRow("ninguno") << QJsonValue(QJsonArray{})
                             << QStringLiteral("sus proveedores de inteligencia artificial");
    QTest::newRow("la lista falla") << QJsonValue()
                                    << QStringLiteral("sus proveedores de inteligencia artificial");
}

void TstAreas::textoDeLosProveedores() {
    QFETCH(QJsonValue, proveedores);
    QFETCH(QString, nombrados);
    // The empty array of "ninguno" is still an array and takes this branch. Only the null value of
    // "la lista falla" goes to the other one.
    if (proveedores.isArray()) {
        // Made an array explicitly: a default json is null, and the row without providers would
        // then send null instead of [].
        nlohmann::json lista = nlohmann::json::array();
        for (const auto& p : proveedores.toArray())
            lista.push_back(p.toString().toStdString());
        _servicio->control("POST", "/_control/proveedores", {{"proveedores", lista}});
    } else {
        _servicio->control("POST", "/_control/fallos",
                           {{"ruta", "/api/ia/aviso"}, {"estado", 500}, {"cuerpo", R"({"error":"caído"})"}});
    }
    // Built after the provider list or its failure is set up, so the case holds whether the screen
    // asks for the providers on loading or on confirming.
    auto e = pantalla(*_ana->api);
    const Area legal = *buscar(*e, "Legal");
    QVERIFY(!legal.leer);
    // Refusing is enough to read the dialog's text, and it leaves the area switched off for the
    // cases that expect it so.
    _dialogos->responder(false);
    esperar(e->_leer(legal, true));
    const auto& p = _dialogos->pedidos.last();
    QCOMPARE(p.titulo, QStringLiteral("¿Permitir que la IA lea «Legal»?"));
    QCOMPARE(p.aceptar, QStringLiteral("Permitir"));
    // The names are joined in the order given: for "varios" the sentence reads "y a Motor A, Motor
    // B para buscar". With no names, or none obtained, the general wording takes their place.
    QCOMPARE(p.texto, QStringLiteral("El texto de sus archivos, también los personales que otras personas "
                                     "clasificaron ahí, se enviará a Quentra y a %1 para buscar y responder. "
                                     "Consume el cupo del plan.")
                          .arg(nombrados));
    // A failed provider list is no failure of the screen.
    QVERIFY(_dialogos->avisos.isEmpty());
}

void TstAreas::interruptorConfirmadoOCancelado() {
    auto e = pantalla(*_ana->api);
    const Area legal = *buscar(*e, "Legal");
    // The path is made from the id the service gave, and it is compared with the PATCH requests in
    // both halves of the case.
    const QByteArray ruta = "/api/areas/" + legal.id.toUtf8();

    // Cancelled: nothing is sent and the switch stays as the service has it.
    _servicio->olvidar();
    _dialogos->responder(false);
    esperar(e->_leer(legal, true));
    QCOMPARE(veces(_servicio->peticiones(), "PATCH", ruta), 0);
    QVERIFY(!buscar(*e, "Legal")->leer);

    struct Caso {
        bool valor;
        QString titulo, aceptar, aviso;
    };
    // The order matters: the area starts switched off, so the first round turns it on and the
    // second turns it off, leaving it as it was found.
    const QList<Caso> casos{
        {true, "¿Permitir que la IA lea «Legal»?", "Permitir", "Sus archivos quedaron en cola para leerse"},
        {false, "¿Apagar la lectura de «Legal»?", "Apagar", "La IA ya no lee esta área"},
    };
    for (const Caso& c : casos) {
        _servicio->olvidar();
        _dialogos->responder(true);
        // Looked up again in each round, because the second must start from the area as the first
        // left it, with its reading on.
        esperar(e->_leer(*buscar(*e, "Legal"), c.valor));
        QCOMPARE(_dialogos->pedidos.last().titulo, c.titulo);
        QCOMPARE(_dialogos->pedidos.last().aceptar, c.aceptar);
        // The text for switching on depends on the providers and is checked in
        // textoDeLosProveedores.
        if (!c.valor)
            QCOMPARE(_dialogos->pedidos.last().texto,
                     QStringLiteral("Dejará de leer sus archivos y se borrará lo que ya había indexado. "
                                    "Los archivos no se borran."));
        QCOMPARE(veces(_servicio->peticiones(), "PATCH", ruta), 1);
        // Switching on asks for the providers before confirming, so its PATCH is the second
        // request, at index 1. Switching off asks for nothing first, and its PATCH is at index 0.
        QCOMPARE(_servicio->peticiones()[c.valor ? 1 : 0].cuerpo,
                 c.valor ? QByteArray(R"({"leer":true})") : QByteArray(R"({"leer":false})"));
        // Read from the list the screen holds after the operation, not from the copy passed to it.
        QCOMPARE(buscar(*e, "Legal")->leer, c.valor);
        QCOMPARE(_dialogos->avisos.last().texto, c.aviso);
        QVERIFY(!_dialogos->avisos.last().error);
    }
}

void TstAreas::interruptorQueFallaRecarga() {
    auto e = pantalla(*_ana->api);
    const Area legal = *buscar(*e, "Legal");
    struct Caso {
        nlohmann::json fallo;
        QString mensaje;
    };
    const QList<Caso> casos{
        {{{"estado", 403}, {"cuerpo", R"({"error":"No puede cambiar esta área."})"}},
         "No puede cambiar esta área."},
        // The connection drops without an answer: the screen's own words.
        {{{"cortar_tras", 0}}, "No se pudo completar. Revise su conexión."},
    };
    for (const Caso& c : casos) {
        // A copy, since the row is const and the path can only be completed with the id read at
        // run time.
        nlohmann::json fallo = c.fallo;
        fallo["ruta"] = "/api/areas/" + legal.id.toStdString();
        // Only the PATCH fails. The reload that follows must reach the service, or the state shown
        // could not be checked.
        fallo["metodo"] = "PATCH";
        _servicio->control("POST", "/_control/fallos", fallo);
        _servicio->olvidar();
        _dialogos->responder(true);
        // The same copy of the area serves both rounds: neither change is accepted, so its reading
        // stays off.
        esperar(e->_leer(legal, true));
        QCOMPARE(_dialogos->avisos.last().texto, c.mensaje);
        QVERIFY(_dialogos->avisos.last().error);
        // The list was asked for again and shows the state the service kept.
        QCOMPARE(_servicio->peticiones().last().ruta, QByteArray("/api/areas"));
        QVERIFY(!buscar(*e, "Legal")->leer);
        QVERIFY(!e->ocupado());
        // Without a "veces" the rule stays in force, so it is removed before the next round sets
        // its own.
        _servicio->control("DELETE", "/_control/fallos");
    }
}

void TstAreas::unaOperacionALaVez() {
    auto e = pantalla(*_ana->api);
    const Area legal = *buscar(*e, "Legal");
    // The delay holds the PATCH open long enough for the three calls below to arrive while the
    // first operation is running.
    _servicio->control(
        "POST", "/_control/fallos",
        {{"ruta", "/api/areas/" + legal.id.toStdString()}, {"metodo", "PATCH"}, {"retraso_ms", 300}});
    _dialogos->responder(true);
    _servicio->olvidar();
    // Switching off asks nothing of the service before the confirmation.
    e->leer(legal.id, false);
    // Checked before the event loop turns: the operation must mark itself as running within the
    // call, or a second press could start another.
    QVERIFY(e->ocupado());
    // While it runs, nothing else starts: no dialog, no request.
    const int dialogos = int(_dialogos->pedidos.size());
    e->crear();
    e->borrar(legal.id);
    e->leer(legal.id, true);
    QCOMPARE(_dialogos->pedidos.size(), dialogos);
    QTRY_VERIFY_WITH_TIMEOUT(!e->ocupado(), 15000);
    // Checked after the first operation has ended: the calls made meanwhile were dropped, not
    // queued to run later.
    QCOMPARE(veces(_servicio->peticiones(), "PATCH", "/api/areas/" + legal.id.toUtf8()), 1);
    QCOMPARE(_servicio->peticiones().first().cuerpo, QByteArray(R"({"leer":false})"));
    QCOMPARE(_dialogos->avisos.size(), 1);
}

void TstAreas::quienNoGestionaSoloAbre() {
    // Declared before the screen, so it is destroyed after it: the screen works through this
    // session's Api.
    Sesion bruno(*_servicio, "bruno@zelvo.test", "bruno-demo");
    auto e = pantalla(*bruno.api);
    // pantalla() also returns after a failed load, and the lookup below needs the list.
    QVERIFY(e->cargadas());
    QVERIFY(!e->gestionar());
    const Area rrhh = *buscar(*e, "Recursos humanos");
    _servicio->olvidar();
    // Whatever reaches the state, it asks nothing and sends nothing.
    e->crear();
    e->borrar(rrhh.id);
    e->leer(rrhh.id, false);
    // The calls above give nothing to wait for. Turning the loop for a moment lets a dialog or
    // request started late show itself before the counts.
    prueba::girarBucle(50);
    QVERIFY(_dialogos->pedidos.isEmpty());
    QCOMPARE(_servicio->peticiones().size(), 0);
    // Opening an area is for everyone.
    e->abrir(rrhh.id);
    QCOMPARE(_nav->empujes.size(), 1);
    QCOMPARE(_nav->empujes[0].pantalla, QStringLiteral("AreaPage"));
    // The page gets its area as a map with "id" and "nombre", the same keys that setArea() is
    // given in archivosDelArea.
    const QVariantMap area = _nav->empujes[0].propiedades.value("area").toMap();
    QCOMPARE(area.value("id").toString(), rrhh.id);
    QCOMPARE(area.value("nombre").toString(), QStringLiteral("Recursos humanos"));
}

void TstAreas::fallosDeCarga() {
    // With "veces" at 1 only the first load fails, so the retry below succeeds with no need to
    // remove the rule.
    _servicio->control(
        "POST", "/_control/fallos",
        {{"ruta", "/api/areas"}, {"estado", 500}, {"cuerpo", R"({"error":"Mantenimiento."})"}, {"veces", 1}});
    auto e = pantalla(*_ana->api);
    QVERIFY(!e->cargadas());
    QCOMPARE(e->error(), QStringLiteral("Mantenimiento."));
    // "Reintentar".
    esperar(e->_cargar());
    QVERIFY(e->cargadas());
    QVERIFY(!e->hayError());
    // Kept to show that the failed reload further down leaves the list whole.
    const int cuantas = int(e->listaAreas()->size());
    QVERIFY(cuantas >= 2);

    // A failed reload keeps the list, with the new error above it; a dropped connection has the screen's
    // words. Every time: the network layer asks again once when a connection drops without an answer.
    _servicio->control("POST", "/_control/fallos", {{"ruta", "/api/areas"}, {"cortar_tras", 0}});
    // Off and then on, so that there is a change to active whatever the screen was before. That
    // change is what starts the reload.
    e->setActiva(false);
    e->setActiva(true);
    QTRY_VERIFY_WITH_TIMEOUT(e->hayError(), 15000);
    QCOMPARE(e->error(), QStringLiteral("Sin conexión con zelvo. Revise su internet."));
    QVERIFY(e->cargadas());
    QCOMPARE(e->listaAreas()->size(), cuantas);
    _servicio->control("DELETE", "/_control/fallos");
    // Shown again, it reloads and the error goes.
    e->setActiva(false);
    e->setActiva(true);
    QTRY_VERIFY_WITH_TIMEOUT(!e->hayError(), 15000);
}

void TstAreas::sesionExpiradaAlOperar() {
    // A session of its own: the 401 ends the one it reaches, and _ana is shared with the other
    // cases.
    Sesion sesion(*_servicio, "ana@zelvo.test", "ana-demo");
    auto e = pantalla(*sesion.api);
    // Set up before the operation, since a spy records only what is emitted after it exists.
    QSignalSpy navegaciones(&Navegador::i(), &Navegador::reemplazarTodoPedido);
    // Limited to POST because the same path also serves the list.
    _servicio->control("POST", "/_control/fallos",
                       {{"ruta", "/api/areas"}, {"metodo", "POST"}, {"estado", 401}});
    _dialogos->responder(QStringLiteral("Otra"));
    esperar(e->_crear());
    // More than one request to go to the sign-in page is accepted, but the first must already name
    // it.
    QVERIFY(navegaciones.size() >= 1);
    QCOMPARE(navegaciones.first().first().toString(), QStringLiteral("LoginPage"));
}

void TstAreas::archivosDelArea() {
    const auto lista = esperar(_ana->api->areas());
    // The id is given by the service, so it is looked up by name.
    QString rrhh;
    for (const Area& a : lista.areas)
        if (a.nombre == "Recursos humanos") rrhh = a.id;

    AreaEstado area;
    // The state is put together by hand here. Its client, dialogs and area are set before
    // iniciar(), which starts the load with them.
    area.api = _ana->api.get();
    area.dialogos = _dialogos.get();
    area.setArea({{"id", rrhh}, {"nombre", "Recursos humanos"}, {"leer", true}});
    QCOMPARE(area.nombre(), QStringLiteral("Recursos humanos"));
    area.iniciar();
    // Seen at once, before the loop turns and an answer can arrive.
    QCOMPARE(area.cuerpo(), QStringLiteral("cargando"));
    QTRY_COMPARE_WITH_TIMEOUT(area.cuerpo(), QStringLiteral("lista"), 15000);
    const auto esperados = esperar(_ana->api->archivosDeArea(rrhh));
    QCOMPARE(area.items().size(), esperados.size());
    // Rows 0 and 1 are both used below, one to view and one to download.
    QVERIFY(esperados.size() >= 2);
    const QVariantList filas = area.archivos();
    // Compared row by row, so the page must also keep the order in which the service lists the
    // files.
    for (int i = 0; i < esperados.size(); ++i) {
        const QVariantMap f = filas[i].toMap();
        QCOMPARE(f.value("nombre").toString(), esperados[i].nombre);
        // The demo's files of this area sit in the company's NAS.
        QCOMPARE(esperados[i].ambito, QStringLiteral("nas"));
        QCOMPARE(f.value("subtitulo").toString(), QStringLiteral("Empresa · ") + peso(esperados[i].tamano));
        QCOMPARE(f.value("icono").toString(), QStringLiteral("documento"));
    }

    // A text file is viewed inside the client, in its own scope.
    area.pulsar(0);
    QTRY_COMPARE_WITH_TIMEOUT(_nav->empujes.size(), 1, 15000);
    QCOMPARE(_nav->empujes[0].pantalla, QStringLiteral("VisorPage"));
    // "Descargar" opens the download address of the item in its scope.
    _servicio->olvidar();
    // The second row, not the first, so that a download that ignored the index would be noticed by
    // the id below.
    area.descargar(1);
    QTRY_COMPARE_WITH_TIMEOUT(_escritorio->abridor.abiertas.size(), 1, 15000);
    QVERIFY(_servicio->ultima().ruta.contains("ambito=nas"));
    QVERIFY(_servicio->ultima().ruta.contains(esperados[1].id.toUtf8()));

    // An area without files.
    esperar(_ana->api->crearArea("Vacía"));
    QString nueva;
    for (const Area& a : esperar(_ana->api->areas()).areas)
        if (a.nombre == "Vacía") nueva = a.id;
    // A second state for an area that exists but holds nothing: its body must be "vacia", distinct
    // from both "lista" and "fallo".
    AreaEstado vacia;
    vacia.api = _ana->api.get();
    vacia.setArea({{"id", nueva}, {"nombre", "Vacía"}});
    vacia.iniciar();
    QTRY_COMPARE_WITH_TIMEOUT(vacia.cuerpo(), QStringLiteral("vacia"), 15000);
    // Deleted through the client, so the demo's areas are again those the other cases expect.
    esperar(_ana->api->borrarArea(nueva));
}

void TstAreas::archivosDelAreaFallanYSeReintentan() {
    QString rrhh;
    for (const Area& a : esperar(_ana->api->areas()).areas)
        if (a.nombre == "Recursos humanos") rrhh = a.id;
    struct Caso {
        nlohmann::json fallo;
        QString mensaje;
    };
    // "expirada" is a mark for the loop below and not a text the page shows: it skips the message
    // check and the retry.
    const QList<Caso> casos{
        {{{"estado", 404}, {"cuerpo", R"({"error":"El área no existe."})"}}, "El área no existe."},
        {{{"cortar_tras", 0}}, "Sin conexión con zelvo. Revise su internet."},
        // An expired session only says so here: the list does not send the person to sign in.
        {{{"estado", 401}}, "expirada"},
    };
    for (const Caso& c : casos) {
        // The 401 drops the session it reaches: a session of its own for each case.
        Sesion sesion(*_servicio, "ana@zelvo.test", "ana-demo");
        QSignalSpy navegaciones(&Navegador::i(), &Navegador::reemplazarTodoPedido);
        nlohmann::json fallo = c.fallo;
        fallo["ruta"] = "/api/areas/" + rrhh.toStdString() + "/archivos";
        _servicio->control("POST", "/_control/fallos", fallo);
        // Declared after the session and so destroyed before it, as it holds a plain pointer to
        // the session's client.
        AreaEstado area;
        area.api = sesion.api.get();
        area.setArea({{"id", rrhh}, {"nombre", "Recursos humanos"}});
        area.iniciar();
        QTRY_COMPARE_WITH_TIMEOUT(area.cuerpo(), QStringLiteral("fallo"), 15000);
        if (c.mensaje != "expirada") QCOMPARE(area.mensaje(), c.mensaje);
        // Zero in all three rows, the 401 included, unlike an operation in the areas section,
        // which sorts an expired session by going to LoginPage.
        QCOMPARE(navegaciones.size(), 0);
        // Removed before the retry, which would otherwise meet the same failure.
        _servicio->control("DELETE", "/_control/fallos");
        // The session of this row has been dropped, so a retry with it could not bring the list.
        if (c.mensaje == "expirada") continue;
        area.reintentar();
        QTRY_COMPARE_WITH_TIMEOUT(area.cuerpo(), QStringLiteral("lista"), 15000);
    }
}

// Defines main() for this test class. The .moc file must be included after it because a class with
// Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TstAreas)
#include "tst_areas.moc"

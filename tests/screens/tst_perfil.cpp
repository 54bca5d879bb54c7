// The profile, the blocked people and the account deletion against zelvo-servicio: what the profile
// shows, the name change as the files header sees it, unblocking, the deletion with the mailed code, a
// wrong code, the final message and sign-out, and cancelling the scheduled deletion.
#include "comun/esperar.h"
#include "comun/pantalla_prueba.h"
#include "screens/archivos/archivos_estado.h"
#include "screens/inicio_page.h"
#include "screens/perfil/perfil_estado.h"
#include "service/api.h"
#include "shell/navegador.h"
#include "zelvo_config.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QtTest>

using namespace prueba;

// Drives the state objects behind the profile, blocked-people and account-deletion screens
// directly, and steers the service through its /_control routes. A typical case gets a loaded
// state from pantalla(), queues a dialog answer, waits for an operation with esperar(), and then
// compares the getters with the requests, notices and navigations that the fixture recorded.
// Answers and faults have to be set before the operation that meets them, and olvidar() comes just
// before the requests that a case counts. Accounts are used by more than one slot, so cases that
// change a name or a quota put it back at their end.
class TstPerfil : public QObject, EntornoPantalla {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loQueMuestra_data();
    void loQueMuestra();
    void inicialEntera_data();
    void inicialEntera();
    void perfilDelServicio();
    void cargaFallida_data();
    void cargaFallida();
    void cambioDeNombreEnLaCabecera();
    void nombreSinTextoNoSeGuarda();
    void nombreAlLimiteEnCaracteres();
    void paginasWebYPantallasEmpujadas();
    void bloqueadosYDesbloqueo();
    void bloqueadosQueFallan();
    void eliminarConCodigo();
    void eliminarFallaSinCodigoOSinRed();

private:
    std::unique_ptr<PerfilEstado> pantalla(Api& api);
};

void TstPerfil::initTestCase() {
    empezar();
}

// Qt Test runs init() and cleanup() around each data row as well as around each plain slot, so a
// row starts from a fresh preparation.
void TstPerfil::init() {
    prepararCaso();
}

void TstPerfil::cleanup() {
    terminarCaso();
    // eliminarConCodigo points the shared Inicio at the Api of a session local to that slot.
    // Cleared here, where it also runs after a case that stopped at a failed check, so that the
    // next case doesn't find a dangling pointer.
    Inicio::i().api = nullptr;
}

// The wait ends on a profile or on an error, so a failed load doesn't hang until the timeout; a
// case that needs the data checks hayPerfil() itself. Callers declare their session before the
// state, which is therefore destroyed before the Api it works on.
std::unique_ptr<PerfilEstado> TstPerfil::pantalla(Api& api) {
    return pantallaCargada<PerfilEstado>(api, _dialogos.get(),
                                         [](const PerfilEstado& e) { return e.hayPerfil() || e.hayError(); });
}

void TstPerfil::loQueMuestra_data() {
    QTest::addColumn<QVariantMap>("perfil");
    QTest::addColumn<QString>("espacio");
    QTest::addColumn<bool>("barra");
    QTest::addColumn<double>("fraccion");
    QTest::addColumn<QString>("restante"); // "" when the quota is not near
    QTest::addColumn<QString>("plan");
    QTest::addColumn<bool>("eliminable");
    QTest::addColumn<bool>("conFecha");

    // 64 bits wide because the rows multiply it: 10 * gib is 10737418240, beyond a 32-bit int.
    const qint64 gib = 1024LL * 1024 * 1024;
    // A total of 0 means no quota: the text gives only what is used (1536 / 1024 = 1.5 KB) and
    // there is no bar.
    QTest::newRow("sin límite") << QVariantMap{{"usado", 1536}, {"total", 0}, {"plan", "Gratis"}} << "1.5 KB"
                                << false << 0.0 << ""
                                << "Plan Gratis" << false << false;
    // A missing total counts as 0, and a null plan gives the same plain "Espacio" heading as a
    // missing one.
    QTest::newRow("total ausente, plan nulo")
        << QVariantMap{{"usado", 512}, {"plan", QVariant::fromValue(nullptr)}, {"eliminable", true}}
        << "512 B" << false << 0.0 << ""
        << "Espacio" << true << false;
    QTest::newRow("a medias") << QVariantMap{{"usado", 5 * gib}, {"total", 10 * gib}, {"eliminable", false}}
                              << "5.0 GB de 10.0 GB" << true << 0.5 << ""
                              << "Espacio" << false << false;
    // 899 / 1000 = 0.899, one thousandth under the warning threshold, so the remaining text is
    // empty. Amounts under 1024 stay in bytes.
    QTest::newRow("justo bajo el 90 %")
        << QVariantMap{{"usado", 899}, {"total", 1000}} << "899 B de 1000 B" << true << 0.899 << ""
        << "Espacio" << false << false;
    // The threshold is inclusive: exactly 0.9 already warns, with 10 - 9 = 1.0 GB left.
    QTest::newRow("90 %") << QVariantMap{{"usado", 9 * gib}, {"total", 10 * gib}} << "9.0 GB de 10.0 GB"
                          << true << 0.9 << "Le quedan 1.0 GB libres."
                          << "Espacio" << false << false;
    // 3000 / 2000 would be 1.5, but the bar's fraction stops at 1.0. The text still gives the real
    // use, 2.9 KB of 2.0 KB, and the warning changes its wording instead of giving a negative
    // remainder.
    QTest::newRow("por encima del total")
        << QVariantMap{{"usado", 3000}, {"total", 2000}} << "2.9 KB de 2.0 KB" << true << 1.0
        << "Ya usó todo el espacio de su plan."
        << "Espacio" << false << false;
    // Decimals are cut before the sums: 950 / 1000 = 0.95 and 1000 - 950 = 50. Dividing the raw
    // values would give 0.9505, which rounds to 951 thousandths and fails the comparison.
    QTest::newRow("números con decimales") << QVariantMap{{"usado", 950.7}, {"total", 1000.2}}
                                           << "950 B de 1000 B" << true << 0.95 << "Le quedan 50 B libres."
                                           << "Espacio" << false << false;
    // A scheduled date overrides the flag: eliminable is true in the data, yet the state must
    // answer false, since the deletion is already under way. Without "usado" the space reads as a
    // dash.
    QTest::newRow("eliminación programada")
        << QVariantMap{{"eliminable", true}, {"eliminar_en", 1741132800}} << "—" << false << 0.0 << ""
        << "Espacio" << false << true;
    // Only a boolean true allows the deletion. QVariant's own conversion would turn the text
    // "true" into true, so this row catches a plain toBool().
    QTest::newRow("eliminable no es true") << QVariantMap{{"eliminable", "true"}} << "—" << false << 0.0 << ""
                                           << "Espacio" << false << false;
}

void TstPerfil::loQueMuestra() {
    QFETCH(QVariantMap, perfil);
    QFETCH(QString, espacio);
    QFETCH(bool, barra);
    QFETCH(double, fraccion);
    QFETCH(QString, restante);
    QFETCH(QString, plan);
    QFETCH(bool, eliminable);
    QFETCH(bool, conFecha);
    PerfilEstado e;
    e.api = _ana->api.get();
    // Puts the map straight into the state, with no request, so that rows can hold shapes such as
    // nulls, decimals or wrong types.
    e.ponerParaPruebas(perfil);
    QCOMPARE(e.textoEspacio(), espacio);
    QCOMPARE(e.conBarra(), barra);
    // Compared in whole thousandths: 0.899 and 0.9 stay apart, while floating-point noise doesn't
    // matter.
    QCOMPARE(qRound(e.fraccion() * 1000), qRound(fraccion * 1000));
    // The rows carry no column for the warning flag. It has to agree with the text: near the limit
    // exactly when there is something to say about what is left.
    QCOMPARE(e.cercaDelLimite(), !restante.isEmpty());
    QCOMPARE(e.textoRestante(), restante);
    QCOMPARE(e.tituloPlan(), plan);
    QCOMPARE(e.eliminable(), eliminable);
    // Worked out in local time instead of written as a fixed date: this instant is midnight UTC,
    // so in zones west of it the day is still the one before.
    const QString fecha = QDateTime::fromSecsSinceEpoch(1741132800).toLocalTime().toString("dd/MM/yyyy");
    QCOMPARE(e.textoEliminacion(), conFecha ? "Su cuenta se eliminará el " + fecha + "." : QString());
    // Neither company nor name in these profiles.
    QCOMPARE(e.textoEmpresa(),
             QStringLiteral("Sin empresa: escriba a %1 para que se la asignen.").arg(ZELVO_CORREO_SOPORTE));
    // With no name in the profile, the one kept in the Api is shown.
    QCOMPARE(e.nombre(), _ana->api->nombre);
    QCOMPARE(e.textoDosPasos(), QStringLiteral("Dos pasos: apagada"));
}

// The avatars of the profile and of the files header show the name's first character whole.
void TstPerfil::inicialEntera_data() {
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QString>("inicial");
    QTest::newRow("letra") << "ana Ruiz"
                           << "A";
    // An "e" followed by a combining accent is two code units but one character to the reader; the
    // accent must stay with its letter through the change to upper case.
    QTest::newRow("acento NFD") << QStringLiteral("e\u0301lida Paz") << QStringLiteral("E\u0301");
    QTest::newRow("emoji") << QStringLiteral("\U0001F600 Ana") << QStringLiteral("\U0001F600");
    // A flag is a pair of code points, four UTF-16 units in all. Cutting after the first code
    // point would leave half a flag.
    QTest::newRow("bandera") << QStringLiteral("\U0001F1EA\U0001F1F8Ana")
                             << QStringLiteral("\U0001F1EA\U0001F1F8");
}

void TstPerfil::inicialEntera() {
    QFETCH(QString, nombre);
    QFETCH(QString, inicial);
    PerfilEstado perfil;
    perfil.api = _ana->api.get();
    perfil.ponerParaPruebas({{"nombre", nombre}});
    QCOMPARE(perfil.inicial(), inicial);

    // The files header takes the name from the Api, not from a profile, so the shared Api is
    // renamed for a moment. The old name goes back before QCOMPARE, which leaves the function when
    // it fails and would otherwise leave the wrong name behind.
    const QString antes = _ana->api->nombre;
    _ana->api->nombre = nombre;
    ArchivosEstado archivos;
    archivos.api = _ana->api.get();
    const QString enArchivos = archivos.inicial();
    _ana->api->nombre = antes;
    QCOMPARE(enArchivos, inicial);
}

void TstPerfil::perfilDelServicio() {
    auto e = pantalla(*_ana->api);
    QVERIFY(e->hayPerfil());
    QCOMPARE(e->nombre(), QStringLiteral("Ana Ríos"));
    QCOMPARE(e->inicial(), QStringLiteral("A"));
    QCOMPARE(e->correo(), QStringLiteral("ana@zelvo.test"));
    QCOMPARE(e->textoEmpresa(), QStringLiteral("Obras del Sur"));
    QCOMPARE(e->tituloPlan(), QStringLiteral("Plan Empresa"));
    // Only the quota is compared, as the amount used depends on what the account holds.
    QVERIFY2(e->textoEspacio().endsWith(" de 50.0 GB"), qPrintable(e->textoEspacio()));
    QVERIFY(e->conBarra());
    QVERIFY(!e->cercaDelLimite());
    QCOMPARE(e->textoDosPasos(), QStringLiteral("Dos pasos: apagada"));
    QVERIFY(e->eliminable());
    QCOMPARE(e->textoEliminacion(), QString());
    const QVariantMap datos = e->datosEliminar();
    QCOMPARE(datos.value("correo").toString(), QStringLiteral("ana@zelvo.test"));
    QCOMPARE(datos.value("dias").toString(), QStringLiteral("30"));
    QCOMPARE(datos.value("solas").toStringList(), QStringList());

    // Near the quota once the plan shrinks, on the next showing.
    _servicio->control("POST", "/_control/cuota", {{"correo", "ana@zelvo.test"}, {"bytes", 1}});
    // Hiding and showing the screen again is what makes it reload. The load runs on its own, hence
    // the wait below; with a quota of 1 byte the fraction comes back capped at 1.0.
    e->setActiva(false);
    e->setActiva(true);
    QTRY_VERIFY_WITH_TIMEOUT(e->cercaDelLimite(), 15000);
    QCOMPARE(e->fraccion(), 1.0);
    // Back to the 50 GB checked above. The LL matters: 50 << 30 overflows a 32-bit int.
    _servicio->control("POST", "/_control/cuota", {{"correo", "ana@zelvo.test"}, {"bytes", 50LL << 30}});
}

void TstPerfil::cargaFallida_data() {
    QTest::addColumn<int>("estado"); // 0: the connection drops
    QTest::addColumn<QString>("error");
    QTest::newRow("el servicio responde") << 503 << "En mantenimiento.";
    QTest::newRow("sin respuesta") << 0 << "Sin conexión con zelvo. Revise su internet.";
    QTest::newRow("sesión vencida") << 401 << "";
}

void TstPerfil::cargaFallida() {
    QFETCH(int, estado);
    QFETCH(QString, error);
    // A session of its own, so that the expired-session row doesn't act on the one _ana holds.
    Sesion sesion(*_servicio, "ana@zelvo.test", "ana-demo");
    auto e = pantalla(*sesion.api);
    QVERIFY(e->hayPerfil());
    QSignalSpy navegaciones(&Navegador::i(), &Navegador::reemplazarTodoPedido);
    // Every time: the network layer asks again once when a connection drops without an answer.
    nlohmann::json fallo{{"ruta", "/api/perfil"}};
    if (estado) {
        fallo["estado"] = estado;
        fallo["cuerpo"] = R"({"error":"En mantenimiento."})";
    } else {
        fallo["cortar_tras"] = 0;
    }
    _servicio->control("POST", "/_control/fallos", fallo);
    esperar(e->_cargar());
    // An expired session shows no error text: it replaces the whole stack with the sign-in page.
    // The row's empty "error" is therefore never compared.
    if (estado == 401) {
        QCOMPARE(navegaciones.size(), 1);
        QCOMPARE(navegaciones.first().first().toString(), QStringLiteral("LoginPage"));
        return;
    }
    QCOMPARE(navegaciones.size(), 0);
    QCOMPARE(e->error(), error);
    // What was shown stays.
    QVERIFY(e->hayPerfil());
    QCOMPARE(e->correo(), QStringLiteral("ana@zelvo.test"));
    // Set without "veces", the fault lasts until it is deleted. The next load that succeeds must
    // also clear the error left by the failed one.
    _servicio->control("DELETE", "/_control/fallos");
    esperar(e->_cargar());
    QVERIFY(!e->hayError());
}

void TstPerfil::cambioDeNombreEnLaCabecera() {
    Sesion bruno(*_servicio, "bruno@zelvo.test", "bruno-demo");
    ArchivosEstado archivos;
    archivos.api = bruno.api.get();
    archivos.dialogos = _dialogos.get();
    archivos.setActiva(true);
    archivos.iniciar();
    QTRY_VERIFY_WITH_TIMEOUT(!archivos.cargando(), 15000);
    QCOMPARE(archivos.titulo(), QStringLiteral("Hola, Bruno"));

    auto e = pantalla(*bruno.api);
    // Drops the requests made by the loads above, so that first() below is the PATCH.
    _servicio->olvidar();
    _dialogos->responder(QStringLiteral("  Beto Paz  "));
    esperar(e->_nombre());
    const auto& pedido = _dialogos->pedidos.last();
    QCOMPARE(pedido.titulo, QStringLiteral("Su nombre"));
    QCOMPARE(pedido.inicial, QStringLiteral("Bruno Paz"));
    QCOMPARE(pedido.boton, QStringLiteral("Guardar"));
    QCOMPARE(pedido.maximo, 255);
    QVERIFY(!pedido.contador);
    QCOMPARE(_servicio->peticiones().first().metodo, QByteArray("PATCH"));
    // The answer had two spaces on each side; the name is trimmed before it is sent.
    QCOMPARE(_servicio->peticiones().first().cuerpo, QByteArray(R"({"nombre":"Beto Paz"})"));
    QCOMPARE(_dialogos->avisos.last().texto, QStringLiteral("Nombre guardado"));
    QCOMPARE(e->nombre(), QStringLiteral("Beto Paz"));
    QCOMPARE(e->inicial(), QStringLiteral("B"));
    // The new name also reaches the session's store, not just the state on screen.
    QCOMPARE(esperar(bruno.almacen->leer("nombre")), std::optional<QString>("Beto Paz"));

    // Back in "Archivos", the header greets the new name.
    QSignalSpy cambios(&archivos, &ArchivosEstado::cambiado);
    // The signal and the title are checked with no wait in between: the greeting must change as
    // soon as the screen is shown, before its reload has finished.
    archivos.setActiva(false);
    archivos.setActiva(true);
    QVERIFY(cambios.size() >= 1);
    QCOMPARE(archivos.titulo(), QStringLiteral("Hola, Beto"));
    QTRY_VERIFY_WITH_TIMEOUT(!archivos.cargando(), 15000);

    // A name the service refuses: its message, in the error colour, after a reload.
    _servicio->control("POST", "/_control/fallos",
                       {{"ruta", "/api/perfil"},
                        {"metodo", "PATCH"},
                        {"estado", 400},
                        {"cuerpo", R"({"error":"El nombre es demasiado largo."})"}});
    _dialogos->responder(QStringLiteral("Otro"));
    esperar(e->_nombre());
    QCOMPARE(_dialogos->avisos.last().texto, QStringLiteral("El nombre es demasiado largo."));
    QVERIFY(_dialogos->avisos.last().error);
    QCOMPARE(e->nombre(), QStringLiteral("Beto Paz"));
    _servicio->control("DELETE", "/_control/fallos");
    // bloqueadosYDesbloqueo looks for this account as "Bruno Paz".
    esperar(bruno.api->guardarNombre("Bruno Paz"));
}

void TstPerfil::nombreSinTextoNoSeGuarda() {
    auto e = pantalla(*_ana->api);
    // No value at all, only spaces, and an empty text: each ends without a request, not even a
    // reload, and without a notice.
    for (const QVariant& r : {QVariant(), QVariant(QStringLiteral("   ")), QVariant(QString())}) {
        _servicio->olvidar();
        _dialogos->avisos.clear();
        _dialogos->responder(r);
        esperar(e->_nombre());
        QCOMPARE(_servicio->peticiones().size(), 0);
        QVERIFY(_dialogos->avisos.isEmpty());
    }
}

// The dialog takes 255 characters; the service takes the same 255, however many bytes they are.
void TstPerfil::nombreAlLimiteEnCaracteres() {
    Sesion carla(*_servicio, "carla@zelvo.test", "carla-demo");
    auto e = pantalla(*carla.api);
    // 254 emoji and one letter make 255 characters, but each emoji takes two UTF-16 units and four
    // bytes in UTF-8. A limit counted with QString::size() or in bytes would refuse this name.
    const QString nombre = QStringLiteral("\U0001F600").repeated(254) + QStringLiteral("é");
    _dialogos->responder(nombre);
    esperar(e->_nombre());
    QCOMPARE(_dialogos->pedidos.last().maximo, 255);
    QCOMPARE(_dialogos->avisos.last().texto, QStringLiteral("Nombre guardado"));
    QVERIFY(!_dialogos->avisos.last().error);
    QCOMPARE(e->nombre(), nombre);
    QCOMPARE(e->inicial(), QStringLiteral("\U0001F600"));
    esperar(carla.api->guardarNombre(QStringLiteral("Carla Vega")));
}

void TstPerfil::paginasWebYPantallasEmpujadas() {
    auto e = pantalla(*_ana->api);
    for (const QString ruta : {"/profile", "/privacidad", "/terminos"})
        e->web(ruta);
    const QString base = _ana->api->base().toString();
    QCOMPARE(_escritorio->abridor.abiertas,
             (QList<QUrl>{QUrl(base + "/profile"), QUrl(base + "/privacidad"), QUrl(base + "/terminos")}));
    QVERIFY(_dialogos->avisos.isEmpty());
    // No browser to open them with: each says so.
    _escritorio->abridor.resultado = false;
    for (const QString ruta : {"/profile", "/privacidad", "/terminos"})
        e->web(ruta);
    QCOMPARE(_dialogos->avisos.size(), 3);
    for (const auto& aviso : std::as_const(_dialogos->avisos)) {
        QCOMPARE(aviso.texto, QStringLiteral("No se pudo abrir el navegador."));
        QVERIFY(aviso.error);
    }

    e->abrirBloqueados();
    e->abrirEliminar();
    QCOMPARE(_nav->empujes.size(), 2);
    QCOMPARE(_nav->empujes[0].pantalla, QStringLiteral("BloqueadosPage"));
    QCOMPARE(_nav->empujes[1].pantalla, QStringLiteral("EliminarCuentaPage"));
    // The pushed page receives the profile data as a property, so the deletion screen can name the
    // account without loading it again.
    QCOMPARE(_nav->empujes[1].propiedades.value("perfil").toMap().value("correo").toString(),
             QStringLiteral("ana@zelvo.test"));
}

void TstPerfil::bloqueadosYDesbloqueo() {
    // Checked before anyone is blocked, so the empty list comes from the service's answer and not
    // from an unblock. "cargando" must already be there when iniciar() returns.
    BloqueadosEstado vacia;
    vacia.api = _ana->api.get();
    vacia.iniciar();
    QCOMPARE(vacia.cuerpo(), QStringLiteral("cargando"));
    QTRY_COMPARE_WITH_TIMEOUT(vacia.cuerpo(), QStringLiteral("vacia"), 15000);

    // Ana blocks Bruno through the folder he shared with her.
    QString compartida;
    // Blocking goes by the id of a shared item, not of a person, so the folder has to be found
    // first among what others share with Ana.
    for (const ZelvoItem& it : esperar(_ana->api->listar(std::nullopt, "compartido")))
        if (it.nombre == "Informes del equipo") compartida = it.id;
    QVERIFY(!compartida.isEmpty());
    esperar(_ana->api->bloquear(compartida));

    BloqueadosEstado e;
    e.api = _ana->api.get();
    e.dialogos = _dialogos.get();
    e.iniciar();
    QTRY_COMPARE_WITH_TIMEOUT(e.cuerpo(), QStringLiteral("lista"), 15000);
    QCOMPARE(e.personas().size(), 1);
    const QVariantMap bruno = e.personas().first().toMap();
    QCOMPARE(bruno.value("nombre").toString(), QStringLiteral("Bruno Paz"));

    // A failed unblock says so and keeps the list.
    _servicio->control("POST", "/_control/fallos",
                       {{"ruta", "/api/bloqueos/" + bruno.value("id").toString().toStdString()},
                        {"estado", 500},
                        {"veces", 1}});
    esperar(e._quitar(bruno.value("id").toString()));
    QCOMPARE(_dialogos->avisos.size(), 1);
    QCOMPARE(_dialogos->avisos.last().texto, QStringLiteral("No se pudo desbloquear. Revise su conexión."));
    QVERIFY(_dialogos->avisos.last().error);
    QCOMPARE(e.personas().size(), 1);

    _servicio->olvidar();
    esperar(e._quitar(bruno.value("id").toString()));
    QCOMPARE(
        veces(_servicio->peticiones(), "DELETE", "/api/bloqueos/" + bruno.value("id").toString().toUtf8()),
        1);
    // After the DELETE the list is asked for again, and that is the last request. The person
    // disappears because the service no longer lists them.
    QCOMPARE(_servicio->peticiones().last().ruta, QByteArray("/api/bloqueos"));
    QCOMPARE(e.cuerpo(), QStringLiteral("vacia"));
    // Still the one notice from the failed attempt: a successful unblock shows none.
    QCOMPARE(_dialogos->avisos.size(), 1);
}

void TstPerfil::bloqueadosQueFallan() {
    for (const int estado : {500, 401}) {
        Sesion sesion(*_servicio, "ana@zelvo.test", "ana-demo");
        QSignalSpy navegaciones(&Navegador::i(), &Navegador::reemplazarTodoPedido);
        // One use per pass: the fault for 500 is spent by the time the pass for 401 sets its own.
        // Both must end in the same "fallo" body.
        _servicio->control("POST", "/_control/fallos",
                           {{"ruta", "/api/bloqueos"},
                            {"estado", estado},
                            {"cuerpo", R"({"error":"Caído."})"},
                            {"veces", 1}});
        BloqueadosEstado e;
        e.api = sesion.api.get();
        e.iniciar();
        QTRY_COMPARE_WITH_TIMEOUT(e.cuerpo(), QStringLiteral("fallo"), 15000);
        // This page never looks for an expired session.
        QCOMPARE(navegaciones.size(), 0);
    }
}

void TstPerfil::eliminarConCodigo() {
    Sesion carla(*_servicio, "carla@zelvo.test", "carla-demo");
    auto perfil = pantalla(*carla.api);
    QVERIFY(perfil->eliminable());

    EliminarEstado e;
    e.api = carla.api.get();
    e.dialogos = _dialogos.get();
    // The same keys that datosEliminar() gives. Each company in "solas" is one where the user is
    // alone, and it adds its own line to the warning; eliminarFallaSinCodigoOSinRed leaves the key
    // out and gets two lines.
    e.setPerfil({{"correo", "carla@zelvo.test"}, {"dias", "30"}, {"solas", QStringList{"Taller Vega"}}});
    QCOMPARE(e.cuenta(), QStringLiteral("Cuenta: carla@zelvo.test"));
    QCOMPARE(e.textoDias(), QStringLiteral("Después de 30 días se borran para siempre:"));
    QCOMPARE(
        e.lineas(),
        (QStringList{
            "•  Sus archivos y carpetas personales, y lo que haya compartido.",
            "•  Sus enlaces públicos, conversaciones con el asistente y llaves de acceso.",
            "•  La empresa Taller Vega con todos sus archivos, porque usted es la única persona en ella."}));
    QVERIFY(!e.codigoEnviado());
    QCOMPARE(e.textoEnviar(), QStringLiteral("Enviarme un código para confirmar"));

    _servicio->olvidar();
    esperar(e._pedirCodigo());
    QVERIFY(e.codigoEnviado());
    QVERIFY(!e.hayError());
    QCOMPARE(e.textoEnviar(), QStringLiteral("Enviar otro código"));
    QCOMPARE(_servicio->ultima().ruta, QByteArray("/api/cuenta/eliminar/codigo"));
    // Reads the mailed code through the control route, so no mailbox is needed.
    const auto leido = _servicio->control("GET", "/_control/codigo?correo=carla@zelvo.test");
    QCOMPARE(leido.estado, 200);
    const QString codigo =
        QString::fromStdString(nlohmann::json::parse(leido.cuerpo.toStdString())["codigo"]);
    QCOMPARE(codigo.size(), 6);

    // Exactly six characters once trimmed.
    const QString otro = codigo == "000000" ? "111111" : "000000";
    // The order matters: the last entry stays in the field and is the wrong code sent below. It
    // has eight characters with its spaces and counts as six.
    for (const auto& [texto, puede] : QList<QPair<QString, bool>>{
             {"", false}, {"12345", false}, {"1234567", false}, {" " + otro + " ", true}}) {
        e.setCodigo(texto);
        QCOMPARE(e.puedeEliminar(), puede);
    }

    // A wrong code: the service's words, the field as it was, nothing scheduled.
    esperar(e._eliminar());
    QCOMPARE(e.error(), QStringLiteral("El código no es correcto."));
    QCOMPARE(e.codigo(), " " + otro + " ");
    QVERIFY(!e.ocupado());
    QVERIFY(e.puedeEliminar());
    QCOMPARE(_dialogos->cuantos("informar"), 0);
    QVERIFY(carla.api->token.has_value());

    // The right one: the final message cannot be dismissed, and acknowledging it signs out.
    Inicio::i().api = carla.api.get();
    // Created after the wrong attempt, so it counts only the navigation of the successful one.
    QSignalSpy navegaciones(&Navegador::i(), &Navegador::reemplazarTodoPedido);
    e.setCodigo(codigo);
    _servicio->olvidar();
    esperar(e._eliminar());
    QCOMPARE(_servicio->peticiones().first().cuerpo, QByteArray("{\"codigo\":\"" + codigo.toUtf8() + "\"}"));
    QCOMPARE(_dialogos->cuantos("informar"), 1);
    const auto& final = _dialogos->pedidos.last();
    QCOMPARE(final.titulo, QStringLiteral("Su cuenta quedó programada para eliminarse"));
    QCOMPARE(final.texto,
             QStringLiteral(
                 "Tiene 30 días para arrepentirse: entre de nuevo y, en Perfil, cancele la eliminación."));
    QCOMPARE(final.boton, QStringLiteral("Entendido"));
    QVERIFY(!final.descartable);
    QCOMPARE(navegaciones.size(), 1);
    QCOMPARE(navegaciones.first().first().toString(), QStringLiteral("LoginPage"));
    QVERIFY(!carla.api->token.has_value());

    // Signed in again, the profile shows the scheduled deletion and lets it be cancelled.
    Sesion otra(*_servicio, "carla@zelvo.test", "carla-demo");
    auto p = pantalla(*otra.api);
    QVERIFY(p->textoEliminacion().startsWith("Su cuenta se eliminará el "));
    // The date was fixed a moment ago on the service's side. If midnight passes in between, or the
    // service rounds the term up, the day may differ by one, so two dates are accepted.
    const QString fecha = QDateTime::currentDateTime().addDays(30).toString("dd/MM/yyyy");
    const QString fechaManana = QDateTime::currentDateTime().addDays(31).toString("dd/MM/yyyy");
    QVERIFY2(p->textoEliminacion().contains(fecha) || p->textoEliminacion().contains(fechaManana),
             qPrintable(p->textoEliminacion()));
    QVERIFY(!p->eliminable());
    _servicio->olvidar();
    // Starts the cancellation without waiting for it; the notice marks its end. By then the
    // profile must already be up to date, as the checks after it don't wait.
    p->cancelarEliminacion();
    QTRY_COMPARE_WITH_TIMEOUT(_dialogos->avisos.size(), 1, 15000);
    QCOMPARE(_dialogos->avisos.last().texto, QStringLiteral("La eliminación se canceló"));
    QCOMPARE(veces(_servicio->peticiones(), "DELETE", "/api/cuenta/eliminar"), 1);
    QCOMPARE(p->textoEliminacion(), QString());
    QVERIFY(p->eliminable());
}

void TstPerfil::eliminarFallaSinCodigoOSinRed() {
    Sesion carla(*_servicio, "carla@zelvo.test", "carla-demo");
    EliminarEstado e;
    e.api = carla.api.get();
    e.dialogos = _dialogos.get();
    e.setPerfil({{"correo", "carla@zelvo.test"}, {"dias", "30"}});
    QCOMPARE(e.lineas().size(), 2);

    // The code request fails: no field yet, the screen's words for a dropped connection.
    _servicio->control("POST", "/_control/fallos",
                       {{"ruta", "/api/cuenta/eliminar/codigo"}, {"cortar_tras", 0}});
    // The variant that returns at once, so that the busy state can be seen while the request is in
    // flight. _pedirCodigo(), used below, is waited for to its end.
    e.pedirCodigo();
    QVERIFY(e.ocupado());
    QTRY_VERIFY_WITH_TIMEOUT(!e.ocupado(), 15000);
    QVERIFY(!e.codigoEnviado());
    QCOMPARE(e.error(), QStringLiteral("Sin conexión con zelvo. Revise su internet."));
    _servicio->control("DELETE", "/_control/fallos");
    // The next attempt clears the error when it starts.
    esperar(e._pedirCodigo());
    QVERIFY(e.codigoEnviado());
    QVERIFY(!e.hayError());

    // Expired while deleting: back to sign-in.
    QSignalSpy navegaciones(&Navegador::i(), &Navegador::reemplazarTodoPedido);
    // The fault answers 401 whatever the code is, so any six digits will do, as long as they are
    // enough for the screen to send the request.
    _servicio->control("POST", "/_control/fallos",
                       {{"ruta", "/api/cuenta/eliminar"}, {"metodo", "POST"}, {"estado", 401}});
    e.setCodigo("123456");
    esperar(e._eliminar());
    QCOMPARE(navegaciones.size(), 1);
    // The final message belongs to a deletion that was accepted; an expired session must go to
    // sign-in without it.
    QCOMPARE(_dialogos->cuantos("informar"), 0);
}

QTEST_MAIN(TstPerfil)
#include "tst_perfil.moc"

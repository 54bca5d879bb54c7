// The assistant section's state against zelvo-servicio: consent before the first question and its
// memory, answers with consulted files and created documents, failures inside the conversation, past
// conversations, reports, and the conversation id exactly as the service gave it.
#include "comun/esperar.h"
#include "comun/pantalla_prueba.h"
#include "platform/plataforma.h"
#include "platform/tiempos.h"
#include "screens/asistente/asistente_estado.h"
#include "service/api.h"
#include "shell/navegador.h"

#include <QtTest>

using namespace prueba;

namespace {

// The name the service gives by default. It is also the exact value stored as consent while that
// is the one provider, so cleanup() and the checks share it.
const QString kProveedor = QStringLiteral("Motor de respuestas de Zelvo");
// The preference that remembers the consent. Its value is not a yes or no but the provider names
// the person accepted, so a change of providers can be noticed. Absent means not accepted.
const QString kPermiso = QStringLiteral("ia_permiso");

// The bodies of the questions that reached the service, oldest first.
QList<nlohmann::json> preguntasEnviadas(const ServicioLocal& s) {
    // Filters on the method and the exact route, so loading conversations or sending a report does
    // not count as a question. The bodies are parsed so that ids are compared as JSON values, with
    // their type.
    QList<nlohmann::json> r;
    for (const auto& p : s.peticiones())
        if (p.metodo == "POST" && p.ruta == "/api/ia/chat")
            r.append(nlohmann::json::parse(p.cuerpo.toStdString()));
    return r;
}

// Keeps the order of the list, so a position found here is also the position in the original. A
// missing list gives an empty result.
QStringList nombres(const QVariant& lista) {
    QStringList r;
    for (const QVariant& e : lista.toList())
        r << e.toMap().value(QStringLiteral("nombre")).toString();
    return r;
}

// An index out of range gives an empty map, so a missing message shows up as a failed comparison,
// not as a crash.
QVariantMap mensaje(const AsistenteEstado& e, int i) {
    return e.mensajes().value(i).toMap();
}

// The sequence of roles says at once how many messages there are, who wrote each and whether one
// is an error.
QStringList roles(const AsistenteEstado& e) {
    QStringList r;
    for (const QVariant& m : e.mensajes())
        r << m.toMap().value(QStringLiteral("rol")).toString();
    return r;
}

// Answers every consent dialog of `e` with `permitir` once it is asked, and keeps its texts.
struct Consentimientos {
    QStringList titulos, textos;
    // Read when the answer is given, not when seguir() is called, so a case can still change it
    // after connecting.
    bool permitir = true;
    int enEspera = 0; // questions waiting while a dialog was shown
    // The handlers hold a pointer to this object and end with `e`, which is their context. The
    // object therefore has to outlive the screen, and so the cases declare it first.
    void seguir(AsistenteEstado& e) {
        QObject::connect(&e, &AsistenteEstado::consentimientoPedido, &e,
                         [this, &e](const QString& titulo, const QString& texto) {
                             titulos << titulo;
                             textos << texto;
                             // The bool adds 0 or 1: a single dialog shown while its question
                             // already counts as waiting leaves 1.
                             enEspera += AsistenteEstado::esperando();
                             // The view answers later, once the person has pressed a button.
                             QTimer::singleShot(0, &e, [this, &e] { e.responderConsentimiento(permitir); });
                         });
    }
};

// An object with one signal, for the wait a screen makes on its own signals.
class ConSenal : public QObject {
    Q_OBJECT
signals:
    void listo(bool valor);
};

// What the wait for `listo` gave; none while it waits.
QCoro::Task<> esperarListo(ConSenal* objeto, std::optional<std::optional<bool>>* fin) {
    *fin = co_await EsperaSenal<ConSenal, bool>(objeto, &ConSenal::listo);
}

} // namespace

class TstAsistente : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void limpio_data();
    void limpio();
    void consentimiento_data();
    void consentimiento();
    void consentimientoRecordado();
    void esperaTerminaConSuObjeto();
    void idaConConsentimientoPendiente();
    void preguntaAlLimiteEnCaracteres();
    void respuestaConFuentes();
    void documentoCreado();
    void falloDeLaPregunta_data();
    void falloDeLaPregunta();
    void idDeConversacion_data();
    void idDeConversacion();
    void conversacionAnterior();
    void historialOcupa();
    void reportar();
    void areaDeLaPregunta();

private:
    // Without `consentimientos` nobody answers a consent dialog. Cases that leave it out and send
    // a question store the permission first.
    std::unique_ptr<AsistenteEstado> pantalla(Api& api, Consentimientos* consentimientos = nullptr);
    // Asks and waits for the answer.
    void preguntar(AsistenteEstado& e, const QString& pregunta);

    // Declared before the sessions, so it is destroyed after them.
    std::unique_ptr<ServicioLocal> _servicio;
    std::unique_ptr<Sesion> _ana, _carla;
    AlmacenMemoria _almacenApp;
    EscritorioFalso _escritorio;
    DialogosFalsos _dialogos;
};

void TstAsistente::initTestCase() {
    // The platform keeps a plain pointer to this member, which lives as long as the test object.
    Plataforma::i().almacen = &_almacenApp;
    Navegador::i().registrarRaiz();
    _servicio = std::make_unique<ServicioLocal>();
    _ana = std::make_unique<Sesion>(*_servicio, "ana@zelvo.test", "ana-demo");
    // Her company does not have the assistant and she has no conversations; two cases depend on
    // that.
    _carla = std::make_unique<Sesion>(*_servicio, "carla@zelvo.test", "carla-demo");
}

void TstAsistente::cleanup() {
    _servicio->control("DELETE", "/_control/fallos");
    _servicio->control("POST", "/_control/proveedores", {{"proveedores", {kProveedor.toStdString()}}});
    _servicio->olvidar();
    // Removing the preference makes the next case start without consent. Cases about something
    // else store it themselves.
    esperar(_ana->api->guardarPref(kPermiso, std::nullopt));
    // A freshly built Tiempos supplies the usual limit again after falloDeLaPregunta has shortened
    // it.
    Tiempos::i().pregunta = Tiempos().pregunta;
    _dialogos.pedidos.clear();
    _dialogos.avisos.clear();
    // An answer that was queued but not used would otherwise be given to the first dialog of the
    // next case.
    _dialogos.respuestas.clear();
    _escritorio.abridor.abiertas.clear();
    _escritorio.portapapeles.copiados.clear();
    // The waiting mark is static, shared by all the screens. One left on would affect the cases
    // that follow, so it is checked after each.
    QCOMPARE(AsistenteEstado::esperando(), false);
}

std::unique_ptr<AsistenteEstado> TstAsistente::pantalla(Api& api, Consentimientos* consentimientos) {
    auto e = pantallaDe<AsistenteEstado>(api, &_dialogos);
    // The start only asks for the areas: nothing can have asked for consent yet.
    if (consentimientos) consentimientos->seguir(*e);
    return e;
}

// Relies on enviando() being true once enviar() returns; otherwise the wait would end before the
// answer. It also covers the consent dialog, since a question held by it is still being sent. A
// timeout marks the test as failed but returns only from this helper.
void TstAsistente::preguntar(AsistenteEstado& e, const QString& pregunta) {
    e.setEntrada(pregunta);
    e.enviar();
    QTRY_VERIFY_WITH_TIMEOUT(!e.enviando(), 20000);
}

// The question field takes 4,000 characters, not UTF-16 units; a paste that does not fit loses its
// own end, in whole characters, and the service takes the whole question.
void TstAsistente::esperaTerminaConSuObjeto() {
    // Answered, the wait gives the value; its object gone first, it ends at once with none.
    auto objeto = std::make_unique<ConSenal>();
    std::optional<std::optional<bool>> respondida, abandonada;
    esperarListo(objeto.get(), &respondida);
    emit objeto->listo(true);
    QTRY_VERIFY_WITH_TIMEOUT(respondida.has_value(), 15000);
    QCOMPARE(*respondida, std::optional<bool>(true));
    esperarListo(objeto.get(), &abandonada);
    emit objeto->listo(false); // queued: the object is gone before it is delivered
    objeto.reset();
    QVERIFY(abandonada.has_value());
    QCOMPARE(*abandonada, std::optional<bool>());
    girarBucle(50);
}

void TstAsistente::idaConConsentimientoPendiente() {
    // The screen goes while its consent dialog is up: the question ends unasked, counts no more as one
    // waiting, and (under the sanitizers) leaves nothing of its coroutines behind.
    auto e = pantalla(*_ana->api);
    QStringList pedidos;
    connect(e.get(), &AsistenteEstado::consentimientoPedido, this,
            [&pedidos](const QString& titulo) { pedidos << titulo; });
    e->setEntrada(QStringLiteral("¿Qué dice el contrato?"));
    e->enviar();
    QTRY_COMPARE_WITH_TIMEOUT(pedidos.size(), 1, 15000);
    QVERIFY(AsistenteEstado::esperando());
    e.reset();
    QVERIFY(!AsistenteEstado::esperando());
    girarBucle(100);
    QVERIFY(preguntasEnviadas(*_servicio).isEmpty());
}

void TstAsistente::preguntaAlLimiteEnCaracteres() {
    Consentimientos c;
    auto e = pantalla(*_ana->api, &c);
    const QString cara = QStringLiteral("\U0001F600");
    e->setEntrada(QStringLiteral("ab"));
    e->setEntrada(QStringLiteral("a") + cara.repeated(4000) + QStringLiteral("b"));
    QCOMPARE(e->entrada(), QStringLiteral("a") + cara.repeated(3998) + QStringLiteral("b"));

    preguntar(*e, cara.repeated(4000));
    const auto enviadas = preguntasEnviadas(*_servicio);
    QCOMPARE(enviadas.size(), 1);
    QCOMPARE(QString::fromStdString(enviadas[0]["mensaje"].get<std::string>()), cara.repeated(4000));
    QCOMPARE(roles(*e), (QStringList{"usuario", "asistente"}));
}

void TstAsistente::limpio_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("visto");
    QTest::newRow("negrita") << "Lea **el plan** y **la lista**."
                             << "Lea el plan y la lista.";
    // The two markers of a bold text have to be on the same line; split by a line break they stay
    // as written.
    QTest::newRow("negrita de una línea") << "**uno\ndos** fin"
                                          << "**uno\ndos** fin";
    // There is nothing between the markers, so they are text and not an empty bold.
    QTest::newRow("negrita vacía queda") << "****"
                                         << "****";
    // One and three hashes are headings and vanish together with their space. Seven are too many
    // and the line is left alone.
    QTest::newRow("títulos") << "# Uno\n### Dos\n####### Siete"
                             << "Uno\nDos\n####### Siete";
    QTest::newRow("almohadilla sin espacio") << "#etiqueta"
                                             << "#etiqueta";
    // Just the marker is replaced: the two spaces and the tab before it remain, so nested lists
    // keep their shape.
    QTest::newRow("viñetas con sangría") << "- a\n  * b\n\t- c"
                                         << "• a\n  • b\n\t• c";
    QTest::newRow("guion dentro de la línea") << "a - b\n-c"
                                              << "a - b\n-c";
    // Both rules apply to the same line: the leading dash becomes a bullet and the asterisks go,
    // without one disturbing the other.
    QTest::newRow("viñeta en negrita") << "- **Plan.txt**: obra"
                                       << "• Plan.txt: obra";
    // A marker alone on its line keeps its line break: the next line is not pulled up.
    QTest::newRow("marca sola") << "#\nTexto\n-\nMás"
                                << "#\nTexto\n-\nMás";
    QTest::newRow("líneas en blanco antes") << "Hola\n\n- uno\n- dos"
                                            << "Hola\n\n• uno\n• dos";
}

// limpio() is static and depends on its text alone, so no screen or service is needed here.
void TstAsistente::limpio() {
    QFETCH(QString, texto);
    QFETCH(QString, visto);
    QCOMPARE(AsistenteEstado::limpio(texto), visto);
}

void TstAsistente::consentimiento_data() {
    QTest::addColumn<bool>("permitir");
    QTest::newRow("Permitir") << true;
    QTest::newRow("No permitir") << false;
}

void TstAsistente::consentimiento() {
    QFETCH(bool, permitir);
    Consentimientos c;
    c.permitir = permitir;
    auto e = pantalla(*_ana->api, &c);
    // The spaces around the question tell the two outcomes apart: when sent it is trimmed, when
    // refused the field keeps it exactly as typed.
    preguntar(*e, QStringLiteral("  ¿Quién es responsable de seguridad?  "));

    QCOMPARE(c.titulos, QStringList{QStringLiteral("¿Permite usar la inteligencia artificial?")});
    QCOMPARE(
        c.textos.value(0),
        QStringLiteral("Para responderle, zelvo envía su pregunta, esta conversación y fragmentos de los "
                       "archivos de las áreas activadas a Quentra y a estos proveedores de inteligencia "
                       "artificial: Motor de respuestas de Zelvo.\n\nLas respuestas pueden contener "
                       "errores. Si no acepta, puede seguir usando el resto de la app."));
    // The question already counts as waiting while the dialog is open, before anything has been
    // sent.
    QCOMPARE(c.enEspera, 1);
    const auto pref = esperar(_ana->api->leerPref(kPermiso));
    if (permitir) {
        // Accepting stores the names that were shown, which is what a later start compares with.
        QCOMPARE(pref, std::optional<QString>(kProveedor));
        QCOMPARE(roles(*e), (QStringList{"usuario", "asistente"}));
        QCOMPARE(mensaje(*e, 0).value("texto").toString(),
                 QStringLiteral("¿Quién es responsable de seguridad?"));
        QCOMPARE(e->entrada(), QString());
        // Once allowed, the screen does not ask again.
        preguntar(*e, QStringLiteral("¿Y la semana 2?"));
        QCOMPARE(c.titulos.size(), 1);
        QCOMPARE(preguntasEnviadas(*_servicio).size(), 2);
    } else {
        QCOMPARE(pref, std::nullopt);
        // A refusal leaves no trace: no message in the conversation, no request, and nothing
        // stored, so the person can go on editing.
        QVERIFY(e->mensajes().isEmpty());
        QCOMPARE(e->entrada(), QStringLiteral("  ¿Quién es responsable de seguridad?  "));
        QVERIFY(preguntasEnviadas(*_servicio).isEmpty());
        // Refused, it asks again at the next question.
        preguntar(*e, QStringLiteral("Otra"));
        QCOMPARE(c.titulos.size(), 2);
    }
    QVERIFY(!e->enviando());
}

// Four screens over the same stored preference. The first accepts, the second finds the same
// providers and does not ask, the third meets other names and refuses, the fourth meets none and
// accepts. Each uses a new screen because one that was allowed does not ask again.
void TstAsistente::consentimientoRecordado() {
    Consentimientos c;
    auto primera = pantalla(*_ana->api, &c);
    preguntar(*primera, QStringLiteral("¿Qué dice el plan de obra?"));
    QCOMPARE(c.titulos.size(), 1);
    primera.reset();

    // A later start: a new client over the same stored preferences.
    QNetworkAccessManager red;
    // Shares ana's store, where the consent is kept. The client itself is new, so the permission
    // can't come from the memory of the first one.
    Api reinicio(QUrl(_servicio->base()), &red, _ana->almacen.get());
    // Takes over the session's token in place of signing in again.
    reinicio.token = _ana->api->token;
    Consentimientos otra;
    auto e = pantalla(reinicio, &otra);
    preguntar(*e, QStringLiteral("¿Qué dice el plan de obra?"));
    QVERIFY(otra.titulos.isEmpty());
    QCOMPARE(roles(*e), (QStringList{"usuario", "asistente"}));

    // The providers changed (order counts): asked again, with the new names; refusing keeps the old value.
    _servicio->control("POST", "/_control/proveedores", {{"proveedores", {"Beta", "Alfa"}}});
    Consentimientos cambio;
    cambio.permitir = false;
    auto tercera = pantalla(reinicio, &cambio);
    preguntar(*tercera, QStringLiteral("¿Qué dice el plan de obra?"));
    QCOMPARE(cambio.titulos.size(), 1);
    QVERIFY(cambio.textos.value(0).contains(
        QStringLiteral("a estos proveedores de inteligencia artificial: Beta, Alfa.")));
    // The refusal did not overwrite or delete the earlier permission for the original provider.
    QCOMPARE(esperar(reinicio.leerPref(kPermiso)), std::optional<QString>(kProveedor));

    // No provider named: the general wording, and "-" is what is kept.
    _servicio->control("POST", "/_control/proveedores", {{"proveedores", nlohmann::json::array()}});
    Consentimientos ninguno;
    auto cuarta = pantalla(reinicio, &ninguno);
    preguntar(*cuarta, QStringLiteral("¿Qué dice el plan de obra?"));
    QVERIFY(ninguno.textos.value(0).contains(QStringLiteral(
        "a Quentra y a los proveedores de inteligencia artificial que Quentra tenga habilitados.")));
    // With no names to store, "-" still records that the person accepted; leaving the preference
    // absent would read as not accepted.
    QCOMPARE(esperar(reinicio.leerPref(kPermiso)), std::optional<QString>(QStringLiteral("-")));
}

void TstAsistente::respuestaConFuentes() {
    Consentimientos c;
    auto e = pantalla(*_ana->api, &c);
    preguntar(*e, QStringLiteral("¿Cuántos días de vacaciones hay?"));
    QCOMPARE(roles(*e), (QStringList{"usuario", "asistente"}));
    const QVariantMap r = mensaje(*e, 1);
    QVERIFY(nombres(r.value("fuentes")).contains(QStringLiteral("Política de vacaciones.txt")));
    QVERIFY(nombres(r.value("creados")).isEmpty());
    // The service writes its list in light markdown; the bubble shows it clean.
    QVERIFY(r.value("texto").toString().contains(QStringLiteral("- **Política de vacaciones.txt**:")));
    QVERIFY(r.value("limpio").toString().contains(QStringLiteral("• Política de vacaciones.txt:")));
    QVERIFY(r.value("reportable").toBool());
    QVERIFY(!mensaje(*e, 0).value("reportable").toBool());

    // A consulted file opens its download address, which serves its content.
    const int fuente = nombres(r.value("fuentes")).indexOf(QStringLiteral("Política de vacaciones.txt"));
    e->abrir(1, QStringLiteral("fuentes"),
             r.value("fuentes").toList()[fuente].toMap().value("indice").toInt());
    QTRY_COMPARE_WITH_TIMEOUT(_escritorio.abridor.abiertas.size(), 1, 15000);
    const RespuestaCruda archivo = ServicioLocal::obtener(_escritorio.abridor.abiertas[0]);
    QCOMPARE(archivo.estado, 200);
    QVERIFY(archivo.cuerpo.startsWith("Política de vacaciones"));

    // The whole answer, as shown, goes to the clipboard.
    e->copiar(1);
    QCOMPARE(_escritorio.portapapeles.copiados, QStringList{r.value("limpio").toString()});

    // The next question continues the conversation by the id the service gave, as it gave it.
    const auto id = e->conversacionId();
    QVERIFY(id && id->is_number_integer());
    preguntar(*e, QStringLiteral("¿Y con cuánta anticipación se piden?"));
    const auto enviadas = preguntasEnviadas(*_servicio);
    QCOMPARE(enviadas.size(), 2);
    QVERIFY(enviadas[0]["conversacion_id"].is_null());
    QCOMPARE(enviadas[1]["conversacion_id"], *id);
    QCOMPARE(roles(*e), (QStringList{"usuario", "asistente", "usuario", "asistente"}));

    // An entry the browser cannot open is a failure in the conversation.
    struct : AbridorUrl {
        QCoro::Task<bool> abrir(QUrl) override { co_return false; }
    } roto;
    Plataforma::i().abridor = &roto;
    e->abrir(1, QStringLiteral("fuentes"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(roles(*e).size(), 5, 15000);
    Plataforma::i().abridor = &_escritorio.abridor;
    QCOMPARE(mensaje(*e, 4).value("rol").toString(), QStringLiteral("error"));
    QCOMPARE(mensaje(*e, 4).value("texto").toString(), QStringLiteral("No se pudo abrir el archivo."));
}

void TstAsistente::documentoCreado() {
    Consentimientos c;
    auto e = pantalla(*_ana->api, &c);
    preguntar(*e, QStringLiteral("Cree un documento de vacaciones"));
    const QVariantMap r = mensaje(*e, 1);
    QCOMPARE(nombres(r.value("creados")), QStringList{QStringLiteral("vacaciones.txt")});
    // Creating the document also consulted files, so one answer carries both lists.
    QVERIFY(!nombres(r.value("fuentes")).isEmpty());
    e->abrir(1, QStringLiteral("creados"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(_escritorio.abridor.abiertas.size(), 1, 15000);
    const RespuestaCruda documento = ServicioLocal::obtener(_escritorio.abridor.abiertas[0]);
    QCOMPARE(documento.estado, 200);
    QVERIFY(documento.cuerpo.startsWith("vacaciones\n\nDocumento creado por el asistente"));
}

void TstAsistente::falloDeLaPregunta_data() {
    QTest::addColumn<QString>("falla");
    QTest::addColumn<QString>("tecleado"); // what the person types while waiting
    QTest::addColumn<QString>("visto");
    QTest::addColumn<QString>("campo"); // the field afterwards
    const QString q = QStringLiteral("¿Qué dice el manual?");
    const QString tardo = QStringLiteral("La respuesta tardó demasiado. Intente de nuevo.");
    // The person typed nothing meanwhile, so the question returns to the field, ready to be sent
    // again.
    QTest::newRow("atascada") << "atascada"
                              << "" << tardo << q;
    // New text typed during the wait wins: the failed question is not put over it and remains just
    // in the conversation.
    QTest::newRow("atascada, con texto nuevo") << "atascada"
                                               << "Otra cosa" << tardo << "Otra cosa";
    QTest::newRow("servicio") << "servicio"
                              << ""
                              << "Mensaje del servicio." << q;
    QTest::newRow("sin red") << "sin red"
                             << ""
                             << "Sin conexión con zelvo. Revise su internet." << q;
}

void TstAsistente::falloDeLaPregunta() {
    QFETCH(QString, falla);
    QFETCH(QString, tecleado);
    QFETCH(QString, visto);
    QFETCH(QString, campo);
    // Straight to the service: the relay would hold this loop during the stall.
    Directa directa(*_servicio, *_ana);
    // With the permission stored the question goes out at once, and the failure under test is the
    // one of the chat request.
    esperar(directa.api->guardarPref(kPermiso, kProveedor));
    nlohmann::json regla{{"ruta", "/api/ia/chat"}};
    if (falla == "atascada") {
        // The client gives up after 1000 ms while the service holds its answer for 4000 ms, so the
        // limit is reached with a wide margin and the test stays short.
        Tiempos::i().pregunta = std::chrono::milliseconds(1000);
        regla["retraso_ms"] = 4000;
        regla["veces"] = 1;
    } else if (falla == "servicio") {
        regla["estado"] = 500;
        regla["cuerpo"] = R"({"error":"Mensaje del servicio."})";
    } else {
        // Qt sends a dropped request once more: both attempts are dropped.
        regla["cortar_tras"] = 0;
        regla["veces"] = 2;
    }
    _servicio->control("POST", "/_control/fallos", regla);

    auto e = pantalla(*directa.api);
    e->setEntrada(QStringLiteral("¿Qué dice el manual?"));
    e->enviar();
    if (falla == "atascada") {
        // Waiting: the question shows, and nothing else can be sent.
        QTRY_COMPARE_WITH_TIMEOUT(roles(*e).size(), 1, 15000);
        // The question is already in the conversation, but both the screen and the static mark
        // still say that it waits.
        QVERIFY(e->enviando());
        QVERIFY(AsistenteEstado::esperando());
        QVERIFY(!e->puedeEnviar());
        // An empty `tecleado` leaves the field empty, which lets the question come back; "Otra
        // cosa" occupies it.
        e->setEntrada(tecleado);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!e->enviando(), 20000);

    // The failure is a message of the conversation after its question, not a dialog or a notice.
    QCOMPARE(roles(*e), (QStringList{"usuario", "error"}));
    QCOMPARE(mensaje(*e, 0).value("texto").toString(), QStringLiteral("¿Qué dice el manual?"));
    QCOMPARE(mensaje(*e, 1).value("texto").toString(), visto);
    QCOMPARE(e->entrada(), campo);
    QVERIFY(!AsistenteEstado::esperando());
    // No answer brought an id, so the next question would begin a new conversation.
    QVERIFY(!e->hayConversacion());
}

void TstAsistente::idDeConversacion_data() {
    QTest::addColumn<QByteArray>("respuesta");
    QTest::addColumn<QByteArray>("siguiente"); // "conversacion_id" of the next question, as JSON
    // A missing id and a null one mean the same: there is no conversation, and the next question
    // sends null.
    QTest::newRow("falta") << QByteArray(R"({"texto":"Hola"})") << QByteArray("null");
    QTest::newRow("nulo") << QByteArray(R"({"conversacion_id":null,"texto":"Hola"})") << QByteArray("null");
    QTest::newRow("número") << QByteArray(R"({"conversacion_id":7,"texto":"Hola"})") << QByteArray("7");
    QTest::newRow("texto") << QByteArray(R"({"conversacion_id":"c-9","texto":"Hola"})")
                           << QByteArray(R"("c-9")");
    // Even an object comes back unchanged. The client treats the id as an opaque JSON value and
    // makes no assumption about its type.
    QTest::newRow("objeto") << QByteArray(R"({"conversacion_id":{"n":1},"texto":"Hola"})")
                            << QByteArray(R"({"n":1})");
}

void TstAsistente::idDeConversacion() {
    QFETCH(QByteArray, respuesta);
    QFETCH(QByteArray, siguiente);
    esperar(_ana->api->guardarPref(kPermiso, kProveedor));
    // The rule replaces the answer with a fixed body and, with "veces" at 1, covers the first
    // question only. The second reaches the service itself; just the body it carries is checked.
    _servicio->control(
        "POST", "/_control/fallos",
        {{"ruta", "/api/ia/chat"}, {"estado", 200}, {"cuerpo", respuesta.toStdString()}, {"veces", 1}});
    auto e = pantalla(*_ana->api);
    preguntar(*e, QStringLiteral("Hola"));
    QCOMPARE(roles(*e), (QStringList{"usuario", "asistente"}));
    const bool hay = siguiente != "null";
    QCOMPARE(e->hayConversacion(), hay);
    // Without a conversation there is nothing to report against.
    QCOMPARE(mensaje(*e, 1).value("reportable").toBool(), hay);

    preguntar(*e, QStringLiteral("¿Y ahora?"));
    const auto enviadas = preguntasEnviadas(*_servicio);
    QCOMPARE(enviadas.size(), 2);
    // For the row "texto" this parses "c-9" with its quotes into a JSON string, so an id sent
    // without its type would differ.
    QCOMPARE(enviadas[1]["conversacion_id"], nlohmann::json::parse(siguiente.toStdString()));
}

void TstAsistente::conversacionAnterior() {
    esperar(_ana->api->guardarPref(kPermiso, kProveedor));
    auto primera = pantalla(*_ana->api);
    preguntar(*primera, QStringLiteral("¿Quién es responsable de seguridad?"));
    preguntar(*primera, QStringLiteral("¿Y la semana 3?"));
    // The id and the messages are copied before the screen is destroyed, to be compared with what
    // a new screen loads.
    const auto id = *primera->conversacionId();
    const auto esperados = primera->mensajes();
    primera.reset();

    const auto lista = esperar(_ana->api->conversaciones());
    auto e = pantalla(*_ana->api);
    // The value of each option in the sheet is the id written as JSON, so its type survives the
    // trip through a text: 7 is "7", while a text id would keep its quotes.
    _dialogos.responder(QString::fromStdString(id.dump()));
    e->historial();
    // The loaded history has to equal the live conversation in full, with the texts and the file
    // lists of each answer, not just in its number of messages.
    QTRY_COMPARE_WITH_TIMEOUT(e->mensajes(), esperados, 15000);
    QVERIFY(!e->ocupado());
    QCOMPARE(_dialogos.cuantos("hoja"), 1);
    const auto& hoja = _dialogos.pedidos[0];
    QCOMPARE(hoja.opciones.size(), int(lista.size()));
    QCOMPARE(hoja.opciones[0].etiqueta, QString::fromStdString(lista[0]["titulo"].get<std::string>()));
    QCOMPARE(hoja.opciones[0].icono, QStringLiteral("conversaciones"));
    QCOMPARE(e->conversacionId(), std::optional(id));

    // It goes on with the loaded conversation, by the id as the service listed it.
    _servicio->olvidar();
    preguntar(*e, QStringLiteral("¿Y la semana 1?"));
    QCOMPARE(preguntasEnviadas(*_servicio).value(0)["conversacion_id"], id);
    QCOMPARE(e->mensajes().size(), esperados.size() + 2);

    // A sheet closed without a choice changes nothing; a new conversation forgets it all.
    e->historial();
    // No answer was queued this time, so the sheet closes without a choice. The wait works because
    // historial() has already marked the screen as busy when it returns.
    QTRY_VERIFY_WITH_TIMEOUT(!e->ocupado(), 15000);
    QCOMPARE(e->mensajes().size(), esperados.size() + 2);
    e->nueva();
    QVERIFY(e->mensajes().isEmpty());
    QVERIFY(!e->hayConversacion());

    // Someone with no conversation yet.
    auto carla = pantalla(*_carla->api);
    // Forgets the two sheets of ana, so the count of 1 and index 0 below belong to carla.
    _dialogos.pedidos.clear();
    carla->historial();
    QTRY_COMPARE_WITH_TIMEOUT(_dialogos.cuantos("hoja"), 1, 15000);
    QCOMPARE(_dialogos.pedidos[0].titulo, QStringLiteral("Aún no hay conversaciones."));
    QVERIFY(_dialogos.pedidos[0].opciones.isEmpty());
}

void TstAsistente::historialOcupa() {
    Directa directa(*_servicio, *_ana);
    esperar(directa.api->guardarPref(kPermiso, kProveedor));
    auto primera = pantalla(*directa.api);
    preguntar(*primera, QStringLiteral("¿Quién es responsable de seguridad?"));
    const auto id = *primera->conversacionId();
    const auto esperados = primera->mensajes();

    // The past conversation is slow to come.
    const std::string ruta = "/api/ia/conversaciones/" + id.dump();
    _servicio->control("POST", "/_control/fallos", {{"ruta", ruta}, {"retraso_ms", 1500}, {"veces", 1}});
    // While the sheet is open nothing works under the conversation; before and after it, something does.
    {
        struct Hojas : DialogosFalsos {
            AsistenteEstado* estado = nullptr;
            QList<bool> trabajando;
            QCoro::Task<std::optional<QString>> hoja(Hoja h) override {
                trabajando << estado->trabajando();
                return DialogosFalsos::hoja(std::move(h));
            }
        } hojas;
        auto e = pantallaDe<AsistenteEstado>(*directa.api, &hojas);
        hojas.estado = e.get();
        hojas.responder(QString::fromStdString(id.dump()));
        e->historial();
        QVERIFY(e->ocupado());
        QVERIFY(e->trabajando());
        QTRY_COMPARE_WITH_TIMEOUT(hojas.trabajando, QList<bool>{false}, 15000);
        QVERIFY(e->trabajando());
        QTRY_VERIFY_WITH_TIMEOUT(!e->ocupado(), 15000);
        QVERIFY(!e->trabajando());
    }
    Dialogos::poner(&_dialogos);
    _servicio->control("POST", "/_control/fallos", {{"ruta", ruta}, {"retraso_ms", 1500}, {"veces", 1}});

    auto e = pantalla(*directa.api);
    _dialogos.responder(QString::fromStdString(id.dump()));
    e->historial();
    QVERIFY(e->ocupado());
    QTRY_COMPARE_WITH_TIMEOUT(_dialogos.cuantos("hoja"), 1, 15000);
    // A question meanwhile is not sent: it would be replaced by the loaded history.
    e->setEntrada(QStringLiteral("¿Y la semana 2?"));
    QVERIFY(!e->puedeEnviar());
    e->enviar();
    e->nueva();
    QTRY_VERIFY_WITH_TIMEOUT(!e->ocupado(), 15000);
    QCOMPARE(e->mensajes(), esperados);
    QCOMPARE(e->entrada(), QStringLiteral("¿Y la semana 2?"));
    // Nothing began a conversation with it.
    for (const auto& c : esperar(directa.api->conversaciones()))
        QVERIFY(c["titulo"] != "¿Y la semana 2?");
    QVERIFY(e->puedeEnviar());
}

void TstAsistente::reportar() {
    esperar(_ana->api->guardarPref(kPermiso, kProveedor));
    auto e = pantalla(*_ana->api);
    preguntar(*e, QStringLiteral("¿Cuántos días de vacaciones hay?"));
    // The text as the service wrote it, with its markdown. The report has to carry this one, not
    // the clean version of the bubble.
    const QString texto = mensaje(*e, 1).value("texto").toString();

    _dialogos.responder(QStringLiteral("falsa"));
    e->reportar(1);
    // The notice is the last step, so once it is there the sheet has been answered and the request
    // sent.
    QTRY_COMPARE_WITH_TIMEOUT(_dialogos.avisos.size(), 1, 15000);
    const auto& hoja = _dialogos.pedidos.value(0);
    QCOMPARE(hoja.titulo, QStringLiteral("Reportar respuesta"));
    QCOMPARE(hoja.subtitulo, QStringLiteral("Quien administra zelvo verá esta respuesta."));
    QStringList claves, etiquetas;
    for (const auto& o : hoja.opciones) {
        claves << o.valor;
        etiquetas << o.etiqueta;
    }
    // The keys are what is sent as "motivo"; the labels below are what the person reads. The order
    // is that of the sheet.
    QCOMPARE(claves, (QStringList{"ofensiva", "falsa", "privada", "otro"}));
    QCOMPARE(etiquetas, (QStringList{"Es ofensiva o dañina", "Es falsa o engañosa",
                                     "Muestra datos que no debería", "Otro motivo"}));
    QCOMPARE(_dialogos.avisos[0].texto, QStringLiteral("Gracias. Revisaremos la respuesta."));
    QVERIFY(!_dialogos.avisos[0].error);
    const auto p = _servicio->ultima();
    QCOMPARE(p.ruta, QByteArray("/api/ia/reportar"));
    const auto cuerpo = nlohmann::json::parse(p.cuerpo.toStdString());
    // Conversation id and text together tell the service which answer is meant, and so an answer
    // without a conversation is not reportable.
    QCOMPARE(cuerpo["conversacion_id"], *e->conversacionId());
    QCOMPARE(QString::fromStdString(cuerpo["texto"].get<std::string>()), texto);
    QCOMPARE(cuerpo["motivo"], "falsa");

    // The service refuses: its message, as an error.
    _servicio->control(
        "POST", "/_control/fallos",
        {{"ruta", "/api/ia/reportar"}, {"estado", 409}, {"cuerpo", R"({"error":"Ya reportada."})"}});
    _dialogos.responder(QStringLiteral("otro"));
    e->reportar(1);
    QTRY_COMPARE_WITH_TIMEOUT(_dialogos.avisos.size(), 2, 15000);
    QCOMPARE(_dialogos.avisos[1].texto, QStringLiteral("Ya reportada."));
    QVERIFY(_dialogos.avisos[1].error);

    // No reason chosen: nothing is sent.
    _servicio->olvidar();
    e->reportar(1);
    QTRY_COMPARE_WITH_TIMEOUT(_dialogos.cuantos("hoja"), 3, 15000);
    // The third sheet closes without a choice. The wait gives a request sent by mistake the time
    // to arrive before the empty list is checked.
    QTest::qWait(200);
    QVERIFY(_servicio->peticiones().isEmpty());
    QCOMPARE(_dialogos.avisos.size(), 2);
}

void TstAsistente::areaDeLaPregunta() {
    esperar(_ana->api->guardarPref(kPermiso, kProveedor));
    auto e = pantalla(*_ana->api);
    // The areas arrive after the start through a request of their own, so they are waited for
    // before one is chosen.
    QTRY_VERIFY_WITH_TIMEOUT(!e->areas().isEmpty(), 15000);
    QVERIFY(e->ia());
    QString legal;
    for (const QVariant& a : e->areas())
        if (a.toMap().value("nombre") == QStringLiteral("Legal")) legal = a.toMap().value("id").toString();
    QVERIFY(!legal.isEmpty());

    e->elegirArea(legal);
    preguntar(*e, QStringLiteral("¿Qué dice el contrato?"));
    // The service names the area in its answer, which shows that it used the restriction and did
    // not just receive it.
    QVERIFY(mensaje(*e, 1).value("texto").toString().contains(QStringLiteral("«Legal»")));
    // A new conversation keeps the chosen area.
    e->nueva();
    QCOMPARE(e->areaId(), QVariant(legal));
    // An invalid QVariant removes the area, and the next question sends null in its place.
    e->elegirArea(QVariant());
    preguntar(*e, QStringLiteral("¿Qué dice el contrato?"));
    const auto enviadas = preguntasEnviadas(*_servicio);
    QCOMPARE(enviadas.size(), 2);
    QCOMPARE(enviadas[0]["area_id"], legal.toStdString());
    QVERIFY(enviadas[1]["area_id"].is_null());
    // nueva() came between the two questions, so the second one starts without an id although the
    // first had received one.
    QVERIFY(enviadas[1]["conversacion_id"].is_null());

    // A company without the assistant: nothing is sent.
    auto carla = pantalla(*_carla->api);
    // Waited for, because the screen learns from the service that the company lacks the assistant.
    QTRY_VERIFY_WITH_TIMEOUT(!carla->ia(), 15000);
    carla->setEntrada(QStringLiteral("Hola"));
    QVERIFY(!carla->puedeEnviar());
    _servicio->olvidar();
    // Called although puedeEnviar() is false: enviar() has to check for itself and not count on
    // the view having disabled its button.
    carla->enviar();
    QVERIFY(!carla->enviando());
    QVERIFY(preguntasEnviadas(*_servicio).isEmpty());
}

QTEST_MAIN(TstAsistente)
#include "tst_asistente.moc"

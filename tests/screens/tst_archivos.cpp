// The files screen's state against zelvo-servicio: scopes, navigation, search, body states, failures,
// an expired session, and loads that overtake each other.
#include "comun/esperar.h"
#include "comun/pantalla_prueba.h"
#include "comun/servidor_prueba.h"
#include "screens/archivos/archivos_estado.h"
#include "screens/comun/dialogos.h"
#include "service/api.h"
#include "shell/navegador.h"

#include <QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

using namespace prueba;

namespace {

// Answers nothing by itself; records the transient messages.
struct DialogosMudos : Dialogos {
    // Each entry is the text and whether it was an error. The one recorder serves every screen of
    // these tests, so `cleanup` empties it after each of them.
    QList<QPair<QString, bool>> avisos;
    // The questions end at once as if the person had cancelled, so an action that asks something
    // goes on without suspending and without an answer.
    QCoro::Task<bool> confirmar(Confirmacion) override { co_return false; }
    QCoro::Task<std::optional<QString>> pedirTexto(PedidoTexto) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> elegir(Eleccion) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> hoja(Hoja) override { co_return std::nullopt; }
    QCoro::Task<> informar(Informe) override { co_return; }
    void aviso(const QString& texto, bool error) override { avisos.append({texto, error}); }
};

// Keeps the list's order, so comparing two results checks the sorting too.
QStringList nombres(const QList<ZelvoItem>& items) {
    QStringList n;
    for (const auto& it : items)
        n << it.nombre;
    return n;
}

// The names the screen shows, after the search.
QStringList visibles(ArchivosEstado& e) {
    // Read from the model and in its order, so a position in this list is the row that `pulsar`
    // takes.
    QStringList n;
    for (int i = 0; i < e.modelo()->rowCount(); ++i)
        n << e.modelo()->en(i)->nombre;
    return n;
}

// The whole name must match, case included. It is -1 when the name is not on show, also when the
// search hides it.
int fila(ArchivosEstado& e, const QString& nombre) {
    return int(visibles(e).indexOf(nombre));
}

// Counts the path alone or followed by a query: for "/api/files" both "/api/files" and
// "/api/files?ambito=nas" count, but a longer path such as "/api/files/x" does not.
int contar(const QList<PeticionRecibida>& peticiones, const QByteArray& prefijo) {
    int n = 0;
    for (const auto& p : peticiones)
        if (p.ruta == prefijo || p.ruta.startsWith(prefijo + '?')) ++n;
    return n;
}

QString mensajeDe(const std::exception_ptr& fallo) {
    try {
        std::rethrow_exception(fallo);
    } catch (const ApiError& e) {
        return e.mensaje;
    } catch (...) {
        return QStringLiteral("otro");
    }
}

} // namespace

// The tests share one service and run in the order declared here. Folders they create stay in it,
// so each test uses names of its own, and a root listing is compared with one taken in the same
// test. The clock that `sesionExpirada` moves is not put back either: a test that signs in to the
// shared service belongs before it. `idaConPedidoColgado` can follow because it brings its own
// server.
class TstArchivos : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void ambitosYTitulos();
    void personaSinEmpresa();
    void navegacionHastaTresNiveles();
    void busqueda_data();
    void busqueda();
    void busquedaAlNavegar();
    void fallosYVacios();
    void carpetaQueNoSeListaMuestraElError();
    void soloLaUltimaCargaEscribe();
    void avisosDeAcciones_data();
    void avisosDeAcciones();
    void avisoDescartadoSinPantalla();
    void sesionExpirada_data();
    void sesionExpirada();
    void idaConPedidoColgado_data();
    void idaConPedidoColgado();

private:
    // A screen of `api`, started and shown, after its first listing.
    std::unique_ptr<ArchivosEstado> pantalla(Api& api);
    void esperarCarga(ArchivosEstado& e);
    // Without `dentro` the folder is made in the root. The result is its id, which serves as
    // `dentro` for the next level.
    QString carpetaNueva(const QString& nombre, std::optional<QString> dentro = std::nullopt);

    // Declared before the sessions built on it, so that it is destroyed after them.
    std::unique_ptr<ServicioLocal> _servicio;
    std::unique_ptr<Sesion> _ana, _carla;
    AlmacenMemoria _almacenApp;
    // Screens hold a pointer to it. They are locals of each test, so they are gone before it is.
    DialogosMudos _dialogos;
};

void TstArchivos::initTestCase() {
    // Api::i() reads the sync folder's preference: a store in memory, never the desktop's.
    Plataforma::i().almacen = &_almacenApp;
    Navegador::i().registrarRaiz();
    _servicio = std::make_unique<ServicioLocal>();
    // The two accounts differ in what the tests need: `_ana` belongs to a company and has items in
    // every scope, while `_carla` has no company and nothing shared with her.
    _ana = std::make_unique<Sesion>(*_servicio, "ana@zelvo.test", "ana-demo");
    _carla = std::make_unique<Sesion>(*_servicio, "carla@zelvo.test", "carla-demo");
}

// Runs after every data row, not just after every test. A programmed failure that was not used up
// would otherwise hit the next listing, and old requests would spoil the counts.
void TstArchivos::cleanup() {
    _servicio->control("DELETE", "/_control/fallos");
    _servicio->olvidar();
    _dialogos.avisos.clear();
}

// The listing is over on return, but the company's answer may still be on its way; a test that
// depends on it waits for `hayEmpresa` or for the request itself.
std::unique_ptr<ArchivosEstado> TstArchivos::pantalla(Api& api) {
    auto e = pantallaDe<ArchivosEstado>(api, &_dialogos);
    esperarCarga(*e);
    return e;
}

void TstArchivos::esperarCarga(ArchivosEstado& e) {
    // A load that has not begun looks the same as one that has ended. This works right after
    // `cargar`, `pulsar` and the like because they set `cargando` before returning.
    QTRY_VERIFY_WITH_TIMEOUT(!e.cargando(), 15000);
}

// Goes through the session and not through a screen, so a screen already open has to load again to
// show the folder.
QString TstArchivos::carpetaNueva(const QString& nombre, std::optional<QString> dentro) {
    return esperar(_ana->api->crearCarpeta(std::move(dentro), nombre));
}

void TstArchivos::ambitosYTitulos() {
    auto e = pantalla(*_ana->api);
    QCOMPARE(e->titulo(), QStringLiteral("Hola, Ana"));
    QCOMPARE(e->inicial(), QStringLiteral("A"));
    QVERIFY(e->cuadricula());
    // The company comes from a request of its own beside the listing, and the title of the "nas"
    // scope below contains its name.
    QTRY_VERIFY_WITH_TIMEOUT(e->hayEmpresa(), 15000);
    QCOMPARE(e->empresa(), QStringLiteral("Obras del Sur"));

    struct Caso {
        QString ambito, titulo, algunItem;
        QByteArray consulta;
        bool escribeEnLaRaiz;
    };
    // The order matters. The screen starts in "", so the first case must be another scope for the
    // change to load anything, and "" comes last so that the check after the loop chooses the
    // scope already shown.
    const QList<Caso> casos{
        {"compartido", "Compartidos conmigo", "Informes del equipo", "?ambito=compartido", false},
        {"nas", "NAS de Obras del Sur", "Manuales", "?ambito=nas", true},
        {"", "Mis archivos", "Proyectos", "", true},
    };
    for (const auto& c : casos) {
        _servicio->olvidar();
        e->cambiarAmbito(c.ambito);
        // The old scope's items never show under the new title.
        QVERIFY(e->items().isEmpty());
        // Checked before the event loop runs again: the change of scope itself empties the list,
        // not the answer.
        QCOMPARE(e->cuerpo(), QStringLiteral("cargando"));
        esperarCarga(*e);
        // This has to come before the `listar` below, which goes through the same service and
        // would become the last request.
        QCOMPARE(_servicio->ultima().ruta, "/api/files" + c.consulta);
        QCOMPARE(e->ambito(), c.ambito);
        QCOMPARE(e->tituloAmbito(), c.titulo);
        QCOMPARE(e->titulo(), QStringLiteral("Hola, Ana"));
        QVERIFY2(visibles(*e).contains(c.algunItem), qPrintable(visibles(*e).join(", ")));
        // The expected list is asked of the service directly, so the test holds whatever other
        // tests have added to the root.
        const auto esperados = esperar(_ana->api->listar(std::nullopt, c.ambito));
        QCOMPARE(visibles(*e), nombres(esperados));
        QCOMPARE(e->lineaAmbito(), QStringLiteral("%1 · %2 elemento(s)").arg(c.titulo).arg(esperados.size()));
        // Only the root of what others share refuses writing; the other two roots accept it.
        QCOMPARE(e->puedeEscribir(), c.escribeEnLaRaiz);
        QCOMPARE(e->nas(), c.ambito == "nas");
        QCOMPARE(e->compartido(), c.ambito == "compartido");
    }
    // Choosing the scope already shown does nothing.
    _servicio->olvidar();
    e->cambiarAmbito("");
    QVERIFY(!e->cargando());
    QCOMPARE(_servicio->peticiones().size(), 0);
}

void TstArchivos::personaSinEmpresa() {
    auto e = pantalla(*_carla->api);
    QCOMPARE(e->titulo(), QStringLiteral("Hola, Carla"));
    // The first load's question about the company must have arrived before the loop forgets the
    // requests; arriving later, it would be counted in the first round.
    QTRY_COMPARE_WITH_TIMEOUT(contar(_servicio->peticiones(), "/api/user"), 1, 15000);
    // While no company is known, each load asks for it again, once, next to its single listing.
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        _servicio->olvidar();
        e->cargar();
        esperarCarga(*e);
        // The company's answer runs beside the listing: wait for it too.
        QTRY_COMPARE_WITH_TIMEOUT(contar(_servicio->peticiones(), "/api/user"), 1, 15000);
        QCOMPARE(contar(_servicio->peticiones(), "/api/files"), 1);
        QVERIFY(!e->hayEmpresa());
    }
    QCOMPARE(e->tituloAmbito(), QStringLiteral("Mis archivos"));
    // With no company name to put in it, the scope's title falls back to a general one.
    e->cambiarAmbito("nas");
    QCOMPARE(e->tituloAmbito(), QStringLiteral("NAS de la empresa"));
}

void TstArchivos::navegacionHastaTresNiveles() {
    const QString uno = carpetaNueva("Nivel uno");
    const QString dos = carpetaNueva("Nivel dos", uno);
    const QString tres = carpetaNueva("Nivel tres", dos);
    auto e = pantalla(*_ana->api);
    // Taken after the folders are made, so that it can be compared with the root at the end of the
    // way back.
    const QStringList raiz = visibles(*e);
    QVERIFY(!e->atrasPlataforma());

    const QStringList niveles{"Nivel uno", "Nivel dos", "Nivel tres"};
    for (int i = 0; i < niveles.size(); ++i) {
        // A new spy for each level, so that each opening is seen to clear the search exactly once.
        QSignalSpy vaciada(e.get(), &ArchivosEstado::busquedaVaciada);
        e->pulsar(fila(*e, niveles[i]));
        QCOMPARE(vaciada.size(), 1);
        // The title changes with the click, before the folder's listing arrives.
        QCOMPARE(e->titulo(), niveles[i]);
        esperarCarga(*e);
        QCOMPARE(e->ruta().size(), i + 1);
        QCOMPARE(e->ruta().last().toMap().value("nombre").toString(), niveles[i]);
    }
    QCOMPARE(e->carpetaId(), tres);
    QCOMPARE(e->cuerpo(), QStringLiteral("vacia"));
    QCOMPARE(_servicio->ultima().ruta, "/api/files?carpeta_id=" + tres.toUtf8());

    // "Atrás", then the breadcrumbs, then "Inicio" in one step.
    e->atras();
    esperarCarga(*e);
    QCOMPARE(e->carpetaId(), dos);
    QCOMPARE(visibles(*e), QStringList{"Nivel tres"});
    // Each level holds a single folder, so row 0 is the next one down.
    e->pulsar(0);
    esperarCarga(*e);
    // The argument is how many folders of the path remain: from three levels deep, 1 leaves "Nivel
    // uno" and 0 leaves the root.
    e->irA(1);
    esperarCarga(*e);
    QCOMPARE(e->carpetaId(), uno);
    QCOMPARE(e->titulo(), QStringLiteral("Nivel uno"));
    for (int profundidad : {2, 3}) {
        e->pulsar(0);
        esperarCarga(*e);
        QCOMPARE(e->ruta().size(), profundidad);
    }
    _servicio->olvidar();
    e->irA(0);
    esperarCarga(*e);
    // Going from the third level to the root lists once: the levels in between are not loaded on
    // the way.
    QCOMPARE(contar(_servicio->peticiones(), "/api/files"), 1);
    QCOMPARE(e->ruta().size(), 0);
    QCOMPARE(e->titulo(), QStringLiteral("Hola, Ana"));
    QCOMPARE(visibles(*e), raiz);

    // The desktop's back request goes up only while the section is shown and inside a folder.
    e->pulsar(fila(*e, "Nivel uno"));
    esperarCarga(*e);
    e->setActiva(false);
    QVERIFY(!e->atrasPlataforma());
    QCOMPARE(e->ruta().size(), 1);
    e->setActiva(true);
    // Showing the section again starts a load, which has to end before the back request is tried.
    esperarCarga(*e);
    QVERIFY(e->atrasPlataforma());
    QCOMPARE(e->ruta().size(), 0);
    esperarCarga(*e);
    // In the root the request is not taken: false tells the caller that the screen did nothing
    // with it.
    QVERIFY(!e->atrasPlataforma());

    // Coming back to the section reloads.
    e->setActiva(false);
    _servicio->olvidar();
    e->setActiva(true);
    esperarCarga(*e);
    QCOMPARE(contar(_servicio->peticiones(), "/api/files"), 1);
}

void TstArchivos::busqueda_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("vistos");
    QTest::addColumn<QString>("cuerpo");
    // The order in which the screen shows them, which is not the order in which `busqueda` uploads
    // them.
    const QStringList todos{"Información técnica.txt", "Informe.docx", "notas.txt"};
    QTest::newRow("vacía") << "" << todos << "items";
    QTest::newRow("mayúsculas") << "INF" << QStringList{"Información técnica.txt", "Informe.docx"} << "items";
    // Tells accents apart from spelling: "informacion" finds "Información técnica.txt" but not
    // "Informe.docx", though both begin with "inf".
    QTest::newRow("sin acentos") << "informacion" << QStringList{"Información técnica.txt"} << "items";
    QTest::newRow("con acentos") << "TÉCNICA" << QStringList{"Información técnica.txt"} << "items";
    QTest::newRow("espacios alrededor") << "  notas " << QStringList{"notas.txt"} << "items";
    // The folder has items and none matches, which is a different body from the "vacia" of an
    // empty folder.
    QTest::newRow("nada") << "zzz" << QStringList{} << "sinResultados";
}

void TstArchivos::busqueda() {
    QFETCH(QString, texto);
    QFETCH(QStringList, vistos);
    QFETCH(QString, cuerpo);
    // The row's name goes into the folder's name because folders outlive the row: each row thus
    // searches a folder with exactly three files.
    const QString carpeta = carpetaNueva("Búsqueda " + QString::fromUtf8(QTest::currentDataTag()));
    for (const QString nombre : {"notas.txt", "Informe.docx", "Información técnica.txt"})
        esperar(_ana->api->subir(carpeta, ArchivoElegido{nombre, std::nullopt, "x"}));
    auto e = pantalla(*_ana->api);
    e->pulsar(fila(*e, "Búsqueda " + QString::fromUtf8(QTest::currentDataTag())));
    esperarCarga(*e);
    _servicio->olvidar();
    e->buscar(texto);
    // The filter kept is trimmed and in lower case but still has its accents: "  notas " becomes
    // "notas" and "TÉCNICA" becomes "técnica". Accents are set aside only when comparing with the
    // names.
    QCOMPARE(e->filtro(), texto.trimmed().toLower());
    QCOMPARE(visibles(*e), vistos);
    QCOMPARE(e->cuerpo(), cuerpo);
    // Applied on the screen, without the service; the count line still counts every item.
    QCOMPARE(_servicio->peticiones().size(), 0);
    QCOMPARE(e->lineaAmbito(), QStringLiteral("Mis archivos · 3 elemento(s)"));
}

void TstArchivos::busquedaAlNavegar() {
    const QString padre = carpetaNueva("Informes viejos");
    carpetaNueva("Informes nuevos", padre);
    carpetaNueva("Otros", padre);
    auto e = pantalla(*_ana->api);
    e->pulsar(fila(*e, "Informes viejos"));
    esperarCarga(*e);

    // Opening clears it.
    e->buscar("INFORMES");
    QCOMPARE(visibles(*e), QStringList{"Informes nuevos"});
    QSignalSpy vaciada(e.get(), &ArchivosEstado::busquedaVaciada);
    e->pulsar(0);
    // Already empty before the new listing arrives, so the old search is never applied to the
    // folder being opened.
    QCOMPARE(e->filtro(), QString());
    QCOMPARE(vaciada.size(), 1);
    esperarCarga(*e);

    // Going up keeps it, and applies it to the parent's listing.
    e->buscar("otros");
    e->atras();
    esperarCarga(*e);
    QCOMPARE(e->filtro(), QStringLiteral("otros"));
    QCOMPARE(visibles(*e), QStringList{"Otros"});
    e->irA(0);
    esperarCarga(*e);
    QCOMPARE(e->filtro(), QStringLiteral("otros"));
    // Still the one from opening the folder: neither `atras` nor `irA` announced a cleared search.
    QCOMPARE(vaciada.size(), 1);

    // Switching scope clears it.
    e->cambiarAmbito("nas");
    QCOMPARE(e->filtro(), QString());
    QCOMPARE(vaciada.size(), 2);
    esperarCarga(*e);
}

void TstArchivos::fallosYVacios() {
    // Whatever the service says is what the person reads.
    _servicio->control("POST", "/_control/fallos",
                       {{"ruta", "/api/files"},
                        {"estado", 503},
                        {"cuerpo", R"({"error":"En mantenimiento."})"},
                        {"veces", 1}});
    // The failure is programmed before the screen exists, so its single use falls on the first
    // listing, when there are no items to keep on show.
    auto e = pantalla(*_ana->api);
    QCOMPARE(e->cuerpo(), QStringLiteral("error"));
    QCOMPARE(e->error(), QStringLiteral("En mantenimiento."));
    // A listing that fails is told in the body of the screen, not in a transient message.
    QVERIFY(_dialogos.avisos.isEmpty());
    // "Reintentar".
    e->cargar();
    // The old error goes as soon as the new load begins, without waiting for its answer.
    QCOMPARE(e->error(), QString());
    esperarCarga(*e);
    QCOMPARE(e->cuerpo(), QStringLiteral("items"));

    // A failure while items of the same folder are held leaves them on show.
    _servicio->control(
        "POST", "/_control/fallos",
        {{"ruta", "/api/files"}, {"estado", 500}, {"cuerpo", R"({"error":"Falla."})"}, {"veces", 1}});
    const QStringList antes = visibles(*e);
    e->cargar();
    esperarCarga(*e);
    // The error is kept even though the body goes on showing items: `error` and `cuerpo` have to
    // be read separately.
    QCOMPARE(e->error(), QStringLiteral("Falla."));
    QCOMPARE(e->cuerpo(), QStringLiteral("items"));
    QCOMPARE(visibles(*e), antes);

    // No answer at all.
    Directa directa(*_servicio, *_ana);
    // Opened before the dropped answers are programmed, so that its first listing succeeds and the
    // change of scope is what fails.
    auto sinRed = pantalla(*directa.api);
    // Qt sends a dropped request once more: both attempts are dropped.
    _servicio->control("POST", "/_control/fallos",
                       {{"ruta", "/api/files"}, {"cortar_tras", 0}, {"veces", 2}});
    sinRed->cambiarAmbito("nas");
    esperarCarga(*sinRed);
    // Changing scope emptied the list, so this failure takes the whole body, unlike the failed
    // reload above.
    QCOMPARE(sinRed->cuerpo(), QStringLiteral("error"));
    QCOMPARE(sinRed->error(), QStringLiteral("Sin conexión con zelvo."));
    _servicio->control("DELETE", "/_control/fallos");

    // Empty places: a new folder, and the shared root of a person nobody shared with.
    carpetaNueva("Vacía");
    e->cargar();
    esperarCarga(*e);
    e->pulsar(fila(*e, "Vacía"));
    esperarCarga(*e);
    QCOMPARE(e->cuerpo(), QStringLiteral("vacia"));
    auto carla = pantalla(*_carla->api);
    carla->cambiarAmbito("compartido");
    esperarCarga(*carla);
    // The shared root has its own empty state, apart from the "vacia" of a folder.
    QCOMPARE(carla->cuerpo(), QStringLiteral("sinCompartidos"));
    QVERIFY(!carla->puedeEscribir());
}

void TstArchivos::carpetaQueNoSeListaMuestraElError() {
    auto e = pantalla(*_ana->api);
    const QStringList raiz = visibles(*e);
    _servicio->control(
        "POST", "/_control/fallos",
        {{"ruta", "/api/files"}, {"estado", 500}, {"cuerpo", R"({"error":"No disponible."})"}, {"veces", 1}});
    e->pulsar(fila(*e, "Proyectos"));
    // Until the answer, the parent's items stay under the new title.
    QCOMPARE(e->cuerpo(), QStringLiteral("items"));
    esperarCarga(*e);
    QCOMPARE(e->titulo(), QStringLiteral("Proyectos"));
    QCOMPARE(e->error(), QStringLiteral("No disponible."));
    // The items held belong to the parent. The body therefore depends on whose items they are and
    // not only on whether there are some: a failed reload of the same folder keeps showing them.
    QCOMPARE(e->cuerpo(), QStringLiteral("error"));
    // Held as they were, just not shown as this folder's.
    QCOMPARE(nombres(e->items()), raiz);

    // Retrying loads the folder that failed, not the parent whose items are still held.
    e->cargar();
    esperarCarga(*e);
    QCOMPARE(e->cuerpo(), QStringLiteral("items"));
    QVERIFY(visibles(*e).contains("Plan de obra.txt"));
}

void TstArchivos::soloLaUltimaCargaEscribe() {
    // Straight to the service: the recording relay would hold the slow answer and the fast one in line.
    Directa directa(*_servicio, *_ana);
    auto e = pantalla(*directa.api);
    // Once the company is known, loads do not ask for it again. Waiting here keeps its reply out
    // of the count that starts below, where each reply must be a listing.
    QTRY_VERIFY_WITH_TIMEOUT(e->hayEmpresa(), 15000);
    QSignalSpy respuestas(&directa.red, &QNetworkAccessManager::finished);

    _servicio->control("POST", "/_control/fallos",
                       {{"ruta", "/api/files"}, {"retraso_ms", 1500}, {"veces", 1}});
    e->cargar(); // the slow one: the root of "Mis archivos"
    // Let the slow request reach the service before the next one.
    QTest::qWait(300);
    e->cambiarAmbito("nas");
    // The first reply to end is the one for "nas", since the root's is held for 1500 ms.
    QTRY_COMPARE_WITH_TIMEOUT(respuestas.size(), 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!e->cargando(), 15000);
    QVERIFY(visibles(*e).contains("Manuales"));

    // The slow answer arrives and changes nothing.
    QTRY_COMPARE_WITH_TIMEOUT(respuestas.size(), 2, 15000);
    // The reply has ended, but the code waiting for it may not have run yet; this gives it time to
    // do any harm before the checks.
    QTest::qWait(50);
    QVERIFY2(visibles(*e).contains("Manuales"), qPrintable(visibles(*e).join(", ")));
    QVERIFY(!visibles(*e).contains("Proyectos"));
    QVERIFY(!e->cargando());
    QCOMPARE(e->cuerpo(), QStringLiteral("items"));

    // A slow failure after a newer success shows no error either, and a screen gone before its answer
    // is left alone.
    _servicio->control("POST", "/_control/fallos",
                       {{"ruta", "/api/files"}, {"estado", 500}, {"retraso_ms", 1500}, {"veces", 1}});
    e->cargar();
    // Put together by hand because `pantalla` would wait for the first listing, and this screen
    // has to go before it arrives.
    auto otra = std::make_unique<ArchivosEstado>();
    otra->api = directa.api.get();
    otra->dialogos = &_dialogos;
    // The failure works once. The pause lets the slow load of `e` reach the service and take it,
    // so that it does not fall on the listing of `otra`.
    QTest::qWait(300);
    otra->iniciar();
    // The event loop does not run between these two calls, so no answer can reach the screen while
    // it exists.
    otra.reset();
    e->cargar();
    // Two replies from the first part, the slow failure, the listing and the company question of
    // `otra`, and the last load make six. Aborted requests count too, as they also finish.
    QTRY_COMPARE_WITH_TIMEOUT(respuestas.size(), 6, 15000);
    QTest::qWait(50);
    QCOMPARE(e->error(), QString());
    QVERIFY(!e->cargando());
    QVERIFY(visibles(*e).contains("Manuales"));
}

// An empty `texto` means that no message is expected. An ApiError is told in its own words. For
// other failures `_accion` has a fixed text and `_conAviso` uses the one its caller gives. Only an
// `_accion` that succeeds loads the listing again.
void TstArchivos::avisosDeAcciones_data() {
    QTest::addColumn<bool>("conAviso");
    QTest::addColumn<int>("falla"); // 0: succeeds, 1: ApiError, 2: another failure
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("error");
    QTest::addColumn<bool>("recarga");
    QTest::newRow("acción bien") << false << 0 << "Hecho." << false << true;
    QTest::newRow("acción ApiError") << false << 1 << "Nombre repetido." << true << false;
    QTest::newRow("acción sin red") << false << 2 << "No se pudo completar. Revise su conexión." << true
                                    << false;
    QTest::newRow("conAviso bien") << true << 0 << "" << false << false;
    QTest::newRow("conAviso ApiError") << true << 1 << "Nombre repetido." << true << false;
    QTest::newRow("conAviso sin red") << true << 2 << "No se pudo descargar." << true << false;
}

void TstArchivos::avisosDeAcciones() {
    QFETCH(bool, conAviso);
    QFETCH(int, falla);
    QFETCH(QString, texto);
    QFETCH(bool, error);
    QFETCH(bool, recarga);
    auto e = pantalla(*_ana->api);
    // Drops the listing made on opening, so that the final count holds only a reload caused by the
    // action.
    _servicio->olvidar();
    // The `co_return` makes this a coroutine, so what it throws is kept in its task and comes out
    // where the screen awaits it, not at the call.
    std::function<QCoro::Task<>()> operacion = [falla]() -> QCoro::Task<> {
        if (falla == 1) throw ApiError(QStringLiteral("Nombre repetido."), 409);
        if (falla == 2) throw ErrorRed(QNetworkReply::ConnectionRefusedError, QStringLiteral("refused"));
        co_return;
    };
    if (conAviso)
        esperar(e->_conAviso(std::move(operacion), QStringLiteral("No se pudo descargar.")));
    else
        esperar(e->_accion(std::move(operacion), QStringLiteral("Hecho.")));
    // Comparing whole lists also checks that there was exactly one message, or none.
    const QList<QPair<QString, bool>> esperados =
        texto.isEmpty() ? QList<QPair<QString, bool>>{} : QList<QPair<QString, bool>>{{texto, error}};
    QCOMPARE(_dialogos.avisos, esperados);
    // A successful `_accion` may still be loading when its task ends; its listing is counted once
    // that is over.
    esperarCarga(*e);
    QCOMPARE(contar(_servicio->peticiones(), "/api/files"), recarga ? 1 : 0);
}

void TstArchivos::avisoDescartadoSinPantalla() {
    auto e = pantalla(*_ana->api);
    bool terminada = false;
    // Holds a reference to a local of the test, so the test may not end before the operation does;
    // the wait for `terminada` sees to that.
    std::function<QCoro::Task<>()> lenta = [&terminada]() -> QCoro::Task<> {
        QTimer reloj;
        reloj.setSingleShot(true);
        reloj.start(100);
        co_await reloj;
        terminada = true;
        throw ApiError(QStringLiteral("Tarde."), 500);
    };
    // The task is not awaited: it runs up to the timer and continues by itself, which leaves it
    // half done when the screen is destroyed.
    e->_accion(std::move(lenta), QStringLiteral("Hecho."));
    e.reset();
    QTRY_VERIFY_WITH_TIMEOUT(terminada, 15000);
    // `terminada` is set just before the throw; the failure still has to pass through the rest of
    // `_accion`, where a message would be given.
    QTest::qWait(20);
    QVERIFY(_dialogos.avisos.isEmpty());
}

void TstArchivos::sesionExpirada_data() {
    QTest::addColumn<bool>("reloj");
    QTest::newRow("401 del servicio") << false;
    // Last: the service's clock stays ahead.
    QTest::newRow("sesión vencida") << true;
}

void TstArchivos::sesionExpirada() {
    QFETCH(bool, reloj);
    // A session of its own, so that the one expiring is not `_ana`, which the other tests share.
    Sesion sesion(*_servicio, "ana@zelvo.test", "ana-demo");
    auto e = pantalla(*sesion.api);
    QSignalSpy navegaciones(&Navegador::i(), &Navegador::reemplazarTodoPedido);
    // 400 days, that is 34,560,000 seconds, put the clock past the session's end, so the service
    // itself refuses it. The other row only imitates the refusal with a single 401.
    if (reloj)
        _servicio->control("POST", "/_control/reloj", {{"adelantar", 400 * 24 * 3600}});
    else
        _servicio->control("POST", "/_control/fallos",
                           {{"ruta", "/api/files"}, {"estado", 401}, {"veces", 1}});
    e->pulsar(fila(*e, "Proyectos"));
    esperarCarga(*e);
    // Exactly one request to replace the pages, and its first argument is the page to show.
    QCOMPARE(navegaciones.size(), 1);
    QCOMPARE(navegaciones.first().first().toString(), QStringLiteral("LoginPage"));
    // The failure is still told on the screen.
    QVERIFY(!e->error().isEmpty());
    QCOMPARE(e->cuerpo(), QStringLiteral("error"));

    // Any other failure leaves the navigation alone.
    QVERIFY(!siExpiro(std::make_exception_ptr(ApiError(QStringLiteral("x"), 500))));
    QVERIFY(!siExpiro(std::make_exception_ptr(std::runtime_error("x"))));
    QCOMPARE(navegaciones.size(), 1);
}

void TstArchivos::idaConPedidoColgado_data() {
    QTest::addColumn<QByteArray>("ruta"); // the request the server never answers
    QTest::newRow("listado") << QByteArray("/api/files");
    QTest::newRow("empresa") << QByteArray("/api/user");
}

void TstArchivos::idaConPedidoColgado() {
    // The screen goes while the server holds one of its first requests: that request is aborted at once
    // (its connection closes) and its coroutines end (under the sanitizers nothing of them is left).
    QFETCH(QByteArray, ruta);
    // A server inside the test, since the real service would answer. Its person has no company and
    // its root is empty, which is enough for both first requests to end well when they are not
    // held.
    ServidorPrueba servidor([ruta](const PeticionRecibida& p) {
        RespuestaPrueba r = p.ruta.startsWith("/api/user") ? RespuestaPrueba::json(200, R"({"id": "u1"})")
                                                           : RespuestaPrueba::json(200, "[]");
        // The same match as in `contar`, so that a query after the path does not let the request
        // through.
        r.colgar = p.ruta == ruta || p.ruta.startsWith(ruta + '?');
        return r;
    });
    QNetworkAccessManager red;
    AlmacenMemoria almacen;
    Api api(QUrl(servidor.base()), &red, &almacen);
    // Set by hand, as nobody signs in to this server.
    api.token = QStringLiteral("prueba");
    // Not `pantalla`: it waits for the listing to end, and in the row "listado" that never
    // happens.
    auto e = pantallaDe<ArchivosEstado>(api, &_dialogos);
    // Both requests have arrived and the answered one has closed its connection, so the one still
    // open is the held one. Destroying the screen earlier would test something else.
    QTRY_VERIFY_WITH_TIMEOUT(contar(servidor.recibidas, "/api/files") == 1 &&
                                 contar(servidor.recibidas, "/api/user") == 1 && servidor.abiertas() == 1,
                             15000);
    // Only the listing counts as loading: with the company's request held, the screen is already
    // usable.
    QCOMPARE(e->cargando(), ruta == "/api/files");
    e.reset();
    // The server never lets go of the request, so the connection can only close from the client's
    // side.
    QTRY_COMPARE_WITH_TIMEOUT(servidor.abiertas(), 0, 15000);
}

QTEST_MAIN(TstArchivos)
#include "tst_archivos.moc"
